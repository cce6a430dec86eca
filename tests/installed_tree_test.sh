#!/usr/bin/env bash
# Installs the build into a fresh prefix and then uses the installed tree alone, as a
# third-party host does: the README's C hosts built with pkg-config and run on the installed
# simulated bus, a Qt host that opens the factory panel, a host of each other pkg-config file,
# and the installed programs.
#   installed_tree_test.sh <cmake> <build folder> <source folder> <C compiler> <C++ compiler>
#                          <bindir> <libdir> <datadir>     (the last three relative to the prefix)
set -euo pipefail
cmake=$1 build=$(realpath "$2") source=$(realpath "$3") cc=$4 cxx=$5 bindir=$6 libdir=$7 datadir=$8

work=$(mktemp -d "${TMPDIR:-/tmp}/cv-installed-tree.XXXXXX")
app=""
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Nothing of the build environment may help the hosts find headers or libraries.
unset LD_LIBRARY_PATH LIBRARY_PATH CPATH C_INCLUDE_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
# Installed in one place and used from another: nothing in the tree may name its prefix.
"$cmake" --install "$build" --prefix "$work/installed" >/dev/null
prefix=$work/prefix
mv "$work/installed" "$prefix"
lib=$prefix/$libdir
scenes=$prefix/$datadir/corvane/scenes
export PKG_CONFIG_PATH=$lib/pkgconfig

ours=(libcvplatform.so libcvsimulator.so libZapCameraUsbLib.so libLineCamUsbLib.so
      libZAP_USBCCDCamera_SDK.so libZAP_USBCCDCamera_Panel.so libCV_VELDA_SDK.so
      libLE_Colorimetry.so libLE_TxtImporter.so)

# --- the layout --------------------------------------------------------------------------
for name in "${ours[@]}"; do [ -f "$lib/$name" ] || fail "$lib/$name is missing"; done
for header in "$source"/include/*.h; do
  cmp -s "$header" "$prefix/include/corvane/${header##*/}" || fail "${header##*/} not installed"
done
for scene in "$source"/simulator/scenes/*.ini; do
  cmp -s "$scene" "$scenes/${scene##*/}" || fail "scene ${scene##*/} not installed"
done
cmp -s "$source/CvUsbLib/99-corvane-camera.rules" "$prefix/lib/udev/rules.d/99-corvane-camera.rules" ||
  fail "the udev rule is not installed"
programs=$(cd "$prefix/$bindir" && ls)
[ "$programs" = "$(printf 'Corvane_NOX_App\nnox_seed_data_folder')" ] || fail "bin holds: $programs"
strays=$(find "$prefix" -name '*.a' -o -name '*test*' -o -name '*Test*')
[ -z "$strays" ] || fail "test or static files installed: $strays"

# Run paths relative to the file's own folder, and no path into the build or source tree.
for file in "$lib"/*.so "$prefix/$bindir"/*; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  case "$runpath" in
    \$ORIGIN | \$ORIGIN/*) ;;
    *) fail "${file##*/} has run path '$runpath'" ;;
  esac
done
if grep -rlF -e "$build" -e "$source" "$lib/pkgconfig"; then fail "a pkg-config file names the tree"; fi

# Every library of ours that a program loads comes from the prefix, and none is missing.
check_loads() {
  local loads name path
  loads=$(ldd "$1")
  if grep -F -e 'not found' -e "$build" -e "$source" <<<"$loads"; then fail "${1##*/} loads the above"; fi
  while read -r name _ path _; do
    for mine in "${ours[@]}"; do
      if [ "$name" = "$mine" ] && [ "$(realpath "$path")" != "$(realpath "$lib/$name")" ]; then
        fail "${1##*/} loads $name from $path"
      fi
    done
  done <<<"$loads"
}
for file in "$lib"/*.so "$prefix/$bindir"/*; do check_loads "$file"; done

# --- hosts built from the installed tree alone -------------------------------------------
hosts=$work/hosts
mkdir -p "$hosts" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run CV_DATA_DIR=$work/AppData/
cp "$source/camera_sdk/tests/FiveFramesHost.c" "$source/spectrometer_sdk/examples/spectrometer_host.c" "$hosts"
cd "$hosts"
build_host() { # output source pkg-config names...
  local out=$1 src=$2 compiler=$cc
  shift 2
  [ "${src##*.}" = cpp ] && compiler=$cxx
  # shellcheck disable=SC2046 # pkg-config's words are meant to split
  "$compiler" -Wall -Wextra -Werror -o "$out" "$src" $(pkg-config --cflags --libs "$@") \
    -Wl,-rpath,"$(pkg-config --variable=libdir "$1")"
  check_loads "$hosts/$out"
}

# shellcheck source=tests/engine_host.sh
. "$source/tests/engine_host.sh"

build_host five_frames FiveFramesHost.c corvane-camera
CVUSB_SIMULATOR=$scenes/colour-camera.ini ./five_frames >five_frames.out ||
  fail "the camera host failed: $(cat five_frames.out)"
grep -qx '5 frames' five_frames.out || fail "the camera host printed: $(cat five_frames.out)"

# A Qt host opens the factory panel: the installed camera library loads the plugin beside it.
cat >panel.cpp <<'CPP'
#include "ZAP_USBCCDCamera_SDK.h"

#include <QApplication>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (ZAPCCDUSB_InitDevice() < 1) {
        std::fprintf(stderr, "no camera\n");
        return 1;
    }
    ZAPCCDUSB_AddDeviceToWorkingSet(1);
    const int shown = ZAPCCDUSB_StartCameraEngine(0, 8) == 1
                          ? ZAPCCDUSB_ShowFactoryControlPanel(1, "")
                          : -1;
    std::ifstream maps("/proc/self/maps"); // where the plugin came from
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/libZAP_USBCCDCamera_Panel.so") != std::string::npos) {
            std::printf("%s\n", line.substr(line.find('/')).c_str());
            break;
        }
    }
    ZAPCCDUSB_StopCameraEngine();
    ZAPCCDUSB_UnInitDevice();
    return shown == 1 ? 0 : 1;
}
CPP
build_host panel panel.cpp corvane-camera Qt6Widgets
CVUSB_SIMULATOR=$scenes/colour-camera.ini QT_QPA_PLATFORM=offscreen run_engine_host panel ./panel
[ "$(cat panel.out)" = "$(realpath "$lib/libZAP_USBCCDCamera_Panel.so")" ] ||
  fail "the panel plugin came from: $(cat panel.out)"

# Slice 1 over the lit rows of the installed mercury-argon scene, with the optics' own
# wavelength cubic: the two strongest peaks are the lamp's mercury lines, within a pixel (half a
# nanometre).
build_host spectrometer spectrometer_host.c corvane-spectrometer
CVUSB_SIMULATOR=$scenes/spectrometer-hgar.ini run_engine_host spectrometer ./spectrometer 305 30 271.25 0.49716 -2.22e-5 -3.7e-10
awk '$2 == "nm" && ++peaks <= 2 { if ($1 > 435.33 && $1 < 436.33) blue = 1; if ($1 > 545.57 && $1 < 546.57) green = 1 }
     END { exit !(blue && green) }' spectrometer.out ||
  fail "the strongest peaks are not the mercury lines: $(cat spectrometer.out)"

# The other libraries a host links: the colour temperature of an equal-energy spectrum, and
# hosts that load the transport and the text importer.
cat >colour.c <<'C'
#include "LE_Colorimetry.h"
#include <stdio.h>
int main(void)
{
    double spectrum[471], cct = 0;
    for (int i = 0; i < 471; ++i) spectrum[i] = 1.0;
    if (LE_CIECCT(spectrum, &cct, true) != 1) return 1;
    printf("%.0f K\n", cct);
    return cct > 5400 && cct < 5500 ? 0 : 1;
}
C
build_host colour colour.c corvane-colorimetry
./colour || fail "the colorimetry host failed"
for pair in corvane-usb:ZapCameraUsbLib.h:CVUSBInit corvane-txtimporter:LE_TxtImporter.h:LE_OpenTxtFile \
            corvane-platform:CvMessageLoop.h:CvMessageLoopFd; do
  IFS=: read -r name header entry <<<"$pair"
  printf '#include "%s"\n#include <stddef.h>\nint main(void)\n{\n    void *volatile entry = (void *)&%s;\n    return entry == NULL;\n}\n' \
    "$header" "$entry" >"$name.c"
  build_host "$name" "$name.c" "$name"
  "./$name" || fail "the $name host failed"
done

# --- the installed programs ---------------------------------------------------------------
export CVUSB_SIMULATOR=$scenes/spectrometer.ini QT_QPA_PLATFORM=offscreen
run_engine_host seed "$prefix/$bindir/nox_seed_data_folder" 305:30,645:30 \
  340 0.36 0 0 -944.444444444444 2.77777777777778 0 0
"$prefix/$bindir/Corvane_NOX_App" >app.out 2>&1 &
app=$!
# Started once it has made its Qt application (the offscreen platform plugin is loaded).
for _ in $(seq 300); do
  grep -q libqoffscreen /proc/$app/maps 2>/dev/null && break
  kill -0 "$app" 2>/dev/null || fail "the program ended: $(cat app.out)"
  sleep 0.1
done
if ! grep -q libqoffscreen /proc/$app/maps || ! kill -0 "$app"; then fail "the program did not start"; fi
mapped=$(awk '$6 ~ /\.so/ {print $6}' /proc/$app/maps | sort -u)
for name in libcvplatform.so libCV_VELDA_SDK.so libZAP_USBCCDCamera_SDK.so libLE_TxtImporter.so; do
  grep -qx "$(realpath "$lib/$name")" <<<"$mapped" || fail "the program did not map $lib/$name"
done
if grep -F -e "$build" -e "$source" <<<"$mapped"; then fail "the program mapped the above"; fi
echo "installed tree: hosts ran, program started"
