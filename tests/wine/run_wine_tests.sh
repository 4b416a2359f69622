#!/usr/bin/env bash
# A Windows module under Wine: the conformance fixtures that the module runs without questions,
# installers made by zep (silent runs without a display: files, times, attributes, exit codes),
# volumes, encryption and the script's install commands, then the dialog tests under Xvfb.
# Usage: run_wine_tests.sh [--arch win32|win64] [conformance runner arguments, e.g. --only 'headers/*']
# The kind's Wine, prefix and module come from scripts/wine_env.sh; a kind that cannot run here
# fails (scripts/test.sh asks the probe first and reports it as skipped).
set -uo pipefail
cd "$(dirname "$0")/../.."
KIND=win32
if [ "${1:-}" = "--arch" ]; then KIND=$2; shift 2; fi
source scripts/wine_env.sh
wine_probe "$KIND" || { echo "wine ($KIND) cannot run here: $WINE_SKIP_REASON"; exit 1; }
wine_use "$KIND"
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
MODULE=$ZEPSFX_EXE
echo "wine ($KIND): $(wine --version), module $MODULE, prefix $WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix (once)"
    env -u DISPLAY wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
    wineserver -w
fi
failed=()
check() {
    local name=$1; shift
    echo "-- wine ($KIND): $name"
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
check identity env -u DISPLAY python3 tests/integration/test_identity.py --bin build/native --wine-module "$MODULE"
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check install-commands python3 tests/wine/install_commands.py --module "$MODULE" --zep build/native/zep
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check links python3 tests/wine/install_links.py
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check dialogs tests/wine/gui_tests.sh
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
check translations python3 tests/wine/translations_check.py
wineserver -k 2>/dev/null || true
if [ ${#failed[@]} -ne 0 ]; then
    echo "wine ($KIND): FAILED: ${failed[*]}"
    exit 1
fi
