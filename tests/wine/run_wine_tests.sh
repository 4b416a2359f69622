#!/usr/bin/env bash
# The Windows module under Wine: the conformance fixtures that the module runs without questions,
# and installers made by zep (silent runs: files, times, attributes, exit codes).
# Arguments are passed to the conformance runner (e.g. --only 'headers/*').
set -uo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX="$PWD/build/wine-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix (once)"
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
    wineserver -w
fi
status=0
python3 tests/conformance/run.py --wine-module build/win32/zepsfx.exe --wine-prefix "$WINEPREFIX" "$@" || status=1
python3 tests/wine/test_wine_installer.py || status=1
wineserver -k 2>/dev/null || true
exit $status
