#!/usr/bin/env bash
# The one place that decides how Windows programs run on this machine. The 64-bit Wine runs the
# 64-bit module everywhere; the 32-bit Wine runs the 32-bit module only where the kernel actually
# starts 32-bit programs, which is probed by starting the 32-bit loader, never guessed.
#
#   scripts/wine_env.sh arches          the kinds that run here (win64 first), one per line
#   scripts/wine_env.sh probe KIND      exit 0 when KIND runs here, else says why on stdout
#   scripts/wine_env.sh run KIND CMD... CMD with KIND's Wine settings in its environment
#   source scripts/wine_env.sh; wine_use KIND   the same settings in the calling shell
#
# The settings: WINEARCH, a prefix of its own per kind in build/, a folder of small launchers put
# first on PATH so that `wine`, `wineboot` and `wineserver` are that kind's (Debian's `wine` picks
# the 32-bit loader whenever it is installed, even where it cannot start), and ZEPSFX_EXE, the
# module of that kind.

WINE_LIB_DIR=${WINE_LIB_DIR:-/usr/lib/wine}
ZEP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

wine_loader() { [ "$1" = win64 ] && echo "$WINE_LIB_DIR/wine64" || echo "$WINE_LIB_DIR/wine"; }
wine_server() { [ "$1" = win64 ] && echo "$WINE_LIB_DIR/wineserver64" || echo "$WINE_LIB_DIR/wineserver32"; }

# Sets WINE_SKIP_REASON and fails when KIND cannot run here.
wine_probe() {
    local kind=$1 loader out
    WINE_SKIP_REASON=""
    case "$kind" in win32|win64) ;; *) WINE_SKIP_REASON="unknown kind '$kind'"; return 1 ;; esac
    loader=$(wine_loader "$kind")
    if [ ! -x "$loader" ]; then
        WINE_SKIP_REASON="$loader is not installed (make deps installs it)"
        return 1
    fi
    # --version only starts the loader: enough to learn whether the kernel runs its kind.
    if ! out=$("$loader" --version 2>&1); then
        case "$out" in
            *"format error"*|*"cannot execute"*)
                WINE_SKIP_REASON="this machine's kernel does not run ${kind#win}-bit programs ($loader: ${out##*: })" ;;
            *) WINE_SKIP_REASON="$loader does not start: $out" ;;
        esac
        return 1
    fi
}

# Exports the settings of KIND into the calling shell.
wine_use() {
    local kind=$1 shims="$ZEP_ROOT/build/wine-bin/$1"
    mkdir -p "$shims"
    local loader server
    loader=$(wine_loader "$kind"); server=$(wine_server "$kind")
    printf '#!/bin/sh\nexec %s "$@"\n' "$loader" >"$shims/wine"
    printf '#!/bin/sh\nexec %s wineboot "$@"\n' "$loader" >"$shims/wineboot"
    printf '#!/bin/sh\nexec %s "$@"\n' "$server" >"$shims/wineserver"
    chmod +x "$shims/wine" "$shims/wineboot" "$shims/wineserver"
    export PATH="$shims:$PATH" WINEARCH="$kind" WINELOADER="$loader" WINESERVER="$server"
    export WINEPREFIX="$ZEP_ROOT/build/wine-prefix-$kind" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export ZEPSFX_EXE="$ZEP_ROOT/build/$kind/zepsfx.exe"
}

wine_arches() {
    local kind
    for kind in win64 win32; do wine_probe "$kind" && echo "$kind"; done
    return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-}" in
        arches) wine_arches ;;
        probe) [ $# -eq 2 ] || { echo "usage: $0 probe win32|win64" >&2; exit 64; }
               wine_probe "$2" || { echo "$WINE_SKIP_REASON"; exit 1; } ;;
        run) [ $# -ge 3 ] || { echo "usage: $0 run win32|win64 COMMAND..." >&2; exit 64; }
             kind=$2; shift 2
             wine_probe "$kind" || { echo "$0: cannot run $kind programs: $WINE_SKIP_REASON" >&2; exit 1; }
             wine_use "$kind"; exec "$@" ;;
        *) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 64 ;;
    esac
fi
