#!/usr/bin/env bash
# Installs the Debian packages the kit builds, tests and runs with. Idempotent:
# packages already present are not fetched again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
PKGS=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libsodium-dev libcairo2-dev fonts-wqy-microhei libasound2-dev
  ffmpeg clang libclang-rt-14-dev python3
  libavcodec-dev libavutil-dev libswscale-dev
  qt6-base-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
