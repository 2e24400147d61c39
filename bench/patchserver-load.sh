#!/usr/bin/env bash
# patchserver-load.sh [WORK_DIR] [bench options]
# The patch server under 2,000 simultaneous paced players (PatchServerLoadBench.cpp). The host
# preset builds with sanitizers, so the server and the bench are built here, optimised and
# without them, into WORK_DIR (default build/bench-load).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/bench-load}")
shift || true
mkdir -p "$work"
flags=(-O2 -DNDEBUG -std=c++17 -w -I"$root/src" -I"$root/servers")
c++ "${flags[@]}" "$root"/servers/patchserver/*.cpp "$root"/src/download/ReplyCodec.cpp -o "$work/elk_patchserver"
c++ "${flags[@]}" "$root/bench/PatchServerLoadBench.cpp" "$root"/src/download/ReplyCodec.cpp -o "$work/patchserver_load_bench"
"$work/patchserver_load_bench" "$work/elk_patchserver" "$@"
