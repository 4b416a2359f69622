#!/usr/bin/env python3
"""Multi-volume sets through the real programs: zep create --volume-size in both naming schemes,
zep extract/test on the set, installers whose first volume is the module (Linux, and the Windows
one under Wine with --wine-module), and broken sets: a missing middle volume, a file that is not a
volume, a truncated volume and a piece whose packed data was changed. Nothing partial may remain.

    python3 tests/integration/test_volumes.py --bin build/native [--wine-module build/win32/zepsfx.exe]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = 'build/native'
WINE_MODULE = None

# Sizes chosen so that the big files run over three or more volumes of VOLUME bytes.
VOLUME = 40000
MODULE_VOLUME = 400000


def make_tree(root, big_size):
    rnd = random.Random(7)
    files = {
        'readme.txt': b'Installer test.\r\n' * 50,
        'bin/big.bin': bytes(rnd.getrandbits(8) for _ in range(big_size)),
        'bin/empty.cfg': b'',
        'docs/notes.txt': b''.join(b'line %d of the notes\n' % i for i in range(3000)),
        'z_last.bin': bytes(rnd.getrandbits(8) for _ in range(big_size // 2)),
    }
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as fh:
            fh.write(data)
    return files


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=300, **kw)


class Volumes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-vol-')
        self.src = os.path.join(self.tmp, 'src')
        self.files = make_tree(self.src, 100000)
        self.out = os.path.join(self.tmp, 'out')
        os.makedirs(self.out)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def zep(self, *args):
        return run([os.path.join(BIN, 'zep')] + list(args))

    def create(self, name, *extra):
        archive = os.path.join(self.out, name)
        # Stored unless asked otherwise: the damaged-set tests find file bytes in the volumes.
        method = [] if '--method' in extra else ['--method', 'store']
        r = self.zep('create', archive, '-C', self.src, '.', '--quiet', *method, *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return archive

    def volumes(self):
        return sorted(os.listdir(self.out))

    def check_tree(self, dest, missing=()):
        for rel, data in self.files.items():
            path = os.path.join(dest, rel)
            if rel in missing:
                self.assertFalse(os.path.exists(path), rel + ' must not be left behind')
                continue
            with open(path, 'rb') as fh:
                self.assertEqual(fh.read(), data, rel)

    def extract(self, first, dest_name='dest'):
        dest = os.path.join(self.tmp, dest_name)
        return dest, self.zep('extract', first, '-o', dest)

    # ---- round trips

    def test_part_scheme_round_trip(self):
        self.create('arc.zep', '--volume-size', str(VOLUME))
        names = self.volumes()
        self.assertGreaterEqual(len(names), 4)
        self.assertEqual(names[:3], ['arc.part1.zep', 'arc.part2.zep', 'arc.part3.zep'])
        for n in names:
            self.assertLessEqual(os.path.getsize(os.path.join(self.out, n)), VOLUME)
        first = os.path.join(self.out, 'arc.part1.zep')
        dest, r = self.extract(first)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_tree(dest)
        self.assertIn(b'Extracting from arc.part3.zep', r.stdout)
        r = self.zep('test', first)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_extension_scheme_round_trip(self):
        self.create('arc.zep', '--volume-size', '39k', '--volume-naming', 'ext')
        names = self.volumes()
        self.assertGreaterEqual(len(names), 4)
        self.assertEqual(names[:3], ['arc.z00', 'arc.z01', 'arc.z02'])
        self.assertIn('arc.zep', names)
        dest, r = self.extract(os.path.join(self.out, 'arc.zep'))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_tree(dest)

    def test_packed_methods_round_trip(self):
        # Packed data runs over volume ends mid-stream; solid keeps the decoder state across.
        ran = []
        for method, extra in (('lz', []), ('ppm', ['--solid'])):
            with self.subTest(method=method):
                shutil.rmtree(self.out)
                os.makedirs(self.out)
                archive = os.path.join(self.out, method + '.zep')
                r = self.zep('create', archive, '-C', self.src, '.', '--quiet', '--method', method,
                             '--volume-size', '20k', *extra)
                if r.returncode == 64 and b'not available' in r.stderr:
                    continue  # not in this build of the packer yet
                ran.append(method)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertGreaterEqual(len(self.volumes()), 3)
                dest, r = self.extract(os.path.join(self.out, method + '.part1.zep'), 'dest-' + method)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.check_tree(dest)
        if not ran:
            self.skipTest('no packing method but store in this build')

    def test_encrypted_set(self):
        password_file = os.path.join(self.tmp, 'pw.txt')
        with open(password_file, 'w') as fh:
            fh.write('volume secret\n')
        self.create('enc.zep', '--volume-size', str(VOLUME), '--password-file', password_file,
                    '--encrypt-headers')
        self.assertGreaterEqual(len(self.volumes()), 3)
        dest, r = self.zep_extract_with_password(os.path.join(self.out, 'enc.part1.zep'), 'volume secret')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_tree(dest)

    def zep_extract_with_password(self, first, password):
        dest = os.path.join(self.tmp, 'dest-enc')
        return dest, self.zep('extract', first, '-o', dest, '--password', password)

    def test_linux_installer_in_volumes(self):
        module = os.path.join(BIN, 'zepsfx')
        if not os.path.exists(module):
            self.skipTest('no Linux module')
        if os.path.getsize(module) > MODULE_VOLUME // 2:
            self.skipTest('the module is too large for this test (a debug build?)')
        self.files = make_tree(self.src, 500000)
        for naming, first, second in (('part', 'setup.part1.run', 'setup.part2.run'),
                                      ('ext', 'setup.run', 'setup.r00')):
            with self.subTest(naming=naming):
                shutil.rmtree(self.out)
                os.makedirs(self.out)
                self.create('setup.run', '--volume-size', str(MODULE_VOLUME), '--volume-naming', naming,
                            '--sfx=' + module)
                names = self.volumes()
                self.assertGreaterEqual(len(names), 3)
                self.assertIn(first, names)
                self.assertIn(second, names)
                dest = os.path.join(self.tmp, 'inst-' + naming)
                r = run([os.path.join(self.out, first), '-s', '-d' + dest])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.check_tree(dest)

    # ---- broken sets

    def damaged_set(self):
        """A part-scheme set of four or more volumes where big.bin starts in volume 1 and runs
        into volume 2 and beyond."""
        self.create('arc.zep', '--volume-size', str(VOLUME))
        return [os.path.join(self.out, n) for n in self.volumes()]

    def test_missing_middle_volume(self):
        names = self.damaged_set()
        os.remove(names[1])
        dest, r = self.extract(names[0])
        self.assertIn(r.returncode, (1, 3), r.stderr)
        self.assertIn(b'The required volume is absent', r.stderr)
        self.assertFalse(os.path.exists(os.path.join(dest, 'bin', 'big.bin')))

    def test_missing_volume_between_entries(self):
        # a.bin nearly fills the first volume, so b.bin's header starts the second: no entry
        # runs into the missing volume, and the set just ends early.
        src = os.path.join(self.tmp, 'two')
        os.makedirs(src)
        with open(os.path.join(src, 'a.bin'), 'wb') as fh:
            fh.write(b'a' * (VOLUME - 100))
        with open(os.path.join(src, 'b.bin'), 'wb') as fh:
            fh.write(b'b' * 1000)
        r = self.zep('create', os.path.join(self.out, 'two.zep'), '-C', src, 'a.bin', 'b.bin', '--quiet', '--method', 'store',
                     '--volume-size', str(VOLUME))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.volumes(), ['two.part1.zep', 'two.part2.zep'])
        os.remove(os.path.join(self.out, 'two.part2.zep'))
        dest, r = self.extract(os.path.join(self.out, 'two.part1.zep'))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b'The required volume is absent', r.stderr)
        self.assertEqual(os.path.getsize(os.path.join(dest, 'a.bin')), VOLUME - 100)
        self.assertEqual(os.listdir(dest), ['a.bin'])

    def test_next_file_is_not_a_volume(self):
        names = self.damaged_set()
        with open(names[1], 'wb') as fh:
            fh.write(b'this is no volume of anything' * 100)
        dest, r = self.extract(names[0])
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b'The archive is either in unknown format or damaged', r.stderr)
        self.assertFalse(os.path.exists(os.path.join(dest, 'bin', 'big.bin')))

    def test_truncated_volume(self):
        names = self.damaged_set()
        with open(names[1], 'r+b') as fh:
            fh.truncate(os.path.getsize(names[1]) // 2)
        dest, r = self.extract(names[0])
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(b'CRC failed in bin', r.stderr)
        self.assertFalse(os.path.exists(os.path.join(dest, 'bin', 'big.bin')))
        self.assertLess(r.returncode, 128, 'crashed')

    def test_changed_piece_fails_its_packed_crc(self):
        names = self.damaged_set()
        big = self.files['bin/big.bin']
        with open(names[0], 'rb') as fh:
            data = bytearray(fh.read())
        at = data.find(big[:64])
        self.assertGreater(at, 0)
        data[at + 100] ^= 0x55
        with open(names[0], 'wb') as fh:
            fh.write(data)
        dest, r = self.extract(names[0])
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(b'Packed data CRC failed in bin', r.stderr)
        self.assertIn(b'CRC failed in bin', r.stderr)
        self.check_tree(dest, missing=('bin/big.bin',))

    def test_command_line(self):
        src = self.src
        for extra in (['--volume-size', '100'], ['--volume-size', '12x'], ['--volume-naming', 'part'],
                      ['--volume-size', '64k', '--volume-naming', 'numbers']):
            with self.subTest(extra=extra):
                r = self.zep('create', os.path.join(self.out, 'x.zep'), '-C', src, '.', *extra)
                self.assertEqual(r.returncode, 64, r.stderr)
        self.assertEqual(self.volumes(), [])
        # A module larger than a volume cannot start the set.
        module = os.path.join(BIN, 'zepsfx')
        if os.path.exists(module):
            r = self.zep('create', os.path.join(self.out, 's.run'), '-C', src, '.', '--sfx=' + module,
                         '--volume-size', '64k')
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(b'too small', r.stderr)
            self.assertEqual(self.volumes(), [])


class WineVolumes(unittest.TestCase):
    """The Windows module as the first of three volumes, run silently under Wine."""

    def setUp(self):
        if not WINE_MODULE:
            self.skipTest('no --wine-module given')
        self.tmp = tempfile.mkdtemp(prefix='zep-vol-wine-')
        self.src = os.path.join(self.tmp, 'src')
        self.files = make_tree(self.src, 500000)
        self.out = os.path.join(self.tmp, 'out')
        os.makedirs(self.out)
        here = os.path.dirname(os.path.abspath(__file__))
        default_prefix = os.path.join(here, '..', '..', 'build', 'wine-prefix')
        self.env = dict(os.environ)
        self.env.setdefault('WINEPREFIX', os.path.abspath(default_prefix))
        self.env.setdefault('WINEARCH', 'win32')
        self.env.update(WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
        self.env.setdefault('LANG', 'en_US.UTF-8')
        if not os.path.isdir(self.env['WINEPREFIX']):
            subprocess.run(['wineboot', '-i'], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=600)

    def tearDown(self):
        if not WINE_MODULE:
            return
        subprocess.run(['wineserver', '-k'], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_three_volume_installer(self):
        for naming, first, second in (('part', 'setup.part1.exe', 'setup.part2.zep'),
                                      ('ext', 'setup.exe', 'setup.z00')):
            with self.subTest(naming=naming):
                shutil.rmtree(self.out)
                os.makedirs(self.out)
                r = run([os.path.join(BIN, 'zep'), 'create', os.path.join(self.out, 'setup.exe'), '-C',
                         self.src, '.', '--quiet', '--sfx=' + WINE_MODULE, '--volume-size',
                         str(MODULE_VOLUME), '--volume-naming', naming])
                self.assertEqual(r.returncode, 0, r.stderr)
                names = sorted(os.listdir(self.out))
                self.assertGreaterEqual(len(names), 3)
                self.assertIn(first, names)
                self.assertIn(second, names)
                dest = os.path.join(self.tmp, 'inst-' + naming)
                target = 'Z:' + dest.replace('/', '\\')
                cmd = ['wine', os.path.join(self.out, first), '-s', '-d' + target]
                # The module makes its dialog even when silent, so Wine needs a display.
                if not self.env.get('DISPLAY') and shutil.which('xvfb-run'):
                    cmd = ['xvfb-run', '-a'] + cmd
                r = run(cmd, env=self.env)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                for rel, data in self.files.items():
                    with open(os.path.join(dest, rel), 'rb') as fh:
                        self.assertEqual(fh.read(), data, rel)


def main():
    global BIN, WINE_MODULE
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    parser.add_argument('--wine-module', default=None,
                        help='the Windows module; runs the three-volume installer under Wine')
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    WINE_MODULE = os.path.abspath(args.wine_module) if args.wine_module else None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
