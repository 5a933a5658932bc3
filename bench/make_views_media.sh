#!/usr/bin/env bash
# make_views_media.sh OUT: the streams of bench_views, made with ffmpeg's own
# MPEG-4 encoder as a user would (default threads, so every VOP is cut into
# video packets; B-VOPs; a key frame every 50): 40 s of testsrc2 with moving
# noise at 352x288 and 704x576.
set -euo pipefail
out=$1
mkdir -p "$out"
for s in cif:352x288 d1:704x576; do
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=${s#*:}:rate=25,noise=alls=8:allf=t" -t 40 \
    -c:v mpeg4 -bf 2 -g 50 -f m4v "$out/${s%%:*}_noise.m4v"
done
touch "$out/stamp"
