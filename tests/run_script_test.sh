#!/usr/bin/env bash
# Runs scripts/run (with the real scripts/build) in a copy of the scripts whose build tool is a
# stand-in: the build's progress reaches the user on stderr, and the program then starts with
# the scene and the arguments given.
#   run_script_test.sh <source folder>
set -euo pipefail
source=$(realpath "$1")
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/cv-run-script.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/spectrometer_app" "$work/bin"
cp "$source/scripts/run" "$source/scripts/build" "$tree/scripts/"
printf '#!/bin/sh\n' >"$tree/scripts/setup" # the packages are there: the test built them

# The build tool: a configure says little, a build reports its steps as ninja does.
cat >"$work/bin/cmake" <<'SH'
#!/bin/sh
if [ "$1" = --build ]; then
  printf '[1/2] Building CXX object spectrometer_app/main.cpp.o\n[2/2] Linking CXX executable spectrometer_app/Corvane_NOX_App\n'
else
  echo '-- Build files have been written to: build'
fi
SH
cat >"$tree/build/spectrometer_app/Corvane_NOX_App" <<'SH'
#!/bin/sh
echo "program on ${CVUSB_SIMULATOR##*/} with $*"
SH
chmod +x "$work/bin/cmake" "$tree/build/spectrometer_app/Corvane_NOX_App" "$tree/scripts/setup"

env -u CVUSB_SIMULATOR -u CV_DATA_DIR PATH="$work/bin:$PATH" XDG_STATE_HOME="$work/state" \
  "$tree/scripts/run" colour --an-argument >"$work/out" 2>"$work/err" ||
  fail "scripts/run failed: $(cat "$work/out" "$work/err")"
grep -qx '\[2/2\] Linking CXX executable spectrometer_app/Corvane_NOX_App' "$work/err" ||
  fail "the build's progress did not reach stderr: $(cat "$work/err")"
[ "$(cat "$work/out")" = "program on colour-camera.ini with --an-argument" ] ||
  fail "the program did not start as asked: $(cat "$work/out")"
