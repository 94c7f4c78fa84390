#!/bin/sh
# Runs the tests of a Windows build under wine: wine-ctest.sh BUILD_DIR [CTEST ARGUMENTS...]
# They share one throwaway wine prefix, whose wine server and services start here,
# before CTest: started by a test, they would inherit its output pipes and CTest would
# wait on them for good. Wine's desktop gets an X server of its own.
set -eu
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
WINEPREFIX=$work/prefix
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=
finish() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

# Xvfb writes the display number it picked once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 200 ] || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"

"$here/wine-template.sh" "$WINEPREFIX"
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure "$@"
