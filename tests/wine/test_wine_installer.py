#!/usr/bin/env python3
"""An installer made with zep create --sfx (the Windows module) run under Wine with -s: every file
with its content and time (attributes as the module gives entries archived with POSIX modes), exit code 0; a damaged copy ends with exit code 3
and leaves the damaged file out. Expects WINEPREFIX and the other Wine settings in the environment;
ZEPSFX_EXE names the module (default build/win32/zepsfx.exe)."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'integration'))
import run_integration as it  # noqa: E402

ZEP = os.path.abspath('build/native/zep')
MODULE = os.path.abspath(os.environ.get('ZEPSFX_EXE', 'build/win32/zepsfx.exe'))


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class WineInstaller(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-wine-')
        self.src = os.path.join(self.tmp, 'src')
        it.make_tree(self.src)

    def tearDown(self):
        for top, dirs, files in os.walk(self.tmp):
            for n in dirs + files:
                os.chmod(os.path.join(top, n), 0o755)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_installer(self, name):
        out = os.path.join(self.tmp, name)
        r = subprocess.run([ZEP, 'create', out, '-C', self.src, '--method', 'store', '--sfx', MODULE] +
                           sorted(os.listdir(self.src)), capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def run_installer(self, exe, dest):
        return subprocess.run(['wine', exe, '-s', '-d' + wine_path(dest)], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=300, cwd=self.tmp,
                              env=dict(os.environ, TZ='UTC'))

    def test_silent_install(self):
        exe = self.make_installer('setup.exe')
        dest = os.path.join(self.tmp, 'Program Files', 'App')
        r = self.run_installer(exe, dest)
        self.assertEqual(r.returncode, 0, r.stderr)
        # zep on POSIX archives modes with the Unix host code; the Windows module normalises such
        # entries to plain attributes, so the read-only file comes back writable there.
        it.RoundTrip.check_tree(self, dest, read_only=False)

    def test_programs_through_filters(self):
        """Windows and Linux programs and texts in one solid group, packed with auto (programs LZ
        through the x86 filter, texts PPM, the decoder switching between them) come out of the
        Windows module byte for byte."""
        progs = os.path.join(self.tmp, 'progs')
        os.makedirs(progs)
        names = []
        for path in ('/usr/share/common-licenses/GPL-3', MODULE, '/usr/share/common-licenses/GPL-2',
                     os.path.abspath('build/win32/zep.exe'), ZEP, '/usr/share/common-licenses/Apache-2.0'):
            if os.path.isfile(path):
                names.append(os.path.basename(path) + '.bin')
                shutil.copyfile(path, os.path.join(progs, names[-1]))
        exe = os.path.join(self.tmp, 'programs.exe')
        r = subprocess.run([ZEP, 'create', exe, '-C', progs, '--solid', '--sfx', MODULE] + names,
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        dest = os.path.join(self.tmp, 'dest')
        r = self.run_installer(exe, dest)
        self.assertEqual(r.returncode, 0, r.stderr)
        for n in names:
            with open(os.path.join(progs, n), 'rb') as a, open(os.path.join(dest, n), 'rb') as b:
                self.assertEqual(a.read(), b.read(), n)

    def test_damaged_installer(self):
        exe = self.make_installer('broken.exe')
        it.damage_first_entry_data(exe, bytes(range(256)))
        dest = os.path.join(self.tmp, 'dest')
        r = self.run_installer(exe, dest)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(dest, 'bin', 'tool.dat')))
        self.assertTrue(os.path.isfile(os.path.join(dest, 'readme.txt')))


if __name__ == '__main__':
    unittest.main(verbosity=2)
