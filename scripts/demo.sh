#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job in one command: installs what is needed, builds the converter
# and the front end, makes a sample photo (a colour chart with camera data
# built in code), corrects its colours, puts the original and the corrected
# copy side by side in demo-output/before_after.jpg (offered to open where a
# desktop is running) and says how to go on with one's own photos. One line
# per stage; the package manager's and the build's full
# output go to log files named on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
build=build-demo
out=demo-output
mkdir -p "$out"
logs=$here/$out

echo "Tinctora demo: about 7 minutes on 2 cores, 3 when the packages are already installed."
stage_start=$SECONDS
# stage NAME: starts a stage's line; done_stage ends it with the time taken.
stage() {
  stage_start=$SECONDS
  printf '%s ... ' "$1"
}
done_stage() { echo "done ($((SECONDS - stage_start)) s)"; }
failed() {
  echo "FAILED"
  echo "The full output is in $1; its last lines:"
  tail -n 15 "$1" | sed 's/^/  /'
  exit 1
}

stage "[1/4] Installing the Debian packages"
bash scripts/install-deps.sh >"$logs/install-packages.log" 2>&1 || failed "$logs/install-packages.log"
done_stage

stage "[2/4] Configuring the build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINCTORA_BUILD_TESTS=OFF \
  >"$logs/build.log" 2>&1 || failed "$logs/build.log"
done_stage

# The build's own progress ([done/total] and the file at hand) on one line
# that is rewritten in place on a terminal; elsewhere only the outcome.
stage "[3/4] Building tinctora and tinctora-gui on $(nproc) cores"
width=$(($(tput cols 2>/dev/null || echo 80) - 10))
build_ok=1
if [ -t 1 ]; then
  echo
  if ! cmake --build "$build" -j "$(nproc)" --target tinctora tinctora-gui make_sample_photo make_before_after 2>&1 |
    tee -a "$logs/build.log" | while IFS= read -r line; do
      # "[12/59] Building CXX object .../engine/matrix.cpp.o" -> "[12/59] matrix.cpp.o"
      if [[ $line == \[*/*\]* ]]; then
        step=${line%%]*}]
        target=${line##* }
        printf '\r\033[K      %s' "$(printf '%s %s' "$step" "${target##*/}" | cut -c "1-$width")"
      fi
    done; then
    build_ok=0
  fi
  printf '\r\033[K\033[1A\r\033[K'
  printf '%s ... ' "[3/4] Building tinctora and tinctora-gui on $(nproc) cores"
else
  cmake --build "$build" -j "$(nproc)" --target tinctora tinctora-gui make_sample_photo make_before_after \
    >>"$logs/build.log" 2>&1 || build_ok=0
fi
[ $build_ok -eq 1 ] || failed "$logs/build.log"
done_stage

stage "[4/4] Making a sample photo, correcting its colours, before and after"
"$build/tools/make_sample_photo" "$out/sample.jpg" >"$logs/convert.log" 2>&1 || failed "$logs/convert.log"
"$build/converter/tinctora" -e "$out/sample.jpg" >>"$logs/convert.log" 2>&1 || failed "$logs/convert.log"
"$build/tools/make_before_after" "$out/sample.jpg" "$out/sample_fixed.jpg" "$out/before_after.jpg" \
  >>"$logs/convert.log" 2>&1 || failed "$logs/convert.log"
done_stage

tinctora=$here/$build/converter/tinctora
gui=$(find "$here/$build" -name tinctora-gui -type f -perm -u+x | head -n 1)
cat <<TEXT

Input:            $here/$out/sample.jpg
Corrected copy:   $here/$out/sample_fixed.jpg
Before and after: $here/$out/before_after.jpg
What tinctora printed: $logs/convert.log

Correct your own photo (the copy is written beside it as ..._fixed.jpg):
  $tinctora ~/Pictures/IMG_0001.jpg
Every option:
  $tinctora --help
Start the front end (needs a desktop session):
  $gui &
TEXT

# On a desktop, and when someone is there to answer, the picture can be
# opened at once; otherwise its name above is enough.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -t 0 ] && command -v xdg-open >/dev/null; then
  echo
  read -r -p "Open the before and after picture now? [y/N] " answer || answer=
  case $answer in
    [yY]*) xdg-open "$here/$out/before_after.jpg" >/dev/null 2>&1 & ;;
  esac
fi
