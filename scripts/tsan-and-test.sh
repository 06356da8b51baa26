#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the converter's, the pipeline's and the preview's tests with
# ThreadSanitizer in its own build folder and runs them: the worker pool, the
# band runner, the batch helpers that make files ahead, libtiff's per-file
# and process-wide message handlers and the preview engine are where threads
# meet. The converter the tests start is built the same way, so a batch run
# is checked too. Only these targets are built: the rest of the suite runs
# one thread and is covered by the AddressSanitizer run.
# The first race reported ends the program that met it, and fails this step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${TINCTORA_TSAN_BUILD_DIR:-build-tsan}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" "$@"
cmake --build "$build" -j "$jobs" --target converter_tests tst_preview_render tst_preview_engine

here=$(pwd)
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/sanitizer/tsan.supp"
export QT_QPA_PLATFORM=offscreen

# RunEndingInTheMiddle converts a 12 MP picture pixel by pixel as its
# reference, which under ThreadSanitizer outlasts the test's two-minute bound
# for a child. The helper threads it ends by a signal are the same ones the
# other batch tests run here under the sanitizer.
slow_alone="FastPipelineBatches.RunEndingInTheMiddle"
# The converter's tests in as many shards as there are processors, at once.
pids=()
for ((shard = 0; shard < jobs; ++shard)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
    "$build/tests/converter/converter_tests" --gtest_brief=1 --gtest_filter="-$slow_alone" \
    >"$build/tsan-shard-$shard.log" 2>&1 &
  pids+=($!)
done
status=0
for ((shard = 0; shard < jobs; ++shard)); do
  if ! wait "${pids[$shard]}"; then
    status=1
    echo "converter_tests, shard $shard of $jobs, FAILED:"
  fi
  # Brief output: failures, reports and the count only.
  cat "$build/tsan-shard-$shard.log"
done
for test in tst_preview_render tst_preview_engine; do
  if ! "$build/tests/gui/$test" -silent; then
    status=1
    echo "$test FAILED"
  fi
done
exit $status
