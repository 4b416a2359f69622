#!/usr/bin/env python3
"""Interrupted runs keep nothing that looks whole. zep create stopped by SIGINT or SIGTERM while it
packs a large input leaves no archive (no volume either) and ends with 255; zep extract and the
Linux module stopped while a file is half written (they wait on the terminal for a volume that is
missing) delete that file and end with 255.

    python3 tests/integration/test_interrupt.py --bin build/native
"""
import argparse
import os
import pty
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN = 'build/native'
EXIT_STOPPED = 255
# A module beyond this (a sanitizer build) cannot carry an archive: its runs are left out.
MODULE_LIMIT = 500 * 1024


def module_usable():
    return os.path.getsize(os.path.join(BIN, 'zepsfx')) <= MODULE_LIMIT


def wait_for(predicate, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


class Interrupted(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zep-stop-')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def zep(self):
        return os.path.join(BIN, 'zep')

    def test_create_leaves_no_archive(self):
        src = os.path.join(self.tmp, 'src')
        os.makedirs(src)
        with open(os.path.join(src, 'a_small.txt'), 'wb') as fh:
            fh.write(b'small file packed first\n' * 100)
        # Slow to pack (PPM at the top level over random bytes): the signal lands while it runs.
        rnd = random.Random(3)
        with open(os.path.join(src, 'b_big.bin'), 'wb') as fh:
            fh.write(rnd.randbytes(24 << 20))
        for extra, sig in (((), signal.SIGINT), (('--volume-size', '64k'), signal.SIGTERM)):
            with self.subTest(extra=extra, signal=sig):
                out = os.path.join(self.tmp, 'out')
                os.makedirs(out)
                p = subprocess.Popen([self.zep(), 'create', os.path.join(out, 'big.zep'), '-C', src, '.',
                                      '--method', 'ppm', '--level', '5', '--quiet', *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # Writing has begun (under a temporary name); the big file takes seconds more.
                self.assertTrue(wait_for(lambda: os.listdir(out) and
                                         sum(os.path.getsize(os.path.join(out, n)) for n in os.listdir(out)) > 100000))
                self.assertIsNone(p.poll(), 'the run ended before the signal; use a larger input')
                self.assertFalse(os.path.exists(os.path.join(out, 'big.zep')), 'final name given too early')
                p.send_signal(sig)
                _, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, EXIT_STOPPED, err)
                self.assertIn(b'stopped', err)
                self.assertEqual(os.listdir(out), [])
                shutil.rmtree(out)

    def make_set(self):
        """A three-volume set whose large stored file runs over every volume; the last volume is
        removed so the run waits for it with the file half written."""
        src = os.path.join(self.tmp, 'src')
        os.makedirs(src)
        module = os.path.join(BIN, 'zepsfx')
        # Every volume as large as the module's first one needs to be; the file spans three.
        volume_k = os.path.getsize(module) // 1024 + 120
        with open(os.path.join(src, 'large.bin'), 'wb') as fh:
            fh.write(random.Random(5).randbytes(3 * volume_k * 1024))
        sets = os.path.join(self.tmp, 'set')
        os.makedirs(sets)
        made = {}
        kinds = (('zep', ()), ('module', ('--sfx', module))) if module_usable() else (('zep', ()),)
        for kind, extra in kinds:
            folder = os.path.join(sets, kind)
            os.makedirs(folder)
            r = subprocess.run([self.zep(), 'create', os.path.join(folder, 'set.zep'), '-C', src, '.',
                                '--method', 'store', '--volume-size', '%dk' % volume_k, '--volume-naming', 'part', '--quiet',
                                *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 0, r.stderr)
            names = sorted(os.listdir(folder))
            self.assertGreaterEqual(len(names), 3, names)
            os.remove(os.path.join(folder, names[-1]))
            made[kind] = os.path.join(folder, names[0])
        return made

    def test_extract_deletes_the_partial_file(self):
        made = self.make_set()
        for kind in made:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(kind=kind, signal=sig):
                    dest = os.path.join(self.tmp, 'dest-%s-%d' % (kind, sig))
                    os.makedirs(dest)
                    if kind == 'zep':
                        args = [self.zep(), 'extract', made[kind], '-o', dest]
                    else:
                        # -s2: no start question, so the first one asked is the volume's.
                        args = [made[kind], '-s2', '-d' + dest]
                    # A terminal, so the run asks for the missing volume and waits there.
                    master, slave = pty.openpty()
                    p = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
                    os.close(slave)
                    seen = b''
                    partial = os.path.join(dest, 'large.bin')

                    def asked():
                        nonlocal seen
                        try:
                            seen += os.read(master, 4096)
                        except OSError:
                            return True
                        return b'olume' in seen and os.path.exists(partial)
                    self.assertTrue(wait_for(asked, 30), seen)
                    self.assertGreater(os.path.getsize(partial), 0)
                    p.send_signal(sig)
                    try:
                        while os.read(master, 4096):
                            pass
                    except OSError:
                        pass
                    p.wait(timeout=30)
                    os.close(master)
                    self.assertEqual(p.returncode, EXIT_STOPPED, seen)
                    self.assertFalse(os.path.exists(partial), 'the half-written file was kept')


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', default=BIN)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
