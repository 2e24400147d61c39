#!/usr/bin/env bash
# Builds both targets and runs every test: the host build under ASan/UBSan (with the short fuzz runs),
# the threaded tests under ThreadSanitizer, and the Win32 build under Wine (unit and end-to-end tests).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset host-tsan >/dev/null
cmake --build --preset host-tsan -j "$jobs"
cmake --preset win >/dev/null
cmake --build --preset win -j "$jobs"

echo "== host tests (ASan, UBSan, fuzz) =="
ctest --test-dir build/host --output-on-failure -j "$jobs" || status=1
echo "== threaded tests (ThreadSanitizer) =="
ctest --test-dir build/host-tsan --output-on-failure -j "$jobs" || status=1
echo "== Win32 tests under Wine =="
# The Win32 run comes last so that the output ends with its CTest summary line.
scripts/with-wine.sh build/win ctest --test-dir build/win --output-on-failure -j "$jobs" || status=1
exit $status
