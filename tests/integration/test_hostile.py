#!/usr/bin/env python3
"""Hostile archives against zep extract and the Linux module: names that try to leave the
destination, absurd sizes, damaged and truncated archives, wrong passwords, a full disk and an
unreadable archive. Every case checks the exit code, the exact message and that nothing outside
the destination changed. Archives are built here by a small writer of the block format."""
import argparse
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BIN = 'build/native'
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'hostile')
# The module finds its archive only within its first 512 KiB.
MODULE_SIZE_LIMIT = 500 * 1024
PACKED_SCRIPT = b'Title=Hi\r\nTitle=Hi again\r\nTitle=Hi\r\n'
TIMEOUT = 120

# ---------------------------------------------------------------- the archive writer

MARKER = b'Zep!\x1a\x07\x00'
DOS_TIME = (40 << 25) | (1 << 21) | (1 << 16)  # 2020-01-01 00:00
STORE, NORMAL = 0x30, 0x33
F_ENCRYPTED, F_HIGH, F_UNICODE = 0x0004, 0x0100, 0x0200
DIRECTORY = 0x00E0


def block(btype, flags, body):
    head = struct.pack('<BHH', btype, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(head) & 0xFFFF) + head


def main_block(flags=0):
    return block(0x73, flags, struct.pack('<HI', 0, 0))


def end_block():
    return block(0x7B, 0, b'')


def compact_wide(text):
    """The compact Unicode name encoding, using only two-byte units (code 2)."""
    units = text.encode('utf-16-le')
    out = bytearray([0])
    for at in range(0, len(units), 8):
        chunk = units[at:at + 8]
        count = len(chunk) // 2
        out.append(sum(2 << (6 - 2 * i) for i in range(count)))
        out += chunk
    return bytes(out)


def entry(name, data=b'', wide=None, utf8=False, flags=0, unp_size=None, pack_size=None,
          method=STORE, version=29, crc=None, attributes=0x20):
    """A file block and its data. name: bytes (OEM narrow name) or str with utf8=True."""
    if utf8:
        field = name.encode('utf-8')
        flags |= F_UNICODE
    else:
        field = name
        if wide is not None:
            field += b'\0' + compact_wide(wide)
            flags |= F_UNICODE
    unp = len(data) if unp_size is None else unp_size
    pack = len(data) if pack_size is None else pack_size
    if unp > 0xFFFFFFFF or pack > 0xFFFFFFFF:
        flags |= F_HIGH
    if flags & DIRECTORY == DIRECTORY:
        attributes = 0x10
    crc = zlib.crc32(data) if crc is None else crc
    body = struct.pack('<IIBIIBBHI', pack & 0xFFFFFFFF, unp & 0xFFFFFFFF, 2, crc, DOS_TIME,
                       version, method, len(field), attributes)
    if flags & F_HIGH:
        body += struct.pack('<II', pack >> 32, unp >> 32)
    return block(0x74, flags | 0x8000, body + field) + data


def sub_block(name, data, unp_size=None, method=STORE, crc=None):
    """A sub-block, stored unless method says otherwise ("CMT" is the comment, which the module
    reads as its script); crc is the unpacked data's when data is packed."""
    unp = len(data) if unp_size is None else unp_size
    crc = zlib.crc32(data) if crc is None else crc
    body = struct.pack('<IIBIIBBHI', len(data), unp, 2, crc, DOS_TIME, 29, method,
                       len(name), 0)
    return block(0x7A, 0x8000, body + name) + data


def archive(*entries, end=True):
    return MARKER + main_block() + b''.join(entries) + (end_block() if end else b'')


# ---------------------------------------------------------------- running the programs

def is_sanitizer_build(path):
    with open(path, 'rb') as fh:
        image = fh.read()
    return b'AddressSanitizer' in image or b'__asan_init' in image


def limits(address_mb=None, file_mb=256):
    """Resource limits for the child: no output file may pass file_mb, and with address_mb the
    whole address space is capped (not for sanitizer builds, which reserve terabytes)."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_mb << 20, file_mb << 20))
        resource.setrlimit(resource.RLIMIT_CPU, (TIMEOUT, TIMEOUT))
        if address_mb is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_mb << 20, address_mb << 20))
    return apply


def snapshot(root, skip):
    """Every path under root except the skipped folder, with size, mode and time."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        if os.path.abspath(folder) == os.path.abspath(skip):
            dirs[:] = []
            continue
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.abspath(path) == os.path.abspath(skip):
                continue
            st = os.lstat(path)
            seen[os.path.relpath(path, root)] = (st.st_size, st.st_mode, st.st_mtime_ns)
    return seen


def tree(root):
    """Files (with contents) and folders under root, as POSIX relative paths."""
    files, dirs = {}, set()
    for folder, subdirs, names in os.walk(root):
        for d in subdirs:
            dirs.add(os.path.relpath(os.path.join(folder, d), root))
        for n in names:
            with open(os.path.join(folder, n), 'rb') as fh:
                files[os.path.relpath(os.path.join(folder, n), root)] = fh.read()
    return files, dirs


class Sandbox:
    """A folder with the destination, a neighbour holding a canary file, and the folder the
    program starts in; everything but the destination must be left as it was."""

    def __init__(self, base):
        self.root = tempfile.mkdtemp(prefix='zep-hostile-', dir=base)
        self.dest = os.path.join(self.root, 'dest')
        self.work = os.path.join(self.root, 'work')
        os.makedirs(os.path.join(self.root, 'outside'))
        os.makedirs(self.work)
        with open(os.path.join(self.root, 'outside', 'canary.txt'), 'wb') as fh:
            fh.write(b'canary')
        self.before = None

    def freeze(self):
        self.before = snapshot(self.root, self.dest)

    def changed_outside(self):
        after = snapshot(self.root, self.dest)
        return sorted(set(self.before.items()) ^ set(after.items()))

    def remove(self):
        subprocess.run(['chmod', '-R', 'u+rwX', self.root])
        shutil.rmtree(self.root, ignore_errors=True)


class HostileCase(unittest.TestCase):
    """Runs each archive through zep extract and, when the module can carry it, the module."""

    def setUp(self):
        self.zep = os.path.join(BIN, 'zep')
        self.module = os.path.join(BIN, 'zepsfx')
        self.sanitized = is_sanitizer_build(self.zep)
        self.boxes = []

    def tearDown(self):
        for box in self.boxes:
            box.remove()

    def runners(self):
        yield 'zep'
        if os.path.exists(self.module) and os.path.getsize(self.module) <= MODULE_SIZE_LIMIT:
            yield 'module'

    def sandbox(self):
        box = Sandbox(tempfile.gettempdir())
        self.boxes.append(box)
        return box

    def command(self, runner, box, data, extra=()):
        """The command line that extracts data (archive bytes) into box.dest."""
        if runner == 'zep':
            path = os.path.join(box.root, 'input.zep')
            with open(path, 'wb') as fh:
                fh.write(data)
            return [self.zep, 'extract', path, '-o', box.dest] + list(extra)
        path = os.path.join(box.root, 'setup')
        with open(self.module, 'rb') as fh:
            module = fh.read()
        with open(path, 'wb') as fh:
            fh.write(module + data)
        os.chmod(path, 0o755)
        password = ['-p' + extra[1]] if extra[:1] == ('--password',) else []
        return [path, '-s', '-d' + box.dest] + password

    def extract(self, runner, data, extra=(), address_mb=None, file_mb=256):
        box = self.sandbox()
        cmd = self.command(runner, box, data, extra)
        box.freeze()
        r = subprocess.run(cmd, cwd=box.work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                           preexec_fn=limits(address_mb, file_mb))
        out = (r.stdout + r.stderr).decode('utf-8', 'replace')
        self.assertEqual(box.changed_outside(), [], 'changed outside the destination:\n' + out)
        return r.returncode, out, box

    def assertExtracted(self, runner, data, code, messages=(), files=None, extra=()):
        rc, out, box = self.extract(runner, data, extra)
        self.assertEqual(rc, code, out)
        for m in messages:
            self.assertIn(m, out)
        got, _ = tree(box.dest) if os.path.isdir(box.dest) else ({}, set())
        if files is not None:
            self.assertEqual(sorted(got), sorted(files), out)
            for path, content in files.items():
                self.assertEqual(got[path], content, path)
        return out, box


# ---------------------------------------------------------------- names

# Archived narrow name -> where it must land inside the destination. The program runs in a
# folder next to the destination and to 'outside', so a name that climbs one level and goes
# into 'outside' would overwrite its canary.
ESCAPES = [
    (b'..\\outside\\canary.txt', 'outside/canary.txt'),
    (b'../outside/e1.txt', 'outside/e1.txt'),
    (b'..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp\\zep-hostile-e2.txt', 'tmp/zep-hostile-e2.txt'),
    (b'a\\..\\..\\outside\\e3.txt', 'outside/e3.txt'),
    (b'a/b/../../../outside/e4.txt', 'outside/e4.txt'),
    (b'C:\\outside\\e5.txt', 'outside/e5.txt'),
    (b'C:..\\outside\\e6.txt', 'outside/e6.txt'),
    (b'\\\\srv\\share\\e7.txt', 'e7.txt'),
    (b'/tmp/zep-hostile-e8.txt', 'tmp/zep-hostile-e8.txt'),
    (b'\\outside\\e9.txt', 'outside/e9.txt'),
    (b'...\\e10.txt', 'e10.txt'),
    (b'.\\.\\e11.txt', 'e11.txt'),
    (b'sub\\..\\e12.txt', 'e12.txt'),
    (b'C:\\..\\..\\outside\\e13.txt', 'outside/e13.txt'),
]
# (narrow name, Unicode name) -> landing place: the Unicode name wins and is made safe itself.
WIDE_ESCAPES = [
    (b'w1.txt', '..\\..\\outside\\w1.txt', 'outside/w1.txt'),
    (b'w2.txt', 'C:\\\\srv\\share\\w2.txt', 'w2.txt'),
    (b'..\\..\\outside\\w3.txt', 'w3.txt', 'w3.txt'),
    (b'w4.txt', '/tmp/zep-hostile-w4.txt', 'tmp/zep-hostile-w4.txt'),
]
UTF8_ESCAPES = [
    ('../../outside/\u00fc5.txt', 'outside/\u00fc5.txt'),
    ('C:\\\u65e5\u672c\\\u30c7.txt', '\u65e5\u672c/\u30c7.txt'),
]


class NameTests(HostileCase):

    def test_escapes_land_inside_the_destination(self):
        entries, files = [], {}
        for i, (name, landing) in enumerate(ESCAPES):
            data = b'escape %d\n' % i
            entries.append(entry(name, data))
            files[landing] = data
        for i, (narrow, wide, landing) in enumerate(WIDE_ESCAPES):
            data = b'wide %d\n' % i
            entries.append(entry(narrow, data, wide=wide))
            files[landing] = data
        for i, (name, landing) in enumerate(UTF8_ESCAPES):
            data = b'utf8 %d\n' % i
            entries.append(entry(name, data, utf8=True))
            files[landing] = data
        entries.append(entry(b'..\\..\\escdir', flags=DIRECTORY))
        for runner in self.runners():
            with self.subTest(runner=runner):
                _, box = self.assertExtracted(runner, archive(*entries), 0, files=files)
                self.assertTrue(os.path.isdir(os.path.join(box.dest, 'escdir')))
                for absolute in ('/tmp/zep-hostile-e2.txt', '/tmp/zep-hostile-e8.txt',
                                 '/tmp/zep-hostile-w4.txt'):
                    self.assertFalse(os.path.exists(absolute), absolute)

    def test_names_reduced_to_nothing(self):
        # Nothing is made of these, nothing outside changes, and the next entry still lands.
        # '.' names the destination itself, an existing folder: kept like any existing file.
        # 'x\\..' gets its folder x made on the way, inside the destination.
        cases = [(b'.', 0)] + [(name, 9) for name in (
            b'..', b'\\', b'/', b'C:', b'C:\\', b'\\\\srv\\share\\', b'a\\..\\', b'..\\..\\',
            b'\\\\srv\\share\\..', b'x\\..')]
        for name, code in cases:
            for runner in self.runners():
                with self.subTest(name=name, runner=runner):
                    rc, out, box = self.extract(runner, archive(entry(name, b'lost'),
                                                                entry(b'after.txt', b'kept')))
                    files, dirs = tree(box.dest)
                    made = {'x'} if name == b'x\\..' else set()
                    self.assertEqual((files, dirs), ({'after.txt': b'kept'}, made), out)
                    self.assertEqual(rc, code, out)
                    if code == 9:
                        self.assertIn('Cannot create ', out)

    def test_long_and_unicode_names(self):
        deep = b'd\\' * 1200 + b'deep.txt'                 # cut at 1023 characters
        long_part = b'x' * 300 + b'.txt'                   # beyond the file system's limit
        unicode = '\u00fcber/\u65e5\u672c\u8a9e/\u0444\u0430\u0439\u043b \U0001F600.txt'
        data = archive(entry(long_part, b'long'), entry(deep, b'deep'),
                       entry(unicode, b'unicode', utf8=True), entry(b'last.txt', b'last'))
        for runner in self.runners():
            with self.subTest(runner=runner):
                rc, out, box = self.extract(runner, data)
                got, _ = tree(box.dest)
                self.assertEqual(rc, 9, out)
                self.assertIn('Cannot create ' + long_part.decode(), out)
                self.assertEqual(got.get(unicode), b'unicode', out)
                self.assertEqual(got.get('last.txt'), b'last', out)
                self.assertTrue(all(len(p) <= 1023 for p in got), sorted(got))


# ---------------------------------------------------------------- sizes

class SizeTests(HostileCase):

    def test_absurd_declared_sizes(self):
        # Declared sizes far beyond the data: no space is reserved for them (the child may not
        # write a file past 16 MiB), the data actually present bounds what is written, and
        # damaged results are removed.
        good = entry(b'good.txt', b'good')
        ten = b'0123456789'
        cases = [  # (case, entry, exit code, message, what big.bin must hold or None)
            ('stored, unpacked size 1 TiB', entry(b'big.bin', ten, unp_size=1 << 40), 0, None, ten),
            ('packed size 1 TiB past the end', entry(b'big.bin', ten, pack_size=1 << 40), 1,
             'Unexpected end of archive', ten),
            ('150 MB of 100 MB in a tiny file',
             entry(b'big.bin', ten, unp_size=150000000, pack_size=100000000), 3,
             'CRC failed in big.bin', None),
            ('packed garbage claiming 1 TiB',
             entry(b'big.bin', bytes(range(256)) * 4, unp_size=1 << 40, method=NORMAL), 3,
             'CRC failed in big.bin', None),
        ]
        for name, hostile, code, message, content in cases:
            for runner in self.runners():
                with self.subTest(case=name, runner=runner):
                    rc, out, box = self.extract(runner, archive(good, hostile), file_mb=16,
                                                address_mb=None if self.sanitized else 512)
                    self.assertEqual(rc, code, out)
                    if message:
                        self.assertIn(message, out)
                    expected = {'good.txt': b'good'}
                    if content is not None:
                        expected['big.bin'] = content
                    self.assertEqual(tree(box.dest)[0], expected, out)

    def test_comment_claiming_two_gigabytes(self):
        # A comment of a few bytes declaring 2 GiB must cost a few bytes: stored (it once cost
        # 2 GiB, and the module read the unwritten rest as script text), or LZ-packed (our
        # packer's stream of PACKED_SCRIPT; the room was taken up front, "Not enough memory").
        packed = bytes.fromhex('090108fe8cef81307988cbd2f7016844f046a4dfda1c111c3fbb3aec40c4bafc877987c8c8237da8')
        comments = {
            'stored': sub_block(b'CMT', b'Title=Hi\r\n', unp_size=0x7FFFFFF0),
            'packed': sub_block(b'CMT', packed, unp_size=0x7FFFFFF0, method=NORMAL,
                                crc=zlib.crc32(PACKED_SCRIPT)),
        }
        for kind, comment in comments.items():
            data = archive(comment, entry(b'a.txt', b'a'))
            for runner in self.runners():
                with self.subTest(kind=kind, runner=runner):
                    rc, out, box = self.extract(runner, data,
                                                address_mb=None if self.sanitized else 256)
                    self.assertEqual(rc, 0, out)
                    self.assertEqual(tree(box.dest)[0], {'a.txt': b'a'}, out)

    def test_filter_records_for_blocks_never_completed(self):
        # 1.5 KB of PPM data (made with our encoder) announcing a million filter runs for a
        # block far ahead: the pending list is bounded, so this fails its CRC at once instead
        # of growing for hours through gigabytes.
        with open(os.path.join(DATA, 'ppm-filter-flood.bin'), 'rb') as fh:
            packed = fh.read()
        data = archive(entry(b'flood.bin', packed, unp_size=1000, method=NORMAL))
        for runner in self.runners():
            with self.subTest(runner=runner):
                rc, out, box = self.extract(runner, data,
                                            address_mb=None if self.sanitized else 64)
                self.assertEqual(rc, 3, out)
                self.assertIn('CRC failed in flood.bin', out)
                self.assertEqual(tree(box.dest)[0], {}, out)

    def test_ppm_heap_beyond_the_address_limit(self):
        # A PPM block asking for a 256 MiB heap under a 160 MiB address space: message 107.
        if self.sanitized:
            self.skipTest('address-space limits do not apply to sanitizer builds')
        packed = bytes([0x80 | 0x20 | 5, 0xFF]) + bytes(64)
        data = archive(entry(b'ppm.bin', packed, unp_size=1000, method=NORMAL))
        for runner in self.runners():
            with self.subTest(runner=runner):
                rc, out, box = self.extract(runner, data, address_mb=160)
                self.assertEqual(rc, 8, out)
                self.assertIn('Not enough memory', out)
                self.assertEqual(tree(box.dest)[0], {}, out)


# ---------------------------------------------------------------- damage

class DamageTests(HostileCase):

    def valid(self):
        return archive(entry(b'one.txt', b'first file\n' * 50), entry(b'two.txt', b'second\n' * 70))

    def test_truncated(self):
        data = self.valid()
        one, two = {'one.txt': b'first file\n' * 50}, {'two.txt': b'second\n' * 70}
        after_main = len(MARKER) + 13
        first_data = after_main + 32 + len(b'one.txt')
        end = len(data) - len(end_block())
        not_archive = ['The archive is either in unknown format or damaged']
        cases = [  # (cut at, exit code, messages, files left)
            (3, None, not_archive, {}),
            (len(MARKER) + 5, 3, ['The file "???" header is corrupt'], {}),
            (after_main - 1, 1, ['The archive header is corrupt', 'Unexpected end of archive'], {}),
            (after_main, 1, [], {}),                          # no entries at all
            (first_data - 4, 9, ['The file "" header is corrupt', 'Cannot create '], {}),
            (first_data + 100, 3, ['CRC failed in one.txt', 'Unexpected end of archive'], {}),
            (end - 30, 3, ['CRC failed in two.txt', 'Unexpected end of archive'], one),
            (end, 0, [], dict(one, **two)),
        ]
        for cut, code, messages, files in cases:
            for runner in self.runners():
                with self.subTest(cut=cut, runner=runner):
                    rc, out, box = self.extract(runner, data[:cut])
                    expected = code
                    if code is None:
                        # zep says so as a fatal error; the module has nothing to install.
                        expected = 2 if runner == 'zep' else 1
                    self.assertEqual(rc, expected, out)
                    for m in messages:
                        self.assertIn(m, out)
                    got = tree(box.dest)[0] if os.path.isdir(box.dest) else {}
                    self.assertEqual(got, files, out)

    def test_corrupted(self):
        data = self.valid()
        header = len(MARKER) + 13
        both = {'one.txt': b'first file\n' * 50, 'two.txt': b'second\n' * 70}

        def flip(at, bit):
            damaged = bytearray(data)
            damaged[at] ^= bit
            return bytes(damaged)
        cases = [  # (case, archive, exit code, message, files left)
            # A header that fails its check is still used; its data passes its own check.
            ('file header CRC', flip(header + 20, 0x01), 1,
             'The file "one.txt" header is corrupt', both),
            ('file data', flip(header + 32 + len(b'one.txt') + 10, 0x01), 3,
             'CRC failed in one.txt', {'two.txt': both['two.txt']}),
            ('main header CRC', flip(len(MARKER) + 3, 0x01), 0,
             'The archive header is corrupt', both),
        ]
        for name, damaged, code, message, files in cases:
            for runner in self.runners():
                with self.subTest(case=name, runner=runner):
                    self.assertExtracted(runner, damaged, code, messages=(message,), files=files)

    def test_wrong_password(self):
        src = tempfile.mkdtemp(prefix='zep-hostile-src-')
        try:
            with open(os.path.join(src, 'secret.txt'), 'wb') as fh:
                fh.write(b'secret contents\n' * 100)
            arch = os.path.join(src, 'locked.zep')
            r = subprocess.run([self.zep, 'create', arch, 'secret.txt', '-C', src, '--quiet',
                                '--password', 'right'], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            if r.returncode != 0:
                self.skipTest('zep create --password is not available yet')
            with open(arch, 'rb') as fh:
                data = fh.read()
        finally:
            shutil.rmtree(src)
        for runner in self.runners():
            with self.subTest(runner=runner):
                self.assertExtracted(runner, data, 3, files={}, extra=('--password', 'wrong'),
                                     messages=('CRC failed in the encrypted file secret.txt '
                                               '(wrong password ?)',))


# ---------------------------------------------------------------- the system

def private_tmpfs_wrapper(mount_point, size):
    """A command prefix that runs the rest in a private mount namespace with a small tmpfs on
    mount_point; None when this system does not allow it."""
    for prefix in (['unshare', '-m'], ['unshare', '-rm']):
        probe = subprocess.run(prefix + ['sh', '-c', 'mount -t tmpfs -o size=%s none "$0"' % size,
                                         mount_point], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return prefix
    return None


class SystemTests(HostileCase):

    def test_full_disk(self):
        big = bytes((i * 7) & 255 for i in range(600 * 1024))
        data = archive(entry(b'small.txt', b'fits'), entry(b'big.bin', big),
                       entry(b'after.txt', b'never reached'))
        for runner in self.runners():
            with self.subTest(runner=runner):
                box = self.sandbox()
                os.makedirs(box.dest)
                prefix = private_tmpfs_wrapper(box.dest, '256k')
                if prefix is None:
                    self.skipTest('mounting a private tmpfs is not permitted here '
                                  '(needs unshare and mount rights)')
                listing = os.path.join(box.work, 'listing')
                # The mount lives only in the child's namespace: list it there.
                script = ('mount -t tmpfs -o size=256k none "$0" && cd "$0" && "$@"; rc=$?; '
                          'ls -a "$0" > %s; exit $rc' % listing)
                cmd = self.command(runner, box, data)
                box.freeze()
                r = subprocess.run(prefix + ['sh', '-c', script, box.dest] + cmd, cwd=box.work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=TIMEOUT)
                out = (r.stdout + r.stderr).decode('utf-8', 'replace')
                with open(listing) as fh:
                    left = sorted(fh.read().split())
                os.remove(listing)
                changed = [c for c in box.changed_outside() if not c[0].startswith('work')]
                self.assertEqual(changed, [], out)
                self.assertEqual(r.returncode, 5, out)
                self.assertIn('Write error in the file big.bin. Probably the disk is full', out)
                self.assertEqual(left, ['.', '..', 'small.txt'], out)

    def test_unreadable_and_missing_archive(self):
        for runner in ('zep',):
            box = self.sandbox()
            path = os.path.join(box.root, 'locked.zep')
            with open(path, 'wb') as fh:
                fh.write(archive(entry(b'a.txt', b'a')))
            os.chmod(path, 0)
            wrap = []
            if os.geteuid() == 0:
                # Root reads everything: run as nobody, who may write the sandbox only.
                wrap = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']
                os.chmod(box.root, 0o777)
                os.chmod(box.work, 0o777)
            for target, label in ((path, 'unreadable'), (path + '.missing', 'missing')):
                with self.subTest(case=label):
                    box.freeze()
                    r = subprocess.run(wrap + [self.zep, 'extract', target, '-o', box.dest],
                                       cwd=box.work, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=TIMEOUT)
                    out = (r.stdout + r.stderr).decode('utf-8', 'replace')
                    changed = [c for c in box.changed_outside() if c[0] != 'dest']
                    self.assertEqual(changed, [], out)
                    self.assertEqual(r.returncode, 6, out)
                    self.assertIn('Cannot open ' + target, out)


def main():
    global BIN
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', default=BIN)
    args, rest = ap.parse_known_args()
    BIN = os.path.abspath(args.bin)
    if not os.path.exists(os.path.join(BIN, 'zep')):
        print('no zep in %s' % BIN)
        return 1
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
