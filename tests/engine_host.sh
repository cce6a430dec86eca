# shellcheck shell=bash
# Sourced by the shell tests that run hosts of the camera engine, which define fail.

# Runs a host of the engine, which runs once per user at a time: while another process of the
# user holds it the host finds no device, so it tries again for up to 30 s (the camera host
# waits by itself).
run_engine_host() { # name command...
  local name=$1
  shift
  for _ in $(seq 60); do
    "$@" >"$name.out" 2>"$name.err" && return 0
    grep -q '^no \(spectrometer\|camera\)' "$name.err" || break
    sleep 0.5
  done
  fail "$name failed: $(cat "$name.out" "$name.err")"
}
