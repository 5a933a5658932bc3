#!/usr/bin/env bash
# deps.sh [demo]: installs the Debian packages the kit needs. "demo": what the
# kit builds and runs with (compilers and build tools, Cairo with the CJK font,
# ALSA, Qt 6, libsodium, and ffmpeg, which makes the simulator's sample media);
# without an argument the test, benchmark and screenshot packages as well. Idempotent:
# packages already present are not fetched again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
DEMO_PKGS=(
  build-essential cmake ninja-build pkg-config
  libcairo2-dev fonts-wqy-microhei libasound2-dev libsodium-dev
  qt6-base-dev libxcb1-dev libxcb-shm0-dev libxcb-shape0-dev
  qt6-translations-l10n  # Qt's own texts (pickers, questions) in Chinese
  ffmpeg
)
# GoogleTest, Google Benchmark, clang for the second compiler and its
# sanitizer runtime, Python for the disk-image tool, OpenSSL and ffmpeg's
# libraries as references of the tests and benchmarks; Xvfb, the X server the
# tests of pictures drawn into native windows start for themselves; xdotool,
# xwd and xdpyinfo for scripts/demo_screenshot.sh.
TEST_PKGS=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev python3
  libssl-dev libavcodec-dev libavutil-dev libswscale-dev
  xvfb xdotool x11-apps x11-utils
)
case ${1:-all} in
  demo) PKGS=("${DEMO_PKGS[@]}") ;;
  all) PKGS=("${DEMO_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  *) echo "usage: deps.sh [demo]" >&2; exit 2 ;;
esac
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
