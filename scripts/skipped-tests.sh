#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints how many tests a CTest run skipped and why, from its JUnit report
# (ctest --output-junit FILE): each skipped test's reason is the line after
# GoogleTest's "Skipped" mark, or else the first line of its output.
# Usage: bash scripts/skipped-tests.sh JUNIT_FILE
set -euo pipefail
report=$1
awk '
  /<testsuite / { inSuite = 1 }
  inSuite && /^[[:space:]]*tests="/ { split($0, f, "\""); total = f[2] }
  /<testcase / { skipped = ($0 ~ /status="notrun"/); reason = ""; afterMark = 0; inOut = 0 }
  skipped && /<system-out>/ { inOut = 1; sub(/.*<system-out>/, "") }
  skipped && inOut {
    line = $0
    sub(/<\/system-out>.*/, "", line)
    if (afterMark && reason == "" && line != "") { reason = line; marked = 1 }
    if (line ~ /: Skipped$/) { afterMark = 1; if (!marked) reason = "" }
    if (reason == "" && !afterMark && line != "") reason = line
    if ($0 ~ /<\/system-out>/) inOut = 0
  }
  /<\/testcase>/ {
    if (skipped) {
      if (reason == "") reason = "(no reason given)"
      gsub(/&lt;/, "<", reason); gsub(/&gt;/, ">", reason); gsub(/&quot;/, "\"", reason)
      gsub(/&apos;/, "\047", reason); gsub(/&amp;/, "\\&", reason)
      count[reason]++; n++
    }
    skipped = 0; marked = 0
  }
  END {
    if (n == 0) { printf "No test was skipped (%d tests).\n", total; exit }
    printf "%d of %d tests were skipped:\n", n, total
    for (r in count) printf "  %5d  %s\n", count[r], r
  }
' "$report"
