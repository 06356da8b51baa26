#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bash completion of tinctora: options, option values and file names.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir photos
touch -- a.jpg B.JPEG c.tif d.TIFF e.PNG notes.txt "with space.jpg" -a -x.jpg photos/p.jpg sRGB.icc Wide.ICM

# shellcheck source=/dev/null
source "$script"
failures=0

# expect "WORDS" "EXPECTED": completes the last word of WORDS (a trailing
# space in WORDS means a new, empty word) and compares the sorted candidates.
expect() {
  local line=$1 want=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tinctora
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line': got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

expect "tinctora " "-x.jpg|B.JPEG|a.jpg|c.tif|d.TIFF|e.PNG|photos|with space.jpg"
expect "tinctora -a" "-a0|-a1|-a2|-a3"
expect "tinctora -ver" "-version"
expect "tinctora --f" "--files-from"
expect "tinctora -?" "-?"
expect "tinctora -sr" "-sr"
expect "tinctora -in" "-inotes.txt"
expect "tinctora -is" "-isRGB.icc"
expect "tinctora -oW" "-oWide.ICM"
expect "tinctora -ophotos" "-ophotos/"
expect "tinctora -ophotos/" "-ophotos/p.jpg"
expect "tinctora --files-from n" "notes.txt"
expect "tinctora --max-pixels " ""
expect "tinctora --max-pixels = " ""
expect "tinctora --m" "--max-pixels"
expect "tinctora --files-from = n" "notes.txt"
expect "tinctora -v1 -- -" "-x.jpg"
expect "tinctora --output-folder " "photos"
expect "tinctora --output-folder = p" "photos"
expect "tinctora --o" "--output-folder"
expect "tinctora --if-exists " "overwrite|skip|unique"
expect "tinctora --if-exists = s" "skip"
expect "tinctora --if" "--if-exists"
expect "tinctora --in" "--input-profile"
expect "tinctora --depth " "16|8"
expect "tinctora --depth = 1" "16"
expect "tinctora --de" "--depth"
expect "tinctora --depth -- --d" "--depth"
expect "tinctora --png-level " "0|1|2|3|4|5|6|7|8|9"
expect "tinctora --png-filter = " "adaptive|none"
expect "tinctora --png-filter -- --png" "--png-filter|--png-level"
expect "tinctora --input-profile " "embedded"
expect "tinctora --input-profile = e" "embedded"
expect "tinctora --files-from -- -" "--|--depth|--embed-profile|--files-from|--help|--if-exists|--input-profile|--max-pixels|--null|--output-folder|--png-filter|--png-level|--version|-?|-a0|-a1|-a2|-a3|-bs|-credits|-d|-e|-f|-g|-gh|-gl|-gm|-i|-o|-pp|-q|-s|-sb|-sg|-sr|-v|-version"
expect "tinctora photos/" "photos/p.jpg"

complete -p tinctora >/dev/null || { echo "FAIL: no completion registered for tinctora"; failures=$((failures + 1)); }
[[ $failures -eq 0 ]] && echo "all completion cases passed"
exit $((failures > 0))
