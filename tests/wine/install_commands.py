#!/usr/bin/env python3
"""The install script's system commands in the Windows module under Wine: a Setup program runs
after a clean extraction (with its parameters, or those of -sp) and not after a CRC error; a
Presetup program is waited for before Delete and extraction; Delete masks reach beside the
destination with '..' but never remove it, a drive root or a system folder; a long %VAR% value
is expanded and cut; shortcuts land in the desktop and programs folders; a TempMode install runs
its setup program inside the temporary folder and removes that folder afterwards.

Usage: install_commands.py [--module PATH] [--zep PATH] [unittest options]
The Wine settings default to those of run_wine_tests.sh. The module makes its dialog even when
silent, so without a display the script runs itself under xvfb-run; the prefix's wineserver must
not have been started without one."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'integration'))
import run_integration as it  # noqa: E402

MODULE = os.path.join(ROOT, 'build', 'win32', 'zepsfx.exe')
ZEP = os.path.join(ROOT, 'build', 'native', 'zep')

# Records its working folder, whether the extracted data.txt is there, and its arguments, into
# the file named by the first argument after waiting the milliseconds of the second.
MARKER_PROGRAM = r'''
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    if (argc < 3) return 1;
    Sleep((DWORD)atoi(argv[2]));
    char cwd[1024], temp[1100];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    snprintf(temp, sizeof temp, "%s.part", argv[1]);
    FILE* f = fopen(temp, "w");
    if (!f) return 2;
    fprintf(f, "cwd=%s\n", cwd);
    fprintf(f, "data=%d\n", GetFileAttributesA("data.txt") != INVALID_FILE_ATTRIBUTES);
    for (int i = 3; i < argc; i++) fprintf(f, "arg=%s\n", argv[i]);
    fclose(f);
    return MoveFileExA(temp, argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
'''


def windows_compiler():
    """The C compiler for programs of the kind the prefix runs: 64-bit Wine runs no 32-bit ones
    where the kernel cannot start them."""
    return 'x86_64-w64-mingw32-gcc' if os.environ.get('WINEARCH') == 'win64' else 'i686-w64-mingw32-gcc'


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def unix_path(windows_path):
    drive, rest = windows_path[:3].upper(), windows_path[3:].replace('\\', '/')
    if drive == 'Z:\\':
        return '/' + rest
    return os.path.join(os.environ['WINEPREFIX'], 'drive_' + drive[0].lower(), rest)


def read_marker(path):
    values = {'arg': []}
    with open(path, encoding='latin-1') as fh:
        for line in fh.read().splitlines():
            key, _, value = line.partition('=')
            if key == 'arg':
                values['arg'].append(value)
            else:
                values[key] = value
    return values


def wait_for(path, seconds=20):
    end = time.time() + seconds
    while time.time() < end and not os.path.exists(path):
        time.sleep(0.2)
    return os.path.exists(path)


def wine_user_folder():
    users = [u for u in glob.glob(os.path.join(os.environ['WINEPREFIX'], 'drive_c', 'users', '*'))
             if os.path.basename(u) != 'Public']
    return users[0]


class InstallCommands(unittest.TestCase):
    marker_exe = None
    RUN_TIMEOUT = 120

    @classmethod
    def setUpClass(cls):
        cls.build = tempfile.mkdtemp(prefix='zep-wine-install-build-')
        source = os.path.join(cls.build, 'marker.c')
        with open(source, 'w') as fh:
            fh.write(MARKER_PROGRAM)
        cls.marker_exe = os.path.join(cls.build, 'marker.exe')
        subprocess.run([windows_compiler(), '-O2', '-mwindows', '-o', cls.marker_exe, source], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-wine-install-')
        self.src = os.path.join(self.tmp, 'src')
        os.makedirs(self.src)
        shutil.copy(self.marker_exe, os.path.join(self.src, 'setup.exe'))
        with open(os.path.join(self.src, 'data.txt'), 'w') as fh:
            fh.write('installed data ' * 40)
        self.dest = os.path.join(self.tmp, 'dest')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make_installer(self, script_lines):
        script = os.path.join(self.tmp, 'script.txt')
        with open(script, 'w', newline='\r\n') as fh:
            fh.write('\n'.join(script_lines) + '\n')
        out = os.path.join(self.tmp, 'setup-installer.exe')
        r = subprocess.run([ZEP, 'create', out, '-C', self.src, '--method', 'store', '--script', script,
                            '--sfx', MODULE, 'setup.exe', 'data.txt'], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def run_installer(self, exe, *switches, timeout=None):
        env = dict(os.environ)
        # Shell links would otherwise be mirrored into the real user's menus.
        env['WINEDLLOVERRIDES'] = env.get('WINEDLLOVERRIDES', '') + ';winemenubuilder.exe=d'
        return subprocess.run(['wine', exe, '-s'] + list(switches), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout or self.RUN_TIMEOUT, cwd=self.tmp, env=env)

    def test_setup_runs_after_clean_extraction_with_its_or_the_switch_parameters(self):
        marker = os.path.join(self.tmp, 'setup-marker.txt')
        exe = self.make_installer(['Setup=setup.exe %s 0 /S "two words"' % wine_path(marker)])
        r = self.run_installer(exe, '-d' + wine_path(self.dest))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(wait_for(marker), 'the setup program did not run')
        values = read_marker(marker)
        self.assertEqual(values['data'], '1')
        self.assertEqual(values['arg'], ['/S', 'two words'])

        replaced = os.path.join(self.tmp, 'switch-marker.txt')
        r = self.run_installer(exe, '-d' + wine_path(self.dest + '2'), '-sp%s 0 X' % wine_path(replaced))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(wait_for(replaced), 'the setup program did not run with -sp')
        self.assertEqual(read_marker(replaced)['arg'], ['X'])

    def test_setup_does_not_run_after_a_crc_error(self):
        marker = os.path.join(self.tmp, 'setup-marker.txt')
        exe = self.make_installer(['Setup=setup.exe %s 0' % wine_path(marker)])
        it.damage_first_entry_data(exe, b'installed data')
        try:
            r = self.run_installer(exe, '-d' + wine_path(self.dest), timeout=30)
            self.assertEqual(r.returncode, 3, r.stderr)
        except subprocess.TimeoutExpired:
            pass  # the error summary waits for a click; the setup phase is over by then
        self.assertTrue(os.path.isfile(os.path.join(self.dest, 'setup.exe')), 'extraction did not run')
        time.sleep(3)
        self.assertFalse(os.path.exists(marker))

    def test_presetup_is_waited_for_and_delete_reaches_beside_the_destination(self):
        os.makedirs(os.path.join(self.dest, 'oldfolder', 'deeper'))
        os.makedirs(os.path.join(self.tmp, 'old-version', 'plugins'))
        shutil.copy(self.marker_exe, os.path.join(self.dest, 'pre.exe'))
        for name in ['old1.tmp', 'old2.tmp', 'keep.txt', os.path.join('oldfolder', 'deeper', 'x.txt'),
                     os.path.join('..', 'old-version', 'app.exe'), os.path.join('..', 'old-version', 'plugins', 'p.dll'),
                     os.path.join('..', 'outside.tmp'), os.path.join('..', 'beside.txt')]:
            with open(os.path.join(self.dest, name), 'w') as fh:
                fh.write('old')
        os.chmod(os.path.join(self.dest, 'old2.tmp'), 0o444)
        marker = os.path.join(self.tmp, 'pre-marker.txt')
        exe = self.make_installer([
            'Presetup=pre %s 2000 hello' % wine_path(marker),   # found as pre.exe
            'Delete=*.tmp',
            'Delete=oldfolder',
            'Delete=..\\old-version\\*',
            'Delete=..\\*.tmp',
            'Delete=..',                 # the destination's parent: refused
            'Delete=.',
        ])
        r = self.run_installer(exe, '-d' + wine_path(self.dest))
        self.assertEqual(r.returncode, 0, r.stderr)
        # Waited for: the marker is there as soon as the installer has ended, and the presetup
        # program ran before anything was extracted.
        self.assertTrue(os.path.exists(marker))
        values = read_marker(marker)
        self.assertEqual(values['arg'], ['hello'])
        self.assertEqual(values['data'], '0')
        self.assertEqual(sorted(os.listdir(self.dest)), ['data.txt', 'keep.txt', 'pre.exe', 'setup.exe'])
        self.assertEqual(os.listdir(os.path.join(self.tmp, 'old-version')), [])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, 'outside.tmp')))
        self.assertTrue(os.path.exists(os.path.join(self.tmp, 'beside.txt')))

    def test_delete_never_removes_roots_or_system_folders(self):
        # On drive C: of the prefix, so that '..' can climb to a Windows folder and a drive root.
        base = 'zep-delete-%d' % os.getpid()
        drive_c = os.path.join(os.environ['WINEPREFIX'], 'drive_c')
        dest = os.path.join(drive_c, base, 'app', 'dest')
        os.makedirs(dest)
        windows = os.path.join(drive_c, 'windows')
        before = sorted(os.listdir(windows))
        exe = self.make_installer([
            'Delete=..\\..\\..\\windows',
            'Delete=..\\..\\..\\WINDOWS\\system32',
            'Delete=..\\..\\..',
            'Delete=..\\..\\..\\..\\..\\',
            'Delete=..\\..\\..\\' + base,
        ])
        try:
            r = self.run_installer(exe, '-dC:\\%s\\app\\dest' % base)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(os.listdir(windows)), before)
            self.assertTrue(os.path.isfile(os.path.join(windows, 'system32', 'kernel32.dll')))
            self.assertTrue(os.path.isfile(os.path.join(dest, 'data.txt')))
        finally:
            shutil.rmtree(os.path.join(drive_c, base), ignore_errors=True)

    def test_long_environment_values_are_expanded_and_cut(self):
        tag = 'ZepLong%d' % os.getpid()
        # The value is cut at 4,095 characters, so the long one goes into the last field (icon).
        exe = self.make_installer(['Shortcut=D, setup.exe, , Long, %s, %%ZEP_LONG_VALUE%%' % tag])
        user = wine_user_folder()
        desktop_link = os.path.join(user, 'Desktop', tag + '.lnk')
        os.environ['ZEP_LONG_VALUE'] = 'Expanded' + 'd' * 5000
        try:
            r = self.run_installer(exe, '-d' + wine_path(self.dest))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.isfile(desktop_link), os.listdir(os.path.join(user, 'Desktop')))
            with open(desktop_link, 'rb') as fh:
                link = fh.read()
            self.assertNotIn('ZEP_LONG_VALUE'.encode('utf-16-le'), link)
            self.assertIn(('Expanded' + 'd' * 200).encode('utf-16-le'), link)
        finally:
            del os.environ['ZEP_LONG_VALUE']
            if os.path.exists(desktop_link):
                os.remove(desktop_link)

    def test_shortcuts_on_the_desktop_and_in_the_programs_menu(self):
        tag = 'ZepTest%d' % os.getpid()
        exe = self.make_installer([
            'Shortcut=D, setup.exe, , My App, %s' % tag,
            'Shortcut=P, setup.exe -x, %sGroup' % tag,
        ])
        user = wine_user_folder()
        desktop_link = os.path.join(user, 'Desktop', tag + '.lnk')
        group = os.path.join(user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs',
                             tag + 'Group')
        try:
            r = self.run_installer(exe, '-d' + wine_path(self.dest))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.isfile(desktop_link), os.listdir(os.path.join(user, 'Desktop')))
            with open(desktop_link, 'rb') as fh:
                link = fh.read()
            self.assertEqual(link[:4], b'L\x00\x00\x00')
            self.assertIn(b'setup.exe', link)
            self.assertIn('My App'.encode('utf-16-le'), link)
            # The working folder is the target's folder.
            self.assertIn((wine_path(self.dest) + '\x00').encode('utf-16-le'), link)
            program_link = os.path.join(group, 'setup.exe -x.lnk')
            self.assertTrue(os.path.isfile(program_link), os.listdir(group) if os.path.isdir(group) else group)
            with open(program_link, 'rb') as fh:
                self.assertIn('-x'.encode('utf-16-le'), fh.read())
        finally:
            if os.path.exists(desktop_link):
                os.remove(desktop_link)
            shutil.rmtree(group, ignore_errors=True)

    def test_temp_mode_runs_setup_inside_the_temporary_folder_and_removes_it(self):
        marker = os.path.join(self.tmp, 'temp-marker.txt')
        exe = self.make_installer(['TempMode', 'Setup=setup.exe %s 500' % wine_path(marker)])
        r = self.run_installer(exe)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Waited for in TempMode: the marker is complete when the installer has ended.
        self.assertTrue(os.path.exists(marker))
        values = read_marker(marker)
        self.assertEqual(values['data'], '1')
        self.assertTrue(values['cwd'].split('\\')[-1].upper().startswith('ZEPSFX'), values['cwd'])
        folder = unix_path(values['cwd'])
        self.assertTrue(os.path.isdir(os.path.dirname(folder)), folder)
        self.assertFalse(os.path.exists(folder), folder)


def main():
    global MODULE, ZEP
    if not os.environ.get('DISPLAY') and shutil.which('xvfb-run'):
        os.execvp('xvfb-run', ['xvfb-run', '-a', sys.executable] + sys.argv)
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument('--module', default=MODULE)
    parser.add_argument('--zep', default=ZEP)
    args, rest = parser.parse_known_args()
    MODULE, ZEP = os.path.abspath(args.module), os.path.abspath(args.zep)
    os.environ.setdefault('WINEPREFIX', os.path.join(ROOT, 'build', 'wine-prefix'))
    os.environ.setdefault('WINEARCH', 'win32')
    os.environ.setdefault('WINEDEBUG', '-all')
    os.environ.setdefault('WINEDLLOVERRIDES', 'mscoree,mshtml=')
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
