#!/usr/bin/env bash
# build-release-maker.sh OUT
# The patch maker as a plain optimised program, for timings: the host preset builds with
# sanitizers. Rebuilt only when a source is newer than OUT.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
if [ ! -x "$out" ] || [ -n "$(find "$root/patchlib" "$root/servers/patchmaker" -newer "$out" -name '*.[ch]*' | head -1)" ]; then
  c++ -O2 -std=c++17 -w -I"$root" -I"$root/servers/patchmaker" "$root"/patchlib/core/*.cpp "$root"/patchlib/host/*.cpp \
      "$root"/patchlib/maker/*.cpp "$root"/servers/patchmaker/*.cpp -lcrypto -lz -ldivsufsort -o "$out"
fi
