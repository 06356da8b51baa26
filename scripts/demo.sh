#!/usr/bin/env bash
# The main job in one command: builds the converter, makes a sample photo
# (a colour chart with camera data built in code), corrects its colours and
# says where the corrected copy is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTINCTORA_BUILD_GUI=OFF -DTINCTORA_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target tinctora make_sample_photo > /dev/null

out=demo-output
mkdir -p "$out"
"$build/tools/make_sample_photo" "$out/sample.jpg"
"$build/converter/tinctora" -e "$out/sample.jpg"
echo
echo
echo "Input:            $(pwd)/$out/sample.jpg"
echo "Corrected copy:   $(pwd)/$out/sample_fixed.jpg"
