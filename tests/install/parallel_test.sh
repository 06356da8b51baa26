#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The recipes of docs/large-archives.md for spreading a large archive over
# many workers, run on this machine: GNU parallel feeding shares of a file list to
# "tinctora --files-from -" (lines, and NUL-separated names), and the Slurm
# job array's shares (split, one worker per share, run here one after
# another). Each must give exactly the files of one plain run.
# Usage: parallel_test.sh TINCTORA MAKE_SAMPLE_PHOTO
set -uo pipefail
tinctora=$(realpath "$1")
make_sample=$(realpath "$2")
command -v parallel >/dev/null || { echo "GNU parallel is not installed (package parallel)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# An archive of seven different pictures in two folders, names with blanks.
mkdir -p "$work/archive/2001 roll" "$work/archive/2002"
"$make_sample" "$work/sample.jpg" >/dev/null
i=0
for setting in -g1.0 -g1.2 -g0.8 -s0.9 -s1.2 -pp0.5 -gl1.3; do
  folder="$work/archive/2001 roll"
  [[ $i -ge 4 ]] && folder="$work/archive/2002"
  "$tinctora" -v0 "$setting" "-f_$i" "$work/sample.jpg" || fail "cannot make picture $i"
  mv "$work/sample_$i.jpg" "$folder/picture $i.jpg"
  i=$((i + 1))
done

# Runs one recipe on a fresh copy of the archive and compares its files,
# name by name and byte by byte, with those of the plain run.
check() {
  local name=$1 recipe=$2
  rm -rf "$work/$name"
  cp -a "$work/archive" "$work/$name"
  (cd "$work/$name" && bash -c "$recipe") >"$work/$name.log" 2>&1 || fail "$name: $(cat "$work/$name.log")"
  (cd "$work/$name" && find . -type f | sort) >"$work/$name.files"
  diff -u "$work/plain.files" "$work/$name.files" || fail "$name: other files than the plain run's"
  while IFS= read -r file; do
    cmp -s "$work/plain/$file" "$work/$name/$file" || fail "$name: $file differs from the plain run's"
  done <"$work/plain.files"
  [[ $(grep -c '^Processing ' "$work/$name.log") -eq 7 ]] || fail "$name: not seven files converted: $(cat "$work/$name.log")"
}

cp -a "$work/archive" "$work/plain"
(cd "$work/plain" && "$tinctora" -v0 */*.jpg) || fail "plain run failed"
(cd "$work/plain" && find . -type f | sort) >"$work/plain.files"
[[ $(wc -l <"$work/plain.files") -eq 14 ]] || fail "plain run: $(cat "$work/plain.files")"

export PATH="$(dirname "$tinctora"):$PATH"
check parallel_lines \
  "find . -name '*.jpg' | parallel --pipe -N 2 -j 2 tinctora -v1 --files-from -"
check parallel_null \
  "find . -name '*.jpg' -print0 | parallel --pipe --recend '\0' -N 3 -j 2 tinctora -v1 --null --files-from -"
check slurm_shares \
  "find . -name '*.jpg' | sort > all.txt && split -n l/3 -d -a 3 all.txt share. && rm all.txt &&
   for SLURM_ARRAY_TASK_ID in 0 1 2; do
     export SLURM_ARRAY_TASK_ID
     sh -c 'tinctora -v1 --files-from \$(printf share.%03d \$SLURM_ARRAY_TASK_ID)'
   done && rm share.*"

[[ $failures -eq 0 ]] && echo "every recipe gave the plain run's files"
exit $((failures > 0))
