#!/usr/bin/env python3
"""The Windows module's dialogs under Wine and Xvfb: the start dialog at each silent level, Install
and Cancel, the log and summary after a CRC failure, the license, password, replace, rename and
next-volume questions, the elevated copy for a refused folder, and translated, scaled and mirrored
dialogs. Run under a display (tests/wine/gui_tests.sh starts Xvfb); screenshots go to
build/artifacts/."""
import os
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402

SUMMARY_CORRUPT = 'Some installation files are corrupt.\nPlease download a fresh copy and retry the installation'


def data_needle():
    # The first bytes of sub/data.bin as make_tree writes it; stored, so they appear verbatim.
    return bytes((i * 7 + i // 251) & 0xFF for i in range(64))


def damage(exe):
    with open(exe, 'rb') as fh:
        data = bytearray(fh.read())
    at = data.find(data_needle())
    assert at >= 0
    data[at + 10] ^= 0x55
    with open(exe, 'wb') as fh:
        fh.write(data)


def key(kind, context, text):
    return '%08x' % zlib.crc32((kind + context + text).encode('latin-1'))


def add_translations(exe, entries):
    """Puts a translation block (marker line, then 'key="text"' lines) between the module and
    the archive of an installer."""
    lines = ['**' + '*messages***'[:11]] + ['%s="%s"' % (k, v) for k, v in entries]
    block = ('\r\n'.join(lines) + '\r\n').encode('latin-1')
    with open(exe, 'rb') as fh:
        data = fh.read()
    at = data.find(b'Zep!\x1a\x07\x00')
    assert at > 0
    with open(exe, 'wb') as fh:
        fh.write(data[:at] + block + data[at:])


def read(path):
    with open(path, 'rb') as fh:
        return fh.read()


class Dialogs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gui.prepare_prefix()

    @classmethod
    def tearDownClass(cls):
        gui.stop_server()

    def setUp(self):
        self.ws = gui.Workspace()
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        self.ws.remove()

    def installer(self, name='setup.exe', **kw):
        return gui.make_installer(self.ws.path(name), self.ws.src, **kw)

    def start(self, exe, *args, browser=False):
        run = gui.Run(exe, args, cwd=self.ws.root, browser=browser)
        self.runs.append(run)
        return run

    def assert_installed(self):
        self.assertEqual(read(os.path.join(self.ws.dest, 'readme.txt')), read(os.path.join(self.ws.src, 'readme.txt')))
        self.assertEqual(read(os.path.join(self.ws.dest, 'sub', 'data.bin')),
                         read(os.path.join(self.ws.src, 'sub', 'data.bin')))

    def test_install_pressed_at_level_0(self):
        # The browser control is left on here, so its hosting runs (and falls back) once.
        exe = self.installer(script='Title=Demo Setup\nText\n{\nThis is the <b>demo</b> installer.\n}\n')
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest), browser=True)
        dialog = run.wait_for('Demo Setup', timeout=90)
        self.assertEqual(dialog.control(101)['text'], gui.wine_path(self.ws.dest))
        self.assertIn('This is the demo installer.', dialog.control(103)['text'])
        self.assertEqual(dialog.control(1)['text'], 'Install')
        self.assertTrue(dialog.control(101)['enabled'] and dialog.control(102)['enabled'])
        self.assertFalse(os.path.exists(self.ws.dest), 'nothing happens before Install')
        # What the silent test watches for: a shown dialog is a visible X window.
        self.assertIn('Demo Setup', gui.visible_window_names())
        gui.screenshot('gui-start-dialog')
        gui.click(dialog.control(1))
        self.assertEqual(run.wait_exit(), 0)
        self.assert_installed()

    def test_cancel_before_install_ends_with_255(self):
        exe = self.installer()
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest))
        dialog = run.wait_for(gui.START_TITLE)
        # Without a script the welcome text is the default instructions, as plain text here.
        self.assertIn('Press Install button to start extraction.', dialog.control(103)['text'])
        # The folder browser comes and goes without changing the destination.
        gui.click(dialog.control(102))
        browser = run.wait_for('Browse for Folder')
        self.assertTrue(any(c['text'] == 'Select destination folder' for c in browser.controls))
        gui.click(browser.control('Cancel'))
        dialog = run.wait_for(gui.START_TITLE, condition=lambda d: d.enabled)
        self.assertEqual(dialog.control(101)['text'], gui.wine_path(self.ws.dest))
        gui.click(dialog.control(2))
        self.assertEqual(run.wait_exit(), 255)
        self.assertFalse(os.path.exists(self.ws.dest))

    def test_cancel_during_extraction_stops_with_255(self):
        self.ws.remove()
        self.ws = gui.Workspace(many=400)
        exe = self.installer()
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest))
        gui.click(run.wait_for(gui.START_TITLE).control(1))
        dialog = run.wait_for(gui.START_TITLE, condition=lambda d: 'Extracting many' in d.control(103)['text'])
        self.assertFalse(dialog.control(1)['enabled'] or dialog.control(101)['enabled'] or
                         dialog.control(102)['enabled'], 'Install, the field and Browse are off while it runs')
        gui.click(dialog.control(2))
        self.assertEqual(run.wait_exit(), 255)
        self.assertLess(len(os.listdir(os.path.join(self.ws.dest, 'many'))), 400)

    def test_rename_and_no_to_all(self):
        os.makedirs(os.path.join(self.ws.dest, 'sub'))
        for name in ('readme.txt', os.path.join('sub', 'data.bin')):
            with open(os.path.join(self.ws.dest, name), 'wb') as fh:
                fh.write(b'old')
        exe = self.installer()
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest))
        gui.click(run.wait_for(gui.START_TITLE).control(1))
        question = run.wait_for('Confirm file replace')
        self.assertEqual(question.control(101)['text'], 'readme.txt')
        # Rename, then Cancel in the rename dialog: the same question comes again.
        gui.click(question.control('&Rename'))
        rename = run.wait_for('Rename')
        self.assertEqual((rename.control(101)['text'], rename.control(102)['text']), ('readme.txt', 'readme.txt'))
        gui.click(rename.control('Cancel'))
        question = run.wait_for('Confirm file replace')
        gui.click(question.control('&Rename'))
        rename = run.wait_for('Rename')
        gui.replace_field_text(rename.control(102), 'readme-new.txt')
        gui.click(rename.control('OK'))
        question = run.wait_for('Confirm file replace', condition=lambda d: d.control(101)['text'] == 'sub\\data.bin')
        gui.click(question.control('No to A&ll'))
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(read(os.path.join(self.ws.dest, 'readme-new.txt')), read(os.path.join(self.ws.src, 'readme.txt')))
        self.assertEqual(read(os.path.join(self.ws.dest, 'readme.txt')), b'old')
        self.assertEqual(read(os.path.join(self.ws.dest, 'sub', 'data.bin')), b'old')

    def test_next_volume_question(self):
        os.makedirs(self.ws.path('vol'))
        self.installer(os.path.join('vol', 'setup.exe'), volume_size='300k')
        first = self.ws.path('vol', 'setup.part1.exe')
        os.makedirs(self.ws.path('moved'))
        os.rename(self.ws.path('vol', 'setup.part2.zep'), self.ws.path('moved', 'setup.part2.zep'))
        run = self.start(first, '-d' + gui.wine_path(self.ws.dest))
        gui.click(run.wait_for(gui.START_TITLE).control(1))
        question = run.wait_for('Next volume is required')
        self.assertEqual(question.control(101)['text'], gui.wine_path(self.ws.path('vol', 'setup.part2.zep')))
        # Browse opens the file chooser, whose first filter is the expected name; cancelling it
        # leaves the path alone.
        gui.click(question.control('&Browse...'))
        chooser = run.wait_for('Next volume')
        self.assertTrue(any(c['class'] == 'ComboBox' and c['text'] == 'setup.part2.zep' for c in chooser.controls),
                        chooser.controls)
        gui.click(chooser.control('Cancel'))
        question = run.wait_for('Next volume is required', condition=lambda d: d.enabled)
        gui.replace_field_text(question.control(101), gui.wine_path(self.ws.path('moved', 'setup.part2.zep')))
        gui.screenshot('gui-next-volume')
        gui.click(question.control('OK'))
        self.assertEqual(run.wait_exit(), 0)
        self.assert_installed()

    def test_cancel_in_replace_question_leaves_dialog_until_closed(self):
        os.makedirs(self.ws.dest)
        with open(os.path.join(self.ws.dest, 'readme.txt'), 'wb') as fh:
            fh.write(b'old')
        exe = self.installer()
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest))
        gui.click(run.wait_for(gui.START_TITLE).control(1))
        gui.click(run.wait_for('Confirm file replace').control('&Cancel'))
        # The stop ends the run at once; the dialog stays with a disabled "Close" until closed.
        dialog = run.wait_for(gui.START_TITLE, condition=lambda d: d.control(1)['text'] == 'Close')
        self.assertFalse(dialog.control(1)['enabled'])
        time.sleep(1)
        self.assertIsNone(run.process.poll())
        gui.click(dialog.control(2))
        self.assertEqual(run.wait_exit(), 255)
        self.assertEqual(read(os.path.join(self.ws.dest, 'readme.txt')), b'old')

    def test_level_1_success_never_shows_a_window(self):
        self.ws.remove()
        self.ws = gui.Workspace(big=24 << 20)  # keeps the run busy for a while
        exe = self.installer()
        run = self.start(exe, '-s', '-d' + gui.wine_path(self.ws.dest))
        seen = set()
        while run.process.poll() is None:
            seen |= gui.visible_window_names()
            time.sleep(0.05)
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(seen, set())
        self.assert_installed()

    def test_level_1_crc_failure_shows_log_summary_and_close(self):
        exe = self.installer()
        damage(exe)
        run = self.start(exe, '-s', '-d' + gui.wine_path(self.ws.dest))
        box = run.wait_for('Error')
        self.assertTrue(any(c['text'] == SUMMARY_CORRUPT for c in box.controls), box.controls)
        dialog = run.wait_for(gui.START_TITLE)
        self.assertEqual(dialog.control(1)['text'], 'Close')
        log = dialog.control(103)['text']
        self.assertIn('CRC failed in sub\\data.bin', log)
        self.assertIn('Extracting readme.txt', log)
        gui.screenshot('gui-crc-failure')
        gui.click(box.control('OK'))
        dialog = run.wait_for(gui.START_TITLE, condition=lambda d: d.enabled)
        gui.screenshot('gui-crc-failure-log')
        gui.click(dialog.control(1))
        self.assertEqual(run.wait_exit(), 3)
        self.assertFalse(os.path.exists(os.path.join(self.ws.dest, 'sub', 'data.bin')))

    def test_level_2_shows_license_then_installs_by_itself(self):
        # An existing file makes the run stop at the replace question, while the dialog is up.
        os.makedirs(self.ws.dest)
        with open(os.path.join(self.ws.dest, 'readme.txt'), 'wb') as fh:
            fh.write(b'old')
        exe = self.installer(script='License=Terms of use\n{\nYou agree\nto   everything.\n\nReally.\n}\n')
        run = self.start(exe, '-s2', '-d' + gui.wine_path(self.ws.dest))
        license_dialog = run.wait_for('Terms of use')
        # Without a browser the text is shown plain: single line breaks and runs of blanks fold,
        # a blank line stays a line break.
        self.assertEqual(license_dialog.control(101)['text'], 'You agree to everything.\r\nReally. ')
        gui.screenshot('gui-license')
        gui.click(license_dialog.control('Accept'))

        question = run.wait_for('Confirm file replace')
        self.assertEqual(question.control(101)['text'], 'readme.txt')
        self.assertEqual(question.control(104)['text'], '3 bytes')
        dialog = [d for d in run.dialogs() if d.text == gui.START_TITLE][0]
        self.assertTrue(dialog.visible)
        self.assertFalse(dialog.control(101)['enabled'], 'level 2 disables the destination field')
        self.assertFalse(dialog.control(1)['enabled'], 'Install is running')
        gui.screenshot('gui-replace')
        gui.click(question.control('&Yes'))
        self.assertEqual(run.wait_exit(), 0)
        self.assert_installed()

    def test_license_declined_ends_with_255(self):
        exe = self.installer(script='License\n{\nNo.\n}\n')
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest))
        license_dialog = run.wait_for('License')
        start = [d for d in run.dialogs() if d.text == gui.START_TITLE]
        self.assertFalse(start and start[0].visible, 'the license comes before the start dialog')
        gui.click(license_dialog.control('Decline'))
        self.assertEqual(run.wait_exit(), 255)
        self.assertFalse(os.path.exists(self.ws.dest))

    def test_refused_destination_is_left_to_an_elevated_copy(self):
        # A folder under a plain file cannot be made ("path not found"), which counts as refused:
        # a copy with raised rights is started (-el -s2), fails the same way and says so.
        with open(self.ws.path('blocker'), 'wb') as fh:
            fh.write(b'x')
        dest = self.ws.path('blocker', 'app')
        exe = self.installer()
        run = self.start(exe, '-s', '-d' + gui.wine_path(dest))
        box = run.wait_for('Error')
        self.assertTrue(any(c['text'] == '"%s"\nfolder is not accessible' % gui.wine_path(dest) for c in box.controls))
        # Only the copy shows its dialog: level 2, destination field disabled.
        copy = [d for d in run.dialogs() if d.text == gui.START_TITLE and d.pid == box.pid][0]
        self.assertTrue(copy.visible)
        self.assertEqual(copy.control(101)['text'], gui.wine_path(dest))
        self.assertFalse(copy.control(101)['enabled'])
        self.assertIsNone(run.process.poll(), 'this process waits for the copy')
        gui.click(box.control('OK'))
        # This process waited for the copy and ends with its own code, not the copy's 1.
        self.assertEqual(run.wait_exit(), 0)

    def test_translations_replace_texts_and_scale_the_dialog(self):
        shapes = []
        for translated in (False, True):
            with self.subTest(translated=translated):
                exe = self.installer('setup-%d.exe' % translated)
                damage(exe)
                if translated:
                    add_translations(exe, [
                        (key('s', '', 'Close'), 'Close now'),
                        (key('s', '', SUMMARY_CORRUPT), 'Broken files.\\nGet a new copy.'),
                        (key('$', 'STARTDLG', 'Cancel'), 'Stop'),
                        (key('$', 'STARTDLG', gui.START_TITLE), 'Translated setup'),
                        (key('$', 'STARTDLG', ''), '120*100'),
                    ])
                dest = self.ws.path('dest-%d' % translated)
                run = self.start(exe, '-s', '-d' + gui.wine_path(dest))
                box = run.wait_for('Error')
                dialog = run.wait_for('Translated setup' if translated else gui.START_TITLE)
                left, top, right, bottom = dialog.rect
                shapes.append((right - left, bottom - top, dialog.control(2)['rect'][0] - left))
                texts = [c['text'] for c in box.controls]
                if translated:
                    self.assertIn('Broken files.\nGet a new copy.', texts)
                    self.assertEqual((dialog.control(1)['text'], dialog.control(2)['text']), ('Close now', 'Stop'))
                    gui.screenshot('gui-translated')
                else:
                    self.assertIn(SUMMARY_CORRUPT, texts)
                gui.click(box.control('OK'))
                gui.click(run.wait_for(dialog.text, condition=lambda d: d.enabled).control(1))
                self.assertEqual(run.wait_exit(), 3)
        (width, height, cancel), (width2, height2, cancel2) = shapes
        self.assertAlmostEqual(height2, height, delta=1)
        self.assertAlmostEqual(width2 / width, 1.2, delta=0.03)
        self.assertAlmostEqual(cancel2 / cancel, 1.2, delta=0.03)

    def test_right_to_left_translation_mirrors_dialogs(self):
        exe = self.installer(script='License\n{\nRead me.\n}\n')
        add_translations(exe, [(key('$', 'LTR', 'LTR'), 'RTL')])
        run = self.start(exe, '-d' + gui.wine_path(self.ws.dest))
        license_dialog = run.wait_for('License')
        self.assertTrue(license_dialog.exstyle & 0x400000, 'WS_EX_LAYOUTRTL')
        gui.click(license_dialog.control('Decline'))
        self.assertEqual(run.wait_exit(), 255)

    def test_temp_mode_question_answered_no_ends_with_255(self):
        exe = self.installer(script='TempMode=Extract now?@Setup\n')
        run = self.start(exe)
        box = run.wait_for('Setup')
        self.assertTrue(any(c['text'] == 'Extract now?' for c in box.controls), box.controls)
        start = [d for d in run.dialogs() if d.text == gui.START_TITLE]
        self.assertFalse(start and start[0].visible, 'asked before the start dialog is shown')
        gui.click(box.control('&No'))
        self.assertEqual(run.wait_exit(), 255)

    def test_password_dialog(self):
        # Cancel stops the run before the next file; the file asked for counts as skipped (1),
        # which outranks the stop's 255.
        for typed, code in (('secret', 0), (None, 1)):
            with self.subTest(typed=typed):
                exe = self.installer('locked-%d.exe' % code, password='secret')
                dest = self.ws.path('dest-%d' % code)
                run = self.start(exe, '-d' + gui.wine_path(dest))
                gui.click(run.wait_for(gui.START_TITLE).control(1))
                question = run.wait_for('Enter password')
                self.assertIn(question.control(102)['text'], ('readme.txt', 'sub\\data.bin'))
                if typed is None:
                    gui.click(question.control('Cancel'))
                else:
                    gui.click(question.control(101))
                    gui.type_text(typed)
                    gui.screenshot('gui-password')
                    gui.click(question.control('OK'))
                self.assertEqual(run.wait_exit(), code)
                if code == 0:
                    self.ws.dest = dest
                    self.assert_installed()
                else:
                    self.assertEqual(os.listdir(dest), [])
                run.close()


if __name__ == '__main__':
    unittest.main(verbosity=2)
