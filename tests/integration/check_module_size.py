#!/usr/bin/env python3
"""Keeps the Windows module small: fails when the stripped program exceeds the limit."""
import os
import sys

path, limit = sys.argv[1], int(sys.argv[2])
size = os.path.getsize(path)
print(f"{path}: {size} bytes ({size / 1024:.1f} KiB), limit {limit // 1024} KiB")
sys.exit(0 if size <= limit else 1)
