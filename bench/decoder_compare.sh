#!/usr/bin/env bash
# decoder_compare.sh BUILD_DIR [FRAMES] [REPEAT]
# Decoding speed of qel-m4vdec next to ffmpeg's MPEG-4 decoder (one thread,
# output to null) on the same streams, made here with ffmpeg's own encoder:
# simple profile and advanced simple (B-VOPs, quarter-sample, four vectors)
# at 352x288 and 704x576, each also cut into video packets by ffmpeg's
# encoder with -threads 4 (the *_pk streams; the decoding side stays one
# thread). Prints frames per second of processor time and the
# ratio (each run decodes the stream REPEAT times, default 10; best of three
# runs each, so that other load on the machine matters less; ffmpeg's
# start-up time is taken out of its figure).
set -euo pipefail
build=${1:?usage: decoder_compare.sh BUILD_DIR [FRAMES] [REPEAT]}
frames=${2:-300}
repeat=${3:-10}
dec="$build/bin/qel-m4vdec"
[ -x "$dec" ] || { echo "missing $dec (build the qel-m4vdec target)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

make() {  # name size options...: the stream, and a one-frame twin for ffmpeg's start-up time
  local name=$1 size=$2; shift 2
  "${ff[@]}" -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -c:v mpeg4 -threads 1 "$@" \
    -f m4v "$work/$name.m4v"
  "${ff[@]}" -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 1 -c:v mpeg4 -threads 1 "$@" \
    -f m4v "$work/$name.one.m4v"
}
streams=()
both() {  # name size options...: the stream in one packet per VOP and cut by -threads 4
  local name=$1 size=$2; shift 2
  make "$name" "$size" "$@"
  make "${name}_pk" "$size" "$@" -threads 4
  streams+=("$name" "${name}_pk")
}

ffmpeg_seconds() {  # processor time (user + system) of ffmpeg decoding a file N times to null, one thread
  ffmpeg -nostdin -hide_banner -benchmark -threads 1 -stream_loop $(($2 - 1)) -c:v mpeg4 -i "$1" -f null - 2>&1 |
    sed -n "s/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p" | awk '{ print $1 + $2 }'
}
both sp_cif 352x288 -g 25 -q:v 4
both sp_d1 704x576 -g 25 -q:v 4
both asp_cif 352x288 -g 25 -bf 2 -flags +qpel+mv4 -q:v 4
both asp_d1 704x576 -g 25 -bf 2 -flags +qpel+mv4 -q:v 4

printf '%-10s %10s %10s %8s\n' stream qel-fps ffmpeg-fps ratio
for s in "${streams[@]}"; do
  f="$work/$s.m4v"
  best_q=0
  best_f=0
  for run in 1 2 3; do
    q=$("$dec" --repeat "$repeat" "$f" 2>/dev/null | awk '/^cpu-fps:/ {print $2}')
    # ffmpeg's figure leaves out its start-up: the time of the one-frame twin.
    t=$(ffmpeg_seconds "$f" "$repeat")
    t1=$(ffmpeg_seconds "$work/$s.one.m4v" 1)
    fr=$(awk -v n="$((frames * repeat))" -v t="$t" -v t1="$t1" 'BEGIN { d = t - t1; if (d <= 0) d = t; printf "%.1f", (n - 1) / d }')
    best_q=$(awk -v a="$best_q" -v b="$q" 'BEGIN { print (b > a ? b : a) }')
    best_f=$(awk -v a="$best_f" -v b="$fr" 'BEGIN { print (b > a ? b : a) }')
  done
  printf '%-10s %10.1f %10.1f %8.2f\n' "$s" "$best_q" "$best_f" "$(awk -v a="$best_q" -v b="$best_f" 'BEGIN { print a / b }')"
done
