#!/usr/bin/env bash
# run_fuzzer.sh WORK_DIR SECONDS [SEED_FILE...]
# Builds the decoder fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) from the decoder and DSP sources, seeds its
# corpus with the given streams and fuzzes DecoderDecode for SECONDS seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dec=$(cd "$here/.." && pwd)
dsp=$(cd "$dec/../dsp" && pwd)
work=$1
seconds=$2
shift 2
mkdir -p "$work/obj" "$work/corpus"
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -I"$dec/include" -I"$dec/src" -I"$dsp/include")
sources=("$dec"/src/*.cpp "$dsp"/src/*.cpp "$here/decoder_fuzzer.cpp")
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'src="$1"; shift; obj="$0/obj/$(echo "$src" | tr / _).o"; exec "$@" -c "$src" -o "$obj"' \
  "$work" {} "$cxx" "${flags[@]}"
"$cxx" -fsanitize=fuzzer,address,undefined "$work"/obj/*.o -o "$work/decoder_fuzzer"
# Seeds: the first few VOPs of each stream keep the runs fast.
for seed in "$@"; do head -c 12000 "$seed" > "$work/corpus/seed_$(basename "$seed")"; done
exec "$work/decoder_fuzzer" -max_total_time="$seconds" -max_len=32768 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 "$work/corpus"
