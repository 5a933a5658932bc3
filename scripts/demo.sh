#!/usr/bin/env bash
# Sets up the machine, builds what the demo runs and starts it: the demo
# program once it exists, until then the device simulator, which plays a
# recorder on 127.0.0.1 that applications built on the kit can log in to.
# The build has its own folder and leaves out the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh demo
dir=build/demo
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
export QEL_ASSIST_KEY="${QEL_ASSIST_KEY:-qel0demo1key2abc}"
if [ -f demo/CMakeLists.txt ]; then
  cmake --build "$dir" -j"$(nproc)" --target QELDemo
  exec "$dir/bin/QELDemo" "$@"
fi
cmake --build "$dir" -j"$(nproc)" --target qel-devicesim
echo "Starting the device simulator (Ctrl-C to stop)."
exec "$dir/bin/qel-devicesim" "$@"
