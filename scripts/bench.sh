#!/usr/bin/env bash
# Benchmarks (speed and memory targets live here, never in tests).
set -euo pipefail
cd "$(dirname "$0")/.."
for b in bench/*.sh; do [ -x "$b" ] && "$b"; done
