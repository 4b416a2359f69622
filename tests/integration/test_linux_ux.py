#!/usr/bin/env python3
"""The Linux installer and zep as Linux users meet them: permission bits that come back, links,
inputs that cannot be read, the module's command line, its start question on a terminal, kept
files, a password nobody can type, Linux wordings, the zep read commands' options, members that
match nothing, and the list columns.

    python3 tests/integration/test_linux_ux.py --bin build/native
"""
import argparse
import json
import os
import pty
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BIN = 'build/native'
IS_ROOT = hasattr(os, 'geteuid') and os.geteuid() == 0


def run(args, cwd=None, stdin=subprocess.DEVNULL):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=stdin, cwd=cwd,
                          timeout=120, text=True, errors='replace')


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-ux-')
        self.src = os.path.join(self.tmp, 'src')
        # Mode per file; the umask of the runs below is 022.
        self.modes = {'bin/tool': 0o755, 'bin/setuid-tool': 0o4755, 'doc/private': 0o600,
                      'doc/readme': 0o644, 'doc/readonly': 0o444}
        for rel, mode in self.modes.items():
            path = os.path.join(self.src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as fh:
                fh.write('content of %s\n' % rel)
            os.chmod(path, mode)
        os.chmod(os.path.join(self.src, 'doc'), 0o750)
        self.old_umask = os.umask(0o022)

    def tearDown(self):
        os.umask(self.old_umask)
        for top, dirs, files in os.walk(self.tmp):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def zep(self, *args, **kw):
        return run([os.path.join(BIN, 'zep')] + list(args), **kw)

    def installer(self, name='setup', *extra):
        # A sanitizer build of the module is too large to carry an archive.
        if os.path.getsize(os.path.join(BIN, 'zepsfx')) > 500 * 1024:
            self.skipTest('the module of this build is too large to be used')
        out = self.path(name)
        r = self.zep('create', '-q', out, '-C', self.src, '.', '--sfx', os.path.join(BIN, 'zepsfx'), *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out


class Modes(Base):
    def check_modes(self, root, keep_special):
        for rel, mode in self.modes.items():
            want = mode if keep_special else mode & 0o777
            self.assertEqual(oct(mode_of(os.path.join(root, rel))), oct(want), rel)
        self.assertEqual(oct(mode_of(os.path.join(root, 'doc'))), oct(0o750))

    def test_zep_round_trip(self):
        archive = self.path('a.zep')
        self.assertEqual(self.zep('create', '-q', archive, '-C', self.src, '.').returncode, 0)
        for keep in (False, True):
            dest = self.path('out-%s' % keep)
            r = self.zep('extract', archive, '-o', dest, *(['--keep-special-modes'] if keep else []))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.check_modes(dest, keep)

    def test_umask_masks_the_modes(self):
        archive = self.path('a.zep')
        self.zep('create', '-q', archive, '-C', self.src, '.')
        os.umask(0o077)
        r = self.zep('extract', archive, '-o', self.path('out'))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(oct(mode_of(self.path('out', 'bin', 'tool'))), oct(0o700))
        self.assertEqual(oct(mode_of(self.path('out', 'doc', 'readme'))), oct(0o600))

    def test_module_round_trip_never_keeps_special_bits(self):
        setup = self.installer()
        r = run([setup, '-s', '-d', self.path('dest')])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.check_modes(self.path('dest'), False)


class Inputs(Base):
    def test_links_skipped_with_warning_or_followed(self):
        os.symlink('readme', os.path.join(self.src, 'doc', 'link'))
        r = self.zep('create', '-q', self.path('a.zep'), '-C', self.src, '.')
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('symbolic link', r.stderr)
        r = self.zep('create', '-q', self.path('b.zep'), '-L', '-C', self.src, '.')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.zep('extract', self.path('b.zep'), '-o', self.path('out'))
        with open(self.path('out', 'doc', 'link')) as fh:
            self.assertEqual(fh.read(), 'content of doc/readme\n')

    def test_link_named_on_the_command_line_is_not_an_empty_success(self):
        os.symlink(os.path.join(self.src, 'doc', 'readme'), self.path('link-to-file'))
        r = self.zep('create', self.path('a.zep'), self.path('link-to-file'))
        self.assertEqual(r.returncode, 1, r.stderr)

    def test_missing_input_reported_and_the_rest_archived(self):
        r = self.zep('create', '-q', self.path('a.zep'), os.path.join(self.src, 'bin'), self.path('nothing-here'))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('nothing-here: No such file or directory', r.stderr)
        listing = self.zep('list', self.path('a.zep')).stdout
        self.assertIn('bin/tool', listing)

    @unittest.skipIf(IS_ROOT, 'root reads every file')
    def test_unreadable_input_reported_with_reason(self):
        os.chmod(os.path.join(self.src, 'doc', 'private'), 0)
        r = self.zep('create', '-q', self.path('a.zep'), '-C', self.src, '.')
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('Permission denied', r.stderr)
        self.assertEqual(self.zep('test', self.path('a.zep')).returncode, 0)

    def test_output_that_is_not_an_archive_needs_force(self):
        notes = self.path('notes.txt')
        with open(notes, 'w') as fh:
            fh.write('my notes\n')
        r = self.zep('create', '-q', notes, self.src)
        self.assertEqual(r.returncode, 2)
        self.assertIn('--force', r.stderr)
        with open(notes) as fh:
            self.assertEqual(fh.read(), 'my notes\n')
        self.assertEqual(self.zep('create', '-q', '--force', notes, self.src).returncode, 0)
        # An archive of ours is replaced without asking.
        self.assertEqual(self.zep('create', '-q', notes, self.src).returncode, 0)

    def test_sfx_must_be_one_of_our_modules(self):
        fake = self.path('fake')
        shutil.copy(sys.executable if os.path.getsize(sys.executable) < 400000 else '/bin/true', fake)
        r = self.zep('create', '-q', '--sfx=' + fake, self.path('x'), self.src)
        self.assertEqual(r.returncode, 2)
        self.assertIn('not a Zep self-extracting module', r.stderr)

    def test_stale_later_volumes_removed(self):
        big = os.path.join(self.src, 'big.bin')
        with open(big, 'wb') as fh:
            fh.write(os.urandom(60000))
        self.zep('create', '-q', '--method=store', '--volume-size=8k', self.path('v.zep'), self.src)
        many = sorted(os.listdir(self.tmp))
        os.remove(big)
        self.zep('create', '-q', '--method=store', '--volume-size=8k', self.path('v.zep'), self.src)
        few = sorted(n for n in os.listdir(self.tmp) if n.startswith('v.'))
        self.assertLess(len(few), len([n for n in many if n.startswith('v.')]))
        self.assertEqual(self.zep('test', self.path(few[0])).returncode, 0)


class ModuleCommandLine(Base):
    def test_switches(self):
        setup = self.installer()
        cases = [  # arguments, exit code, text expected on stdout or stderr
            (['--help'], 0, '--check'),
            (['-h'], 0, '--list'),
            (['--version'], 0, 'setup'),
            (['--list'], 0, 'bin/tool'),
            (['--check'], 0, 'All OK'),
            (['--target=/x'], 64, 'unknown option --target=/x'),
            (['-s', '-dest', 'some/dir'], 64, 'unexpected argument some/dir'),
            (['-s', '-d'], 64, 'missing value after -d'),
            (['-x'], 64, 'usage:'),
            (['-s3'], 64, 'unknown option'),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = run([setup] + args, cwd=self.tmp)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                self.assertIn(text, r.stdout + r.stderr)
        # Nothing of the above wrote a file anywhere.
        self.assertEqual(sorted(os.listdir(self.tmp)), ['setup', 'src'])

    def test_dest_with_a_blank_and_joined(self):
        setup = self.installer()
        for args, dest in ((['-s', '-d', self.path('one')], 'one'), (['-s', '-d' + self.path('two')], 'two')):
            r = run([setup] + args, cwd=self.tmp)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.isfile(self.path(dest, 'bin', 'tool')))

    def test_kept_files_reported(self):
        setup = self.installer()
        dest = self.path('dest')
        run([setup, '-s', '-d', dest])
        with open(os.path.join(dest, 'doc', 'readme'), 'w') as fh:
            fh.write('changed\n')
        r = run([setup, '-d', dest])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('Skipping doc/readme', r.stdout)
        self.assertNotIn('Extracting doc/readme', r.stdout)
        self.assertIn('5 existing files were kept', r.stderr)
        with open(os.path.join(dest, 'doc', 'readme')) as fh:
            self.assertEqual(fh.read(), 'changed\n')
        r = run([setup, '-s', '-d', dest])
        self.assertIn('were kept', r.stderr)

    def test_folder_not_accessible(self):
        setup = self.installer()
        blocker = self.path('a-file')
        open(blocker, 'w').close()
        r = run([setup, '-s', '-d', os.path.join(blocker, 'x')])
        self.assertEqual(r.returncode, 1)
        self.assertIn('folder is not accessible', r.stderr)

    def test_setup_program_waited_for_and_its_status_kept(self):
        with open(os.path.join(self.src, 'install.sh'), 'w') as fh:
            fh.write('#!/bin/sh\necho installing > installed.txt\nexit 7\n')
        os.chmod(os.path.join(self.src, 'install.sh'), 0o755)
        script = self.path('script.txt')
        with open(script, 'w') as fh:
            fh.write('Setup=install.sh\n')
        setup = self.installer('setup', '--script', script)
        r = run([setup, '-s', '-d', self.path('dest')])
        self.assertEqual(r.returncode, 7, r.stderr)
        self.assertIn('ended with status 7', r.stderr)
        self.assertTrue(os.path.isfile(self.path('dest', 'installed.txt')))


class StartQuestion(Base):
    """The installer run on a terminal (a pty) shows the script's title and text and asks where to
    install; the answers are typed as a user would."""
    PROMPT = b'[Y/n]'

    def converse(self, setup, answers, cwd):
        master, slave = os.openpty()
        proc = subprocess.Popen([setup], stdin=slave, stdout=slave, stderr=slave, cwd=cwd)
        os.close(slave)
        seen = b''
        try:
            for i, answer in enumerate(answers + [None]):
                while seen.count(self.PROMPT) <= i:
                    ready, _, _ = select.select([master], [], [], 30)
                    self.assertTrue(ready, 'no question after %r' % seen[-200:])
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:  # the other side has closed
                        chunk = b''
                    if not chunk:
                        break
                    seen += chunk
                if answer is None or seen.count(self.PROMPT) <= i:
                    break
                os.write(master, answer.encode() + b'\n')
            while True:  # the rest, until the installer is gone
                ready, _, _ = select.select([master], [], [], 30)
                if not ready:
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            os.close(master)
            code = proc.wait(timeout=60)
        return code, seen.decode('utf-8', 'replace').replace('\r\n', '\n')

    def setUp(self):
        super().setUp()
        script = self.path('script.txt')
        with open(script, 'w') as fh:
            fh.write('Title=Demo \x1b[31mApp\nText\n{\n<p>Installs <b>Demo</b> &amp; friends.</p>'
                     '<script>alert(1)</script>\n}\n')
        self.setup = self.installer('setup', '--script', script)
        os.makedirs(self.path('work'))

    def test_answers(self):
        work = os.path.realpath(self.path('work'))
        other = os.path.join(work, 'other')
        cases = [  # answers typed, exit code, folder that receives the files (None: nothing anywhere)
            (['Y'], 0, work),
            ([''], 0, work),
            (['n'], 255, None),
            ([other, 'y'], 0, other),
        ]
        for answers, code, target in cases:
            with self.subTest(answers=answers):
                shutil.rmtree(work)
                os.makedirs(work)
                got, text = self.converse(self.setup, answers, work)
                self.assertEqual(got, code, text)
                self.assertIn('Demo [31mApp\n', text)
                self.assertNotIn('\x1b[31m', text)
                self.assertIn('Installs Demo & friends.', text)
                self.assertNotIn('alert', text)
                self.assertIn('Install to %s? [Y/n]' % work, text)
                if len(answers) > 1:
                    self.assertIn('Install to %s? [Y/n]' % other, text)
                if target is None:
                    self.assertEqual(os.listdir(work), [])
                else:
                    self.assertTrue(os.path.isfile(os.path.join(target, 'bin', 'tool')), text)
                    self.assertEqual(oct(mode_of(os.path.join(target, 'bin', 'tool'))), oct(0o755))


class Passwords(Base):
    def test_missing_password_without_terminal(self):
        pwfile = self.path('pw')
        with open(pwfile, 'w') as fh:
            fh.write('secret\n')
        data = self.path('data.zep')
        heads = self.path('heads.zep')
        self.zep('create', '-q', '--password-file', pwfile, data, self.src)
        self.zep('create', '-q', '--password-file', pwfile, '--encrypt-headers', heads, self.src)
        setup = self.installer('setup', '--password-file', pwfile)
        runs = [
            [os.path.join(BIN, 'zep'), 'extract', data, '-o', self.path('o1')],
            [os.path.join(BIN, 'zep'), 'test', heads],
            [os.path.join(BIN, 'zep'), 'list', heads],
            [setup, '-s', '-d', self.path('o2')],
        ]
        for args in runs:
            with self.subTest(args=args[1:]):
                r = run(args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn('no terminal to ask on', r.stderr)
                self.assertIn('-p', r.stderr)
                self.assertNotIn('Wrong password', r.stderr)

    def test_wrong_password_linux_wording(self):
        pwfile = self.path('pw')
        with open(pwfile, 'w') as fh:
            fh.write('secret\n')
        setup = self.installer('setup', '--password-file', pwfile)
        r = run([setup, '-s', '-pwrong', '-d', self.path('dest')])
        self.assertEqual(r.returncode, 3)
        self.assertIn('the password is wrong', r.stderr)
        self.assertNotIn('download', r.stderr)
        self.assertNotIn('Windows', r.stderr)


class ZepOptions(Base):
    def test_version_and_help_per_command(self):
        self.assertEqual(self.zep('--version').returncode, 0)
        for command in ('create', 'extract', 'list', 'test'):
            with self.subTest(command=command):
                r = self.zep(command, '--help')
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn('usage: zep ' + command, r.stdout)

    def test_members_and_opt_equals_value(self):
        archive = self.path('a.zep')
        self.zep('create', '-q', archive, '-C', self.src, '.')
        r = self.zep('extract', archive, 'doc', 'bin/t*', '--output=' + self.path('out'))
        self.assertEqual(r.returncode, 0, r.stderr)
        got = sorted(os.path.relpath(os.path.join(t, f), self.path('out'))
                     for t, _, fs in os.walk(self.path('out')) for f in fs)
        self.assertEqual(got, ['bin/tool', 'doc/private', 'doc/readme', 'doc/readonly'])
        r = self.zep('list', archive, 'doc/r*', '--quiet')
        self.assertEqual([line.split()[-1] for line in r.stdout.splitlines()], ['doc/readme', 'doc/readonly'])
        self.assertEqual(self.zep('test', archive, 'bin/tool', '--password=x').returncode, 0)
        self.assertEqual(self.zep('extract', archive, '--bogus').returncode, 64)

    def test_list_columns_legend_json_script(self):
        pwfile = self.path('pw')
        with open(pwfile, 'w') as fh:
            fh.write('secret\n')
        script = self.path('script.txt')
        with open(script, 'w') as fh:
            fh.write('Title=Demo\n')
        archive = self.path('a.zep')
        self.zep('create', '-q', '--method=store', '--password-file', pwfile, '--script', script, archive,
                 '-C', self.src, 'doc')
        lines = self.zep('list', archive).stdout.splitlines()
        self.assertEqual(lines[0].split(), ['Mode', 'Size', 'Packed', 'Ratio', 'Modified', 'CRC-32', 'Method',
                                            'Name'])
        self.assertTrue(lines[1].startswith('drwxr-x---') and lines[1].endswith('doc/'), lines[1])
        readme = [l for l in lines if 'doc/readme' in l][0].split()
        self.assertEqual(readme[0], '-rw-r--r--')
        self.assertEqual(readme[-3:], ['store', 'doc/readme', '*'])
        self.assertRegex(readme[-4], '^[0-9A-F]{8}$')
        self.assertIn('* encrypted', lines[-1])
        entries = json.loads(self.zep('list', '--json', archive).stdout)
        self.assertEqual(entries[0]['name'], 'doc')
        self.assertEqual([e['mode'] for e in entries if e['name'] == 'doc/private'], ['0600'])
        self.assertEqual(self.zep('list', '--script', archive).stdout, 'Title=Demo\n')

    def test_members_not_found(self):
        archive = self.path('a.zep')
        self.zep('create', '-q', archive, '-C', self.src, '.')
        cases = [  # command and members, exit code, names reported as not found
            (['extract', archive, '-o', self.path('out'), 'doc/readme', 'nope', 'zz*'], 1, ['nope', 'zz*']),
            (['extract', archive, '-o', self.path('out2'), 'doc', 'bin/t*'], 0, []),
            (['test', archive, 'bin/tool', 'bin/missing'], 1, ['bin/missing']),
            (['test', archive, 'BIN/TOOL'], 0, []),
            (['list', archive, 'doc/*', 'nothing/*'], 1, ['nothing/*']),
            (['list', archive, 'doc'], 0, []),
            (['list', archive, 'doc', ''], 64, []),
        ]
        for args, code, missing in cases:
            with self.subTest(args=args[2:]):
                r = self.zep(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                reported = [line.split(': ')[1] for line in r.stderr.splitlines() if 'not found in' in line]
                self.assertEqual(reported, missing, r.stderr)
                # Entries passed over in the solid stream are not "Skipping" (that is a kept file).
                self.assertNotIn('Skipping', r.stdout)
                for line in r.stderr.splitlines():
                    if 'not found in' in line:
                        self.assertTrue(line.endswith('not found in ' + archive), line)
        self.assertTrue(os.path.isfile(self.path('out', 'doc', 'readme')))

    def test_members_found_in_any_volume(self):
        with open(os.path.join(self.src, 'bin', 'big'), 'wb') as fh:
            fh.write(os.urandom(40000))
        self.zep('create', '-q', '--method=store', '--volume-size=16k', self.path('v.zep'), '-C', self.src, '.')
        volumes = sorted(n for n in os.listdir(self.tmp) if n.startswith('v.'))
        self.assertGreater(len(volumes), 2)
        first = self.path(volumes[0])
        names = [e['name'] for e in json.loads(self.zep('list', '--json', first).stdout) if not e['folder']]
        for command in ('test', 'list'):
            with self.subTest(command=command):
                r = self.zep(command, first, *names)
                self.assertEqual(r.returncode, 0, r.stderr)
                r = self.zep(command, first, names[-1], 'nope')
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn('nope: not found in', r.stderr)
                self.assertNotIn(names[-1] + ': not found', r.stderr)

    def test_list_method_shows_filters(self):
        # This machine's programs are x86 code: the packer filters them.
        shutil.copy(os.path.join(BIN, 'zep'), os.path.join(self.src, 'bin', 'program'))
        with open(os.path.join(self.src, 'doc', 'text'), 'w') as fh:
            fh.write('plain words, nothing like code. ' * 2000)
        cases = [  # create options, expected method of bin/program, doc/text, doc/readme
            (['--method=lz', '--no-solid'], 'lz+x86', 'lz', 'lz'),
            (['--method=store'], 'store', 'store', 'store'),
            (['--method=ppm', '--no-solid'], 'ppm', 'ppm', 'ppm'),
            (['--method=lz', '--solid'], None, 'packed', 'packed'),
        ]
        for options, program, text, readme in cases:
            with self.subTest(options=options):
                archive = self.path('m.zep')
                if os.path.exists(archive):
                    os.remove(archive)
                self.assertEqual(self.zep('create', '-q', *options, archive, '-C', self.src, '.').returncode, 0)
                table = {line.split()[-1]: line.split()[-2] for line in
                         self.zep('list', '-q', archive).stdout.splitlines() if not line.endswith('/')}
                if program is not None:
                    self.assertEqual(table['bin/program'], program)
                self.assertEqual(table['doc/text'], text)
                self.assertEqual(table['doc/readme'], readme)
                legend = 'packed: encrypted, or continues a solid stream'
                self.assertEqual(legend in self.zep('list', archive).stdout, 'packed' in table.values())
                methods = {e['name']: e['method'] for e in json.loads(self.zep('list', '--json', archive).stdout)}
                self.assertEqual({k: v for k, v in methods.items() if k in table}, table)

    def test_names_in_errors_and_full_stdout(self):
        stub = self.path('stub.zep')
        with open(stub, 'wb') as fh:
            fh.write(b'0123456789')
        r = self.zep('list', stub)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn('stub.zep', r.stderr)
        self.assertNotIn('???', r.stderr)
        if os.path.exists('/dev/full'):
            archive = self.path('a.zep')
            self.zep('create', '-q', archive, self.src)
            with open('/dev/full', 'w') as full:
                r = subprocess.run([os.path.join(BIN, 'zep'), 'list', archive], stdout=full,
                                   stderr=subprocess.PIPE, text=True)
            self.assertEqual(r.returncode, 2, r.stderr)


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
