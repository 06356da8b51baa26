#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every shell block of README.md, CONTRIBUTING.md and docs/*.md is run as a
# reader would type it, so that the documentation's commands keep working.
# The blocks of one document run one after another, as a reader follows the
# page, in a fresh folder that holds what a reader is assumed to have: tinctora (and tinctora-gui, where built) on the PATH, a
# photo.jpg, a ~/Pictures folder with IMG_0001.jpg and 2001/*.jpg (the
# project's sample photo), and build/ (this build folder). A block fails the
# test when it ends with a status other than 0 (it runs under bash -e -o
# pipefail).
#
# A block that cannot run here carries an HTML comment on the line right
# above its fence (invisible where the Markdown is shown):
#   <!-- not tested: REASON -->    never run here; REASON is printed
#   <!-- needs: CMD... -->          skipped, with the reason, where a CMD is missing
# A block that names a program under build*/ that is not built is skipped
# with the reason too.
# Usage: docs_commands_test.sh SOURCE_DIR BUILD_DIR TINCTORA MAKE_SAMPLE_PHOTO [TINCTORA_GUI]
set -uo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
tinctora=$(realpath "$3")
make_sample=$(realpath "$4")
gui=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/blocks"
ln -s "$tinctora" "$work/bin/tinctora"
[[ -n $gui && -x $gui ]] && ln -s "$(realpath "$gui")" "$work/bin/tinctora-gui"
"$make_sample" "$work/sample.jpg" >/dev/null || { echo "FAIL: cannot make the sample photo"; exit 1; }

# Each shell block to blocks/N.sh, its origin and the comment above it to
# blocks/N.where and blocks/N.mark. Fences may be indented (in lists); the
# indentation is taken off the block's lines.
documents=("$src/README.md" "$src/CONTRIBUTING.md" "$src"/docs/*.md)
for document in "${documents[@]}"; do
  [[ -f $document ]] || continue
  awk -v out="$work/blocks" -v name="${document#"$src"/}" -v start="$(find "$work/blocks" -name '*.sh' | wc -l)" '
    BEGIN { n = start }
    inside && $0 ~ "^" indent "```[ \t]*$" { inside = 0; close(file); previous = ""; next }
    inside { line = $0; sub("^" indent, "", line); print line > file; next }
    /^[ \t]*```(sh|bash|shell)([ \t].*)?$/ {
      inside = 1; n++
      indent = $0; sub(/```.*/, "", indent)
      file = sprintf("%s/%03d.sh", out, n)
      printf "%s:%d\n", name, NR > sprintf("%s/%03d.where", out, n)
      mark = (previous ~ /^[ \t]*<!-- *(not tested|needs):.*-->[ \t]*$/) ? previous : ""
      sub(/^[ \t]*<!-- */, "", mark); sub(/ *-->[ \t]*$/, "", mark)
      printf "%s\n", mark > sprintf("%s/%03d.mark", out, n)
      printf "" > file
      previous = ""
      next
    }
    { previous = $0 }
  ' "$document"
done

# A reader's folder: the sample as photo.jpg and in ~/Pictures.
sandbox() {
  local dir=$1
  mkdir -p "$dir/home/Pictures/2001"
  cp "$work/sample.jpg" "$dir/photo.jpg"
  cp "$work/sample.jpg" "$dir/home/Pictures/IMG_0001.jpg"
  cp "$work/sample.jpg" "$dir/home/Pictures/2001/IMG_0101.jpg"
  cp "$work/sample.jpg" "$dir/home/Pictures/2001/IMG_0102.jpg"
  ln -s "$build" "$dir/build"
}

ran=0 skipped=0 failures=0
for block in "$work"/blocks/*.sh; do
  [[ -e $block ]] || continue
  id=${block%.sh}
  where=$(cat "$id.where")
  mark=$(cat "$id.mark")
  if [[ $mark == "not tested:"* ]]; then
    echo "skip $where: ${mark#not tested: }"
    skipped=$((skipped + 1))
    continue
  fi
  reason=""
  if [[ $mark == "needs:"* ]]; then
    for command in ${mark#needs:}; do
      PATH="$work/bin:$PATH" command -v "$command" >/dev/null || { reason="needs $command, which is not installed or built here"; break; }
    done
  fi
  # Programs of a build folder, read outside comments: built here or not.
  for program in $(sed 's/[[:space:]]#.*//' "$block" | grep -oE '(^|[[:space:]=])build[A-Za-z0-9_-]*/[A-Za-z0-9_./-]+' |
                   sed 's/^[[:space:]=]*//' | sort -u); do
    [[ $program == */ ]] && continue
    resolved=${program/#build\//$build/}
    [[ -e $resolved ]] || { reason="needs $program, which is not built here"; break; }
  done
  if [[ -n $reason ]]; then
    echo "skip $where: $reason"
    skipped=$((skipped + 1))
    continue
  fi
  document=${where%:*}
  dir=$work/run/${document//\//_}
  [[ -d $dir ]] || sandbox "$dir"
  if (cd "$dir" && HOME=$dir/home PATH="$work/bin:$PATH" timeout 60 bash -e -o pipefail "$block") >"$id.log" 2>&1; then
    echo "ran  $where"
    ran=$((ran + 1))
  else
    echo "FAIL: $where: the block ended with status $?:"
    sed 's/^/    /' "$block"
    echo "  its output (last lines):"
    tail -n 20 "$id.log" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done

echo "$ran blocks ran, $skipped skipped, $failures failed"
[[ $ran -gt 0 ]] || { echo "FAIL: no block ran: none found in ${documents[*]}"; exit 1; }
exit $((failures > 0))
