#!/usr/bin/env bash
# Sets up the machine, builds the demo program and the device simulator, and
# runs the demo against the simulator: a recorder on 127.0.0.1 on a device's
# own ports (commands 3721; live video, talk and playback on the data port
# 3720; upgrade 3722) with the test account, and an alarm every few seconds to
# the demo's alarm listener (port 2134). The demo's device list (config.ini)
# lives in $XDG_CONFIG_HOME/qel (~/.config/qel), out of the build folder, and
# gets the simulator's device when there is no list yet. The simulator stops
# when the demo ends. The build has its own folder and leaves out the tests
# and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
dir=build/demo
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target QELDemo qel-devicesim

export QEL_ASSIST_KEY="${QEL_ASSIST_KEY:-qel0demo1key2abc}"
# Where the demo keeps its device list (as the program itself chooses it).
config_home=${XDG_CONFIG_HOME:-}
[ "${config_home:0:1}" = / ] || config_home=$HOME/.config
export QEL_DEMO_CONFIG="${QEL_DEMO_CONFIG:-$config_home/qel/config.ini}"
# Earlier versions of this script kept the list in the build folder, where
# "rm -rf build" loses it: it moves to its place when that has none.
old_config=$dir/bin/config.ini
if [ -f "$old_config" ] && [ ! -e "$QEL_DEMO_CONFIG" ]; then
  # The simulator then listened on other ports (commands 3722, upgrade 3725,
  # talk 3726): its records on 127.0.0.1 move to the device ports it has now.
  (umask 077 && mkdir -p "$(dirname "$QEL_DEMO_CONFIG")" &&
    LC_ALL=C awk '/^\[/ {local = 0} /^ip=127\.0\.0\.1\r?$/ {local = 1}
      local && /^cmdport=3722\r?$/ {sub(/3722/, "3721")}
      local && /^downport=3725\r?$/ {sub(/3725/, "3722")}
      local && /^audioport=3726\r?$/ {sub(/3726/, "3720")}
      {print}' "$old_config" >"$QEL_DEMO_CONFIG")
  rm -f "$old_config"
  echo "Moved the device list $old_config to $QEL_DEMO_CONFIG."
elif [ -f "$old_config" ]; then
  echo "demo.sh: $old_config is no longer read; the device list is $QEL_DEMO_CONFIG." >&2
fi

# The simulator's ports, a device's defaults (those of config.ini): commands,
# data (live video, the port every preview of the demo asks for, talk and
# playback) and upgrade; and the demo's alarm listener.
cmd_port=3721
data_port=3720
upgrade_port=3722
alarm_port=2134
user=admin
password=123456

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: the demo shows a window and needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for entry in "$cmd_port:command" "$data_port:data" "$upgrade_port:upgrade"; do
  port=${entry%%:*}
  if listening "$port"; then
    echo "demo.sh: port $port (the simulator's ${entry#*:} port) is taken by another program;" \
         "stop that program (a simulator or demo still running?) and start demo.sh again." >&2
    exit 1
  fi
done
if listening "$alarm_port"; then
  echo "demo.sh: port $alarm_port is taken by another program: the demo cannot receive alarms there." >&2
fi

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The device's users: the test account only (mode 0600, removed at the end).
(umask 077 && printf '%s:%s:3\n' "$user" "$password" >"$work/users")
# The simulator's defaults are these ports; its firmware has the newer talk,
# whose streams come from the data port.
"$dir/bin/qel-devicesim" --users-file "$work/users" --alarm-to "127.0.0.1:$alarm_port" --quiet \
  2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  if listening "$cmd_port"; then break; fi
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! kill -0 "$sim_pid" 2>/dev/null || ! listening "$cmd_port"; then
  echo "demo.sh: the device simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi

if [ ! -f "$QEL_DEMO_CONFIG" ]; then
  # The password is written plain here; the demo stores it protected when it starts.
  (umask 077 && mkdir -p "$(dirname "$QEL_DEMO_CONFIG")" && printf '%s\r\n' "[Globe]" "DvrCount=1" "[dvr0000]" \
    "name=devicesim" "ip=127.0.0.1" "user=$user" "passwd=$password" "cmdport=$cmd_port" "sceneport=$data_port" \
    "downport=$upgrade_port" "audioport=$data_port" >"$QEL_DEMO_CONFIG")
  echo "Wrote $QEL_DEMO_CONFIG with the simulator's device (127.0.0.1, command port $cmd_port)."
fi

cat <<EOF
The device simulator runs on 127.0.0.1 (account $user / $password); it stops when the demo ends.
In the demo:
  1. press "登 录" to log in to every device of the list (its arrow part logs in to one);
  2. click a video window, press "预览", choose the device and a channel, press "确 认";
  3. tick "报警接收" and press "报警查看" to watch the simulator's alarms.
EOF
"$dir/bin/QELDemo" "$@"
