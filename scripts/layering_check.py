#!/usr/bin/env python3
"""Layering check: every quoted include of src/ points into the file's own folder or one it
may use (the table below; README's "What is where" shows the same). Usage:
layering_check.py SRC_DIR. Prints the violations, then their count; fails when there is one."""
import os, re, sys
ALLOWED={
 'platform':set(),
 'crypt':{'platform'},
 'unpack':{'platform'},
 'run':{'platform'},
 'archive':{'run','unpack','crypt','platform'},
 'extract':{'archive','run','unpack','crypt','platform'},
 'sfx':{'extract','archive','run','unpack','crypt','platform'},
 'sfx/console':{'sfx','extract','archive','run','unpack','crypt','platform'},
 'sfx/win32':{'sfx','extract','archive','run','unpack','crypt','platform'},
 'pack':{'archive','unpack','crypt','platform'},
 'tools':{'pack','sfx/console','sfx','extract','archive','run','unpack','crypt','platform'},
}
def layer(p):
    a = p.split('/')
    if a[0] == 'sfx' and len(a) > 2 and a[1] in ('console', 'win32'):
        return 'sfx/' + a[1]
    return a[0]


root = sys.argv[1]
bad = []
for dp, _, fs in os.walk(root):
    for f in fs:
        if not f.endswith(('.h', '.cpp')):
            continue
        rel = os.path.relpath(os.path.join(dp, f), root)
        for n, l in enumerate(open(os.path.join(dp, f), errors='replace'), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', l)
            if not m:
                continue
            a, b = layer(rel), layer(m.group(1))
            if a in ('resources',) or b in ('resources',):
                continue
            if a != b and b not in ALLOWED.get(a, set()):
                bad.append(f'{rel}:{n}: {a} may not include {m.group(1)}')
print('\n'.join(bad))
print(f'{len(bad)} violations')
sys.exit(1 if bad else 0)
