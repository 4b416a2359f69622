#!/usr/bin/env bash
# Packs examples/demo into a Windows and a Linux installer, runs both silently into temporary
# folders and shows what each extracted.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo
mkdir -p "$out"
rm -f "$out/demo-setup.exe" "$out/demo-setup64.exe" "$out/demo-setup"
zep=build/native/zep
# The installers carry the demo's own identity: icon, side picture and version fields.
identity=(--version-info "ProductName=Tollux SFX demo" --version-info FileVersion=1.0.0.0)
windows_identity=(--icon examples/demo-icon.ico --picture examples/demo-picture.bmp
                  --version-info "FileDescription=Tollux SFX demo installer" "${identity[@]}")
$zep create "$out/demo-setup.exe" -C examples/demo . --script examples/demo-script.txt --sfx win32 "${windows_identity[@]}" --quiet
$zep create "$out/demo-setup64.exe" -C examples/demo . --script examples/demo-script.txt --sfx win64 "${windows_identity[@]}" --quiet
$zep create "$out/demo-setup" -C examples/demo . --script examples/demo-script.txt --sfx linux "${identity[@]}" --quiet
chmod +x "$out/demo-setup"
for f in demo-setup.exe demo-setup64.exe demo-setup; do echo "made $out/$f ($(stat -c %s "$out/$f") bytes)"; done

linux_dest=$(mktemp -d /tmp/zep-demo-linux.XXXXXX)
echo; echo "== Linux module: $out/demo-setup -s -d$linux_dest"
"$out/demo-setup" -s "-d$linux_dest"; echo "exit code $?"
(cd "$linux_dest" && find . -mindepth 1 | sort)

# The 32-bit installer is the one people get by default; where this machine cannot start 32-bit
# programs, the 64-bit one shows the same under the 64-bit Wine.
source scripts/wine_env.sh
if wine_probe win32; then
    kind=win32 exe=demo-setup.exe
elif why32=$WINE_SKIP_REASON; wine_probe win64; then
    kind=win64 exe=demo-setup64.exe
    echo; echo "(the 32-bit installer cannot run here: $why32; showing the 64-bit one)"
else
    kind=""
    echo; echo "no Wine runs Windows programs here: $WINE_SKIP_REASON"
fi
if [ -n "$kind" ]; then
    wine_use "$kind"
    [ -f "$WINEPREFIX/system.reg" ] || { env -u DISPLAY wineboot -i >/dev/null 2>&1; wineserver -w; }
    win_dest=$(mktemp -d /tmp/zep-demo-win.XXXXXX)
    echo; echo "== Windows module ($kind) under Wine: $exe -s -dZ:${win_dest//\//\\}"
    rc=0; env -u DISPLAY wine "$out/$exe" -s "-dZ:${win_dest//\//\\}" || rc=$?; echo "exit code $rc"
    (cd "$win_dest" && find . -mindepth 1 | sort)
    echo
    echo "To see the Windows installer with its dialog: scripts/wine_env.sh run $kind wine $out/$exe"
fi
