#!/usr/bin/env bash
# demux_compare.sh BUILD_DIR [MEGABYTES]
# Demultiplexing speed of the player's program-stream demultiplexer next to
# ffmpeg's stream copy (ffmpeg -i FILE -map 0 -c copy -f null -) on the same
# program stream of about MEGABYTES (default 256), made here: D1 MPEG-4 video
# from ffmpeg's mpeg4 encoder framed the recorder's way and repeated to size,
# 16 kHz Layer II audio from its mp2 encoder, muxed by ffmpeg (-f vob).
# Prints megabytes per second of processor time (user + system, best of three
# runs each) and the ratio.
set -euo pipefail
build=${1:?usage: demux_compare.sh BUILD_DIR [MEGABYTES]}
mb=${2:-256}
bench="$build/bin/bench_demux"
[ -x "$bench" ] || { echo "missing $bench (build the bench_demux target)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

"${ff[@]}" -f lavfi -i "testsrc2=size=704x576:rate=25" -t 10 -c:v mpeg4 -g 25 -bf 0 -q:v 2 -f m4v "$work/v.m4v"
"${ff[@]}" -f lavfi -i "sine=frequency=660:beep_factor=3:sample_rate=16000" -t 10 -ac 1 -ar 16000 \
  -c:a mp2 -b:a 32k -f mp2 "$work/a.mp2"
"$bench" make-es "$work/v.m4v" "$work/dev.m4v" "$mb" > /dev/null
"${ff[@]}" -f m4v -framerate 25 -i "$work/dev.m4v" -stream_loop -1 -f mp3 -i "$work/a.mp2" \
  -map 0 -map 1 -c copy -shortest -f vob "$work/stream.vob"
rm -f "$work/dev.m4v"
size=$(stat -c %s "$work/stream.vob")

ffmpeg_seconds() {  # processor time (user + system) of ffmpeg copying the file to null
  ffmpeg -nostdin -hide_banner -benchmark -i "$1" -map 0 -c copy -f null - 2>&1 |
    sed -n "s/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p" | awk '{ print $1 + $2 }'
}
best_f=0
for run in 1 2 3; do
  s=$(ffmpeg_seconds "$work/stream.vob")
  best_f=$(awk -v a="$best_f" -v b="$s" 'BEGIN { print (a == 0 || b < a) ? b : a }')
done
ours=$("$bench" run "$work/stream.vob" 3)
best_q=$(echo "$ours" | sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p')
echo "file: $size bytes of program stream; $ours"
awk -v size="$size" -v q="$best_q" -v f="$best_f" 'BEGIN {
  mb = size / 1048576
  printf "%-10s %12s %12s %8s\n", "", "qel-MB/s", "ffmpeg-MB/s", "ratio"
  printf "%-10s %12.1f %12.1f %8.2f\n", "demux", mb / q, mb / f, f / q
}'
