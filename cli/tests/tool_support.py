#!/usr/bin/env python3
"""What the tests of the textcrypt tool share: running it as a process, a
temporary folder of pass-phrase files per test, a pseudo-terminal, forms
under a planted key. Each *_test.py runs its classes by main().
"""
import hashlib
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import unittest

TOOL = None
DATA = None


def run(args, stdin=b"", env=None, pass_fds=(), timeout=60):
    """Runs the tool; returns (exit status, stdout, stderr)."""
    p = subprocess.run([TOOL] + args, input=stdin, capture_output=True, env=env,
                       pass_fds=pass_fds, timeout=timeout, start_new_session=True)
    return p.returncode, p.stdout, p.stderr


class Tool(unittest.TestCase):
    """Pass phrase files made per test, and a helper running under one."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def pass_file(self, content, name="pass"):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def path(self, name, content=None):
        """A file of the test's folder, written with `content` when given."""
        path = os.path.join(self.dir.name, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def tool_any_user_runs(self):
        """The tool, for a test that runs it as another user when it is root:
        a copy in a folder anyone can enter (the build tree may be under a
        private home, such as root's)."""
        if os.geteuid() != 0:
            return TOOL
        reachable = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, reachable)
        os.chmod(reachable, 0o755)
        tool = shutil.copy(TOOL, reachable)
        os.chmod(tool, 0o755)
        return tool

    def tc(self, command, args, stdin=b"", pass_phrase=b"sample", **kw):
        return run([command, "--passphrase-file", self.pass_file(pass_phrase)] + args,
                   stdin, **kw)

    def encrypting_lines(self, jobs):
        """The tool encrypting --lines on `jobs` jobs, its three streams pipes."""
        return subprocess.Popen([TOOL, "encrypt", "--lines", "-j", str(jobs),
                                 "--passphrase-file", self.pass_file(b"x")],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    @staticmethod
    def stop(p):
        """Kills `p` if it still runs and closes its three pipes."""
        if p.poll() is None:
            p.kill()
            p.wait()
        p.stdin.close()
        p.stdout.close()
        p.stderr.close()

    def ok(self, command, args, stdin=b"", pass_phrase=b"sample"):
        status, out, err = self.tc(command, args, stdin, pass_phrase)
        self.assertEqual(status, 0, err.decode(errors="replace"))
        self.assertEqual(err, b"")
        return out


# "hello" under "pass" (a platform vector).
HELLO_UNDER_PASS = b"Ri5FiPq+\n"


# The longest pass phrase the tool takes, in bytes.
MAX_PASS_PHRASE = 64 * 1024


# Run as `python3 -c JOB_SHELL TTY_FD fg|bg TOOL ARGS...` in a new session:
# takes terminal TTY_FD as the controlling terminal and runs the tool in a
# process group of its own, as a shell with job control does (a process group
# whose parent is outside its session is orphaned, and the kernel never stops
# those on Ctrl-Z); exits with the tool's status. With fg the tool starts in
# the foreground; with bg in the background, brought to the foreground (fg)
# once it has stopped for the terminal; with fg+out in the foreground, its
# standard output and error the terminal too. Cores are allowed, and said on
# standard error when the tool dumps one.
JOB_SHELL = r"""
import fcntl, os, resource, signal, sys, termios
tty, mode = int(sys.argv[1]), sys.argv[2]
fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    if mode != "bg":
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(tty, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    if mode == "fg+out":
        os.dup2(tty, 1)
        os.dup2(tty, 2)
    os.close(tty)
    os.execv(sys.argv[3], sys.argv[3:])
try:
    os.setpgid(pid, pid)
except OSError:
    pass  # the tool has set it already, and run
status = os.waitpid(pid, os.WUNTRACED if mode == "bg" else 0)[1]
if os.WIFSTOPPED(status):
    os.tcsetpgrp(tty, pid)
    os.killpg(pid, signal.SIGCONT)
    status = os.waitpid(pid, 0)[1]
if os.WIFSIGNALED(status) and os.WCOREDUMP(status):
    sys.stderr.write("core dumped\n")
status = os.waitstatus_to_exitcode(status)
sys.exit(status if status >= 0 else 128 - status)
"""


class Terminal:
    """The tool run on a pseudo-terminal as its controlling terminal, its
    standard streams pipes (with mode fg+out, its output and errors go to the
    terminal). A context manager: leaving it ends the tool if it still runs."""

    def __init__(self, test, args, mode="fg"):
        self.test = test
        self.master, slave = os.openpty()
        # As a shell leaves them: read before the tool starts, which may turn
        # echo off at once.
        self.settings = termios.tcgetattr(self.master)
        # In the test's folder, where a core would be removed.
        self.process = subprocess.Popen(
            [sys.executable, "-c", JOB_SHELL, str(slave), mode, TOOL] + args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            pass_fds=(slave,), start_new_session=True, cwd=test.dir.name)
        os.close(slave)
        self.shown = b""
        self.tool = None

    def read_until_prompt(self):
        """Reads what the terminal shows up to the next prompt."""
        seen = len(self.shown)
        while not self.shown[seen:].endswith(b": "):
            ready, _, _ = select.select([self.master], [], [], 20)
            self.test.assertTrue(ready, "no prompt; the terminal showed %r" % self.shown)
            self.shown += os.read(self.master, 1024)
        if self.tool is None:
            self.tool = os.tcgetpgrp(self.master)  # the tool leads its group

    def answer(self, line):
        self.read_until_prompt()
        os.write(self.master, line)
        self.shown += b"|"

    def echo(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def wait_settings_restored(self):
        """Waits until the terminal is set as it was before the tool ran,
        echo on: once the last answer is read, while the tool goes on."""
        for _ in range(2000):
            if termios.tcgetattr(self.master) == self.settings:
                return
            select.select([], [], [], 0.01)
        self.test.fail("the terminal was left with echo %s" % ("on" if self.echo() else "off"))

    def wait_stopped(self):
        for _ in range(2000):
            with open("/proc/%d/stat" % self.tool) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "T":
                    return
            select.select([], [], [], 0.01)
        self.test.fail("the tool did not stop")

    def finish(self, stdin):
        """Gives the tool `stdin`; returns (status, stdout, stderr)."""
        out, err = self.process.communicate(stdin, timeout=20)
        while select.select([self.master], [], [], 0.2)[0]:
            try:
                chunk = os.read(self.master, 1024)
            except OSError:
                break
            if not chunk:
                break
            self.shown += chunk
        return self.process.returncode, out, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        os.close(self.master)
        if self.process.poll() is None:
            if self.tool is not None:
                os.killpg(self.tool, signal.SIGKILL)
            self.process.kill()
            self.process.communicate()


def raw_key_of(pass_phrase):
    """The raw key of a pass phrase, as the tool takes and prints it."""
    return hashlib.md5(pass_phrase).hexdigest()[:10].encode()


KEY_SPACE = 1 << 40


def shard_range(k, n):
    """The key indexes of shard k of n: [first, last)."""
    return k * KEY_SPACE // n, (k + 1) * KEY_SPACE // n


def key_text(index):
    return b"%010x" % index


class Recovering(Tool):
    """Forms made under a planted key, and textcrypt recover run on them."""

    # Two texts of other lengths: together they let no wrong key through in a
    # search of millions of keys (one form's keystream is the other's).
    TEXTS = b"4711-0815-x\nhello world, again\n"

    def forms_under(self, index, texts=TEXTS, args=("--lines",)):
        status, out, err = run(["encrypt", "--key-env", "TEXTCRYPT_TEST_KEY"] + list(args),
                               texts, env=dict(os.environb, TEXTCRYPT_TEST_KEY=key_text(index)))
        self.assertEqual(status, 0, err)
        return out

    def forms_file(self, index, name="forms", **kw):
        return self.pass_file(self.forms_under(index, **kw), name)

    def recover(self, args, stdin=b"", **kw):
        return run(["recover"] + args, stdin, **kw)

    def state_of(self, path):
        """The state file's lines as a dict of name to values."""
        fields = {}
        with open(path, "rb") as f:
            for line in f.read().decode().splitlines()[1:]:
                name, value = line.rsplit(" ", 1)
                fields.setdefault(name, []).append(value)
        return fields


def random_texts(count, seed, alphabet=None, low=0, high=60):
    rng = random.Random(seed)
    alphabet = alphabet or bytes(range(1, 256))
    return [bytes(rng.choice(alphabet) for _ in range(rng.randint(low, high)))
            for _ in range(count)]


def wait_for(pipe, predicate, so_far=b""):
    """Reads `pipe` until predicate(all read) holds; returns all read."""
    while not predicate(so_far):
        ready, _, _ = select.select([pipe], [], [], 30)
        if not ready:
            raise AssertionError("waited in vain; read %r" % so_far[-200:])
        chunk = os.read(pipe.fileno(), 65536)
        if not chunk:
            raise AssertionError("the output ended; read %r" % so_far[-200:])
        so_far += chunk
    return so_far


def feed_pipe(pipe, data):
    """Writes `data` into `pipe` and closes it; a reader gone early is no error."""
    try:
        pipe.write(data)
        pipe.close()
    except BrokenPipeError:
        pass


def read_rest(pipe, so_far):
    while True:
        chunk = os.read(pipe.fileno(), 65536)
        if not chunk:
            return so_far
        so_far += chunk


def main(test_globals):
    """Runs the calling file's tests: TOOL DATA_DIR [unittest arguments]."""
    global TOOL, DATA
    TOOL = os.path.abspath(sys.argv[1])
    DATA = sys.argv[2]
    test_globals.update(TOOL=TOOL, DATA=DATA)
    unittest.main(module=test_globals["__name__"], argv=[sys.argv[0]] + sys.argv[3:],
                  verbosity=1)
