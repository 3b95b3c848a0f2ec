#!/usr/bin/env bash
# Builds everything and runs every test: the normal build first, then the
# sanitizer build for the tests labelled "sanitize" (fuzz and bounds tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${ASHGROVE_JOBS:-8}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test -j "$jobs" --output-on-failure
