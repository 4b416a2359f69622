"""Helpers for the dialog tests of the Windows module under Wine and Xvfb: making installers with
zep, starting them, reading their windows through a small Windows probe program (titles, control
texts, enabled and visible states, positions), clicking and typing with xdotool, screenshots.

The probe is compiled from the source below with the mingw cross compiler on first use; it lists
every dialog of the Wine session as JSON lines, so tests can see texts that a screenshot only shows."""
import json
import os
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ZEP = os.environ.get('ZEP', os.path.join(ROOT, 'build', 'native', 'zep'))
MODULE = os.environ.get('ZEPSFX_EXE', os.path.join(ROOT, 'build', 'win32', 'zepsfx.exe'))
ARTIFACTS = os.path.join(ROOT, 'build', 'artifacts')
PROBE_DIR = os.path.join(os.path.dirname(os.path.abspath(MODULE)), 'gui-probe')

START_TITLE = 'Tollux self-extracting archive'

PROBE_SOURCE = r'''
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <string.h>

static char text[262144];

static void Json(const char* s) {
    putchar('"');
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') printf("\\%c", c);
        else if (c < 32 || c >= 127) printf("\\u%04x", c);
        else putchar(c);
    }
    putchar('"');
}

static void TextOf(HWND w) {
    DWORD_PTR result = 0;
    text[0] = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 3000, &result))
        text[0] = 0;
    text[sizeof text - 1] = 0;
}

static void Common(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    printf(",\"hwnd\":%lu,\"text\":", (unsigned long)(ULONG_PTR)w);
    TextOf(w);
    Json(text);
    printf(",\"visible\":%d,\"enabled\":%d,\"exstyle\":%lu,\"rect\":[%ld,%ld,%ld,%ld]", IsWindowVisible(w) ? 1 : 0,
           IsWindowEnabled(w) ? 1 : 0, (unsigned long)GetWindowLongA(w, GWL_EXSTYLE), r.left, r.top, r.right, r.bottom);
}

static BOOL CALLBACK Child(HWND w, LPARAM parent) {
    char cls[64];
    GetClassNameA(w, cls, sizeof cls);
    printf("{\"kind\":\"child\",\"parent\":%lu,\"id\":%d,\"class\":", (unsigned long)parent, GetDlgCtrlID(w));
    Json(cls);
    Common(w);
    if (!lstrcmpiA(cls, "msctls_progress32")) {
        DWORD_PTR pos = 0;
        SendMessageTimeoutA(w, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 3000, &pos);
        printf(",\"pos\":%lu", (unsigned long)pos);
    }
    printf("}\n");
    return TRUE;
}

static BOOL CALLBACK Top(HWND w, LPARAM unused) {
    char cls[64];
    DWORD pid = 0;
    (void)unused;
    GetClassNameA(w, cls, sizeof cls);
    if (strcmp(cls, "#32770") != 0)
        return TRUE;
    GetWindowThreadProcessId(w, &pid);
    printf("{\"kind\":\"dialog\",\"pid\":%lu,\"owner\":%lu", (unsigned long)pid,
           (unsigned long)(ULONG_PTR)GetWindow(w, GW_OWNER));
    Common(w);
    printf("}\n");
    EnumChildWindows(w, Child, (LPARAM)w);
    return TRUE;
}

int main(void) {
    EnumWindows(Top, 0);
    fflush(stdout);
    return 0;
}
'''


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def wine_env(browser=False):
    """The Wine settings of the tests. Without browser the web browser control is switched off as
    well, so the HTML view falls back at once instead of waiting ten seconds for a document that
    Wine (without its HTML engine) never delivers."""
    env = dict(os.environ)
    env.setdefault('WINEPREFIX', os.path.join(ROOT, 'build', 'wine-prefix'))
    env.setdefault('WINEARCH', 'win32')
    env['WINEDEBUG'] = '-all'
    env['WINEDLLOVERRIDES'] = 'mscoree,mshtml=' if browser else 'mscoree,mshtml,ieframe='
    env['TZ'] = 'UTC'
    return env


def prepare_prefix():
    """Makes the prefix once and starts a server that stays for all tests. Window decorations are
    drawn by Wine, since Xvfb has no window manager to draw them.

    Wine's helper processes inherit the standard handles of the program that started the session
    and outlive it, so no Wine program here writes into a pipe that is read to its end: output
    goes to files or nowhere."""
    env = wine_env()
    if not os.path.isfile(os.path.join(env['WINEPREFIX'], 'system.reg')):
        subprocess.run(['wineboot', '-i'], env=env, capture_output=True, timeout=600)
        subprocess.run(['wineserver', '-w'], env=env, timeout=600)
    subprocess.run(['wineserver', '-p'], env=env, timeout=60)
    subprocess.run(['wine', 'reg', 'add', r'HKCU\Software\Wine\X11 Driver', '/v', 'Decorated', '/t', 'REG_SZ',
                    '/d', 'N', '/f'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


_probe = None


def probe_program():
    global _probe
    if _probe is None:
        os.makedirs(PROBE_DIR, exist_ok=True)
        source = os.path.join(PROBE_DIR, 'probe.c')
        _probe = os.path.join(PROBE_DIR, 'probe.exe')
        with open(source, 'w') as fh:
            fh.write(PROBE_SOURCE)
        compiler = 'x86_64-w64-mingw32-gcc' if wine_env()['WINEARCH'] == 'win64' else 'i686-w64-mingw32-gcc'
        subprocess.run([compiler, '-O2', '-o', _probe, source], check=True)
    return _probe


class Dialog:
    def __init__(self, record):
        self.__dict__.update(record)
        self.controls = []

    def control(self, ident):
        """The first child with this id (or with this text when ident is a string)."""
        for c in self.controls:
            if (c['id'] == ident) if isinstance(ident, int) else (c['text'] == ident):
                return c
        raise AssertionError('no control %r in %r' % (ident, self.text))

    def __repr__(self):
        return 'Dialog(%r, visible=%d)' % (self.text, self.visible)


def list_dialogs(env):
    with tempfile.TemporaryFile() as listing:
        subprocess.run(['wine', probe_program()], env=env, stdout=listing, stderr=subprocess.DEVNULL, timeout=60)
        listing.seek(0)
        out = listing.read()
    dialogs = {}
    result = []
    for line in out.decode('latin-1').splitlines():
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if record['kind'] == 'dialog':
            d = Dialog(record)
            dialogs[d.hwnd] = d
            result.append(d)
        elif record['parent'] in dialogs:
            dialogs[record['parent']].controls.append(record)
    return result


def make_tree(root, big=0, many=0):
    """readme.txt, sub/data.bin and, with big, a file of that many bytes; with many, that many
    small files under many/ (each is a log line, which keeps a run with the dialog busy)."""
    os.makedirs(os.path.join(root, 'sub'), exist_ok=True)
    with open(os.path.join(root, 'readme.txt'), 'wb') as fh:
        fh.write(b'Read me first.\r\n')
    with open(os.path.join(root, 'sub', 'data.bin'), 'wb') as fh:
        fh.write(bytes((i * 7 + i // 251) & 0xFF for i in range(300000)))
    if big:
        with open(os.path.join(root, 'big.bin'), 'wb') as fh:
            fh.write(os.urandom(big))
    if many:
        os.makedirs(os.path.join(root, 'many'))
        for i in range(many):
            with open(os.path.join(root, 'many', 'f%04d.txt' % i), 'wb') as fh:
                fh.write(b'%d\r\n' % i)


def make_installer(out, src, script=None, password=None, volume_size=None):
    args = [ZEP, 'create', out, '-C', src, '--method', 'store', '--sfx', MODULE]
    if volume_size is not None:
        args += ['--volume-size', volume_size]
    if script is not None:
        script_file = out + '.script.txt'
        with open(script_file, 'w', newline='') as fh:
            fh.write(script.replace('\n', '\r\n'))
        args += ['--script', script_file]
    if password is not None:
        args += ['--password-file', out + '.password']
        with open(out + '.password', 'w') as fh:
            fh.write(password)
    r = subprocess.run(args + ['.'], capture_output=True)
    assert r.returncode == 0, r.stderr
    return out


def xdotool(*args):
    subprocess.run(['xdotool'] + [str(a) for a in args], check=True, timeout=30)


def click(control):
    left, top, right, bottom = control['rect']
    xdotool('mousemove', '--sync', (left + right) // 2, (top + bottom) // 2)
    time.sleep(0.2)
    xdotool('click', 1)


def type_text(text):
    xdotool('type', '--delay', 60, text)


def replace_field_text(control, text):
    """Clicks into an edit field, clears it and types text."""
    click(control)
    xdotool('key', 'End', 'shift+Home', 'Delete')
    type_text(text)


def visible_window_names():
    """Names of the mapped top-level X windows, as a user would see them."""
    ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.'], capture_output=True,
                         text=True).stdout.split()
    return {subprocess.run(['xdotool', 'getwindowname', i], capture_output=True, text=True).stdout.strip()
            for i in ids}


def screenshot(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name + '.png')
    subprocess.run(['import', '-window', 'root', path], check=True, timeout=60)
    return path


class Run:
    """One installer process and the dialogs of the session while it runs."""

    def __init__(self, exe, args, cwd, browser=False):
        self.env = wine_env(browser)
        self.process = subprocess.Popen(['wine', exe] + list(args), cwd=cwd, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def dialogs(self):
        return list_dialogs(self.env)

    def wait_for(self, title, timeout=60, visible=True, condition=None):
        """The dialog with this title once it is visible (and condition holds for it)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for d in self.dialogs():
                if d.text == title and (d.visible or not visible) and (condition is None or condition(d)):
                    return d
            if self.process.poll() is not None:
                raise AssertionError('installer ended with %d while waiting for %r' %
                                     (self.process.returncode, title))
            time.sleep(0.3)
        raise AssertionError('no dialog %r within %d s; have %r' % (title, timeout, self.dialogs()))

    def wait_exit(self, timeout=120):
        return self.process.wait(timeout=timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def stop_server():
    env = wine_env()
    subprocess.run(['wineserver', '-k'], env=env, capture_output=True)
    subprocess.run(['wineserver', '-w'], env=env, capture_output=True)


class Workspace:
    """A temporary folder with a source tree and a destination, removed afterwards."""

    def __init__(self, big=0, many=0):
        self.root = tempfile.mkdtemp(prefix='zep-gui-')
        self.src = os.path.join(self.root, 'src')
        self.dest = os.path.join(self.root, 'dest')
        make_tree(self.src, big, many)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
