#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Takes a picture of tinctora-gui as it opens under a virtual X server.
#   scripts/screenshot-gui.sh OUTPUT.png [SCALE] [SIZE] [PICTURE...]
# SCALE: Qt scale factor (1 = 96 DPI, 1.5 = 144 DPI); SIZE: "min" (the window's
# smallest size), "max" (the whole 1920x1080 screen), "sample" (1280x640 with
# a sample photo made by tools/make_sample_photo in the list and previewed) or
# WIDTHxHEIGHT. With WIDTHxHEIGHT or "sample" the virtual screen is just as
# large as the window, so the picture shows the window alone. PICTUREs are
# put in the list, the first one selected.
# Needs a build in ./build (targets tinctora-gui and screen_grab; for "sample"
# also make_sample_photo) and xvfb-run.
# The settings and the sample go to a temporary folder, never to the user's.
set -eu
out=${1:?usage: $0 OUTPUT.png [SCALE] [min|max|sample|WxH] [PICTURE...]}
scale=${2:-1}
size=${3:-min}
[ $# -gt 3 ] && shift 3 || shift $#
build=${BUILD_DIR:-build}
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
if [ "$size" = sample ]; then
  "$build/tools/make_sample_photo" "$config/sample.jpg" >/dev/null
  set -- "$config/sample.jpg" "$@"
  size=1280x640
fi
screen=1920x1080
case $size in
  min) geometry=1x1+0+0 ;;
  # The window's units are the scaled ones: the screen is 1920/SCALE wide.
  max) geometry=$(awk -v s="$scale" 'BEGIN { printf "%dx%d+0+0", 1920 / s, 1080 / s }') ;;
  *x*)
    geometry=$size+0+0
    screen=$(echo "$size" | awk -F x -v s="$scale" '{ printf "%dx%d", $1 * s + 0.5, $2 * s + 0.5 }') ;;
  *) echo "$0: SIZE is min, max, sample or WIDTHxHEIGHT" >&2; exit 2 ;;
esac
XDG_CONFIG_HOME=$config QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" sh -c '
    build=$1 geometry=$2 out=$3
    shift 3
    "$build/gui/tinctora-gui" -geometry "$geometry" "$@" &
    gui=$!
    "$build/tests/helpers/screen_grab" "$out" 2500
    status=$?
    kill "$gui"
    exit $status' sh "$build" "$geometry" "$out" "$@"
echo "$out"
