#!/bin/sh
# Builds the reference master and the flood bench optimised and without sanitizers (the host
# preset builds everything with ASan at -O1, which says little about what a flood costs), straight
# from the sources of a tree, outside the CMake build.
#   bench/build-master-flood.sh [TREE [OUT]]   (defaults: this tree, build/bench-release)
set -e
bench=$(cd "$(dirname "$0")" && pwd)
tree=${1:-$bench/..}
out=${2:-$tree/build/bench-release}
mkdir -p "$out"
flags="-std=c++17 -O2 -DNDEBUG -pthread -I$tree/src"
library="$tree/src/platform/PlatformTrace.cpp $tree/src/platform/PlatformPosix.cpp $tree/src/packet/*.cpp
  $tree/src/transport/*.cpp"
crypto=$(pkg-config --libs libcrypto 2>/dev/null || true)
clang++ $flags -I"$tree/servers/common" -o "$out/elk_master" "$tree"/servers/master/*.cpp "$tree"/servers/common/*.cpp \
  $library $crypto
clang++ $flags -I"$bench/../tests/transport" -o "$out/master_flood_bench" "$bench/MasterFloodBench.cpp" $library
echo "$out/elk_master $out/master_flood_bench"
