#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing (needs root or sudo).
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
pkgs=(cmake g++ make python3 googletest libgtest-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64
      wine wine64 wine32:i386 osslsigncode xvfb xauth xdotool
      imagemagick clang libclang-rt-14-dev locales zlib1g-dev libzstd-dev liblzma-dev libbz2-dev libssl-dev openssl zstd xz-utils bzip2)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done
ensure_locale() {
    # Wine maps file names through the locale's character set; the Windows tests need UTF-8.
    locale -a 2>/dev/null | grep -qi '^en_US.utf-\?8$' && return 0
    grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'en_US.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
}
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#need[@]} -eq 0 ]; then ensure_locale; exit 0; fi
echo "installing: ${need[*]}"
if ! dpkg --print-foreign-architectures | grep -q i386; then $SUDO dpkg --add-architecture i386; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
ensure_locale
