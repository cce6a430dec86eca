#!/usr/bin/env bash
# Runs the README's spectrometer host command exactly as the README prints it, from a folder in
# which `simulator` is this source tree's and `build` this build, and checks what it prints:
# the five strongest lines of the mercury-argon lamp, strongest first, none clipped at full
# scale, their heights in the ratio of the lamp's lines and as high as the exposure the host
# reports for its result makes them.
#   readme_host_test.sh <source folder> <build folder>
set -euo pipefail
source=$(realpath "$1") build=$(realpath "$2")
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command=$(grep -E '^    CVUSB_SIMULATOR=simulator/scenes/[^ ]+\.ini .*build/spectrometer_sdk/spectrometer_host ' \
  "$source/README.md") || fail "the README shows no spectrometer host command on a scene of simulator/scenes"
[ "$(wc -l <<<"$command")" = 1 ] || fail "the README shows more than one host command: $command"
scene=$(sed -E 's|^ *CVUSB_SIMULATOR=([^ ]+) .*|\1|' <<<"$command")
grep -qix 'Source=hgar' "$source/$scene" || fail "$scene does not show the mercury-argon lamp"
dark=$(sed -n 's/^DarkLevel=//p' "$source/$scene")
gain=$(sed -n 's/^Gain=//p' "$source/$scene")

work=$(mktemp -d "${TMPDIR:-/tmp}/cv-readme-host.XXXXXX")
trap 'rm -rf "$work"' EXIT
ln -s "$source/simulator" "$work/simulator"
ln -s "$build" "$work/build"
cd "$work"
# shellcheck source=tests/engine_host.sh
. "$source/tests/engine_host.sh"
echo "$command"
run_engine_host host sh -c "$command"
cat host.out

# The lamp's five strongest lines (nm, strength): the mercury lines 435.83 and 546.07, argon's
# 763.51, then mercury's 404.66 and argon's 811.53, equally strong. Peaks are found on whole
# pixels of about half a nanometre, so each lies within half a nanometre of its line, and its
# height within 15 % of the line's share of the strongest (a line between two pixels reads
# some 8 % low). The strongest line gives the scene's Gain counts per millisecond at the
# spectrometer's unit analog gain, so its height tells the exposure its frames had.
awk -v dark="${dark:-64}" -v gain="${gain:-20}" '
  BEGIN { split("435.83 546.07 763.51 404.66 811.53", nm, " "); split("1 0.9 0.5 0.35 0.35", strength, " ") }
  function near(a, b) { return a > b - 0.5 && a < b + 0.5 }
  $2 == "frames" && $3 == "of" && $5 == "us" { exposure = $4 }
  $2 == "nm" && $4 == "counts" { ++n; at[n] = $1; counts[n] = $3 }
  END {
    if (n != 5) { print "FAIL: " n " peaks, not 5"; exit 1 }
    expected = gain * exposure / 1000
    if (counts[1] - dark < 0.85 * expected || counts[1] - dark > 1.05 * expected) {
      print "FAIL: the strongest line is " counts[1] - dark " counts high, not " expected " as at " exposure " us"; exit 1
    }
    for (k = 1; k <= n; ++k) {
      line = k
      if (k >= 4 && !near(at[k], nm[k])) line = 9 - k # the two equal lines in either order
      if (!near(at[k], nm[line])) { print "FAIL: peak " k " at " at[k] " nm, not " nm[line]; exit 1 }
      if (counts[k] >= 4095) { print "FAIL: peak " k " clipped at full scale"; exit 1 }
      share = (counts[k] - dark) / (counts[1] - dark)
      if (share < 0.85 * strength[line] || share > 1.15 * strength[line]) {
        print "FAIL: peak " k " at " share " of the strongest, not " strength[line]; exit 1
      }
    }
  }' host.out >&2
