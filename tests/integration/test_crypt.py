#!/usr/bin/env python3
"""Encrypted archives end to end: zep create with a password (entries only, or headers too, key
versions 29 and 36) read back by zep extract, zep test and the Linux module, with the right
password, a wrong one and none; optionally the Windows module under Wine.

    python3 tests/integration/test_crypt.py --bin build/native [--wine-module build/win32/zepsfx.exe]

The module runs need a release build (the archive must lie within the module's first 512 KiB).
Wine settings (WINEPREFIX and the rest) come from the environment."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = 'build/native'
WINE_MODULE = None

PASSWORD = 'secret'
# Long enough that the two key hashing modes (29 and 36) give different keys.
LONG_PASSWORD = 'passwords over 28 chars hash apart'

TREE = {
    'readme.txt': b'Plain words that must not show in the archive.\n' * 400,
    'bin/tool.dat': bytes(range(256)) * 150,
    'bin/empty.cfg': b'',
    'docs/\u00fcber-notes.txt': b'unicode name\n' * 3,
    'docs/odd-size.bin': os.urandom(4099),
}
EMPTY_DIRS = ['blank']
SCRIPT = b'Title=Setup of the hidden-script-marker\r\n'

MSG_WRONG_PASSWORD = 'CRC failed in the encrypted file {} (wrong password ?)'
# Without a terminal nobody can be asked: the run says how to give the password and fails.
MSG_NO_PASSWORD = '{} needs a password and there is no terminal to ask on'


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=600, **kw)


def make_tree(root):
    for rel, data in TREE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as fh:
            fh.write(data)
    for rel in EMPTY_DIRS:
        os.makedirs(os.path.join(root, rel), exist_ok=True)


def read(path):
    with open(path, 'rb') as fh:
        return fh.read()


def packing_methods():
    """The packing methods (besides store) this zep offers; an encoder may not be built in yet."""
    tmp = tempfile.mkdtemp(prefix='zep-crypt-probe-')
    try:
        src = os.path.join(tmp, 'probe.txt')
        with open(src, 'wb') as fh:
            fh.write(b'probe ' * 100)
        found = []
        for method in ('lz', 'ppm'):
            r = run([os.path.join(BIN, 'zep'), 'create', os.path.join(tmp, method + '.zep'), src, '--method', method])
            if r.returncode == 0:
                found.append(method)
        return found
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


class CryptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.packing = packing_methods()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-crypt-')
        self.src = os.path.join(self.tmp, 'src')
        make_tree(self.src)
        self.env = dict(os.environ, TZ='UTC')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- helpers

    def password_file(self, password, line_end=b'\r\n'):
        path = os.path.join(self.tmp, 'pw-%d' % len(os.listdir(self.tmp)))
        with open(path, 'wb') as fh:
            fh.write(password.encode('utf-8') + line_end + b'a second line that is not the password\n')
        return path

    def create(self, name, *extra, password=PASSWORD):
        out = os.path.join(self.tmp, name)
        args = [os.path.join(BIN, 'zep'), 'create', out, '-C', self.src, '--quiet']
        if password is not None:
            args += ['--password-file', self.password_file(password)]
        r = run(args + list(extra) + sorted(os.listdir(self.src)), env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b'')
        return out

    def methods(self):
        return ['store'] + self.packing

    def extract(self, archive, dest, password=None):
        args = [os.path.join(BIN, 'zep'), 'extract', archive, '-o', dest]
        if password is not None:
            args += ['--password', password]
        return run(args, env=self.env)

    def module(self):
        path = os.path.join(BIN, 'zepsfx')
        if os.path.getsize(path) > 500 * 1024:
            self.skipTest('the module is too large for its archive search; use a release build')
        return path

    def run_module(self, exe, dest, password=None):
        args = [exe, '-s', '-d' + dest]
        if password is not None:
            args.append('-p' + password)
        return run(args, env=self.env, cwd=self.tmp)

    def check_tree(self, dest):
        for rel, data in TREE.items():
            path = os.path.join(dest, rel)
            self.assertTrue(os.path.isfile(path), rel)
            self.assertEqual(read(path), data, rel)
        for rel in EMPTY_DIRS:
            self.assertTrue(os.path.isdir(os.path.join(dest, rel)), rel)

    def files_in(self, dest):
        found = []
        for top, _, files in os.walk(dest):
            found += [os.path.relpath(os.path.join(top, f), dest) for f in files]
        return sorted(found)

    def assert_wrong_password_per_file(self, r, dest, output):
        """Every file with data fails its CRC with message 112 and is not left behind."""
        self.assertEqual(r.returncode, 3, r.stderr)
        text = output.decode('utf-8', 'replace')
        for rel, data in TREE.items():
            if data:
                self.assertIn(MSG_WRONG_PASSWORD.format(rel), text)
                self.assertFalse(os.path.exists(os.path.join(dest, rel)), rel)
        # Only the empty file (whose CRC holds for any key) may be there.
        self.assertEqual(self.files_in(dest), ['bin/empty.cfg'] if os.path.isdir(dest) else [])

    # ---- encrypted entries

    def test_entries_round_trip_per_method_and_version(self):
        for method in self.methods():
            for version in ('29', '36'):
                with self.subTest(method=method, version=version):
                    name = 'e-%s-%s.zep' % (method, version)
                    archive = self.create(name, '--method', method, '--crypt-version', version,
                                          password=LONG_PASSWORD)
                    data = read(archive)
                    self.assertNotIn(b'must not show', data)
                    self.assertIn(b'readme.txt', data)  # the headers stay readable
                    dest = os.path.join(self.tmp, 'out-' + name)
                    r = self.extract(archive, dest, LONG_PASSWORD)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stderr, b'')
                    self.check_tree(dest)
                    r = run([os.path.join(BIN, 'zep'), 'test', archive, '--password', LONG_PASSWORD])
                    self.assertEqual(r.returncode, 0, r.stderr)

    def test_entries_wrong_password(self):
        archive = self.create('wrong.zep')
        dest = os.path.join(self.tmp, 'out')
        r = self.extract(archive, dest, 'not-the-secret')
        self.assert_wrong_password_per_file(r, dest, r.stderr)

    def test_entries_without_password_are_cancelled(self):
        archive = self.create('none.zep')
        dest = os.path.join(self.tmp, 'out')
        r = self.extract(archive, dest)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(MSG_NO_PASSWORD.format('bin/empty.cfg').encode(), r.stderr)
        self.assertEqual(self.files_in(dest) if os.path.isdir(dest) else [], [])

    def test_solid_group(self):
        if not self.packing:
            self.skipTest('this zep has no packing method with solid groups yet')
        for method in self.packing:
            for extra in ((), ('--encrypt-headers',)):
                with self.subTest(method=method, extra=extra):
                    name = 'solid-%s-%d' % (method, len(extra))
                    archive = self.create(name + '.zep', '--method', method, '--solid', *extra)
                    data = read(archive)
                    self.assertNotIn(b'must not show', data)
                    self.assertTrue(data[10] & 0x08, 'main header not marked solid')
                    dest = os.path.join(self.tmp, name)
                    r = self.extract(archive, dest, PASSWORD)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.check_tree(dest)
                    bad = dest + '-wrong'
                    r = self.extract(archive, bad, 'not-the-secret')
                    self.assertEqual(r.returncode, 3, r.stderr)

    # ---- encrypted headers

    def test_headers_hidden_and_read_back(self):
        for version in ('29', '36'):
            with self.subTest(version=version):
                archive = self.create('h%s.zep' % version, '--encrypt-headers', '--crypt-version', version,
                                      '--script', self.script(), password=LONG_PASSWORD)
                data = read(archive)
                for needle in (b'readme', b'tool.dat', b'CMT', b'hidden-script-marker', b'must not show'):
                    self.assertNotIn(needle, data)
                dest = os.path.join(self.tmp, 'out' + version)
                r = self.extract(archive, dest, LONG_PASSWORD)
                self.assertEqual(r.returncode, 0, r.stderr)
                # The end block is encrypted like every other header and read without a word.
                self.assertEqual(r.stderr, b'')
                self.check_tree(dest)
                r = run([os.path.join(BIN, 'zep'), 'list', archive, '--password', LONG_PASSWORD])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b'tool.dat', r.stdout)
                r = run([os.path.join(BIN, 'zep'), 'test', archive, '--password', LONG_PASSWORD])
                self.assertEqual((r.returncode, r.stderr), (0, b''))

    def script(self, destination=None):
        path = os.path.join(self.tmp, 'script.txt')
        with open(path, 'wb') as fh:
            fh.write(SCRIPT)
            if destination:
                fh.write(b'Path=' + destination.encode() + b'\r\n')
        return path

    def test_headers_wrong_or_no_password(self):
        archive = self.create('hw.zep', '--encrypt-headers')
        dest = os.path.join(self.tmp, 'wrong')
        r = self.extract(archive, dest, 'not-the-secret')
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(('zep: ' + MSG_WRONG_PASSWORD.format(archive)).encode(), r.stderr)
        self.assertFalse(os.path.exists(dest) and self.files_in(dest))
        dest = os.path.join(self.tmp, 'none')
        r = self.extract(archive, dest)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(MSG_NO_PASSWORD.format(archive).encode(), r.stderr)
        self.assertFalse(os.path.exists(dest) and self.files_in(dest))

    # ---- the Linux module

    def test_module_with_password(self):
        module = self.module()
        for extra in ((), ('--encrypt-headers',)):
            with self.subTest(extra=extra):
                scripted = os.path.join(self.tmp, 'scripted%d' % len(extra))
                exe = self.create('setup%d' % len(extra), '--sfx', module, '--script', self.script(scripted),
                                  *extra)
                dest = os.path.join(self.tmp, 'inst%d' % len(extra))
                r = self.run_module(exe, dest, PASSWORD)
                self.assertEqual((r.returncode, r.stderr), (0, b''))
                self.check_tree(dest)
                # The script (encrypted along with the headers) is read: its Path is the default.
                r = run([exe, '-s', '-p' + PASSWORD], env=self.env, cwd=self.tmp)
                self.assertEqual((r.returncode, r.stderr), (0, b''))
                self.check_tree(scripted)

                bad = dest + '-wrong'
                r = self.run_module(exe, bad, 'not-the-secret')
                if extra:
                    self.assertEqual(r.returncode, 3, r.stderr)
                    self.assertIn(MSG_WRONG_PASSWORD.format(exe).encode(), r.stderr)
                    self.assertFalse(os.path.exists(bad) and self.files_in(bad))
                else:
                    self.assert_wrong_password_per_file(r, bad, r.stdout + r.stderr)

                none = dest + '-none'
                r = self.run_module(exe, none)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(MSG_NO_PASSWORD.format(exe if extra else 'bin/empty.cfg').encode(), r.stderr)
                self.assertFalse(os.path.exists(none) and self.files_in(none))

    # ---- the password on the command line

    def test_password_option_warns_and_never_echoes(self):
        out = os.path.join(self.tmp, 'cl.zep')
        r = run([os.path.join(BIN, 'zep'), 'create', out, '-C', self.src, '--password', 'hunter2-cl',
                 '--encrypt-headers', 'readme.txt'])
        self.assertEqual(r.returncode, 0, r.stderr)
        warning = r.stderr.decode()
        self.assertEqual(warning.count('\n'), 1, warning)
        self.assertIn('--password-file', warning)
        self.assertNotIn('hunter2', warning + r.stdout.decode())
        r = self.extract(out, os.path.join(self.tmp, 'cl'), 'hunter2-cl')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(os.path.join(self.tmp, 'cl', 'readme.txt')), TREE['readme.txt'])

    def test_bad_password_options(self):
        zep = os.path.join(BIN, 'zep')
        out = os.path.join(self.tmp, 'bad.zep')
        empty = self.password_file('', line_end=b'\n')
        for args in (['--encrypt-headers'], ['--password-file', empty],
                     ['--password-file', os.path.join(self.tmp, 'absent')],
                     ['--password', 'x' * 128], ['--password', PASSWORD, '--crypt-version', '30']):
            with self.subTest(args=args):
                r = run([zep, 'create', out, '-C', self.src, 'readme.txt'] + args)
                self.assertEqual(r.returncode, 64, r.stderr)
                self.assertTrue(r.stderr.startswith(b'zep: '), r.stderr)
                self.assertFalse(os.path.exists(out))

    # ---- the Windows module under Wine

    def test_wine_module_with_password(self):
        if not WINE_MODULE:
            self.skipTest('no --wine-module given')
        env = dict(self.env)
        env.setdefault('WINEARCH', 'win32')
        env.setdefault('WINEDEBUG', '-all')
        env.setdefault('WINEDLLOVERRIDES', 'mscoree,mshtml=')
        for extra in ((), ('--encrypt-headers', '--crypt-version', '36')):
            with self.subTest(extra=extra):
                exe = self.create('wsetup%d.exe' % len(extra), '--sfx', WINE_MODULE, *extra,
                                  password=LONG_PASSWORD)
                dest = os.path.join(self.tmp, 'wine%d' % len(extra))
                target = 'Z:' + os.path.abspath(dest).replace('/', '\\')
                r = run(['wine', exe, '-s', '-d' + target, '-p' + LONG_PASSWORD], env=env, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_tree(dest)


def main():
    global BIN, WINE_MODULE
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN, help='folder with zep and zepsfx')
    parser.add_argument('--wine-module', help='the Windows module, to run an installer under Wine')
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    WINE_MODULE = os.path.abspath(args.wine_module) if args.wine_module else None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
