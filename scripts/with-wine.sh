#!/usr/bin/env bash
# with-wine.sh BUILD_DIR COMMAND...
# Runs COMMAND inside one Xvfb display and one Wine prefix kept under BUILD_DIR, with the wineserver
# kept up for the whole command (so each test does not pay for a new one) and stopped at the end.
set -euo pipefail
build_dir=$(realpath -m "$1"); shift
mkdir -p "$build_dir"

export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG="${WINEDEBUG:--all}"

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "with-wine: no free X display" >&2; exit 2; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "with-wine: making a fresh Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  # Without a window manager Wine waits two seconds whenever a managed window closes; the tests
  # open and close many dialogs, so let Wine manage none.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p >/dev/null 2>&1 || true
# The first Wine program of a session starts Wine's own background services, which keep whatever
# output they inherit open for as long as they run. Start them here, on /dev/null, so that they do not
# hold CTest's output pipe (a test would then never be seen to end).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

set +e
"$@"
status=$?
set -e
exit $status
