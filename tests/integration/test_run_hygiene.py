#!/usr/bin/env python3
"""What a run shows and hands on: names with control characters are printed escaped by zep list,
zep extract and the Linux module (the file on disk keeps its name); programs the installer starts
see sfxcmd without the password; zep extract, list and test take --password-file.

    python3 tests/integration/test_run_hygiene.py --bin build/native
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = 'build/native'
# Clear screen, a window title and a carriage return that would hide the real name.
HOSTILE_NAME = 'evil\x1b[2J\x1b]0;title\x07\rok.txt'
# A module beyond this (a sanitizer build) cannot carry an archive: its runs are left out.
MODULE_LIMIT = 500 * 1024


def module_usable():
    return os.path.getsize(os.path.join(BIN, 'zepsfx')) <= MODULE_LIMIT


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=120, **kw)


class RunHygiene(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-hyg-')
        self.src = os.path.join(self.tmp, 'src')
        os.makedirs(self.src)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def zep(self, *args):
        return run([os.path.join(BIN, 'zep')] + list(args))

    def test_control_characters_are_escaped(self):
        with open(os.path.join(self.src, HOSTILE_NAME), 'wb') as fh:
            fh.write(b'data\n')
        archive = os.path.join(self.tmp, 'names.zep')
        self.assertEqual(self.zep('create', archive, '-C', self.src, '.', '--quiet').returncode, 0)
        setup = os.path.join(self.tmp, 'setup')
        runs = [('list', None, ['zep', 'list', archive]), ('extract', 'x', ['zep', 'extract', archive, '-o'])]
        if module_usable():
            self.assertEqual(self.zep('create', setup, '-C', self.src, '.', '--quiet', '--sfx',
                                      os.path.join(BIN, 'zepsfx')).returncode, 0)
            runs.append(('module', 'm', [setup, '-d']))
        for what, dest, args in runs:
            with self.subTest(what):
                if dest:
                    dest = os.path.join(self.tmp, dest)
                    args = args[:-1] + [args[-1] + dest] if what == 'module' else args + [dest]
                if args[0] == 'zep':
                    args[0] = os.path.join(BIN, 'zep')
                r = run(args)
                self.assertEqual(r.returncode, 0, r.stderr)
                shown = r.stdout + r.stderr
                for raw in (b'\x1b', b'\x07', b'\r'):
                    self.assertNotIn(raw, shown)
                self.assertIn(b'evil\\x1b[2J\\x1b]0;title\\x07\\x0dok.txt', shown)
                if dest:
                    self.assertTrue(os.path.exists(os.path.join(dest, HOSTILE_NAME)))

    def test_sfxcmd_carries_no_password(self):
        if not module_usable():
            self.skipTest('the module of this build is too large to carry an archive')
        with open(os.path.join(self.src, 'show.sh'), 'w') as fh:
            fh.write('#!/bin/sh\nenv > seen-env.txt\n')
        script = os.path.join(self.tmp, 'script.txt')
        with open(script, 'w') as fh:
            fh.write('Silent=1\r\nSetup=show.sh\r\n')
        setup = os.path.join(self.tmp, 'setup')
        r = self.zep('create', setup, '-C', self.src, '.', '--quiet', '--script', script, '--sfx',
                     os.path.join(BIN, 'zepsfx'))
        self.assertEqual(r.returncode, 0, r.stderr)
        dest = os.path.join(self.tmp, 'dest')
        r = run([setup, '-s', '-phunter2', '-d' + dest, '-PSecond'])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(dest, 'seen-env.txt')) as fh:
            env = dict(line.rstrip('\n').split('=', 1) for line in fh if '=' in line)
        self.assertEqual(env.get('sfxcmd'), '%s -s -d%s' % (setup, dest))

    def test_password_file_for_reading_commands(self):
        with open(os.path.join(self.src, 'secret.txt'), 'wb') as fh:
            fh.write(b'classified\n' * 10)
        password_file = os.path.join(self.tmp, 'pw')
        with open(password_file, 'w') as fh:
            fh.write('hunter2\n')
        archive = os.path.join(self.tmp, 'enc.zep')
        r = self.zep('create', archive, '-C', self.src, '.', '--quiet', '--encrypt-headers',
                     '--password-file', password_file)
        self.assertEqual(r.returncode, 0, r.stderr)
        dest = os.path.join(self.tmp, 'out')
        self.assertEqual(self.zep('test', archive, '--password-file', password_file).returncode, 0)
        r = self.zep('list', archive, '--password-file', password_file)
        self.assertIn(b'secret.txt', r.stdout)
        r = self.zep('extract', archive, '-o', dest, '--password-file', password_file, '--restore-security')
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(dest, 'secret.txt'), 'rb') as fh:
            self.assertEqual(fh.read(), b'classified\n' * 10)
        r = self.zep('extract', archive, '-o', dest, '--password-file', os.path.join(self.tmp, 'missing'))
        self.assertEqual(r.returncode, 64)


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
