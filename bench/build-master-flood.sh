#!/bin/sh
# Builds the flood bench and the reference master of a tree optimised and without sanitizers (the
# host preset builds everything with ASan at -O1, which says little about what a flood costs).
#   bench/build-master-flood.sh [TREE [OUT]]   (defaults: this tree, the tree's build/host-release)
# The bench is the measure of every comparison, so it always comes from this tree's host-release
# build; the master comes from the other tree's host-release preset, so that figures from before
# and after a change compare alike.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "${1:-$here}" && pwd)
(cd "$here" && cmake --preset host-release >/dev/null &&
   cmake --build --preset host-release --target master_flood_bench >/dev/null)
flood=$here/build/host-release/bench/master_flood_bench
out=${2:-$tree/build/host-release}
(cd "$tree" && cmake --preset host-release -B "$out" >/dev/null &&
   cmake --build "$out" --target elk_master >/dev/null)
echo "$out/servers/master/elk_master $flood"
