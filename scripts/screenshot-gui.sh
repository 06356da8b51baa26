#!/bin/sh
# Takes a picture of tinctora-gui as it opens under a virtual X server.
#   scripts/screenshot-gui.sh OUTPUT.png [SCALE] [SIZE]
# SCALE: Qt scale factor (1 = 96 DPI, 1.5 = 144 DPI); SIZE: "min" (the window's
# smallest size), "max" (the whole 1920x1080 screen) or WIDTHxHEIGHT.
# Needs a build in ./build (targets tinctora-gui and screen_grab) and xvfb-run.
# The settings go to a temporary folder, never to the user's.
set -eu
out=${1:?usage: $0 OUTPUT.png [SCALE] [min|max|WxH]}
scale=${2:-1}
size=${3:-min}
build=${BUILD_DIR:-build}
case $size in
  min) geometry=1x1+0+0 ;;
  # The window's units are the scaled ones: the screen is 1920/SCALE wide.
  max) geometry=$(awk -v s="$scale" 'BEGIN { printf "%dx%d+0+0", 1920 / s, 1080 / s }') ;;
  *x*) geometry=$size+0+0 ;;
  *) echo "$0: SIZE is min, max or WIDTHxHEIGHT" >&2; exit 2 ;;
esac
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" sh -c '
    "$1/gui/tinctora-gui" -geometry "$2" &
    gui=$!
    "$1/tests/helpers/screen_grab" "$3" 2500
    status=$?
    kill "$gui"
    exit $status' sh "$build" "$geometry" "$out"
echo "$out"
