#!/bin/sh
# Runs a Windows program under wine: wine-run.sh PROGRAM.exe [ARGUMENTS...]
# Wine's own messages are off, and the program gets a throwaway wine prefix unless
# WINEPREFIX names one. The exit status is the program's. A prefix of the caller's
# keeps its wine server: test runs start one (wineserver -p) for many programs.
set -eu
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
export WINEDEBUG=-all
# A new prefix would offer to install Mono and Gecko, which no program here needs.
export WINEDLLOVERRIDES="mscoree,mshtml="
throwaway=
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(mktemp -d)
    export WINEPREFIX
    throwaway=yes
    trap '"$server" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
fi
# One server for the prefix's set-up and the program, rather than one each.
[ -n "$throwaway" ] && "$server" -p
# A new prefix is set up first, so that wine's notes on that stay out of the
# program's output.
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
status=0
"$wine" "$@" || status=$?
exit "$status"
