#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the engine's, the converter's, the pipeline's and the preview's
# tests with ThreadSanitizer in its own build folder and runs them: the
# worker pool, the band runner, the batch helpers that make files ahead,
# libtiff's per-file message handlers, colour set-ups side
# by side with their own message handlers and the preview engine are where
# threads meet. The converter the tests start is built the same way, so a
# batch run is checked too. Only these targets are built: the rest of the
# suite runs one thread and is covered by the AddressSanitizer run.
# The first race reported ends the program that met it, and fails this step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${TINCTORA_TSAN_BUILD_DIR:-build-tsan}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  `# line tables only: a race report needs file and line, and it builds faster` \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@"
cmake --build "$build" -j "$jobs" --target engine_tests converter_tests tst_preview_render tst_preview_engine

here=$(pwd)
# die_after_fork=0: the preview's tests start the converter with fork and
# exec while their threads run; the child only calls exec.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$here/scripts/sanitizer/tsan.supp"
export QT_QPA_PLATFORM=offscreen

# The converter's tests where threads meet: the pool, the band runner, the
# batch helpers (files made ahead, their messages, a batch ended by a
# signal), damaged files in a batch, concurrent runs. The rest of the suite
# runs on one thread and takes many minutes under this sanitizer (all of it
# passed here when the step was written, but for the two below).
# Left out: RunEndingInTheMiddle converts a 12 MP picture pixel by pixel as
# its reference, which outlasts the two minutes the test gives a child; and
# the sanitizer holds an asynchronous signal back until the thread reaches a
# call it intercepts, so a run interrupted just before its end may finish.
threads_meet='BatchPreparation.*:HardeningBatch.*:InterruptedBatch.*:ConcurrentRuns.*'
threads_meet+=':FastPipelineBatches.*:FastPipelineOnFixtures.*:StreamingChoice*'
threads_meet+=':TiffDamageRun.*:Cases/TiffDamageRun.*:BmpSinkFailure.*'
threads_meet+=':WorkerPoolSize.*:WorkerPool.*:ShareWork.*:BandRunnerOnThePool.*'
threads_meet+=':WholeImageRowsOnThePool.*:ConvertFileOnThePool.*:TwoThreadsAndOne/BandRunner.*'
threads_meet+=':ParallelDeflate*'
slow_alone="FastPipelineBatches.RunEndingInTheMiddle"
# In as many shards as there are processors, at once.
pids=()
for ((shard = 0; shard < jobs; ++shard)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
    "$build/tests/converter/converter_tests" --gtest_brief=1 --gtest_filter="$threads_meet:-$slow_alone" \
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
# The engine's tests run one thread but for the set-ups side by side.
if ! "$build/tests/engine/engine_tests" --gtest_brief=1 --gtest_filter='ConcurrentSetUp.*'; then
  status=1
  echo "engine_tests FAILED"
fi
for test in tst_preview_render tst_preview_engine; do
  if ! "$build/tests/gui/$test" -silent; then
    status=1
    echo "$test FAILED"
  fi
done
exit $status
