#!/bin/sh
# CTest's emulator for the Windows build: runs one test program under Wine,
#   run-under-wine.sh <wine> <wineserver> <program.exe> [arguments...]
# then ends every Wine process left in the test prefix. A process the test
# started (and a console host Wine made for it) would otherwise keep CTest's
# output pipe open, and CTest would wait for it until the timeout. Tests run
# one at a time, so nothing else is running there.
wine=$1
wineserver=$2
shift 2
if [ -n "${TALTROVE_WINEPATH_MORE:-}" ]; then
    # "|" stands for ";", which cannot pass through CTest's environment.
    WINEPATH="${WINEPATH:+$WINEPATH;}$(printf '%s' "$TALTROVE_WINEPATH_MORE" | tr '|' ';')"
    export WINEPATH
fi
"$wine" "$@"
status=$?
"$wineserver" -k 2>/dev/null
exit $status
