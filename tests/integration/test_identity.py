#!/usr/bin/env python3
"""An installer with its author's identity, through the real programs: zep create --sfx with --icon,
--picture, --version-info and --elevation for each Windows module given (binutils must read the
rewritten resources, the module's checksum must hold), bad input refused before anything is
written, the Linux module's --version, and Authenticode signing with osslsigncode and a certificate
made on the fly: the signature verifies, zep list/test read the signed installer (and a signed first
volume), and with --wine-module the signed installers install under Wine.

    python3 tests/integration/test_identity.py --bin build/native \\
        --modules build/win32/zepsfx.exe build/win64/zepsfx.exe [--wine-module build/win64/zepsfx.exe]
(under Wine, run it through scripts/wine_env.sh run win64 ..., which puts that kind's wine first on the PATH)
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
FIXTURES = os.path.join(ROOT, 'tests', 'data', 'identity')
BIN = 'build/native'
MODULES = []
WINE_MODULE = None
WINE_LOADER = None
WINE_PREFIX = None
MARKER = b'Zep!\x1a\x07\x00'
WINDRES = 'x86_64-w64-mingw32-windres'
OBJDUMP = 'x86_64-w64-mingw32-objdump'

IDENTITY = ['--icon', os.path.join(FIXTURES, 'two-images.ico'),
            '--picture', os.path.join(FIXTURES, 'side-20x30.bmp'),
            '--version-info', 'ProductName=Identity Test', '--version-info', 'FileVersion=1.2.3.4',
            '--version-info', 'CompanyName=Example Works', '--elevation', 'requireAdministrator']


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=300, **kw)


def make_tree(root):
    rnd = random.Random(20)
    files = {
        'readme.txt': b'Identity test.\r\n' * 40,
        'bin/tool.bin': bytes(rnd.getrandbits(8) for _ in range(300000)),
        'docs/notes.txt': b''.join(b'note %d\n' % i for i in range(2000)),
    }
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as fh:
            fh.write(data)
    return files


def pe_checksum(data, field):
    """The loader's checksum: 16-bit folded sum without the checksum field, plus the length."""
    size = len(data)
    padded = data + b'\0' * (size % 2)
    total = sum(w for (w,) in struct.iter_unpack('<H', padded))
    total -= struct.unpack_from('<H', data, field)[0] + struct.unpack_from('<H', data, field + 2)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + size


def linux_module():
    """The Linux module of --bin, or None where it cannot serve (a sanitizer build is too large)."""
    module = os.path.join(BIN, 'zepsfx')
    if not os.path.exists(module) or os.path.getsize(module) > 524272:
        return None
    return module


def module_checksum_holds(installer):
    """The module part (up to the archive) carries the checksum of itself."""
    with open(installer, 'rb') as fh:
        data = fh.read()
    end = data.find(MARKER)
    module = data[:end]
    pe = struct.unpack_from('<I', module, 0x3C)[0]
    field = pe + 24 + 64
    stored = struct.unpack_from('<I', module, field)[0]
    return stored == pe_checksum(module, field), stored


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-identity-')
        self.src = os.path.join(self.tmp, 'src')
        self.files = make_tree(self.src)
        self.out = os.path.join(self.tmp, 'out')
        os.makedirs(self.out)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def zep(self, *args):
        return run([os.path.join(BIN, 'zep')] + list(args))

    def create(self, name, module, *extra):
        path = os.path.join(self.out, name)
        r = self.zep('create', path, '-C', self.src, '.', '--quiet', '--sfx=' + module, *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    def check_readable(self, installer):
        r = self.zep('test', installer)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.zep('list', installer)
        self.assertEqual(r.returncode, 0, r.stderr)
        for rel in self.files:
            self.assertIn(rel.encode(), r.stdout)  # zep list shows / between the parts on POSIX

    def check_tree(self, dest):
        for rel, data in self.files.items():
            with open(os.path.join(dest, rel), 'rb') as fh:
                self.assertEqual(fh.read(), data, rel)


class Resources(Base):
    def setUp(self):
        if not MODULES:
            self.skipTest('no --modules given')
        super().setUp()

    def test_rewritten_resources_read_by_binutils(self):
        for module in MODULES:
            with self.subTest(module=module):
                installer = self.create('setup-%d.exe' % MODULES.index(module), module, *IDENTITY)
                r = run([OBJDUMP, '-p', installer])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b'Resource Directory [.rsrc]', r.stdout)
                self.assertIn(b'Base Relocation Directory [.reloc]', r.stdout)
                r = run([WINDRES, '-J', 'coff', '-i', installer, '-O', 'rc'])
                self.assertEqual(r.returncode, 0, r.stderr)
                rc = r.stdout.decode('latin-1')
                for expected in ('FILEVERSION 1, 2, 3, 4', 'PRODUCTVERSION 1, 2, 3, 4',
                                 'VALUE "ProductName", "Identity Test"', 'VALUE "CompanyName", "Example Works"',
                                 'level=""requireAdministrator""', '100 14 /* RT_GROUP_ICON */',
                                 '101 2 /* RT_BITMAP */', '"STARTDLG" DIALOGEX'):
                    self.assertIn(expected, rc)
                self.assertEqual(rc.count('3 /* RT_ICON */'), 2, 'the icon file holds two images')
                holds, stored = module_checksum_holds(installer)
                self.assertTrue(holds, 'checksum %#x' % stored)
                self.check_readable(installer)

    def test_bad_input_refused_before_writing(self):
        module = MODULES[0]
        bad_bmp = os.path.join(self.tmp, 'cut.bmp')
        with open(os.path.join(FIXTURES, 'side-20x30.bmp'), 'rb') as fh:
            data = fh.read()
        with open(bad_bmp, 'wb') as fh:
            fh.write(data[:-100])
        linux = linux_module()
        cases = [
            (['--sfx=' + module, '--icon', os.path.join(FIXTURES, 'side-20x30.bmp')], b'not an .ico'),
            (['--sfx=' + module, '--picture', bad_bmp], b'truncated'),
            (['--sfx=' + module, '--picture', os.path.join(FIXTURES, 'two-images.ico')], b'not a .bmp'),
            (['--sfx=' + module, '--version-info', 'Product=Demo'], b"unknown key 'Product'"),
            (['--sfx=' + module, '--version-info', 'FileVersion=soon'], b'version number'),
            (['--sfx=' + module, '--elevation', 'admin'], b'--elevation takes'),
            (['--icon', os.path.join(FIXTURES, 'two-images.ico')], b'need --sfx'),
        ]
        if linux:
            cases.append((['--sfx=' + linux, '--picture', os.path.join(FIXTURES, 'side-20x30.bmp')], b'Linux module'))
        for extra, message in cases:
            with self.subTest(extra=extra):
                target = os.path.join(self.out, 'setup.exe')
                r = self.zep('create', target, '-C', self.src, '.', '--quiet', *extra)
                self.assertEqual(r.returncode, 64, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertTrue(r.stderr.startswith(b'zep: '), r.stderr)
                self.assertEqual(os.listdir(self.out), [])


class LinuxModule(Base):
    def test_version_info_shown_by_the_linux_module(self):
        module = linux_module()
        if not module:
            self.skipTest('no Linux module small enough to serve (a sanitizer build?)')
        installer = self.create('setup', module, '--version-info', 'ProductName=Identity Test',
                                '--version-info', 'ProductVersion=2.5')
        r = run([installer, '--version'], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b'ProductName: Identity Test\nProductVersion: 2.5\n', r.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, 'readme.txt')), '--version must not install')
        r = run([installer, '--help'], cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b'ProductName: Identity Test', r.stdout)
        dest = os.path.join(self.tmp, 'inst')
        r = run([installer, '-s', '-d' + dest])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.check_tree(dest)
        self.check_readable(installer)


class Signing(Base):
    """Signed after zep create: the signature follows the archive, which the module still finds."""

    @classmethod
    def setUpClass(cls):
        if not MODULES or not shutil.which('osslsigncode') or not shutil.which('openssl'):
            raise unittest.SkipTest('needs --modules, osslsigncode and openssl')
        cls.keys = tempfile.mkdtemp(prefix='zep-sign-')
        cls.key = os.path.join(cls.keys, 'key.pem')
        cls.cert = os.path.join(cls.keys, 'cert.pem')
        r = run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj',
                 '/CN=Identity Test Author', '-keyout', cls.key, '-out', cls.cert])
        if r.returncode != 0:
            raise unittest.SkipTest('openssl cannot make a certificate: ' + r.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, ignore_errors=True)

    def sign(self, path):
        signed = path + '.signed'
        r = run(['osslsigncode', 'sign', '-certs', self.cert, '-key', self.key, '-h', 'sha256',
                 '-n', 'Identity Test', '-in', path, '-out', signed])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        os.replace(signed, path)
        r = run(['osslsigncode', 'verify', '-in', path, '-CAfile', self.cert])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn(b'Signature verification: ok', r.stdout)

    def wine_install(self, installer, dest):
        env = dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
        env.pop('DISPLAY', None)
        r = run([WINE_LOADER, installer, '-s', '-dZ:' + dest.replace('/', '\\')], env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.check_tree(dest)

    def tearDown(self):
        if WINE_MODULE:
            run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=WINE_PREFIX))
        super().tearDown()

    def test_signed_installer(self):
        for module in MODULES:
            with self.subTest(module=module):
                installer = self.create('signed-%d.exe' % MODULES.index(module), module, *IDENTITY)
                self.sign(installer)
                self.check_readable(installer)
                if module == WINE_MODULE:
                    self.wine_install(installer, os.path.join(self.tmp, 'inst-%d' % MODULES.index(module)))

    def test_signed_first_volume(self):
        module = WINE_MODULE or MODULES[0]
        first = self.create('setup.exe', module, '--version-info', 'ProductName=Identity Test',
                            '--volume-size', '300000', '--volume-naming', 'ext')
        self.assertIn('setup.z00', os.listdir(self.out))
        self.sign(first)
        self.check_readable(first)
        if WINE_MODULE:
            self.wine_install(first, os.path.join(self.tmp, 'inst-volumes'))


def main():
    global BIN, MODULES, WINE_MODULE, WINE_LOADER, WINE_PREFIX
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    parser.add_argument('--modules', nargs='*', default=[], help='Windows modules to give an identity')
    parser.add_argument('--wine-module', default=None, help='runs the signed installers of this module under Wine')
    parser.add_argument('--wine', default='wine',
                        help='the Wine loader (default: wine on the PATH, as scripts/wine_env.sh run KIND sets it)')
    parser.add_argument('--wine-prefix', default=None)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    MODULES = [os.path.abspath(m) for m in args.modules]
    if args.wine_module:
        WINE_MODULE = os.path.abspath(args.wine_module)
        if WINE_MODULE not in MODULES:
            MODULES.append(WINE_MODULE)
        with open(WINE_MODULE, 'rb') as fh:
            head = fh.read(4096)
        pe = struct.unpack_from('<I', head, 0x3C)[0]
        is64 = struct.unpack_from('<H', head, pe + 24)[0] == 0x20B
        WINE_LOADER = args.wine
        WINE_PREFIX = os.path.abspath(args.wine_prefix or os.environ.get('WINEPREFIX') or os.path.join(
            ROOT, 'build', 'wine-prefix-win64' if is64 else 'wine-prefix-win32'))
        if not os.path.isfile(os.path.join(WINE_PREFIX, 'system.reg')):
            env = dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEARCH='win64' if is64 else 'win32', WINEDEBUG='-all',
                       WINEDLLOVERRIDES='mscoree,mshtml=')
            env.pop('DISPLAY', None)
            subprocess.run([WINE_LOADER, 'wineboot', '-i'], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
