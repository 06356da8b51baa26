#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time on seeds made at run time.
#
#   bash fuzz/run.sh [seconds per harness]        (default 60, or $TINCTORA_FUZZ_SECONDS)
#
# Any crash, leak, overflow, hang (over 10 s for one input) or runaway memory
# use fails the script; the input that caused it is kept in
# $build/artifacts/ (build = $TINCTORA_FUZZ_BUILD_DIR, default build-fuzz) and
# can be replayed with:  build-fuzz/fuzz_<name> build-fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${TINCTORA_FUZZ_SECONDS:-60}}
build=${TINCTORA_FUZZ_BUILD_DIR:-build-fuzz}

# Build tools and libraries, then clang and its runtime (libFuzzer lives in libclang-rt-14-dev).
bash scripts/install-deps.sh
fuzz_packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# Seeds and working corpora live in a temporary folder, never in the
# repository; the harnesses' scratch files (one input and its output at a
# time) in memory where possible, since every output is synced to disk.
work=$(mktemp -d "${TMPDIR:-/tmp}/tinctora-fuzz.XXXXXX")
scratch="$work/tmp"
[ -w /dev/shm ] && scratch=$(mktemp -d /dev/shm/tinctora-fuzz.XXXXXX)
trap 'rm -rf "$work" "$scratch"' EXIT
mkdir -p "$scratch"
export TMPDIR="$scratch"
images=()
testdata=../shared/testdata
if [ -d "$testdata" ]; then
  for f in "$testdata"/jpeg/* "$testdata"/tiff/* "$testdata"/bad/*; do images+=("$f"); done
else
  echo "fuzz: $testdata not found; seeding with pictures made in code only"
fi
"$build/make_seeds" "$work/seeds" "${images[@]}"

artifacts="$(realpath -m "$build")/artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=()
run() {  # name seeds max_len
  local name=$1 seeds=$2 max_len=$3
  mkdir -p "$work/corpus/$name"
  local log="$build/fuzz_$name.log"
  echo "fuzz: $name for ${seconds}s"
  if "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -max_len="$max_len" \
       -seed="${TINCTORA_FUZZ_SEED:-1}" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
       "$work/corpus/$name" "$work/seeds/$seeds" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" | sed "s/^/fuzz: $name /" || true
  else
    echo "fuzz: $name FAILED; last lines of $log:"
    tail -n 60 "$log"
    failed+=("$name")
  fi
}
run paramfile paramfile 4096
run iccprofile iccprofile 262144
run arguments arguments 4096
run convert_jpeg jpeg 65536
run convert_tiff tiff 65536
run png_source png 65536
run batch_jpeg jpeg 65536
run exif_thumbnail jpeg 65536
run embedded_profile embedded 262144

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "fuzz: no findings"
