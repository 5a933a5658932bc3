#!/usr/bin/env bash
# Sets up the machine and runs the whole test suite: a release build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, each under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=ON
(cd build/release && ctest --output-on-failure -j"$jobs" --timeout 600)
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" --timeout 900)
