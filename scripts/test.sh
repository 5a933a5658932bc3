#!/usr/bin/env bash
# Sets up the machine and runs the whole test suite: a release build with g++
# and an AddressSanitizer + UndefinedBehaviorSanitizer build with clang, each
# under CTest, in build folders of their own (the demo's and yours stay as they
# are). Building the two passes with the two compilers keeps the tree building
# with both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cores=$(nproc)
# Many suites wait on sockets, threads and the clock rather than compute, so
# CTest runs more of them at once than there are cores.
jobs=$((cores * 2))
start=$SECONDS
phase() { echo "== $1 ($((SECONDS - start)) s)"; }

phase "release build (g++)"
CC=gcc CXX=g++ bash scripts/build.sh build/test-release -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=ON
phase "release tests"
(cd build/test-release && ctest --output-on-failure -j"$jobs" --timeout 600)

phase "sanitizer build (clang)"
# Line tables are all the sanitizers' reports need; full debug information
# only makes the build slower.
san_flags="-O1 -gline-tables-only -DNDEBUG"
CC=clang CXX=clang++ bash scripts/build.sh build/test-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WERROR=ON \
  -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$san_flags" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$san_flags"
phase "sanitizer tests"
(cd build/test-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" --timeout 900)
phase "done"
