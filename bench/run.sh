#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End-to-end benchmark of tinctora against the transcode floor and ICC tools.
#
#   bash bench/run.sh            # as root on Debian 12; ROUNDS=7 bash bench/run.sh for more rounds
#
# Installs what it needs, builds tinctora (Release), makes photo-like test
# pictures from a real photograph shipped in a Debian package, writes an ICC
# matrix-shaper profile pair of the same kind as tinctora's default transform,
# then times every command in one run, alternating them round after round, and
# prints medians, MPixel/s, peak memory and the target ratios as a Markdown
# table. Work files go to $BENCH_DIR (default /tmp/tinctora-bench); the cost of
# the flush to disk before each output's rename is measured by running the
# 24 MP JPEG->JPEG once more with its output in $BENCH_DISK_DIR (default
# /var/tmp/tinctora-bench, on disk) and in $BENCH_MEMORY_DIR (default
# /dev/shm/tinctora-bench, tmpfs). BIG=0 leaves out
# the 100 MP pictures, HYPERFINE=0 the independent timing at the end.
#
# The medians of the six format pairs at 24 MP (tinctora, vips icc_transform,
# jpgicc or tificc, the transcode floor) go to $BENCH_DIR/results.txt with the
# machine, the date and the load average, and bench/plot.sh draws them into
# $CHART (default docs/benchmark.svg): time on one panel, peak memory on the
# other. A quick chart: ROUNDS=1 BIG=0 HYPERFINE=0 bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-5}
work=${BENCH_DIR:-/tmp/tinctora-bench}
chart=$(realpath -m "${CHART:-$root/docs/benchmark.svg}")
build=${BENCH_BUILD_DIR:-$root/build-bench}

# --- what it needs ----------------------------------------------------------
packages=(build-essential cmake ninja-build pkg-config libjpeg62-turbo-dev libtiff-dev
          libjpeg-turbo-progs liblcms2-utils liblcms2-dev libvips-tools hyperfine time util-linux gnuplot-nox
          colord-data)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINCTORA_BUILD_GUI=OFF \
  -DTINCTORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tinctora convert_bench convert16_bench make_icc_profiles make_large_picture \
  preview_bench >/dev/null
tinctora=$build/converter/tinctora

mkdir -p "$work"
cd "$work"

# --- pictures ---------------------------------------------------------------
# "Storm" from mate-backgrounds: a 1920x1280 (3:2) photograph of a storm over a
# road. Resized with vips, mild luminance grain added so that it compresses
# like a camera file, saved at quality 92 with 4:2:0 sampling.
if [ ! -f storm.jpg ]; then
  rm -rf deb && mkdir deb
  (cd deb && apt-get download mate-backgrounds >/dev/null 2>&1)
  dpkg-deb -x deb/mate-backgrounds_*.deb deb/x
  cp deb/x/usr/share/backgrounds/mate/nature/Storm.jpg storm.jpg
  rm -rf deb
fi
make_picture() {  # name width height
  [ -f "$1.jpg" ] && return
  vips resize storm.jpg tmp_big.v "$(awk -v w="$2" 'BEGIN { print w / 1920 }')" \
    --vscale "$(awk -v h="$3" 'BEGIN { print h / 1280 }')"
  vips gaussnoise tmp_noise.v "$2" "$3" --sigma 3 --mean 0
  vips add tmp_big.v tmp_noise.v tmp_sum.v
  vips cast tmp_sum.v tmp_pic.v uchar
  vips jpegsave tmp_pic.v "$1.jpg" --Q 92 --subsample-mode on
  [ "$1" = p24 ] && vips tiffsave tmp_pic.v p24.tif --compression none
  [ "$1" = p24 ] && vips pngsave tmp_pic.v p24.png
  rm -f tmp_*.v
}
make_picture p2 1800 1200
make_picture p12 4200 2800
make_picture p24 6000 4000
# The same picture at 16 bits per sample (each sample v * 257), uncompressed.
sixteen() {  # 8-bit TIFF -> 16-bit TIFF
  [ -f "$2" ] && return
  vips linear "$1" tmp_wide.v 257 0 && vips cast tmp_wide.v tmp_16.v ushort &&
    vips copy tmp_16.v "$2" --interpretation rgb16 && rm -f tmp_wide.v tmp_16.v
}
sixteen p24.tif p24_16.tif
mkdir -p batch
for i in $(seq -w 1 50); do [ -f batch/b$i.jpg ] || cp p2.jpg batch/b$i.jpg; done
"$build/bench/make_icc_profiles" in.icc out.icc
# A photographer's pair made by others: Adobe RGB (1998) into sRGB, and a
# batch whose photos carry the Adobe RGB profile themselves (an ICC output
# space goes into the JPEG byte for byte).
cp /usr/share/color/icc/colord/AdobeRGB1998.icc adobe.icc
cp /usr/share/color/icc/colord/sRGB.icc srgb.icc
mkdir -p tagged
if [ ! -f tagged/t01.jpg ]; then
  "$tinctora" -v0 -q92 -oadobe.icc --embed-profile -f_adobe p2.jpg
  for i in $(seq -w 1 50); do cp p2_adobe.jpg tagged/t$i.jpg; done
  rm -f p2_adobe.jpg
fi
# 100 MP pictures of the same kind, made row by row (memory independent of size).
big=${BIG:-1}
if [ "$big" = 1 ]; then
  [ -f p100.jpg ] || "$build/bench/make_large_picture" p100.jpg 12240 8160
  [ -f p100.tif ] || "$build/bench/make_large_picture" p100.tif 12240 8160
  sixteen p100.tif p100_16.tif
  [ -f p100.png ] || vips pngsave p100.tif p100.png
fi
disk=${BENCH_DISK_DIR:-/var/tmp/tinctora-bench}
memory=${BENCH_MEMORY_DIR:-/dev/shm/tinctora-bench}  # tmpfs: the flush costs nothing there
mkdir -p "$disk" "$memory"
cp p24.jpg "$disk/p24.jpg"
cp p24.jpg "$memory/p24.jpg"

# --- timing -------------------------------------------------------------------
# Each command runs once per round, in turn. The shell's clock gives the
# elapsed time (microseconds), /usr/bin/time the peak resident set size of the
# process tree's largest member.
# The six pairs of input and output format, each beside vips with the same
# ICC pair (for BMP output vips writes its own raw .v format: its BMP writer
# goes through a slow general library). PNG outputs are compared at the same
# deflate level ($png_level, tinctora's default); vips writes no row filters,
# so tinctora runs with its default adaptive filters and without any.
names=(tinctora_jpeg floor jpgicc vips vips_1thread tinctora_tiff tificc vips_tiff
       tinctora_jpeg_bmp vips_jpeg_v tinctora_jpeg_tiff vips_jpeg_tiff tinctora_tiff_jpeg vips_tiff_jpeg
       tinctora_tiff_bmp vips_tiff_v tinctora_jpeg_disk tinctora_jpeg_memory batch sequential
       tinctora_adobe vips_adobe jpgicc_adobe batch_embedded batch_named tinctora_tiff16 vips_tiff16
       tinctora_png tinctora_png_nofilter vips_png tinctora_jpeg_png tinctora_jpeg_png_nofilter vips_jpeg_png)
big_names=(tinctora_jpeg_100 tinctora_jpeg_bmp_100 tinctora_jpeg_tiff_100 tinctora_tiff_100 tinctora_tiff_jpeg_100
           tinctora_tiff_bmp_100 tinctora_tiff16_100 tinctora_png_100 tinctora_jpeg_png_100)
[ "$big" = 1 ] && names+=("${big_names[@]}")
png_level=1
declare -A cmd=(
  [tinctora_jpeg]="$tinctora p24.jpg"
  [tinctora_jpeg_bmp]="$tinctora -a1 p24.jpg"
  [vips_jpeg_v]="vips icc_transform p24.jpg vips_jpeg.v out.icc --input-profile in.icc"
  [tinctora_jpeg_tiff]="$tinctora -a2 p24.jpg"
  [vips_jpeg_tiff]="vips icc_transform p24.jpg vips_jpeg.tif out.icc --input-profile in.icc"
  [tinctora_tiff_jpeg]="$tinctora -q92 p24.tif"
  [vips_tiff_jpeg]="vips icc_transform p24.tif vips_tiff.jpg[Q=92,subsample-mode=on] out.icc --input-profile in.icc"
  [tinctora_tiff_bmp]="$tinctora -a1 p24.tif"
  [vips_tiff_v]="vips icc_transform p24.tif vips_tiff.v out.icc --input-profile in.icc"
  [tinctora_jpeg_disk]="$tinctora $disk/p24.jpg"
  [tinctora_jpeg_memory]="$tinctora $memory/p24.jpg"
  [tinctora_jpeg_100]="$tinctora p100.jpg"
  [tinctora_jpeg_bmp_100]="$tinctora -a1 p100.jpg"
  [tinctora_jpeg_tiff_100]="$tinctora -a2 p100.jpg"
  [tinctora_tiff_100]="$tinctora -a2 p100.tif"
  [tinctora_tiff_jpeg_100]="$tinctora -q92 p100.tif"
  [tinctora_tiff_bmp_100]="$tinctora -a1 p100.tif"
  [tinctora_tiff16]="$tinctora --depth 16 -a2 p24_16.tif"
  [vips_tiff16]="vips icc_transform p24_16.tif vips_16.tif out.icc --input-profile in.icc --depth 16"
  [tinctora_tiff16_100]="$tinctora --depth 16 -a2 p100_16.tif"
  [tinctora_png]="$tinctora -a3 --png-level $png_level p24.png"
  [tinctora_png_nofilter]="$tinctora -a3 --png-level $png_level --png-filter none p24.png"
  [vips_png]="vips icc_transform p24.png vips_png.png[compression=$png_level] out.icc --input-profile in.icc"
  [tinctora_jpeg_png]="$tinctora -a3 --png-level $png_level p24.jpg"
  [tinctora_jpeg_png_nofilter]="$tinctora -a3 --png-level $png_level --png-filter none p24.jpg"
  [vips_jpeg_png]="vips icc_transform p24.jpg vips_jpeg.png[compression=$png_level] out.icc --input-profile in.icc"
  [tinctora_png_100]="$tinctora -a3 --png-level $png_level p100.png"
  [tinctora_jpeg_png_100]="$tinctora -a3 --png-level $png_level p100.jpg"
  [floor]="sh -c 'djpeg -outfile floor.ppm p24.jpg && cjpeg -quality 92 -outfile floor.jpg floor.ppm'"
  [jpgicc]="jpgicc -iin.icc -oout.icc -q92 p24.jpg jpgicc.jpg"
  [vips]="vips icc_transform p24.jpg vips.jpg[Q=92,subsample-mode=on] out.icc --input-profile in.icc"
  [vips_1thread]="env VIPS_CONCURRENCY=1 vips icc_transform p24.jpg vips1.jpg[Q=92,subsample-mode=on] out.icc --input-profile in.icc"
  [tinctora_tiff]="$tinctora -a2 p24.tif"
  [tificc]="tificc -iin.icc -oout.icc p24.tif tificc.tif"
  [vips_tiff]="vips icc_transform p24.tif vips.tif out.icc --input-profile in.icc"
  [tinctora_adobe]="$tinctora -iadobe.icc -osrgb.icc p24.jpg"
  [vips_adobe]="vips icc_transform p24.jpg vips_adobe.jpg[Q=92,subsample-mode=on] srgb.icc --input-profile adobe.icc"
  [jpgicc_adobe]="jpgicc -iadobe.icc -osrgb.icc -q92 p24.jpg jpgicc_adobe.jpg"
  [batch_embedded]="sh -c '$tinctora --input-profile=embedded tagged/*.jpg > /dev/null'"
  [batch_named]="sh -c '$tinctora -iadobe.icc tagged/*.jpg > /dev/null'"
  [batch]="sh -c '$tinctora batch/*.jpg > batch.txt'"
  [sequential]="taskset -c 0 sh -c '$tinctora batch/*.jpg > sequential.txt'"
)
declare -A mpix=([tinctora_jpeg]=24 [floor]=24 [jpgicc]=24 [vips]=24 [vips_1thread]=24 [tinctora_tiff]=24
                 [tificc]=24 [vips_tiff]=24 [batch]=108 [sequential]=108
                 [tinctora_jpeg_bmp]=24 [vips_jpeg_v]=24 [tinctora_jpeg_tiff]=24 [vips_jpeg_tiff]=24
                 [tinctora_tiff_jpeg]=24 [vips_tiff_jpeg]=24 [tinctora_tiff_bmp]=24 [vips_tiff_v]=24
                 [tinctora_jpeg_disk]=24 [tinctora_jpeg_memory]=24
                 [tinctora_adobe]=24 [vips_adobe]=24 [jpgicc_adobe]=24 [batch_embedded]=108 [batch_named]=108
                 [tinctora_tiff16]=24 [vips_tiff16]=24 [tinctora_png]=24 [tinctora_png_nofilter]=24 [vips_png]=24
                 [tinctora_jpeg_png]=24 [tinctora_jpeg_png_nofilter]=24 [vips_jpeg_png]=24)
for n in "${big_names[@]}"; do mpix[$n]=100; done
# The machine as the timing finds it: a busy machine shows in the load.
machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
: > times.txt
for round in $(seq 1 "$rounds"); do
  for n in "${names[@]}"; do
    rm -f batch/*_fixed.jpg tagged/*_fixed.jpg p24_fixed.* p100_fixed.* p24_16_fixed.* p100_16_fixed.* "$disk"/p24_fixed.* "$memory"/p24_fixed.* vips_*.v vips_*.tif vips_*.jpg vips_*.png
    # Data another command left unwritten is written now, not during the next
    # command's flush to disk (the peers do not flush their outputs).
    sync
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o peak.txt sh -c "${cmd[$n]}" >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$n $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(tail -1 peak.txt)" >> times.txt
  done
done

median() {  # name field -> median of that field
  awk -v n="$1" -v f="$2" '$1 == n { print $f }' times.txt | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
fastest() { awk -v n="$1" '$1 == n { print $2 }' times.txt | sort -g | head -1; }
declare -A sec mem best
for n in "${names[@]}"; do
  sec[$n]=$(median "$n" 2)
  best[$n]=$(fastest "$n")
  mem[$n]=$(awk -v k="$(median "$n" 3)" 'BEGIN { printf "%.1f", k / 1024 }')
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best_tiff_icc=$(awk -v a="${sec[tificc]}" -v b="${sec[vips_tiff]}" 'BEGIN { print (a < b ? a : b) }')

# The conversion alone, on the 24 MP picture's pixels.
conversion=$("$build/bench/convert_bench" p24.jpg --repeat 9 --only fast)
conv2=$(echo "$conversion" | awk '$1 == "fast" && $2 == 2 { print $4 }')
conversion16=$("$build/bench/convert16_bench" 24 3)
conv16=$(echo "$conversion16" | awk '/^gradients/ && /2 threads/ { print $2 }')

# PNG output sizes: each PNG command once more, its output kept.
declare -A png_bytes
png_sized() {  # name output-file
  rm -f "$2"
  sh -c "${cmd[$1]}" >/dev/null 2>&1
  png_bytes[$1]=$(stat -c %s "$2")
}
png_sized tinctora_png p24_fixed.png
png_sized tinctora_png_nofilter p24_fixed.png
png_sized vips_png vips_png.png
png_sized tinctora_jpeg_png p24_fixed.png
png_sized tinctora_jpeg_png_nofilter p24_fixed.png
png_sized vips_jpeg_png vips_jpeg.png

# The batch's console text must equal the one-core run's, and its outputs the
# whole-image pipeline's.
same_text=no
cmp -s batch.txt sequential.txt && same_text=yes
rm -f batch/*_fixed.jpg
"$tinctora" batch/b01.jpg >/dev/null && cp batch/b01_fixed.jpg fast_b01.jpg
TINCTORA_PLAIN_PIPELINE=1 "$tinctora" batch/b01.jpg >/dev/null
same_bytes=no
cmp -s fast_b01.jpg batch/b01_fixed.jpg && same_bytes=yes

# The medians the chart shows, one line per format pair and program.
{
  echo "# machine: $machine"
  echo "# date: $started"
  echo "# load: $load_before"
  echo "# rounds: $rounds"
  echo "# pair program seconds peak_MB (medians; vips writes its own .v format for BMP)"
  while read -r pair program name; do
    echo "$pair $program ${sec[$name]} ${mem[$name]}"
  done <<'PAIRS'
JPEG->JPEG tinctora tinctora_jpeg
JPEG->JPEG vips vips
JPEG->JPEG lcms jpgicc
JPEG->JPEG floor floor
JPEG->BMP tinctora tinctora_jpeg_bmp
JPEG->BMP vips vips_jpeg_v
JPEG->TIFF tinctora tinctora_jpeg_tiff
JPEG->TIFF vips vips_jpeg_tiff
TIFF->JPEG tinctora tinctora_tiff_jpeg
TIFF->JPEG vips vips_tiff_jpeg
TIFF->BMP tinctora tinctora_tiff_bmp
TIFF->BMP vips vips_tiff_v
TIFF->TIFF tinctora tinctora_tiff
TIFF->TIFF vips vips_tiff
TIFF->TIFF lcms tificc
PAIRS
} > results.txt

echo
echo "Machine: $machine; load before: $load_before; $rounds rounds"
echo
echo "| command | median s | fastest s | MPixel/s (median) | peak MB |"
echo "|---|---:|---:|---:|---:|"
for n in "${names[@]}"; do
  echo "| $n | ${sec[$n]} | ${best[$n]} | $(awk -v m="${mpix[$n]}" -v s="${sec[$n]}" 'BEGIN { printf "%.1f", m / s }') | ${mem[$n]} |"
done
echo
echo "| target | measured (medians) | fastest runs | goal | met (medians) |"
echo "|---|---:|---:|---:|---|"
t1=$(ratio "${sec[tinctora_jpeg]}" "${sec[floor]}")
t4=$(ratio "${sec[tinctora_tiff]}" "$best_tiff_icc")
t5=$(ratio "${sec[sequential]}" "${sec[batch]}")
b1=$(ratio "${best[tinctora_jpeg]}" "${best[floor]}")
b4=$(ratio "${best[tinctora_tiff]}" "$(awk -v a="${best[tificc]}" -v b="${best[vips_tiff]}" 'BEGIN { print (a < b ? a : b) }')")
b5=$(ratio "${best[sequential]}" "${best[batch]}")
yes_if() {  # value operator goal
  awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN { ok = (op == "<=") ? v + 0 <= g + 0 : (op == "<") ? v + 0 < g + 0 : v + 0 >= g + 0; print (ok ? "yes" : "no") }'
}
echo "| 1. 24 MP JPEG->JPEG time / transcode floor | $t1 | $b1 | <= 0.55 | $(yes_if "$t1" "<=" 0.55) |"
echo "| 2. peak memory of that run, MB | ${mem[tinctora_jpeg]} | | <= 32 | $(yes_if "${mem[tinctora_jpeg]}" "<=" 32) |"
echo "| 3. conversion alone, 2 threads, MPixel/s | $conv2 | | >= 300 | $(yes_if "$conv2" ">=" 300) |"
echo "| 4. 24 MP TIFF->TIFF time / best ICC tool (tificc, vips) | $t4 | $b4 | < 1.00 | $(yes_if "$t4" "<" 1.0) |"
echo "| 5. 50 x 2 MP batch throughput / one core one after another | $t5 | $b5 | >= 1.70 | $(yes_if "$t5" ">=" 1.7) |"
echo "| 5. batch console text equal to the one-core run | $same_text | | yes | $same_text |"
t6=$(ratio "${sec[tinctora_adobe]}" "${sec[tinctora_jpeg]}")
t7=$(ratio "${sec[batch_embedded]}" "${sec[batch_named]}")
echo "| 6. 24 MP Adobe RGB->sRGB profiles / text spaces (same kernels) | $t6 | | <= 1.05 | $(yes_if "$t6" "<=" 1.05) |"
echo "| 6. the same against vips icc_transform, jpgicc | $(ratio "${sec[tinctora_adobe]}" "${sec[vips_adobe]}"), $(ratio "${sec[tinctora_adobe]}" "${sec[jpgicc_adobe]}") | | | |"
echo "| 7. 50 photos, each its own profile / the same named with -i | $t7 | | <= 1.05 | $(yes_if "$t7" "<=" 1.05) |"
t8=$(ratio "${sec[tinctora_tiff16]}" "${sec[vips_tiff16]}")
echo "| 8. 24 MP 16-bit TIFF->TIFF / vips icc_transform --depth 16 | $t8 | | <= 0.70 | $(yes_if "$t8" "<=" 0.70) |"
echo "| 8. peak memory of that run, MB | ${mem[tinctora_tiff16]} | | <= 48 | $(yes_if "${mem[tinctora_tiff16]}" "<=" 48) |"
echo "| 8. the same at 100 MP, MB | ${mem[tinctora_tiff16_100]:--} | | <= 64 | $([ -n "${mem[tinctora_tiff16_100]:-}" ] && yes_if "${mem[tinctora_tiff16_100]}" "<=" 64) |"
echo "| 9. 16-bit conversion alone, 2 threads, MPixel/s (gradients) | $conv16 | | >= 250 | $(yes_if "$conv16" ">=" 250) |"
png_rows() {  # label tinctora vips tinctora-100 (level $png_level)
  local t r=$(ratio "${sec[$2]}" "${sec[$3]}") z=$(ratio "${png_bytes[$2]}" "${png_bytes[$3]}")
  t=$(ratio "${best[$2]}" "${best[$3]}")
  echo "| 10. 24 MP $1 / vips icc_transform PNG, level $png_level | $r | $t | <= 0.70 | $(yes_if "$r" "<=" 0.70) |"
  echo "| 10. its output size / vips's | $z | | <= 1.01 | $(yes_if "$z" "<=" 1.01) |"
  echo "| 10. peak memory of that run, MB | ${mem[$2]} | | <= 48 | $(yes_if "${mem[$2]}" "<=" 48) |"
  [ -n "$4" ] && echo "| 10. the same at 100 MP, MB | ${mem[$4]:--} | | <= 64 | $([ -n "${mem[$4]:-}" ] && yes_if "${mem[$4]}" "<=" 64) |"
  return 0
}
png_rows "PNG->PNG 8-bit" tinctora_png vips_png tinctora_png_100
png_rows "PNG->PNG 8-bit, no row filters" tinctora_png_nofilter vips_png ""
png_rows "JPEG->PNG" tinctora_jpeg_png vips_jpeg_png tinctora_jpeg_png_100
png_rows "JPEG->PNG, no row filters" tinctora_jpeg_png_nofilter vips_jpeg_png ""
echo
echo "Every pair at 24 MP against vips icc_transform (default threads), and the 100 MP peaks:"
echo
echo "| pair | tinctora / vips (medians) | goal | peak MB 24 MP | goal | peak MB 100 MP | 100 MP - 24 MP | goal |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
pair_row() {  # label tinctora-24 vips-24 tinctora-100
  local r m24=${mem[$2]} m100=${mem[$4]:-} grow=""
  r=$(ratio "${sec[$2]}" "${sec[$3]}")
  [ -n "$m100" ] && grow=$(awk -v a="$m100" -v b="$m24" 'BEGIN { printf "%.1f", a - b }')
  echo "| $1 | $r $(yes_if "$r" "<=" 0.70) | <= 0.70 | $m24 $(yes_if "$m24" "<=" 32) | <= 32 | ${m100:--} | ${grow:--} | < 16 |"
}
pair_row "JPEG->JPEG" tinctora_jpeg vips tinctora_jpeg_100
pair_row "JPEG->BMP (vips: .v)" tinctora_jpeg_bmp vips_jpeg_v tinctora_jpeg_bmp_100
pair_row "JPEG->TIFF" tinctora_jpeg_tiff vips_jpeg_tiff tinctora_jpeg_tiff_100
pair_row "TIFF->JPEG" tinctora_tiff_jpeg vips_tiff_jpeg tinctora_tiff_jpeg_100
pair_row "TIFF->BMP (vips: .v)" tinctora_tiff_bmp vips_tiff_v tinctora_tiff_bmp_100
pair_row "TIFF->TIFF" tinctora_tiff vips_tiff tinctora_tiff_100
echo
echo "100 MP JPEG->JPEG and TIFF->TIFF peaks (goal <= 48 MB): ${mem[tinctora_jpeg_100]:--} and ${mem[tinctora_tiff_100]:--} MB."
echo "Flush to disk before the rename: 24 MP JPEG->JPEG with the output on disk ($disk) ${sec[tinctora_jpeg_disk]} s,"
echo "in memory ($memory, tmpfs) ${sec[tinctora_jpeg_memory]} s: $(awk -v a="${sec[tinctora_jpeg_disk]}" -v b="${sec[tinctora_jpeg_memory]}" 'BEGIN { printf "%.4f", a - b }') s for the flush."
echo
echo "Other ratios: jpgicc / floor $(ratio "${sec[jpgicc]}" "${sec[floor]}"), vips / floor $(ratio "${sec[vips]}" "${sec[floor]}"),"
echo "vips one thread / floor $(ratio "${sec[vips_1thread]}" "${sec[floor]}"), tinctora / jpgicc $(ratio "${sec[tinctora_jpeg]}" "${sec[jpgicc]}"),"
echo "tinctora / vips $(ratio "${sec[tinctora_jpeg]}" "${sec[vips]}"); fast and whole-image pipeline give the same file: $same_bytes"
echo
echo "Conversion alone (bench/convert_bench, the 24 MP picture's pixels):"
echo "$conversion"
echo "At 16 bits (bench/convert16_bench, 24 MP made in code):"
echo "$conversion16"
echo
echo "Front end's preview (bench/preview_bench, the 24 MP picture, a 1600 x 1067 view):"
"$build/bench/preview_bench" p24.jpg
if [ "$big" = 1 ]; then  # a 100 MP picture opens through a reduced decode
  "$build/bench/preview_bench" p100.jpg --rounds 3 --fit-only
fi
if [ "${HYPERFINE:-1}" = 1 ]; then
  echo
  echo "Independent timing (hyperfine):"
  hyperfine -N -w 1 -r "$rounds" --style basic "$tinctora p24.jpg" 2>/dev/null | grep -E 'Time|Range' || true
  hyperfine -w 1 -r "$rounds" --style basic "${cmd[floor]}" 2>/dev/null | grep -E 'Time|Range' || true
fi
echo
bash "$root/bench/plot.sh" results.txt "$chart"
echo "Chart of the medians: $chart (from $work/results.txt)"
