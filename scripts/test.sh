#!/usr/bin/env bash
# Builds everything and runs every test: the normal build first, then the
# AddressSanitizer/UndefinedBehaviorSanitizer build for the fuzz and bounds
# tests (test names containing "Fuzz" or "Bounds"), then the ThreadSanitizer
# build of the multi-threaded tests (test names containing "Threads").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${ASHGROVE_JOBS:-8}
# Line tables only: enough for a sanitizer's or debugger's backtrace, a
# fraction of full debug information's disk.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

cmake -S . -B build/test -G Ninja "${flags[@]}" >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test -j "$jobs" --output-on-failure

cmake -S . -B build/test-asan -G Ninja "${flags[@]}" -DASHGROVE_SANITIZE=ON \
      -DASHGROVE_BENCH=OFF >/dev/null
cmake --build build/test-asan -j "$jobs" --target sanitizer_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/test-asan -j "$jobs" --output-on-failure -R 'Fuzz|Bounds'

cmake -S . -B build/test-tsan -G Ninja "${flags[@]}" -DASHGROVE_TSAN=ON \
      -DASHGROVE_BENCH=OFF >/dev/null
cmake --build build/test-tsan -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/test-tsan -j "$jobs" --output-on-failure -R 'Threads'
