#!/usr/bin/env bash
# Makes the player's test media with ffmpeg's own MPEG-4 encoder and the
# reference decodes with ffmpeg's MPEG-4 decoder: OUT/NAME.m4v (elementary
# stream) and OUT/NAME.yuv (planar 4:2:0, display order).
set -euo pipefail
out=$1
mkdir -p "$out"
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

make() {  # name source frames encoder-options...
  local name=$1 src=$2 frames=$3; shift 3
  "${ff[@]}" -f lavfi -i "$src" -frames:v "$frames" -c:v mpeg4 "$@" -f m4v "$out/$name.m4v"
  "${ff[@]}" -c:v mpeg4 -i "$out/$name.m4v" -f rawvideo -pix_fmt yuv420p "$out/$name.yuv"
}

# Default encoder settings (threads cut every VOP into video packets).
make cif "testsrc2=size=352x288:rate=25" 30 -g 12 -q:v 3
make d1 "testsrc2=size=704x576:rate=25" 10 -g 5 -q:v 4
# B-VOPs in one packet each (the decoder's handling of B-VOPs cut into video
# packets is its own work).
make cif_bframes "mandelbrot=size=352x288:rate=25" 20 -threads 1 -g 10 -bf 2 -q:v 4
# As users make live streams: default threads (video packets), B-VOPs,
# moving noise over the test pattern.
make d1_noise "testsrc2=size=704x576:rate=25,noise=alls=8:allf=t" 60 -bf 2 -g 50
# A size that no resolution code names.
make qvga "testsrc2=size=320x240:rate=25" 12 -threads 1 -g 6 -q:v 3
touch "$out/stamp"
