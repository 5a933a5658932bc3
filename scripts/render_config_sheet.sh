#!/usr/bin/env bash
# Renders the configuration sheet offscreen (against the device simulator) to
# docs/config-sheet.png. Usage: scripts/render_config_sheet.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j4 --target qel-render-sheet
QT_QPA_PLATFORM=offscreen QEL_ASSIST_KEY="${QEL_ASSIST_KEY:-qel0docs1key2abc}" \
  "$build/bin/qel-render-sheet" "$root/docs/config-sheet.png"
echo "wrote $root/docs/config-sheet.png"
