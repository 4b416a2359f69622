#!/usr/bin/env bash
# Short runs of every fuzz target (libFuzzer, clang, ASan+UBSan).
set -euo pipefail
cd "$(dirname "$0")/.."
ls fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets yet"; exit 0; }
