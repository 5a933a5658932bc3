#!/usr/bin/env bash
# demo_screenshot.sh [OUT.png]: runs the demo on a virtual X display (Xvfb)
# against the device simulator, logs in, opens live video in four windows of
# the grid and takes a picture of the main window (xwd, then convert or
# ffmpeg to PNG). Default output: docs/demo-main-window.png. Needs Xvfb,
# xdotool, xwd and xdpyinfo (Debian: xvfb xdotool x11-apps x11-utils, which
# "bash scripts/deps.sh" installs); builds like demo.sh (QEL_BUILD_DIR,
# default build/demo). Uses the simulator's default ports (a device's: 3720
# to 3722) and 2134 for alarms.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb xdotool xwd xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "demo_screenshot.sh: $tool is missing; install xvfb xdotool x11-apps x11-utils" \
      "(bash scripts/deps.sh does)." >&2
    exit 1
  fi
done
out=${1:-docs/demo-main-window.png}
dir=${QEL_BUILD_DIR:-build/demo}
display=${QEL_SCREENSHOT_DISPLAY:-:97}
if [ ! -x "$dir/bin/QELDemo" ] || [ ! -x "$dir/bin/qel-devicesim" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" --target QELDemo qel-devicesim
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

export QEL_ASSIST_KEY="${QEL_ASSIST_KEY:-qel0demo1key2abc}"
export QEL_DEMO_CONFIG="$work/config.ini"
export QEL_SECRET_KEY_FILE="$work/secret.key"
export QEL_SOUND_CAPTURE_DEVICE=null
export DISPLAY=$display

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

printf 'admin:123456:3\n' >"$work/users"
"$dir/bin/qel-devicesim" --users-file "$work/users" --alarm-to 127.0.0.1:2134 --quiet 2>"$work/sim.log" &
pids+=($!)
printf '%s\r\n' "[Globe]" "DvrCount=1" "[dvr0000]" "name=devicesim" "ip=127.0.0.1" "user=admin" "passwd=123456" \
  "cmdport=3721" "sceneport=3720" "downport=3722" "audioport=3720" >"$QEL_DEMO_CONFIG"

"$dir/bin/QELDemo" >"$work/demo.log" 2>&1 &
pids+=($!)
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --name '^QELDemo' 2>/dev/null | head -1) && [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "demo_screenshot.sh: the demo's window did not show" >&2; cat "$work/demo.log" >&2; exit 1; }
sleep 1

# Positions in the main window's client area (pixels of its dialog font).
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep "${3:-0.5}"; }
click 733 50 2            # "登 录": every device of the list
cell_w=166 cell_h=130
for n in 0 1 2 3; do
  window=$((n * 5))        # windows 0, 5, 10 and 15: one per row and column
  row=$((window / 4)) col=$((window % 4))
  click $((10 + col * cell_w + cell_w / 2)) $((10 + row * cell_h + cell_h / 2)) 0.3
  click 720 113 1          # "预览": the selection dialog opens
  xdotool key Tab          # to the channel list
  for ((k = 0; k < n; k++)); do xdotool key Down; done
  xdotool key Return       # "确 认"
  sleep 1
done
sleep 2
xwd -id "$wid" -silent >"$work/shot.xwd"
if ! convert "xwd:$work/shot.xwd" "$out" 2>/dev/null; then
  ffmpeg -loglevel error -y -i "$work/shot.xwd" "$out"
fi
echo "Wrote $out"
