#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in its
# own build folder and runs the whole test suite there, Qt tests included.
# Any sanitizer report fails the test that triggered it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${TINCTORA_ASAN_BUILD_DIR:-build-asan}
# -O1 and line tables only: the sanitizers' reports need no more than file
# and line, and this build is most of the step's time (about 40% less than
# -O2 -g, with the tests' time about the same).
optimise="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINCTORA_SANITIZE=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise" "$@"
cmake --build "$build" -j "$(nproc)"

here=$(pwd)
# halt_on_error: the first finding ends the program with a non-zero status.
# Uses of a stack frame after its function returned are not looked for: that
# check doubles the run's time, and the suite must fit CI's bound.
# detect_leaks stays on; the few leaks inside system libraries that the Qt
# tests pull in (fontconfig, Qt's own start-up) are named in a suppressions
# file rather than switching leak detection off.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$here/scripts/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/scripts/sanitizer/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
