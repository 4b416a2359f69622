#!/usr/bin/env bash
# Packs examples/demo into a Windows and a Linux installer, runs both silently into temporary
# folders and shows what each extracted.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo
mkdir -p "$out"
rm -f "$out/demo-setup.exe" "$out/demo-setup"
build/native/zep create "$out/demo-setup.exe" -C examples/demo . --script examples/demo-script.txt --sfx build/win32/zepsfx.exe --quiet
build/native/zep create "$out/demo-setup" -C examples/demo . --script examples/demo-script.txt --sfx build/native/zepsfx --quiet
chmod +x "$out/demo-setup"
echo "made $out/demo-setup.exe ($(stat -c %s "$out/demo-setup.exe") bytes) and $out/demo-setup ($(stat -c %s "$out/demo-setup") bytes)"

linux_dest=$(mktemp -d /tmp/zep-demo-linux.XXXXXX)
echo; echo "== Linux module: $out/demo-setup -s -d$linux_dest"
"$out/demo-setup" -s "-d$linux_dest"; echo "exit code $?"
(cd "$linux_dest" && find . -mindepth 1 | sort)

export WINEPREFIX="$PWD/build/wine-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if command -v wine >/dev/null; then
    [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
    win_dest=$(mktemp -d /tmp/zep-demo-win.XXXXXX)
    echo; echo "== Windows module under Wine: demo-setup.exe -s -dZ:${win_dest//\//\\}"
    wine "$out/demo-setup.exe" -s "-dZ:${win_dest//\//\\}"; echo "exit code $?"
    (cd "$win_dest" && find . -mindepth 1 | sort)
fi
echo
echo "To see the Windows installer with its dialog: WINEPREFIX=$WINEPREFIX wine $out/demo-setup.exe"
