#!/usr/bin/env bash
# The dialog tests of the Windows module: Wine under a private Xvfb display. Binaries default to
# build/native/zep and build/win32/zepsfx.exe (override with ZEP and ZEPSFX_EXE), the prefix to
# build/wine-prefix (override with WINEPREFIX). Extra arguments go to unittest (e.g. a test name).
set -uo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wine-prefix}" WINEARCH=${WINEARCH:-win32} WINEDEBUG=-all
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
status=0
xvfb-run -a -s "-screen 0 1024x768x24" env PYTHONPATH=tests/wine python3 -m unittest -v "${@:-gui_dialogs}" || status=1
wineserver -k 2>/dev/null || true
exit $status
