#!/usr/bin/env bash
# The Windows module under Wine: the conformance fixtures that the module runs without questions,
# installers made by zep (silent runs without a display: files, times, attributes, exit codes),
# volumes, encryption and the script's install commands, then the dialog tests under Xvfb.
# Arguments are passed to the conformance runner (e.g. --only 'headers/*').
set -uo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX="$PWD/build/wine-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
MODULE=build/win32/zepsfx.exe
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix (once)"
    env -u DISPLAY wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
    wineserver -w
fi
failed=()
check() {
    local name=$1; shift
    echo "-- wine: $name"
    "$@" || failed+=("$name")
}
# Silent runs must work without any display; a run that logged errors would otherwise wait for
# the user to close its dialog.
conformance() {
    local out rc
    out=$(env -u DISPLAY python3 tests/conformance/run.py --wine-module "$MODULE" --wine-prefix "$WINEPREFIX" "$@" 2>&1)
    rc=$?
    echo "$out" | grep -v '^PASS' | tail -n 20
    # A run that matched no fixture would pass vacuously.
    if echo "$out" | grep -q 'conformance: 0/'; then echo "no fixture ran"; return 1; fi
    return $rc
}
check conformance conformance "$@"
check installer env -u DISPLAY python3 tests/wine/test_wine_installer.py
check script-installs env -u DISPLAY python3 tests/wine/install_saved_path.py --module "$MODULE"
check volumes env -u DISPLAY python3 tests/integration/test_volumes.py --bin build/native --wine-module "$MODULE"
if [ -f tests/integration/test_crypt.py ]; then
    check crypt env -u DISPLAY python3 tests/integration/test_crypt.py --bin build/native --wine-module "$MODULE"
fi
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check install-commands python3 tests/wine/install_commands.py --module "$MODULE" --zep build/native/zep
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check dialogs tests/wine/gui_tests.sh
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check translations python3 tests/wine/translations_check.py
wineserver -k 2>/dev/null || true
if [ ${#failed[@]} -ne 0 ]; then
    echo "wine: FAILED: ${failed[*]}"
    exit 1
fi
