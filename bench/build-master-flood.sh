#!/bin/sh
# Builds the flood bench and the reference master of a tree optimised and without sanitizers (the
# host preset builds everything with ASan at -O1, which says little about what a flood costs).
#   bench/build-master-flood.sh [TREE [OUT]]   (defaults: this tree, the tree's build/host-release)
# The bench is the measure of every comparison, so it always comes from this tree's host-release
# build. A tree with that preset builds its master with it; an older tree's master is compiled
# straight from its sources with the flags of the preset, so that figures from before and after a
# change compare alike.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "${1:-$here}" && pwd)
(cd "$here" && cmake --preset host-release >/dev/null &&
   cmake --build --preset host-release --target master_flood_bench >/dev/null)
flood=$here/build/host-release/bench/master_flood_bench
if grep -q '"host-release"' "$tree/CMakePresets.json" 2>/dev/null; then
  out=${2:-$tree/build/host-release}
  (cd "$tree" && cmake --preset host-release -B "$out" >/dev/null &&
     cmake --build "$out" --target elk_master >/dev/null)
  master=$out/servers/master/elk_master
else
  out=${2:-$tree/build/bench-release}
  mkdir -p "$out"
  crypto=$(pkg-config --libs libcrypto 2>/dev/null || true)
  clang++ -std=c++17 -O3 -DNDEBUG -pthread -I"$tree/src" -o "$out/elk_master" "$tree"/servers/master/*.cpp \
    "$tree/src/platform/PlatformTrace.cpp" "$tree/src/platform/PlatformPosix.cpp" "$tree"/src/packet/*.cpp \
    "$tree"/src/transport/*.cpp $crypto
  master=$out/elk_master
fi
echo "$master $flood"
