#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs two tinctora programs over the same pictures with the same options and
# reports every difference a user could see: output files (bytes, names, files
# left over), the merged console text, the exit status and, with -e, the time
# stamps. Used to prove that a rework of the converter changed nothing.
#
#   tests/compare_builds.sh BEFORE AFTER [MAKE_SAMPLE_PHOTO]
#
# Pictures: every folder of the shared test corpus (TINCTORA_TESTDATA, default
# /work/shared/testdata; skipped with a note when absent) and pictures made
# here from make_sample_photo (default: tools/make_sample_photo beside AFTER's
# build). Exit status 0 when everything matched, 1 otherwise.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE AFTER [MAKE_SAMPLE_PHOTO]" >&2
  exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")
maker=${3:-$(dirname "$after")/../tools/make_sample_photo}
testdata=${TINCTORA_TESTDATA:-/work/shared/testdata}

work=$(mktemp -d "${TMPDIR:-/tmp}/tinctora-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

# --- pictures -------------------------------------------------------------
mkdir -p "$work/pictures"
folders=()
if [ -d "$testdata" ]; then
  for folder in jpeg tiff bad; do
    if [ -d "$testdata/$folder" ]; then
      cp -p -r "$testdata/$folder" "$work/pictures/$folder"
      folders+=("$folder")
    fi
  done
else
  echo "note: $testdata is absent; only the pictures made here are compared"
fi

# Pictures made here: a photo-like JPEG with Exif, and the TIFF and BMP that
# the BEFORE program makes of it (inputs for every reader of AFTER too).
made="$work/pictures/made"
mkdir -p "$made"
if [ -x "$maker" ]; then
  "$maker" "$made/chart.jpg" >/dev/null
  (cd "$made" && "$before" -a2 -v0 -f_strip chart.jpg >/dev/null 2>&1 && "$before" -a2 -v0 -s0.7 -f_sat chart.jpg \
    >/dev/null 2>&1)
  # A TIFF that claims a ".jpg" name elsewhere is not wanted; keep the names plain.
  cp -p "$made/chart.jpg" "$made/chart copy.JPEG"
  folders+=(made)
else
  echo "note: no make_sample_photo at $maker; skipping the pictures made here"
fi

# Colour-space parameter files for -i and -o.
cat >"$work/out_space.txt" <<'EOF'
#example output space
rXYZ sig
0: 0.436066, 0.222488, 0.013916
gXYZ sig
0: 0.385147, 0.716873, 0.097076
bXYZ sig
0: 0.143066, 0.060608, 0.714096
wtpt sig
0: 0.977203, 0.999985, 0.875504
gTRC sig
gamma of 2.2
bTRC sig
gamma of 2.2
rTRC sig
No. of elements: 4
0: 0.0
1: 0.2
2: 0.5
3: 1.0
EOF
cat >"$work/in_space.txt" <<'EOF'
kTRC sig
gamma of 1.8
EOF

# --- running and comparing ------------------------------------------------
# run_case NAME ENV OPTIONS... -- FILES...: copies the folder of the case into
# two places, runs BEFORE in one and AFTER in the other, compares.
compare_case() {
  local label=$1 folder=$2 envset=$3
  shift 3
  local -a args=("$@")
  cases=$((cases + 1))
  local side
  for side in before after; do
    rm -rf "$work/$side"
    mkdir -p "$work/$side"
    cp -p -r "$work/pictures/$folder" "$work/$side/case"
    local program=$before
    [ $side = after ] && program=$after
    (
      cd "$work/$side/case" || exit 99
      # shellcheck disable=SC2086
      env $envset timeout 120 "$program" "${args[@]}" >"$work/$side/console.txt" 2>&1
      echo "status $?" >>"$work/$side/console.txt"
    )
    (cd "$work/$side/case" && find . -mindepth 1 -printf '%p %s %T@\n' | LC_ALL=C sort) >"$work/$side/files.txt"
  done
  local problem=""
  cmp -s "$work/before/console.txt" "$work/after/console.txt" || problem+=" console"
  if ! diff -r -q "$work/before/case" "$work/after/case" >/dev/null; then problem+=" outputs"; fi
  local stamps=0
  local a
  for a in "${args[@]}"; do [ "$a" = -e ] && stamps=1; done
  if [ $stamps = 1 ]; then
    cmp -s "$work/before/files.txt" "$work/after/files.txt" || problem+=" time-stamps"
  else
    cmp -s <(cut -d' ' -f1,2 "$work/before/files.txt") <(cut -d' ' -f1,2 "$work/after/files.txt") || problem+=" files"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "DIFFERENT ($problem ): $label: $envset ${args[*]}"
    diff "$work/before/console.txt" "$work/after/console.txt" | head -20
    diff -r -q "$work/before/case" "$work/after/case" | head -10
  fi
}

option_sets=(
  ""
  "-a1"
  "-a2"
  "-q50 -e"
  "-a1 -e -s0.8"
  "-a2 -sr1.3 -gh0.8 -pp1"
  "-v7 -q100"
  "-v0 -g1.2 -fx"
  "-d -t -bs50"
  "-i../../in_space.txt -o../../out_space.txt"
  "-a2 -o../../out_space.txt -v4"
  "-a1 -i../../in_space.txt -sg0,9"
)

for folder in "${folders[@]}"; do
  mapfile -t files < <(cd "$work/pictures/$folder" && LC_ALL=C ls)
  for options in "${option_sets[@]}"; do
    # shellcheck disable=SC2206
    opts=($options)
    compare_case "batch $folder" "$folder" "" "${opts[@]}" "${files[@]}"
  done
  compare_case "batch $folder, whole-image pipeline" "$folder" "TINCTORA_PLAIN_PIPELINE=1" "${files[@]}"
  compare_case "batch $folder, wildcard" "$folder" "" -a2 "*.*"
  for file in "${files[@]}"; do
    for options in "" "-a1 -e" "-a2 -q90"; do
      # shellcheck disable=SC2206
      opts=($options)
      compare_case "single $folder/$file" "$folder" "" "${opts[@]}" "$file"
    done
  done
done

# The single-triple test mode and the screens.
for options in "-p10,20,30" "-p255,0,128 -s0.5 -pp2" "-p1,2,3 -i../../in_space.txt" "-version" "-credits" "-?" \
  "-a7 x.jpg" "-qx missing.jpg"; do
  # shellcheck disable=SC2206
  opts=($options)
  compare_case "no pictures" made "" "${opts[@]}"
done

echo "compared $cases cases: $failures different"
[ $failures -eq 0 ]
