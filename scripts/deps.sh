#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing (needs root or sudo).
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
pkgs=(cmake g++ make python3 googletest libgtest-dev g++-mingw-w64-i686 wine wine32:i386 xvfb xauth xdotool
      imagemagick clang zlib1g-dev libzstd-dev liblzma-dev libbz2-dev libssl-dev zstd xz-utils bzip2)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing: ${need[*]}"
if ! dpkg --print-foreign-architectures | grep -q i386; then $SUDO dpkg --add-architecture i386; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
