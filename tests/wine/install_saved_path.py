#!/usr/bin/env python3
"""The Windows module under Wine, silent runs driven by the install script: an LZ-packed installer
whose script sets the silent level (Silent=1) and the destination (Path=) installs there without
switches; SavePath stores the destination under the script folder's value in the registry and
the next run installs to what is stored; Overwrite=1 replaces an existing read-only file.
Expects WINEPREFIX and the other Wine settings in the environment (see run_wine_tests.sh)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ZEP = os.path.join(ROOT, 'build', 'native', 'zep')
MODULE = os.path.join(ROOT, 'build', 'win32', 'zepsfx.exe')
KEY = r'HKCU\Software\Tollux SFX'


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class ScriptDrivenInstalls(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-wine-script-')
        self.src = os.path.join(self.tmp, 'src')
        os.makedirs(os.path.join(self.src, 'docs'))
        with open(os.path.join(self.src, 'app.txt'), 'wb') as fh:
            fh.write(b'the new version\r\n' * 500)
        with open(os.path.join(self.src, 'docs', 'guide.txt'), 'wb') as fh:
            fh.write(b'how to use it\r\n' * 300)

    def tearDown(self):
        for top, dirs, files in os.walk(self.tmp):
            for n in dirs + files:
                os.chmod(os.path.join(top, n), 0o755)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def installer(self, script):
        script_file = os.path.join(self.tmp, 'script.txt')
        with open(script_file, 'w', newline='') as fh:
            fh.write(script.replace('\n', '\r\n'))
        exe = os.path.join(self.tmp, 'setup.exe')
        r = subprocess.run([ZEP, 'create', exe, '-C', self.src, '--method', 'lz', '--script', script_file,
                            '--sfx', MODULE, '--quiet', 'app.txt', 'docs'], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def wine(self, *args):
        return subprocess.run(['wine'] + list(args), capture_output=True, stdin=subprocess.DEVNULL, timeout=300,
                              cwd=self.tmp)

    def assertInstalled(self, folder):
        with open(os.path.join(folder, 'app.txt'), 'rb') as fh:
            self.assertEqual(fh.read(), b'the new version\r\n' * 500)
        self.assertTrue(os.path.isfile(os.path.join(folder, 'docs', 'guide.txt')))

    def test_script_sets_silent_level_and_destination(self):
        target = os.path.join(self.tmp, 'Script Target')
        exe = self.installer('Silent=1\nPath=%s\nTitle=Script test\n' % wine_path(target))
        r = self.wine(exe)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertInstalled(target)

    def test_saved_destination_is_stored_and_offered_next_time(self):
        script_folder = wine_path(os.path.join(self.tmp, 'Default'))
        value = script_folder.replace(':', '%').replace('\\', '%')
        self.wine('reg', 'delete', KEY, '/v', value, '/f')
        exe = self.installer('Silent=1\nSavePath\nPath=%s\n' % script_folder)
        r = self.wine(exe)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertInstalled(os.path.join(self.tmp, 'Default'))
        query = self.wine('reg', 'query', KEY, '/v', value)
        self.assertIn(script_folder.encode(), query.stdout)
        # Another destination stored for the same script folder is where the next run goes.
        elsewhere = os.path.join(self.tmp, 'Chosen Before')
        self.wine('reg', 'add', KEY, '/v', value, '/t', 'REG_SZ', '/d', wine_path(elsewhere), '/f')
        r = self.wine(exe)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertInstalled(elsewhere)
        self.wine('reg', 'delete', KEY, '/v', value, '/f')

    def test_read_only_file_is_replaced(self):
        dest = os.path.join(self.tmp, 'dest')
        os.makedirs(dest)
        old = os.path.join(dest, 'app.txt')
        with open(old, 'wb') as fh:
            fh.write(b'the old version\r\n')
        os.chmod(old, 0o444)
        exe = self.installer('Overwrite=1\n')
        r = self.wine(exe, '-s', '-d' + wine_path(dest))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertInstalled(dest)


if __name__ == '__main__':
    for i, a in enumerate(sys.argv):
        if a == '--module' and i + 1 < len(sys.argv):
            MODULE = os.path.abspath(sys.argv[i + 1])
            del sys.argv[i:i + 2]
            break
    unittest.main(verbosity=2)
