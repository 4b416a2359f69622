#!/usr/bin/env python3
"""Round trips through the real programs: zep create, then zep extract/test/list and the Linux
module, on a generated tree with nested folders, Unicode names, empty files, sub-second times
and a read-only file; damaged copies must fail with exit code 3 and leave no damaged file."""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BIN = 'build/native'

TREE = {
    'readme.txt': b'Hello, installer.\r\n' * 40,
    'bin/tool.dat': bytes(range(256)) * 300,
    'bin/empty.cfg': b'',
    'docs/deep/er/notes.md': b'# notes\n' + b'x' * 5000,
    'docs/\u00fcber caf\u00e9.txt': b'unicode name\n',
    'docs/\u65e5\u672c/\u30c7\u30fc\u30bf.bin': os.urandom(70000),
}
# Modification times with sub-second parts (nanoseconds since the epoch, UTC); the archive keeps
# 100-ns units, so these are multiples of 100.
TIMES = {
    'readme.txt': 1_600_000_000_123_456_700,
    'bin/tool.dat': 1_300_000_001_000_000_000,
    'docs/deep/er/notes.md': 1_700_000_000_999_999_900,
}
READ_ONLY = 'bin/tool.dat'


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=300, **kw)


def make_tree(root):
    for rel, data in TREE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as fh:
            fh.write(data)
    for rel, ns in TIMES.items():
        os.utime(os.path.join(root, rel), ns=(ns, ns))
    os.chmod(os.path.join(root, READ_ONLY), 0o444)


def damage_first_entry_data(archive, needle):
    """Flips one byte of the stored data that starts with needle, so its CRC fails."""
    with open(archive, 'rb') as fh:
        data = bytearray(fh.read())
    at = data.find(needle)
    assert at >= 0, 'test data not found in the archive'
    data[at + 3] ^= 0x55
    with open(archive, 'wb') as fh:
        fh.write(data)


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-it-')
        self.src = os.path.join(self.tmp, 'src')
        make_tree(self.src)
        self.env = dict(os.environ, TZ='UTC')

    def tearDown(self):
        for top, dirs, files in os.walk(self.tmp):
            for n in dirs + files:
                try:
                    os.chmod(os.path.join(top, n), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def zep(self, *args):
        return run([os.path.join(BIN, 'zep')] + list(args), env=self.env)

    def create(self, name, *extra):
        archive = os.path.join(self.tmp, name)
        r = self.zep('create', archive, '-C', self.src, '--method', 'store', *(extra + tuple(sorted(
            os.listdir(self.src)))))
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors='replace'))
        return archive

    def check_tree(self, dest, skip=(), read_only=True):
        """read_only: whether the read-only file must come back read-only (the Windows module
        gives entries archived with POSIX modes plain attributes, so there it comes back writable)."""
        for rel, data in TREE.items():
            if rel in skip:
                continue
            path = os.path.join(dest, rel)
            self.assertTrue(os.path.isfile(path), rel)
            with open(path, 'rb') as fh:
                self.assertEqual(fh.read(), data, rel)
        for rel, ns in TIMES.items():
            if rel not in skip:
                self.assertEqual(os.stat(os.path.join(dest, rel)).st_mtime_ns, ns, rel)
        if READ_ONLY not in skip:
            mode = os.stat(os.path.join(dest, READ_ONLY)).st_mode
            if read_only:
                self.assertFalse(mode & stat.S_IWUSR, 'read-only attribute lost')
            else:
                self.assertTrue(mode & stat.S_IWUSR, 'POSIX mode taken for Windows attributes')

    def test_extract_round_trip(self):
        archive = self.create('a.zep')
        dest = os.path.join(self.tmp, 'out')
        r = self.zep('extract', archive, '-o', dest)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors='replace'))
        self.check_tree(dest)

    def test_list_and_test(self):
        archive = self.create('a.zep')
        r = self.zep('list', archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode('utf-8', errors='replace')
        for rel in ('readme.txt', 'notes.md', '\u30c7\u30fc\u30bf.bin'):
            self.assertIn(rel, out)
        r = self.zep('test', archive)
        self.assertEqual(r.returncode, 0, r.stderr)

    def skip_big_module(self):
        # The archive must start within the first 512 KiB; sanitizer builds of the module are bigger.
        if os.path.getsize(os.path.join(BIN, 'zepsfx')) > 500 * 1024:
            self.skipTest('module too big to carry an archive (sanitizer build)')

    def test_module_round_trip(self):
        self.skip_big_module()
        archive = self.create('setup', '--sfx', os.path.join(BIN, 'zepsfx'))
        os.chmod(archive, 0o755)
        dest = os.path.join(self.tmp, 'installed')
        r = run([archive, '-s', '-d' + dest], env=self.env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors='replace'))
        self.assertEqual(r.stdout, b'', 'silent run printed information lines')
        self.check_tree(dest)

    def test_programs_pass_through_filters(self):
        """Programs (this machine's ELF files, and Windows programs when built) and texts in one
        solid group, packed with LZ at the fast and the best level and with auto (texts PPM,
        programs LZ): the packer filters the code, zep and the Linux module give back every
        byte."""
        progs = os.path.join(self.tmp, 'progs')
        os.makedirs(progs)
        wanted = ['/usr/share/common-licenses/GPL-3', os.path.join(BIN, 'zep'), '/usr/bin/cmake',
                  '/usr/share/common-licenses/Apache-2.0', 'build/win32/zepsfx.exe',
                  'build/win32/zep.exe', '/usr/share/common-licenses/GPL-2']
        names = []
        for i, path in enumerate(p for p in wanted if os.path.isfile(p)):
            names.append('%d-%s' % (i, os.path.basename(path)))
            with open(path, 'rb') as src, open(os.path.join(progs, names[-1]), 'wb') as dst:
                dst.write(src.read(3 << 20))
        # auto: the texts go PPM and the programs LZ, in one solid group
        for method, level in (('lz', '1'), ('lz', '5'), ('auto', '3')):
            archive = os.path.join(self.tmp, 'progs%s%s.zep' % (method, level))
            r = self.zep('create', archive, '-C', progs, '--method', method, '--level', level,
                         '--solid', *names)
            self.assertEqual(r.returncode, 0, r.stderr)
            dest = os.path.join(self.tmp, 'out' + method + level)
            r = self.zep('extract', archive, '-o', dest)
            self.assertEqual(r.returncode, 0, r.stderr)
            for n in names:
                with open(os.path.join(progs, n), 'rb') as a, open(os.path.join(dest, n), 'rb') as b:
                    self.assertEqual(a.read(), b.read(), n)
        self.skip_big_module()
        installer = os.path.join(self.tmp, 'setup')
        r = self.zep('create', installer, '-C', progs, '--solid', '--sfx',
                     os.path.join(BIN, 'zepsfx'), *names)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.chmod(installer, 0o755)
        dest = os.path.join(self.tmp, 'installed')
        r = run([installer, '-s', '-d' + dest], env=self.env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        for n in names:
            with open(os.path.join(progs, n), 'rb') as a, open(os.path.join(dest, n), 'rb') as b:
                self.assertEqual(a.read(), b.read(), n)

    def test_module_follows_its_script(self):
        """The script in the archive comment picks the destination (Path=.\\sub) and the silent
        level (Silent=1); a -d switch overrides Path; a license is declined without a terminal."""
        self.skip_big_module()
        script = os.path.join(self.tmp, 'script.txt')
        with open(script, 'w') as fh:
            fh.write('; installer for the tests\r\nSilent=1\r\nPath=.\\target\\app\r\nTitle=Test\r\nText\r\n{\r\n')
            # A long welcome text: the script is stored packed, and must still be read.
            fh.write(''.join('Welcome, line %d of a text that says much the same.\r\n' % i for i in range(400)))
            fh.write('}\r\n')
        archive = self.create('setup', '--script', script, '--sfx', os.path.join(BIN, 'zepsfx'))
        os.chmod(archive, 0o755)
        packed_total = sum(len(d) for d in TREE.values()) + os.path.getsize(os.path.join(BIN, 'zepsfx'))
        self.assertLess(os.path.getsize(archive), packed_total + os.path.getsize(script) // 2)
        work = os.path.join(self.tmp, 'work')
        os.mkdir(work)
        r = run([archive], env=self.env, cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b'', 'Silent=1 still printed information lines')
        self.check_tree(os.path.join(work, 'target', 'app'))
        other = os.path.join(self.tmp, 'other')
        r = run([archive, '-d' + other], env=self.env, cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_tree(other)

        with open(script, 'w') as fh:
            fh.write('License=Terms\r\n{\r\nYou must agree.\r\n}\r\n')
        archive = self.create('licensed', '--script', script, '--sfx', os.path.join(BIN, 'zepsfx'))
        os.chmod(archive, 0o755)
        dest = os.path.join(self.tmp, 'declined')
        r = run([archive, '-d' + dest], env=self.env, cwd=work)
        self.assertEqual(r.returncode, 255, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(dest, 'readme.txt')))
        # -s does not show the license at all.
        r = run([archive, '-s', '-d' + dest], env=self.env, cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_damaged_entry(self):
        for runner in ('zep', 'module'):
            with self.subTest(runner=runner):
                if runner == 'module' and os.path.getsize(os.path.join(BIN, 'zepsfx')) > 500 * 1024:
                    continue
                sfx = ('--sfx', os.path.join(BIN, 'zepsfx')) if runner == 'module' else ()
                archive = self.create('bad-' + runner, *sfx)
                damage_first_entry_data(archive, bytes(range(256)))
                dest = os.path.join(self.tmp, 'dest-' + runner)
                if runner == 'zep':
                    r = self.zep('extract', archive, '-o', dest)
                else:
                    os.chmod(archive, 0o755)
                    r = run([archive, '-s', '-d' + dest], env=self.env, cwd=self.tmp)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn(b'CRC failed in', r.stderr)
                self.assertFalse(os.path.exists(os.path.join(dest, 'bin/tool.dat')), 'damaged file left behind')
                self.check_tree(dest, skip=('bin/tool.dat',))
        archive = os.path.join(self.tmp, 'bad-zep')
        self.assertEqual(self.zep('test', archive).returncode, 3)

    def test_command_line_errors(self):
        for args in ([], ['frobnicate'], ['extract'], ['extract', '--overwrite', '--keep', 'a'], ['extract', '--bogus', 'x'],
                     ['create'], ['create', os.path.join(self.tmp, 'x.zep')]):
            with self.subTest(args=args):
                r = self.zep(*args)
                self.assertEqual(r.returncode, 64, r.stderr)
                self.assertTrue(r.stderr.startswith(b'zep: ') or b'usage' in r.stderr, r.stderr)

    def test_module_names(self):
        """--sfx takes the names win32 (the default), win64 and linux: found in the build tree zep
        runs from, or beside a zep installed elsewhere; a named module that is missing is an error
        that says where it was looked for."""
        def machine(path):
            with open(path, 'rb') as fh:
                head = fh.read(4096)
            if head[:4] == b'\x7fELF':
                return 'linux'
            at = int.from_bytes(head[0x3C:0x40], 'little')
            return {0x14C: 'win32', 0x8664: 'win64'}.get(int.from_bytes(head[at + 4:at + 6], 'little'))

        build = os.path.dirname(BIN)
        for args, kind in ((('--sfx',), 'win32'), (('--sfx', 'win32'), 'win32'), (('--sfx=win64',), 'win64'),
                           (('--sfx', 'linux'), 'linux')):
            with self.subTest(args=args):
                if kind == 'linux' and os.path.getsize(os.path.join(BIN, 'zepsfx')) > 500 * 1024:
                    continue  # a sanitizer build's module is too large to carry an archive
                out = self.create('named-' + kind, *args)
                self.assertEqual(machine(out), kind)
        # Installed: zep with only the 64-bit module beside it, under its packaged name.
        bin_dir = os.path.join(self.tmp, 'installed', 'bin')
        os.makedirs(bin_dir)
        shutil.copy(os.path.join(BIN, 'zep'), bin_dir)
        shutil.copy(os.path.join(build, 'win64', 'zepsfx.exe'), os.path.join(bin_dir, 'zepsfx-win64.exe'))
        installed = os.path.join(bin_dir, 'zep')
        out = os.path.join(self.tmp, 'installed.exe')
        r = run([installed, 'create', out, '-C', self.src, '.', '--sfx', 'win64', '--quiet'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(machine(out), 'win64')
        r = run([installed, 'create', out, '-C', self.src, '.', '--sfx', '--quiet'])
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b'win32 module is not beside zep (zepsfx-win32.exe)', r.stderr)

    def test_not_an_archive(self):
        bogus = os.path.join(self.tmp, 'bogus.zep')
        with open(bogus, 'wb') as fh:
            fh.write(b'not an archive at all' * 100)
        r = self.zep('extract', bogus, '-o', os.path.join(self.tmp, 'o'))
        self.assertEqual(r.returncode, 2)
        self.assertIn(b'unknown format or damaged', r.stderr)
        r = self.zep('extract', os.path.join(self.tmp, 'missing.zep'), '-o', os.path.join(self.tmp, 'o2'))
        self.assertEqual(r.returncode, 6)
        self.assertIn(b'Cannot open', r.stderr)


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
