#!/usr/bin/env bash
# Sets up the machine, builds the kit and starts its main program.
# Until the demo program exists this starts the device simulator, which plays a
# recorder on 127.0.0.1 that applications built on the kit can log in to.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
export QEL_ASSIST_KEY="${QEL_ASSIST_KEY:-qel0demo1key2abc}"
if [ -x build/release/bin/QELDemo ]; then
  exec build/release/bin/QELDemo "$@"
elif [ -x build/release/bin/qel-devicesim ]; then
  echo "Starting the device simulator (Ctrl-C to stop)."
  exec build/release/bin/qel-devicesim "$@"
else
  echo "Built libraries:"; ls build/release/lib
fi
