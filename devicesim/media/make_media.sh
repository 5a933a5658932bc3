#!/usr/bin/env bash
# make_media.sh OUTDIR: makes the sample media that the device simulator serves
# on its live streams, with ffmpeg's own encoders only:
#   sample_d1.m4v   MPEG-4 video elementary stream, 704x576, 25 fps, 4 s, an I-frame every 25 frames
#   sample_cif.m4v  the same at 352x288
#   sample_16k.mp2  MPEG-2 Layer II audio, 16 kHz mono, 32 kbit/s (288-byte frames), 4 s
# No B-frames (the video is coded in display order, as a recorder sends it) and
# bit-exact output, so the files are the same on every run of one ffmpeg build.
set -euo pipefail
out=${1:?usage: make_media.sh OUTDIR}
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
video() {  # size quantiser file
  "${ff[@]}" -f lavfi -i "testsrc2=size=$1:rate=25" -t 4 \
    -c:v mpeg4 -g 25 -bf 0 -q:v "$2" -fflags +bitexact -flags:v +bitexact \
    -f m4v "$out/$3.tmp"
  mv "$out/$3.tmp" "$out/$3"
}
video 704x576 8 sample_d1.m4v
video 352x288 6 sample_cif.m4v
"${ff[@]}" -f lavfi -i "sine=frequency=880:beep_factor=4:sample_rate=16000" -t 4 \
  -ac 1 -ar 16000 -c:a mp2 -b:a 32k -fflags +bitexact -flags:a +bitexact \
  -f mp2 "$out/sample_16k.mp2.tmp"
mv "$out/sample_16k.mp2.tmp" "$out/sample_16k.mp2"
# The player takes every audio frame as one 288-byte frame with this header.
header=$(head -c 4 "$out/sample_16k.mp2" | od -An -tx1 | tr -d ' \n')
if [ "$header" != "fff548c4" ]; then
  echo "make_media.sh: the Layer II frames start with $header, not fff548c4" >&2
  exit 1
fi
