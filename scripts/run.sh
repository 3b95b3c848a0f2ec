#!/usr/bin/env bash
# Builds the program and runs it with the arguments given. The player's own
# cartridge images, named in the environment, are what the build is made
# from: ASHGROVE_ROM_USA=/path/to/cartridge.gba scripts/run.sh (and
# ASHGROVE_ROM_JP for the Japanese release). A later run without them keeps
# the images the build was made from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
images=()
for release in USA JP; do
  variable="ASHGROVE_ROM_$release"
  image="${!variable:-}"
  [ -n "$image" ] || continue
  if [ ! -f "$image" ]; then
    echo "run: $variable names no file: $image" >&2
    exit 1
  fi
  images+=("-D$variable:FILEPATH=$(realpath "$image")")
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
