#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Draws the results of bench/run.sh as a chart: for each format pair at 24 MP
# the median time of tinctora beside vips icc_transform, jpgicc or tificc
# (where they take that pair) and the transcode floor, and on a second panel
# the peak memory of the same runs; the machine, date and load average as
# caption. Needs gnuplot (Debian package gnuplot-nox).
#
#   bash bench/plot.sh RESULTS [CHART.svg]     # default chart: docs/benchmark.svg
#
# RESULTS holds "# key: value" lines (machine, date, load, rounds) and lines
# "PAIR PROGRAM SECONDS PEAK_MB", PROGRAM one of tinctora, vips, lcms, floor.
set -euo pipefail
results=$1
chart=${2:-$(dirname "$0")/../docs/benchmark.svg}
command -v gnuplot >/dev/null || { echo "plot.sh: gnuplot is not installed (package gnuplot-nox)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One row per pair, in the order of the results, one column per program;
# "?" where a program does not take that pair (gnuplot leaves a gap).
table() {  # field: 3 seconds, 4 peak MB
  awk -v f="$1" '
    /^#/ || NF < 4 { next }
    !($1 in seen) { seen[$1] = 1; order[++n] = $1 }
    { v[$1, $2] = $f }
    END {
      split("tinctora vips lcms floor", p, " ")
      for (i = 1; i <= n; i++) {
        line = order[i]
        sub("->", "→", line)
        for (j = 1; j <= 4; j++) line = line " " (((order[i], p[j]) in v) ? v[order[i], p[j]] : "?")
        print line
      }
    }' "$results"
}
table 3 >"$work/seconds.dat"
table 4 >"$work/memory.dat"
[ -s "$work/seconds.dat" ] || { echo "plot.sh: no measurements in $results" >&2; exit 1; }
key() { sed -n "s/^# $1: //p" "$results" | head -n 1; }
caption="$(key machine); $(key date); load average before: $(key load); $(key rounds) round(s), medians"

gnuplot <<GNUPLOT
set terminal svg size 900,660 font "sans,12" noenhanced background "white"
set output "$chart"
set datafile missing "?"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics lc rgb "#dddddd"
set key top left horizontal font ",11"
set yrange [0:*]
set offsets 0, 0, graph 0.22, 0  # room for the key above the bars
set xtics nomirror
set ytics nomirror
set border 3
set linetype 1 lc rgb "#1b7837"
set linetype 2 lc rgb "#762a83"
set linetype 3 lc rgb "#e08214"
set linetype 4 lc rgb "#878787"
set multiplot layout 2,1 title "tinctora and its peers, one 24 MP photograph per run" font ",14" margins 0.08,0.98,0.13,0.90 spacing 0,0.11
set ylabel "time, s (less is better)"
plot "$work/seconds.dat" using 2:xtic(1) title "tinctora", \
     "" using 3 title "vips icc_transform", \
     "" using 4 title "jpgicc / tificc", \
     "" using 5 title "transcode floor (djpeg + cjpeg)"
set ylabel "peak memory, MB"
unset key
set label 1 "$caption" at screen 0.5, screen 0.025 center font ",10"
set label 2 "vips writes its own .v format where tinctora writes BMP" at screen 0.5, screen 0.055 center font ",10"
plot "$work/memory.dat" using 2:xtic(1), "" using 3, "" using 4, "" using 5
unset multiplot
GNUPLOT
