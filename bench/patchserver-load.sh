#!/usr/bin/env bash
# patchserver-load.sh [bench options]
# The patch server under 2,000 simultaneous paced players (PatchServerLoadBench.cpp), both built by
# the host-release preset: the host preset's sanitizers would cost more than what is measured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && cmake --preset host-release >/dev/null &&
   cmake --build --preset host-release --target elk_patchserver patchserver_load_bench >/dev/null)
build=$root/build/host-release
"$build/bench/patchserver_load_bench" "$build/servers/patchserver/elk_patchserver" "$@"
