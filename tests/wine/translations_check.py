#!/usr/bin/env python3
"""End-to-end check of zep create --translations with the Windows module under Wine: an installer
made with tests/data/translations/german.txt shows its start dialog 20 percent wider with the
translated caption and buttons, and after a failed run the translated summary and "Close" button.
Run as tests/wine/translations_check.py (it starts Xvfb itself). ZEP names the zep to use (default
build/native/zep), ZEPSFX_EXE the module (default build/win32/zepsfx.exe); the module is copied into
the prefix's folder, build/h-trans-wine, so that nothing is written beside the original."""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
WORK = os.path.join(ROOT, 'build', 'h-trans-wine')
SOURCE = os.path.join(ROOT, 'tests', 'data', 'translations', 'german.txt')

if 'DISPLAY' not in os.environ:
    os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1024x768x24', sys.executable] + sys.argv)

os.environ.setdefault('WINEPREFIX', os.path.join(WORK, 'prefix'))
_module = os.environ.get('ZEPSFX_EXE', os.path.join(ROOT, 'build', 'win32', 'zepsfx.exe'))
os.makedirs(WORK, exist_ok=True)
shutil.copyfile(_module, os.path.join(WORK, 'zepsfx.exe'))
os.environ['ZEPSFX_EXE'] = os.path.join(WORK, 'zepsfx.exe')
sys.path.insert(0, HERE)
import gui_support as gui  # noqa: E402

SUMMARY_CORRUPT = 'Some installation files are corrupt.\nPlease download a fresh copy and retry the installation'
SUMMARY_GERMAN = ('Einige Installationsdateien sind besch\u00e4digt.\n'
                  'Bitte laden Sie eine neue Kopie und wiederholen Sie die Installation')
TITLE_GERMAN = 'Tollux Installationsarchiv'


def damage(exe):
    """Flips a byte in the stored data of sub/data.bin, so the run ends with a CRC failure."""
    needle = bytes((i * 7 + i // 251) & 0xFF for i in range(64))
    with open(exe, 'rb') as fh:
        data = bytearray(fh.read())
    at = data.find(needle)
    assert at >= 0
    data[at + 10] ^= 0x55
    with open(exe, 'wb') as fh:
        fh.write(data)


def make_installer(out, src, translations=None):
    args = [gui.ZEP, 'create', out, '-C', src, '--method', 'store', '--quiet', '--sfx', gui.MODULE]
    if translations is not None:
        args += ['--translations', translations]
    r = subprocess.run(args + ['.'], capture_output=True)
    assert r.returncode == 0, r.stderr
    damage(out)
    return out


class Translations(unittest.TestCase):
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

    def run_failing(self, translated):
        """Runs a damaged installer silently: the error box, then the start dialog with the summary."""
        exe = make_installer(self.ws.path('setup-%d.exe' % translated), self.ws.src,
                             SOURCE if translated else None)
        run = gui.Run(exe, ['-s', '-d' + gui.wine_path(self.ws.path('dest-%d' % translated))], cwd=self.ws.root)
        self.runs.append(run)
        box = run.wait_for('Fehler' if translated else 'Error')
        dialog = run.wait_for(TITLE_GERMAN if translated else gui.START_TITLE)
        return run, box, dialog

    def test_translated_texts_and_wider_start_dialog(self):
        shapes = []
        for translated in (False, True):
            with self.subTest(translated=translated):
                run, box, dialog = self.run_failing(translated)
                left, top, right, bottom = dialog.rect
                shapes.append((right - left, bottom - top, dialog.control(2)['rect'][0] - left))
                texts = [c['text'] for c in box.controls]
                if translated:
                    self.assertIn(SUMMARY_GERMAN, texts)
                    self.assertEqual((dialog.control(1)['text'], dialog.control(2)['text']),
                                     ('Schlie\u00dfen', 'Abbrechen'))
                    gui.screenshot('translations-german')
                else:
                    self.assertIn(SUMMARY_CORRUPT, texts)
                    self.assertEqual(dialog.control(1)['text'], 'Close')
                gui.click(box.control('OK'))
                gui.click(run.wait_for(dialog.text, condition=lambda d: d.enabled).control(1))
                self.assertEqual(run.wait_exit(), 3)
        (width, height, cancel), (width2, height2, cancel2) = shapes
        self.assertAlmostEqual(height2, height, delta=1)
        self.assertAlmostEqual(width2 / width, 1.2, delta=0.03)
        self.assertAlmostEqual(cancel2 / cancel, 1.2, delta=0.03)


if __name__ == '__main__':
    unittest.main(verbosity=2)
