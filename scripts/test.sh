#!/usr/bin/env bash
# Sets up the machine and runs the whole test suite: a release build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, each under CTest, in
# build folders of their own (the demo's and yours stay as they are).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
bash scripts/build.sh build/test-release -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=ON
(cd build/test-release && ctest --output-on-failure -j"$jobs" --timeout 600)
bash scripts/build.sh build/test-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON -DQEL_SANITIZE=ON \
  -DQEL_BUILD_BENCH=OFF
(cd build/test-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" --timeout 900)
