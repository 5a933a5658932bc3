#!/usr/bin/env bash
# Builds the decoder's test corpus with ffmpeg's own MPEG-4 encoder and the
# reference decodes with ffmpeg's MPEG-4 decoder: OUT/NAME.m4v (raw elementary
# stream) and OUT/NAME.yuv (planar YUV 4:2:0, display order) for each case.
set -euo pipefail
out=$1
mkdir -p "$out"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
cif="testsrc2=size=352x288:rate=25"
d1="testsrc2=size=704x576:rate=25"
mandel="mandelbrot=size=352x288:rate=25"
im=$(seq 0 63 | awk '{printf "%s%d", (NR>1?",":""), 8 + ($1 % 8) + 2 * int($1 / 8)}')
nm=$(seq 0 63 | awk '{printf "%s%d", (NR>1?",":""), 16 + 2 * ($1 % 8) + int($1 / 8)}')

make() {  # name source frames encoder-options...
  local name=$1 src=$2 frames=$3; shift 3
  "${ff[@]}" -f lavfi -i "$src" -frames:v "$frames" -c:v mpeg4 "$@" -f m4v "$out/$name.m4v"
  "${ff[@]}" -c:v mpeg4 -i "$out/$name.m4v" -f rawvideo -pix_fmt yuv420p "$out/$name.yuv"
}

make sp_cif "$cif" 20 -threads 1 -g 10 -q:v 3
make sp_d1 "$d1" 10 -threads 1 -g 6 -q:v 4
make intra_mandel "$mandel" 6 -threads 1 -g 1 -q:v 2
make bframes_cif "$cif" 20 -threads 1 -g 12 -bf 2 -q:v 4
# 10 frames a second: B-VOPs on both sides of whole seconds (modulo_time_base).
make bframes_seconds "testsrc2=size=352x288:rate=10" 25 -threads 1 -g 12 -bf 2 -q:v 4
make asp_cif "$cif" 20 -threads 1 -g 12 -bf 2 -flags +qpel+mv4 -mpeg_quant 1 -q:v 4
make asp_d1 "$d1" 12 -threads 1 -g 12 -bf 1 -flags +qpel+mv4 -mpeg_quant 1 -q:v 5
make asp_mandel "$mandel" 16 -threads 1 -g 8 -bf 2 -flags +qpel+mv4 -q:v 3
make matrix_cif "$cif" 15 -threads 1 -g 10 -bf 1 -mpeg_quant 1 -intra_matrix "$im" -inter_matrix "$nm" -q:v 4
make interlaced_d1 "$d1" 10 -threads 1 -g 8 -flags +ildct+ilme -alternate_scan 1 -q:v 4
make packets_cif "$cif" 15 -threads 1 -g 8 -ps 500 -q:v 3
make packets_d1 "$d1" 8 -threads 1 -g 8 -ps 800 -flags +mv4 -q:v 4
# Streams cut into video packets the way users make them: ffmpeg's default
# (multi-threaded) encoder and -threads 4 cut every VOP into one packet per
# slice, -ps 600 into packets of about 600 bytes. Moving sources, B-VOPs,
# quarter-sample motion, four vectors and interlace.
dmandel="mandelbrot=size=704x576:rate=25"
life="life=size=352x288:rate=25:seed=7:mold=10"
make pk_sp_cif "$cif" 30 -threads 4 -g 12 -q:v 3
make pk_sp_mandel_d1 "$dmandel" 20 -g 12 -q:v 4
make pk_sp_ps_life "$life" 30 -threads 1 -ps 600 -g 12 -q:v 3
make pk_bf_life "$life" 30 -threads 4 -g 12 -bf 2 -q:v 4
make pk_bf_ps_d1 "$d1" 20 -g 12 -bf 2 -ps 600 -q:v 5
make pk_qpel_mandel "$mandel" 30 -threads 4 -g 12 -flags +qpel -q:v 4
make pk_qpel_bf_ps_cif "$cif" 30 -threads 1 -ps 600 -g 12 -flags +qpel -bf 2 -q:v 4
make pk_qpel_mv4_d1 "$d1" 20 -threads 4 -g 12 -flags +qpel+mv4 -bf 1 -q:v 5
make pk_mv4_ps_life "$life" 30 -threads 4 -ps 600 -g 12 -flags +mv4 -q:v 4
# Interlaced with B-VOPs, and each source as the encoder saw it: ffmpeg's
# decoder takes the co-located field vectors of field direct mode as zero,
# so its B-VOPs are checked against the source as well.
make pk_il_bf_d1 "$d1" 20 -threads 4 -g 12 -flags +ildct+ilme -bf 2 -q:v 5
make pk_il_bf_mandel "$mandel" 30 -g 12 -flags +ildct+ilme -bf 2 -q:v 4
"${ff[@]}" -f lavfi -i "$d1" -frames:v 20 -f rawvideo -pix_fmt yuv420p "$out/pk_il_bf_d1.src.yuv"
"${ff[@]}" -f lavfi -i "$mandel" -frames:v 30 -f rawvideo -pix_fmt yuv420p "$out/pk_il_bf_mandel.src.yuv"
# An I-VOP source for the hand-built GMC and reduced-resolution streams.
make gmc_base "$cif" 1 -threads 1 -g 1 -q:v 3
touch "$out/stamp"
