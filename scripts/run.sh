#!/usr/bin/env bash
# Builds the program and runs it with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
# A cartridge (and BIOS) image named in the environment is the one the
# program's generated code is built from (README, "Building from a
# cartridge"); the build remembers it.
images=()
for name in ASHGROVE_ROM_USA ASHGROVE_ROM_JP ASHGROVE_BIOS; do
  if [ -n "${!name:-}" ]; then images+=("-D$name=${!name}"); fi
done
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DASHGROVE_TESTS=OFF -DASHGROVE_BENCH=OFF "${images[@]}" >/dev/null
cmake --build "$root/build/release" -j "${ASHGROVE_JOBS:-8}"
program="$root/build/release/src/programs/AshgroveRecomp"
if [ ! -x "$program" ]; then
  echo "run: the program is not built yet in this tree; nothing to run" >&2
  exit 1
fi
exec "$program" "$@"
