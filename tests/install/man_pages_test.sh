#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The manual pages are lint-clean for mandoc and groff, and tinctora(1)
# describes every option that tinctora's usage screen lists.
# Usage: man_pages_test.sh TINCTORA_PROGRAM MAN_FOLDER
set -uo pipefail
set -f  # "-?" is an option, not a pattern
program=$1
man=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for page in "$man"/tinctora.1 "$man"/tinctora-gui.1; do
  [[ -f $page ]] || { fail "missing $page"; continue; }
  lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc -T lint: $lint"
  [[ -z $lint ]] || fail "mandoc -T lint: $lint"
  warnings=$(groff -ww -z -man "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff -ww: $warnings"
done

# The options of the usage screen: the start of each line that begins with
# "-", up to its value (-aN -> -a, -fSTRING -> -f), and the long forms.
text=$(mandoc -T ascii "$man/tinctora.1" | sed "s/.\x08//g")
options=$("$program" -? | grep -oE '^-{1,2}[a-z?-]*')
[[ $(wc -l <<<"$options") -gt 20 ]] || fail "usage screen lists too few options: $options"
for option in $options --help --version; do
  grep -qF -- "$option" <<<"$text" || fail "tinctora(1) does not describe $option"
done

[[ $failures -eq 0 ]] && echo "manual pages are lint-clean and describe every option"
exit $((failures > 0))
