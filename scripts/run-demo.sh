#!/usr/bin/env bash
# Builds both targets, lays the sample installation of demo/ out in a fresh folder, runs elkpatch.exe
# there under Wine as a first start with the hidden word, and shows what it did: its traces, its exit
# code and the settings it left in HKCU\Software\Halvoran\ELK.
#   ELK_BUILD_ROOT  build folder holding host/ and win/ (default: build, as the presets use)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${ELK_BUILD_ROOT:-build}
jobs=$(nproc)

cmake --preset host -B "$build/host" >/dev/null
cmake --build "$build/host" -j "$jobs"
cmake --preset win -B "$build/win" >/dev/null
cmake --build "$build/win" -j "$jobs"

work=$(mktemp -d "${TMPDIR:-/tmp}/elk-demo.XXXXXX")
cp -r demo/. "$work/"
rm -f "$work/.gitattributes"
cp "$build/win/src/driver/elkpatch.exe" "$work/"
echo "== sample installation in $work"
ls -R "$work"

# shellcheck disable=SC2016
scripts/with-wine.sh "$build/win" bash -c '
  set -u
  cd "$1"
  key="HKCU\\Software\\Halvoran\\ELK"
  wine reg delete "$key" /f >/dev/null 2>&1 || true
  echo "== elkpatch.exe Quill Ferd (first start; traces follow)"
  WINEDEBUG=-all,+debugstr wine elkpatch.exe Quill Ferd 2>&1 | sed -n "s/.*OutputDebugStringA \(.*\)/  trace \1/p"
  echo "== exit code: ${PIPESTATUS[0]}"
  echo "== registry values it left"
  wine reg query "$key" | tr -d "\r" | grep -v "Macro" || true
  echo "  (and $(wine reg query "$key" | grep -c "Macro") macro values)"
' demo "$work"
echo "== the installation stays in $work"
