#!/usr/bin/env python3
"""Links planted in the destination are never followed: a folder link, a file link, a dangling
link, a hard link, a link as a middle component and a folder entry over a folder link, for
zep extract and the Linux module, with and without overwriting. Nothing outside the destination
may change; refused entries are reported by the link's name and give exit code 9. The destination
itself may be a link. The Linux module's Delete command and its TempMode clean-up remove links as
links and never what they point to.

    python3 tests/integration/test_links.py --bin build/native
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = 'build/native'
EXIT_NO_CREATE = 9
# A module beyond this (a sanitizer build) cannot carry an archive: its runs are left out.
MODULE_LIMIT = 500 * 1024


def module_usable():
    return os.path.getsize(os.path.join(BIN, 'zepsfx')) <= MODULE_LIMIT

# What the archive holds; each name meets one planted link in the destination.
ARCHIVED = {
    'folder_link/planted.txt': b'planted through a folder link\n',
    # A name this system refuses is repaired and tried again: the retry must not make its
    # folders through the link either.
    'folder_link/new:dir/repaired.txt': b'planted through a repaired name\n',
    'file_link.txt': b'new content for a file link\n',
    'dangling.txt': b'new file through a dangling link\n',
    'hard.txt': b'new content for a hard link\n',
    'middle/sub/deep.txt': b'planted through a middle component\n',
    'plain.txt': b'an ordinary file\n',
}
ARCHIVED_FOLDERS = ('folder_entry',)
# Entries refused whatever the overwrite setting: their path passes through a folder link.
REFUSED = ('folder_link', 'middle', 'folder_entry')


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=120, **kw)


def snapshot(root):
    """Every entry under root (links not followed) with its kind, content or target, and time."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if os.path.islink(path):
                what = ('link', os.readlink(path))
            elif os.path.isdir(path):
                what = ('folder', None)
            else:
                with open(path, 'rb') as fh:
                    what = ('file', fh.read())
            state[os.path.relpath(path, root)] = (what, info.st_mtime_ns, info.st_mode)
    return state


class PlantedLinks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='zep-links-')
        src = os.path.join(cls.tmp, 'src')
        for rel, data in ARCHIVED.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as fh:
                fh.write(data)
        for rel in ARCHIVED_FOLDERS:
            os.makedirs(os.path.join(src, rel))
            # An old time: were it set through the link, the outside folder's time would change.
            os.utime(os.path.join(src, rel), (1000000000, 1000000000))
        cls.archive = os.path.join(cls.tmp, 'links.zep')
        r = run([os.path.join(BIN, 'zep'), 'create', cls.archive, '-C', src, '.', '--quiet'])
        assert r.returncode == 0, r.stderr
        cls.installers = {}
        scripts = (('keep', 'Silent=1\r\n'), ('overwrite', 'Silent=1\r\nOverwrite=1\r\n'))
        for name, script in scripts if module_usable() else ():
            script_path = os.path.join(cls.tmp, name + '.txt')
            with open(script_path, 'w') as fh:
                fh.write(script)
            exe = os.path.join(cls.tmp, 'setup-' + name)
            r = run([os.path.join(BIN, 'zep'), 'create', exe, '-C', src, '.', '--quiet', '--script', script_path,
                     '--sfx', os.path.join(BIN, 'zepsfx')])
            assert r.returncode == 0, r.stderr
            cls.installers[name] = exe

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def plant(self, case):
        """A destination with every kind of link into a sibling folder 'outside'."""
        root = os.path.join(self.tmp, case)
        outside = os.path.join(root, 'outside')
        dest = os.path.join(root, 'dest')
        os.makedirs(os.path.join(outside, 'target_dir'))
        os.makedirs(os.path.join(outside, 'middle_dir', 'sub'))
        os.makedirs(os.path.join(outside, 'time_dir'))
        os.makedirs(dest)
        for name, data in (('target.txt', b'outside file\n'), ('hard_target.txt', b'outside hard link\n')):
            with open(os.path.join(outside, name), 'wb') as fh:
                fh.write(data)
        os.symlink(os.path.join(outside, 'target_dir'), os.path.join(dest, 'folder_link'))
        os.symlink(os.path.join(outside, 'target.txt'), os.path.join(dest, 'file_link.txt'))
        os.symlink(os.path.join(outside, 'new.txt'), os.path.join(dest, 'dangling.txt'))
        os.link(os.path.join(outside, 'hard_target.txt'), os.path.join(dest, 'hard.txt'))
        os.symlink(os.path.join(outside, 'middle_dir'), os.path.join(dest, 'middle'))
        os.symlink(os.path.join(outside, 'time_dir'), os.path.join(dest, 'folder_entry'))
        os.utime(os.path.join(outside, 'time_dir'), (1500000000, 1500000000))
        return root, outside, dest

    def extract(self, runner, overwrite, dest):
        if runner == 'zep':
            args = [os.path.join(BIN, 'zep'), 'extract', self.archive, '-o', dest]
            return run(args + (['--overwrite'] if overwrite else []))
        return run([self.installers['overwrite' if overwrite else 'keep'], '-s', '-d' + dest])

    def test_nothing_outside_changes(self):
        for runner in ('zep', 'module') if module_usable() else ('zep',):
            for overwrite in (False, True):
                for dest_is_link in (False, True):
                    case = '%s-%s-%s' % (runner, 'overwrite' if overwrite else 'keep',
                                         'linked' if dest_is_link else 'plain')
                    with self.subTest(case):
                        root, outside, dest = self.plant(case)
                        used = dest
                        if dest_is_link:
                            # The user's own choice of destination may be a link.
                            used = os.path.join(root, 'chosen')
                            os.symlink(dest, used)
                        before = snapshot(outside)
                        r = self.extract(runner, overwrite, used)
                        output = r.stdout + r.stderr
                        self.assertEqual(snapshot(outside), before, output)
                        self.assertEqual(r.returncode, EXIT_NO_CREATE, output)
                        for link in REFUSED:
                            self.assertIn(('%s is a link' % link).encode(), output)
                            self.assertTrue(os.path.islink(os.path.join(dest, link)), link)
                        with open(os.path.join(dest, 'plain.txt'), 'rb') as fh:
                            self.assertEqual(fh.read(), ARCHIVED['plain.txt'])
                        for name in ('file_link.txt', 'dangling.txt', 'hard.txt'):
                            path = os.path.join(dest, name)
                            if overwrite:
                                # Replaced by a file of our own; the old name alone went.
                                self.assertFalse(os.path.islink(path), name)
                                with open(path, 'rb') as fh:
                                    self.assertEqual(fh.read(), ARCHIVED[name], name)
                            else:
                                self.assertTrue(os.path.lexists(path), name)
                        if overwrite:
                            self.assertEqual(os.stat(os.path.join(dest, 'hard.txt')).st_nlink, 1)



# Delete masks against planted links: (mask, names in the destination that must be gone
# afterwards, names that must stay, the link a refusal names or None).
DELETE_CASES = (
    ('folder_link/*', (), ('folder_link',), 'folder_link'),
    ('middle/sub/*.txt', (), ('middle',), 'middle'),
    ('real/*', ('real/inner_link', 'real/file_link', 'real/own.txt'), ('real',), None),
    ('*', ('folder_link', 'middle', 'file_link.txt', 'real'), (), None),
    ('real', ('real',), ('folder_link',), None),
    ('../beside_link/*', (), ('folder_link',), 'beside_link'),
    ('../beside_link', ('../beside_link',), ('folder_link',), None),
)


class InstallerCommands(unittest.TestCase):
    """Delete and the TempMode clean-up of the Linux module meet links planted around them."""

    def setUp(self):
        if not module_usable():
            self.skipTest('the module here cannot carry an archive')
        self.tmp = tempfile.mkdtemp(prefix='zep-links-commands-')
        self.src = os.path.join(self.tmp, 'src')
        os.makedirs(self.src)
        with open(os.path.join(self.src, 'payload.txt'), 'wb') as fh:
            fh.write(b'payload\n')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def installer(self, name, script):
        script_path = os.path.join(self.tmp, name + '.txt')
        with open(script_path, 'w') as fh:
            fh.write(script)
        exe = os.path.join(self.tmp, 'setup-' + name)
        r = run([os.path.join(BIN, 'zep'), 'create', exe, '-C', self.src, '.', '--quiet', '--script', script_path,
                 '--sfx', os.path.join(BIN, 'zepsfx')])
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def outside(self, root):
        outside = os.path.join(root, 'outside')
        os.makedirs(os.path.join(outside, 'sub'))
        for rel in ('keep.txt', 'sub/keep.txt', 'sub/deep.txt'):
            with open(os.path.join(outside, rel), 'wb') as fh:
                fh.write(b'outside\n')
        return outside

    def test_delete_never_removes_through_a_link(self):
        for n, (mask, gone, kept, refused_link) in enumerate(DELETE_CASES):
            with self.subTest(mask):
                root = os.path.join(self.tmp, 'delete%d' % n)
                outside = self.outside(root)
                dest = os.path.join(root, 'dest')
                os.makedirs(os.path.join(dest, 'real'))
                os.symlink(outside, os.path.join(dest, 'folder_link'))
                os.symlink(outside, os.path.join(dest, 'middle'))
                os.symlink(os.path.join(outside, 'keep.txt'), os.path.join(dest, 'file_link.txt'))
                os.symlink(outside, os.path.join(dest, 'real', 'inner_link'))
                os.symlink(os.path.join(outside, 'keep.txt'), os.path.join(dest, 'real', 'file_link'))
                with open(os.path.join(dest, 'real', 'own.txt'), 'wb') as fh:
                    fh.write(b'own\n')
                os.symlink(outside, os.path.join(root, 'beside_link'))
                before = snapshot(outside)
                exe = self.installer('delete%d' % n, 'Delete=%s\r\n' % mask)
                r = run([exe, '-d' + dest])
                output = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, output)
                self.assertEqual(snapshot(outside), before, output)
                for rel in gone:
                    self.assertFalse(os.path.lexists(os.path.join(dest, rel)), rel)
                for rel in kept:
                    self.assertTrue(os.path.lexists(os.path.join(dest, rel)), rel)
                if refused_link is not None:
                    self.assertIn(('%s is a link' % refused_link).encode(), output)
                self.assertTrue(os.path.isfile(os.path.join(dest, 'payload.txt')))

    def test_temp_folder_clean_up_leaves_what_links_point_to(self):
        # The setup program plants links inside the temporary folder: a folder link, a file link
        # and a folder link one level down; the clean-up removes them as links.
        with open(os.path.join(self.src, 'plant.sh'), 'w') as fh:
            fh.write('#!/bin/sh\nln -s "$OUTSIDE" folder_link\nln -s "$OUTSIDE/keep.txt" file_link\n'
                     'mkdir -p sub/deeper && ln -s "$OUTSIDE/sub" sub/deeper/link\n'
                     'chmod 0500 sub/deeper\npwd > "$OUTSIDE/../temp_name"\n')
        os.chmod(os.path.join(self.src, 'plant.sh'), 0o755)
        exe = self.installer('tempmode', 'Silent=1\r\nTempMode\r\nSetup=plant.sh\r\n')
        root = os.path.join(self.tmp, 'tempmode')
        outside = self.outside(root)
        temp_base = os.path.join(root, 'temp')
        os.makedirs(temp_base)
        before = snapshot(outside)
        r = run([exe, '-s'], env=dict(os.environ, TMPDIR=temp_base, OUTSIDE=outside))
        output = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, output)
        with open(os.path.join(root, 'temp_name')) as fh:
            used = fh.read().strip()
        self.assertTrue(os.path.basename(used).startswith('ZepSFX'), used)
        self.assertEqual(os.path.dirname(os.path.realpath(used)), os.path.realpath(temp_base))
        self.assertEqual(os.listdir(temp_base), [], output)
        self.assertEqual(snapshot(outside), before, output)


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
