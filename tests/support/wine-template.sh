#!/bin/sh
# Sets up the wine prefix that the tests under wine copy: wine-template.sh FOLDER.
# Wine's first start in a prefix takes many seconds; a prefix already set up is kept.
set -eu
prefix=$1
[ -f "$prefix/system.reg" ] && exit 0
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# The registry reaches the disk when the server ends.
/usr/lib/wine/wineserver -w
