#!/usr/bin/env bash
# Builds both targets and plays the whole job on this machine (scripts/demo.py): the sample
# installation of demo/ at version 100, the operator's releases 101 to 103 made with the patch
# maker, reference patch and master servers on the loopback address, elkpatch.exe under Wine
# patching the installation to 103 (two library patches and a plain file, with its progress
# dialogs), then a second run that finds it up to date (232). It shows the windows, exit codes,
# settings and files. The installation and the releases stay in the build folder's demo/ (Eldmark/
# and servers/), so a later demo finds the installation at 103 and the patcher reports "up to
# date" (232) straight away.
#   ELK_BUILD_ROOT  build folder holding host/ and win/ (default: build, as the presets use)
#   DEMO_FRESH=1    lay the installation and the releases out anew, at version 100
#   DEMO_DIALOG=1   show the server selection dialog (no hidden word). With a DISPLAY, Wine uses
#                   that display and the choice and the Connect button are yours; without one,
#                   the demo presses Connect on its virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${ELK_BUILD_ROOT:-build}")
jobs=$(nproc)

cmake --preset host -B "$build/host" >/dev/null
cmake --build "$build/host" -j "$jobs"
cmake --preset win -B "$build/win" -DELK_HOST_BUILD_DIR="$build/host" >/dev/null
cmake --build "$build/win" -j "$jobs"

work="$build/demo"
[ "${DEMO_FRESH:-0}" = 0 ] || rm -rf "$work"
mkdir -p "$work"
echo "== demo folder $work"
export ASAN_OPTIONS=detect_leaks=0
if [ "${DEMO_DIALOG:-0}" != 0 ] && [ -n "${DISPLAY:-}" ]; then
  # On the person's own display: a Wine prefix of the demo's own, no virtual screen.
  export WINEPREFIX="$build/win/wineprefix-demo" WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 || true; wineserver -w; }
  status=0
  python3 -B scripts/demo.py "$build" "$work" --dialog --person || status=$?
  wineserver -k >/dev/null 2>&1 || true
  exit $status
fi
dialog=()
if [ "${DEMO_DIALOG:-0}" != 0 ]; then
  dialog=(--dialog)
  echo "== no DISPLAY: the server selection is shown on the virtual display, where the demo presses Connect"
fi
scripts/with-wine.sh "$build/win" python3 -B scripts/demo.py "$build" "$work" "${dialog[@]}"
echo "== the installation and the servers' logs stay in $work (make demo DEMO_FRESH=1 starts over)"
