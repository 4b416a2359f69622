#!/usr/bin/env python3
"""The Windows module's dialogs under Wine and Xvfb: the start dialog at each silent level, Install
and Cancel, the log and summary after a CRC failure, the license, password and replace questions.
Run under a display (tests/wine/gui_tests.sh starts Xvfb). Screenshots go to build/artifacts/."""
import os
import subprocess
import sys
import time
import unittest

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
        gui.click(dialog.control(2))
        self.assertEqual(run.wait_exit(), 255)
        self.assertFalse(os.path.exists(self.ws.dest))

    def test_level_1_success_never_shows_a_window(self):
        self.ws = gui.Workspace(big=24 << 20)  # keeps the run busy for a while
        exe = self.installer()
        run = self.start(exe, '-s', '-d' + gui.wine_path(self.ws.dest))
        seen = set()
        while run.process.poll() is None:
            out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.'], capture_output=True,
                                 text=True).stdout.split()
            for window in out:
                seen.add(subprocess.run(['xdotool', 'getwindowname', window], capture_output=True,
                                        text=True).stdout.strip())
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
        exe = self.installer(script='License=Terms of use\n{\nYou agree to everything.\n}\n')
        run = self.start(exe, '-s2', '-d' + gui.wine_path(self.ws.dest))
        license_dialog = run.wait_for('Terms of use')
        self.assertIn('You agree to everything.', license_dialog.control(101)['text'])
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

    def test_password_dialog(self):
        for typed, code in (('secret', 0), (None, 255)):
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
