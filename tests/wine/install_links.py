#!/usr/bin/env python3
"""Links planted in the destination and in the temporary folder, under Wine, for the Windows
module: nothing outside the destination changes with or without overwriting, refused entries are
logged by the link's name and end with exit code 9; Delete masks never pass through a planted
folder link nor empty what one points to, and match names as the system's search did; a TempMode
folder has a random name and an access list of its own, and its clean-up removes a planted link
without entering it; a folder another program holds open with delete access is still written
into.

Wine (8.0) shows a POSIX link to a folder as a reparse point by its name only (a handle opened
on it reaches the target, so the module neither deletes nor changes through it) and a link to a
file not at all, so a file link is only planted where nothing is replaced; junctions and
mklink cannot be made there. The checks on handles alone are covered by the unit tests of the
walk.

Run by run_wine_tests.sh (WINEPREFIX, WINEARCH and ZEPSFX_EXE set); needs a display or xvfb-run."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

EXIT_NO_CREATE = 9
ARCHIVED = {
    'folder_link/planted.txt': b'planted through a folder link\n',
    'middle/sub/deep.txt': b'planted through a middle component\n',
    'file_link.txt': b'new content for a file link\n',
    'dangling.txt': b'new file through a dangling link\n',
    'hard.txt': b'new content for a hard link\n',
    'plain.txt': b'an ordinary file\n',
}
ARCHIVED_FOLDERS = ('folder_entry',)
REFUSED = ('folder_link', 'middle', 'folder_entry')
DELETES = [
    'Delete=folder_link\\*',      # the folder searched is a link: refused
    'Delete=middle\\sub\\*.txt',  # a link on the way there: refused
    'Delete=real\\*.TXT',          # no case, no folder named like it
    'Delete=real\\deeper',         # a whole tree
    'Delete=real\\tree',           # a tree with a link inside: what it points to stays
    'Delete=real\\inner_link',     # a link itself matched
    'Delete=real\\',               # a mask ending in a separator finds nothing
]

# Records its working folder and that folder's access list (each entry's type, SID, mask and
# flags), waits the milliseconds of its second argument, and moves the record into place.
ACL_PROGRAM = r'''
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    char cwd[1024], temp[1100];
    if (argc < 3) return 1;
    GetCurrentDirectoryA(sizeof cwd, cwd);
    snprintf(temp, sizeof temp, "%s.part", argv[1]);
    FILE* f = fopen(temp, "w");
    if (!f) return 2;
    fprintf(f, "cwd=%s\n", cwd);
    static BYTE buffer[8192];
    DWORD needed = 0;
    if (GetFileSecurityA(cwd, DACL_SECURITY_INFORMATION, buffer, sizeof buffer, &needed)) {
        BOOL present = FALSE, defaulted = FALSE; PACL dacl = NULL;
        GetSecurityDescriptorDacl(buffer, &present, &dacl, &defaulted);
        for (DWORD i = 0; present && dacl && i < dacl->AceCount; i++) {
            ACCESS_ALLOWED_ACE* ace; char* sid = NULL;
            if (!GetAce(dacl, i, (void**)&ace)) break;
            ConvertSidToStringSidA(&ace->SidStart, &sid);
            fprintf(f, "ace=%d,%s,%lx,%x\n", ace->Header.AceType, sid ? sid : "?", (unsigned long)ace->Mask,
                    ace->Header.AceFlags);
        }
    }
    fclose(f);
    Sleep((DWORD)atoi(argv[2]));
    return MoveFileExA(temp, argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
'''

# Holds the folder of its first argument open with delete access (as an indexer or a virus
# scanner may), notes in the file of its second argument whether that keeps an open without
# delete sharing out, and waits the milliseconds of its third argument.
HOLD_PROGRAM = r'''
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    if (argc < 4) return 1;
    DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE held = CreateFileA(argv[1], DELETE | FILE_LIST_DIRECTORY, all, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (held == INVALID_HANDLE_VALUE) return 2;
    HANDLE other = CreateFileA(argv[1], FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    int blocked = other == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    char temp[1100];
    snprintf(temp, sizeof temp, "%s.part", argv[2]);
    FILE* f = fopen(temp, "w");
    if (!f) return 3;
    fprintf(f, "%d", blocked);
    fclose(f);
    MoveFileExA(temp, argv[2], MOVEFILE_REPLACE_EXISTING);
    Sleep((DWORD)atoi(argv[3]));
    CloseHandle(held);
    return 0;
}
'''


def read(path):
    with open(path, 'rb') as fh:
        return fh.read()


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
                what = ('file', read(path))
            state[os.path.relpath(path, root)] = (what, info.st_mtime_ns)
    return state


def write_script(path, lines):
    with open(path, 'w', newline='\r\n') as fh:
        fh.write('\n'.join(lines) + '\n')


class PlantedLinks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gui.prepare_prefix()
        cls.tmp = tempfile.mkdtemp(prefix='zep-wine-links-')
        src = os.path.join(cls.tmp, 'src')
        for rel, data in ARCHIVED.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), 'wb') as fh:
                fh.write(data)
        for rel in ARCHIVED_FOLDERS:
            os.makedirs(os.path.join(src, rel))
            os.utime(os.path.join(src, rel), (1000000000, 1000000000))
        cls.installers = {}
        for name, lines in (('keep', ['Overwrite=2']), ('overwrite', ['Overwrite=1']),
                            ('delete', ['Overwrite=2'] + DELETES)):
            script = os.path.join(cls.tmp, name + '.txt')
            write_script(script, lines + ['Silent=1'])
            exe = os.path.join(cls.tmp, 'setup-%s.exe' % name)
            r = subprocess.run([gui.ZEP, 'create', exe, '-C', src, '.', '--quiet', '--script', script,
                                '--sfx', gui.MODULE], capture_output=True)
            assert r.returncode == 0, r.stderr
            cls.installers[name] = exe

    @classmethod
    def tearDownClass(cls):
        gui.stop_server()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def plant(self, case, file_link):
        root = os.path.join(self.tmp, case)
        outside = os.path.join(root, 'outside')
        dest = os.path.join(root, 'dest')
        for folder in ('target_dir', os.path.join('middle_dir', 'sub'), 'time_dir'):
            os.makedirs(os.path.join(outside, folder))
        os.makedirs(dest)
        for name, data in (('target.txt', b'outside file\n'), ('hard_target.txt', b'outside hard link\n')):
            with open(os.path.join(outside, name), 'wb') as fh:
                fh.write(data)
        os.symlink(os.path.join(outside, 'target_dir'), os.path.join(dest, 'folder_link'))
        os.symlink(os.path.join(outside, 'middle_dir'), os.path.join(dest, 'middle'))
        os.symlink(os.path.join(outside, 'time_dir'), os.path.join(dest, 'folder_entry'))
        if file_link:
            os.symlink(os.path.join(outside, 'target.txt'), os.path.join(dest, 'file_link.txt'))
        os.symlink(os.path.join(outside, 'new.txt'), os.path.join(dest, 'dangling.txt'))
        os.link(os.path.join(outside, 'hard_target.txt'), os.path.join(dest, 'hard.txt'))
        os.utime(os.path.join(outside, 'time_dir'), (1500000000, 1500000000))
        return root, outside, dest

    def run_with_errors(self, exe, dest):
        """Runs silently; the refused entries bring up the error box and the log: the log's text
        and the exit code after closing both."""
        run = gui.Run(exe, ['-s', '-d' + gui.wine_path(dest)], cwd=self.tmp)
        try:
            box = run.wait_for('Error', timeout=90)
            gui.click(box.control('OK'))
            dialog = run.wait_for(gui.START_TITLE, condition=lambda d: d.enabled)
            log = dialog.control(103)['text']
            gui.click(dialog.control(1))
            return run.wait_exit(), log
        finally:
            run.close()

    def test_nothing_outside_changes(self):
        for overwrite, dest_is_link in ((False, False), (True, True)):
            case = '%s-%s' % ('overwrite' if overwrite else 'keep', 'linked' if dest_is_link else 'plain')
            with self.subTest(case):
                # Replacing an invisible file link would reach its target under Wine.
                root, outside, dest = self.plant(case, file_link=not overwrite)
                used = dest
                if dest_is_link:
                    # The user's own choice of destination may be a link.
                    used = os.path.join(root, 'chosen')
                    os.symlink(dest, used)
                before = snapshot(outside)
                code, log = self.run_with_errors(self.installers['overwrite' if overwrite else 'keep'], used)
                self.assertEqual(snapshot(outside), before, log)
                self.assertEqual(code, EXIT_NO_CREATE, log)
                for link in REFUSED:
                    self.assertIn('%s is a link' % link, log)
                    self.assertTrue(os.path.islink(os.path.join(dest, link)), link)
                self.assertEqual(read(os.path.join(dest, 'plain.txt')), ARCHIVED['plain.txt'])
                for name in ('hard.txt',) if overwrite else ('file_link.txt', 'hard.txt'):
                    path = os.path.join(dest, name)
                    if overwrite:
                        self.assertFalse(os.path.islink(path), name)
                        self.assertEqual(read(path), ARCHIVED[name], name)
                    else:
                        self.assertTrue(os.path.lexists(path), name)
                if overwrite:
                    self.assertEqual(os.stat(os.path.join(dest, 'hard.txt')).st_nlink, 1)

    def test_delete_masks_never_pass_through_links(self):
        self.maxDiff = None
        root, outside, dest = self.plant('delete', file_link=True)
        files = {os.path.join(outside, 'target_dir', 'a.txt'): 'outside',
                 os.path.join(outside, 'middle_dir', 'sub', 'm.txt'): 'outside',
                 os.path.join(outside, 'inner_dir', 'i.txt'): 'outside',
                 os.path.join(outside, 'tree_target', 'keep.txt'): 'outside',
                 os.path.join(dest, 'real', 'one.txt'): 'old',
                 os.path.join(dest, 'real', 'two.Txt'): 'old',
                 os.path.join(dest, 'real', 'three.dat'): 'old',
                 os.path.join(dest, 'real', 'txt'): 'old',
                 os.path.join(dest, 'real', 'deeper', 'inner', 'x.txt'): 'old',
                 os.path.join(dest, 'real', 'tree', 'z.txt'): 'old'}
        for path, data in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as fh:
                fh.write(data)
        os.symlink(os.path.join(outside, 'inner_dir'), os.path.join(dest, 'real', 'inner_link'))
        os.symlink(os.path.join(outside, 'tree_target'), os.path.join(dest, 'real', 'tree', 'lnk'))
        before = snapshot(outside)
        code, log = self.run_with_errors(self.installers['delete'], dest)
        self.assertEqual(snapshot(outside), before, log)
        self.assertEqual(code, EXIT_NO_CREATE, log)
        self.assertIn('Delete=folder_link\\*: not done, %s is a link' % gui.wine_path(os.path.join(dest, 'folder_link')), log)
        self.assertIn('Delete=middle\\sub\\*.txt: not done, %s is a link' % gui.wine_path(os.path.join(dest, 'middle')), log)
        left = set(os.listdir(os.path.join(dest, 'real')))
        self.assertFalse(left & {'one.txt', 'two.Txt', 'deeper'}, left)
        self.assertTrue({'three.dat', 'txt'} <= left, left)
        # Wine opens a POSIX link's target whatever the flags, so a link is neither deleted nor
        # moved aside through its handle there (either would act on the target): it stays, and
        # so does the folder around it, moved aside once its own files are gone.
        self.assertTrue(os.path.islink(os.path.join(dest, 'real', 'inner_link')))
        self.assertNotIn('tree', left)
        aside = os.path.join(dest, 'real', 'tree.0.tmp')
        self.assertEqual(os.listdir(aside), ['lnk'])
        self.assertTrue(os.path.islink(os.path.join(aside, 'lnk')))


class HeldElsewhere(unittest.TestCase):
    def test_folder_held_with_delete_access_is_still_written_into(self):
        gui.prepare_prefix()
        tmp = tempfile.mkdtemp(prefix='zep-wine-held-')
        try:
            src = os.path.join(tmp, 'src')
            os.makedirs(os.path.join(src, 'held', 'sub'))
            with open(os.path.join(src, 'held', 'sub', 'data.txt'), 'wb') as fh:
                fh.write(b'written below a held folder\n')
            hold = os.path.join(tmp, 'hold.exe')
            with open(os.path.join(tmp, 'hold.c'), 'w') as fh:
                fh.write(HOLD_PROGRAM)
            compiler = 'x86_64-w64-mingw32-gcc' if os.environ.get('WINEARCH') == 'win64' else 'i686-w64-mingw32-gcc'
            subprocess.run([compiler, '-O2', '-o', hold, os.path.join(tmp, 'hold.c')], check=True)
            exe = os.path.join(tmp, 'setup.exe')
            r = subprocess.run([gui.ZEP, 'create', exe, '-C', src, '.', '--quiet', '--sfx', gui.MODULE],
                               capture_output=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            dest = os.path.join(tmp, 'dest')
            os.makedirs(os.path.join(dest, 'held'))
            ready = os.path.join(tmp, 'ready.txt')
            holder = gui.Run(hold, [gui.wine_path(os.path.join(dest, 'held')), gui.wine_path(ready), '60000'], cwd=tmp)
            try:
                deadline = time.time() + 60
                while not os.path.exists(ready) and time.time() < deadline:
                    time.sleep(0.1)
                self.assertEqual(read(ready), b'1', 'the hold does not keep an ordinary open out')
                run = gui.Run(exe, ['-s', '-d' + gui.wine_path(dest)], cwd=tmp)
                try:
                    self.assertEqual(run.wait_exit(), 0)
                finally:
                    run.close()
                self.assertEqual(read(os.path.join(dest, 'held', 'sub', 'data.txt')), b'written below a held folder\n')
            finally:
                holder.close()
        finally:
            gui.stop_server()
            shutil.rmtree(tmp, ignore_errors=True)


class TempFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gui.prepare_prefix()
        cls.tmp = tempfile.mkdtemp(prefix='zep-wine-temp-')
        src = os.path.join(cls.tmp, 'src')
        os.makedirs(os.path.join(src, 'sub'))
        source = os.path.join(cls.tmp, 'acl.c')
        with open(source, 'w') as fh:
            fh.write(ACL_PROGRAM)
        compiler = 'x86_64-w64-mingw32-gcc' if os.environ.get('WINEARCH') == 'win64' else 'i686-w64-mingw32-gcc'
        subprocess.run([compiler, '-O2', '-mwindows', '-o', os.path.join(src, 'setup.exe'), source], check=True)
        with open(os.path.join(src, 'sub', 'data.txt'), 'w') as fh:
            fh.write('data')
        cls.marker = os.path.join(cls.tmp, 'marker.txt')
        script = os.path.join(cls.tmp, 'script.txt')
        write_script(script, ['TempMode', 'Setup=setup.exe %s 6000' % gui.wine_path(cls.marker)])
        cls.exe = os.path.join(cls.tmp, 'setup-temp.exe')
        r = subprocess.run([gui.ZEP, 'create', cls.exe, '-C', src, '.', '--quiet', '--script', script,
                            '--sfx', gui.MODULE], capture_output=True)
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        gui.stop_server()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def temp_folders(self):
        users = os.path.join(gui.wine_env()['WINEPREFIX'], 'drive_c', 'users')
        return set(glob.glob(os.path.join(users, '*', 'AppData', 'Local', 'Temp', 'ZepSFX*')) +
                   glob.glob(os.path.join(users, '*', 'Temp', 'ZepSFX*')))

    def run_planting(self, outside):
        """One TempMode run; while its setup program waits, a link to outside is planted in the
        temporary folder. The folder's path and the setup program's record."""
        if os.path.exists(self.marker):
            os.remove(self.marker)
        before = self.temp_folders()
        run = gui.Run(self.exe, ['-s'], cwd=self.tmp)
        try:
            deadline = time.time() + 60
            folder = None
            while folder is None and time.time() < deadline:
                # Extracted in full: the setup program is waiting now.
                made = [f for f in self.temp_folders() - before
                        if os.path.exists(os.path.join(f, 'setup.exe')) and os.path.exists(os.path.join(f, 'sub', 'data.txt'))]
                folder = made[0] if made else None
                time.sleep(0.1)
            self.assertIsNotNone(folder, 'no temporary folder appeared')
            self.mode = os.stat(folder).st_mode & 0o777
            os.symlink(outside, os.path.join(folder, 'sub', 'planted'))
            self.assertEqual(run.wait_exit(), 0)
        finally:
            run.close()
        record = {'ace': []}
        for line in read(self.marker).decode('latin-1').splitlines():
            key, _, value = line.partition('=')
            if key == 'ace':
                record['ace'].append(value)
            else:
                record[key] = value
        return folder, record

    def test_random_private_name_and_clean_up_that_never_enters_a_link(self):
        outside = os.path.join(self.tmp, 'outside')
        os.makedirs(os.path.join(outside, 'inner'))
        with open(os.path.join(outside, 'inner', 'keep.txt'), 'w') as fh:
            fh.write('must stay')
        names = []
        for _ in range(2):
            folder, record = self.run_planting(outside)
            name = record['cwd'].split('\\')[-1]
            self.assertRegex(name, r'^ZepSFX[0-9a-f]{16}$')
            self.assertEqual(name, os.path.basename(folder))
            names.append(name)
            self.assertEqual(read(os.path.join(outside, 'inner', 'keep.txt')), b'must stay')
            # Everything of ours went; the link stays where the system shows it only by name.
            left = [os.path.relpath(os.path.join(top, n), folder) for top, dirs, files in os.walk(folder)
                    for n in dirs + files]
            self.assertIn(sorted(left), ([], ['sub', os.path.join('sub', 'planted')]), left)
            if left:
                self.assertTrue(os.path.islink(os.path.join(folder, 'sub', 'planted')))
                shutil.rmtree(folder)
            # The folder's own list (user, SYSTEM, Administrators) gives nobody else any right.
            # Wine keeps a list as the POSIX mode it maps to and shows what that mode gives back.
            self.assertEqual(self.mode & 0o007, 0, record)
            self.assertNotIn('S-1-1-0', ' '.join(record['ace']))
        self.assertNotEqual(names[0], names[1])


def main():
    if not os.environ.get('DISPLAY') and shutil.which('xvfb-run'):
        os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1024x768x24', sys.executable] + sys.argv)
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
