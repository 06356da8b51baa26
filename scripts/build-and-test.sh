#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the dependencies, builds everything and runs all tests; ends
# with how many tests were skipped and why.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${TINCTORA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
results=$(realpath "$build")/test-results.xml
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --output-junit "$results" || status=$?
echo
# CTest names skipped tests but says why only under -V: the reasons, counted.
[ -f "$results" ] && bash scripts/skipped-tests.sh "$results" || true
exit $status
