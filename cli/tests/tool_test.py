#!/usr/bin/env python3
"""The textcrypt tool run as a process, as a user runs it.

Usage: tool_test.py TOOL DATA_DIR [unittest arguments, e.g. a test class]
"""
import hashlib
import os
import random
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from compat_vectors import compat_rows  # noqa: E402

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


class CompatVectors(Tool):
    def test_each_platform_vector_both_ways(self):
        # Some pass phrases hold line breaks, which a file's first line cannot:
        # they come from the environment. Some are empty, which is refused
        # unless asked for.
        for pass_phrase, text, form in compat_rows(DATA):
            with self.subTest(pass_phrase=pass_phrase, text=text[:20]):
                env = os.environb.copy()
                env[b"TEXTCRYPT_TEST_PASS"] = pass_phrase
                for command, given, expected in [("encrypt", text, form),
                                                 ("decrypt", form, text)]:
                    status, out, err = run([command, "--raw", "--allow-empty-passphrase",
                                            "--passphrase-env", "TEXTCRYPT_TEST_PASS"],
                                           given, env=env)
                    self.assertEqual((status, out, err), (0, expected, b""))

    def test_vectors_of_one_pass_phrase_as_a_batch(self):
        rows = [r for r in compat_rows(DATA) if r[0] == b"pass"]
        self.assertGreater(len(rows), 1)
        texts = b"".join(t + b"\0" for _, t, _ in rows)
        forms = b"".join(f + b"\0" for _, _, f in rows)
        self.assertEqual(self.ok("encrypt", ["-0", "-j", "2"], texts, b"pass"), forms)
        self.assertEqual(self.ok("decrypt", ["-0", "-j", "2"], forms, b"pass"), texts)


class OneRecord(Tool):
    def test_one_trailing_line_break_is_removed_and_written_back(self):
        for given, text in [(b"hello\n", b"hello"), (b"hello\r\n", b"hello"),
                            (b"hello", b"hello"), (b"hello\n\n", b"hello\n"), (b"", b""),
                            (b"two\nlines\n", b"two\nlines")]:
            with self.subTest(given=given):
                form = self.ok("encrypt", [], given)
                self.assertEqual(form, self.ok("encrypt", ["--raw"], text) + b"\n")
                self.assertEqual(self.ok("decrypt", [], form), text + b"\n")
                self.assertEqual(self.ok("decrypt", ["--raw"], form), text)

    def test_raw_keeps_every_byte_and_long_forms_keep_crlf(self):
        text = bytes(range(1, 256)) + b"\r\n"
        form = self.ok("encrypt", ["--raw"], text)
        lines = form.split(b"\r\n")
        self.assertTrue(all(len(line) == 76 for line in lines[:-1]))
        self.assertFalse(form.endswith(b"\r\n"))
        self.assertEqual(self.ok("decrypt", ["--raw"], form), text)

    def test_text_with_nul_fails_with_status_1(self):
        status, out, err = self.tc("encrypt", [], b"a\0b")
        self.assertEqual((status, out), (1, b""))
        self.assertIn(b"textcrypt: error: ", err)
        self.assertIn(b"NUL", err)

    def test_wrong_pass_phrase_is_status_3_and_writes_nothing(self):
        form = self.ok("encrypt", [], b"secret text")
        status, out, err = self.tc("decrypt", [], form, b"not the pass phrase")
        self.assertEqual((status, out), (3, b""))
        self.assertIn(b"wrong pass phrase or damaged ciphertext", err)

    def test_undecryptable_input_says_what_was_read(self):
        forms = self.ok("encrypt", ["--lines"], b"one\ntwo\nthree\n")
        long_form = self.ok("encrypt", [], b"x" * 120)  # three lines of one form
        cases = [
            (b"", b"no input"),
            (b"\n", b"only a line break"),
            (forms, b"the input holds 3 lines: one form per line needs --lines"),
            (forms.replace(b"\n", b"\r\n"), b"the input holds 3 lines"),
            (long_form, b"wrong pass phrase or damaged ciphertext"),
        ]
        for given, message in cases:
            with self.subTest(given=given):
                status, out, err = self.tc("decrypt", [], given, b"other")
                self.assertEqual((status, out), (3, b""))
                self.assertIn(message, err)
        self.assertEqual(self.ok("decrypt", [], long_form), b"x" * 120 + b"\n")

    def test_nul_in_a_text_or_a_form_hints_at_nul_records(self):
        form = self.ok("encrypt", ["--raw"], b"hello")
        for command, given, expected in [("encrypt", b"a\0b", 1),
                                         ("decrypt", form[:3] + b"\0" + form[3:], 3)]:
            with self.subTest(command=command):
                status, out, err = self.tc(command, [], given)
                self.assertEqual((status, out), (expected, b""))
                self.assertIn(b"(NUL-separated records need -0)", err)

    def test_one_line_forms(self):
        text = b"y" * 200
        form = self.ok("encrypt", ["--raw"], text)
        self.assertIn(b"\r\n", form)
        joined = form.replace(b"\r\n", b"")
        self.assertEqual(self.ok("encrypt", ["--one-line"], text), joined + b"\n")
        self.assertEqual(self.ok("encrypt", ["--one-line", "--raw"], text), joined)
        self.assertEqual(self.ok("decrypt", ["--raw"], joined), text)
        status, out, err = self.tc("rekey", ["--one-line", "--new-passphrase-file",
                                             self.pass_file(b"new", "new")], form)
        self.assertEqual((status, out), (0, self.ok("encrypt", ["--one-line"], text, b"new")),
                         err)

    def test_lenient_writes_what_the_library_gives(self):
        # The form of "hello" under "pass" decrypted under "sample": whatever
        # comes out, lenient output is it up to the first zero byte.
        form = b"Ri5FiPq+"
        status, out, _ = self.tc("decrypt", ["--raw", "--lenient"], form)
        self.assertEqual(status, 0)
        self.assertNotIn(b"\0", out)
        self.assertEqual(self.ok("decrypt", ["--raw"], form, b"pass"), b"hello")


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
# once it has stopped for the terminal. Cores are allowed, and said on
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
    if mode == "fg":
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(tty, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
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
    standard streams pipes."""

    def __init__(self, test, args, mode="fg"):
        self.test = test
        self.master, slave = os.openpty()
        # In the test's folder, where a core would be removed.
        self.process = subprocess.Popen(
            [sys.executable, "-c", JOB_SHELL, str(slave), mode, TOOL] + args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            pass_fds=(slave,), start_new_session=True, cwd=test.dir.name)
        os.close(slave)
        self.settings = termios.tcgetattr(self.master)  # as a shell leaves them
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

    def close(self):
        os.close(self.master)
        if self.process.poll() is None:
            if self.tool is not None:
                os.killpg(self.tool, signal.SIGKILL)
            self.process.kill()
            self.process.communicate()


class PassPhraseSources(Tool):
    FORM = HELLO_UNDER_PASS

    def test_file_takes_the_first_line_less_one_lf_or_crlf(self):
        for content in [b"pass", b"pass\n", b"pass\r\n", b"pass\nsecond line\n"]:
            with self.subTest(content=content):
                self.assertEqual(self.ok("encrypt", [], b"hello", content), self.FORM)
        # Nothing else is trimmed: these are other pass phrases.
        for content in [b"pass \n", b" pass\n", b"pass\r\r\n"]:
            with self.subTest(content=content):
                self.assertNotEqual(self.ok("encrypt", [], b"hello", content), self.FORM)
        self.assertEqual(self.ok("encrypt", [], b"hello", b"pass \n"),
                         self.ok("encrypt", [], b"hello", b"pass "))

    def test_descriptor_and_environment(self):
        r, w = os.pipe()
        os.write(w, b"pass\nrest is not read\n")
        os.close(w)
        try:
            status, out, err = run(["encrypt", "--passphrase-fd", str(r)], b"hello",
                                   pass_fds=(r,))
        finally:
            os.close(r)
        self.assertEqual((status, out), (0, self.FORM), err)

        env = dict(os.environ, TEXTCRYPT_TEST_PASS="pass")
        status, out, err = run(["encrypt", "--passphrase-env", "TEXTCRYPT_TEST_PASS"],
                               b"hello", env=env)
        self.assertEqual((status, out), (0, self.FORM), err)

    def test_descriptor_zero_leaves_the_rest_of_stdin_as_data(self):
        status, out, err = run(["encrypt", "--passphrase-fd", "0"], b"pass\nhello")
        self.assertEqual((status, out), (0, self.FORM), err)

    def test_setup_failures_are_status_2(self):
        missing = os.path.join(self.dir.name, "missing")
        for args in [["encrypt"],  # no source and, in a new session, no terminal
                     ["decrypt", "--passphrase-file", missing],
                     ["decrypt", "--passphrase-file", self.dir.name],
                     ["decrypt", "--passphrase-env", "TEXTCRYPT_SURELY_UNSET"],
                     ["decrypt", "--passphrase-fd", "97"],
                     ["rekey", "--passphrase-env", "HOME"],  # no new pass phrase
                     ["encrypt", "--passphrase", "x"],
                     ["encrypt", "--passphrase-file", missing, "--passphrase-env", "HOME"],
                     ["frobnicate"], []]:
            with self.subTest(args=args):
                status, out, err = run(args, b"text\n", timeout=20)
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.startswith(b"textcrypt: error: "), err)

    def test_no_terminal_message_names_the_options_of_the_pass_phrase_wanted(self):
        for args, message in [
                (["decrypt", "-0"], b"no pass phrase: there is no terminal to ask on; give "
                                    b"--passphrase-file, --passphrase-fd or --passphrase-env\n"),
                (["rekey", "--passphrase-env", "HOME"],
                 b"no new pass phrase: there is no terminal to ask on; give "
                 b"--new-passphrase-file, --new-passphrase-fd or --new-passphrase-env\n")]:
            with self.subTest(args=args):
                status, _, err = run(args, b"", timeout=20)
                self.assertEqual((status, err), (2, b"textcrypt: error: " + message))

    def test_pass_phrases_longer_than_the_limit_are_refused_from_every_source(self):
        longest = b"p" * MAX_PASS_PHRASE
        env = os.environb.copy()
        env[b"TEXTCRYPT_TEST_PASS"] = longest
        status, expected, err = run(["encrypt", "--passphrase-env", "TEXTCRYPT_TEST_PASS"],
                                    b"hello", env=env)
        self.assertEqual(status, 0, err)
        # The longest one, with each ending of its line, from a file and from
        # standard input ahead of the data.
        for ending in [b"", b"\n", b"\r\n", b"\nrest"]:
            with self.subTest(ending=ending):
                self.assertEqual(self.ok("encrypt", [], b"hello", longest + ending), expected)
        for ending in [b"\n", b"\r\n"]:
            with self.subTest(ending=ending):
                status, out, err = run(["encrypt", "--passphrase-fd", "0"],
                                       longest + ending + b"hello")
                self.assertEqual((status, out, err), (0, expected, b""))

        too_long = longest + b"p"
        env[b"TEXTCRYPT_TEST_PASS"] = too_long
        # A pipe with no end to its first line, until its reader goes.
        r, w = os.pipe()

        def endless():
            try:
                while True:
                    os.write(w, b"p" * 65536)
            except BrokenPipeError:
                pass
            finally:
                os.close(w)

        feed = threading.Thread(target=endless)
        feed.start()
        try:
            for args, stdin in [
                    (["--passphrase-file", self.pass_file(too_long, "a")], b"hello"),
                    (["--passphrase-file", self.pass_file(too_long + b"\n", "b")], b"hello"),
                    (["--passphrase-file", self.pass_file(longest + b"\r", "c")], b"hello"),
                    (["--passphrase-file", "/dev/zero"], b"hello"),
                    (["--passphrase-fd", "0"], too_long + b"\nhello"),
                    (["--passphrase-fd", str(r)], b"hello"),
                    (["--passphrase-env", "TEXTCRYPT_TEST_PASS"], b"hello")]:
                with self.subTest(args=args[-1]):
                    status, out, err = run(["encrypt"] + args, stdin, env=env, pass_fds=(r,),
                                           timeout=20)
                    self.assertEqual((status, out), (2, b""))
                    self.assertIn(b"longer than 65536 bytes", err)
        finally:
            os.close(r)
            feed.join()

    def test_byte_order_mark_is_kept_and_named_when_decryption_fails(self):
        marked = b"\xef\xbb\xbfpass\n"
        env = os.environb.copy()
        env[b"TEXTCRYPT_TEST_PASS"] = marked[:-1]
        status, by_env, err = run(["encrypt", "--passphrase-env", "TEXTCRYPT_TEST_PASS"],
                                  b"hello", env=env)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.ok("encrypt", [], b"hello", marked), by_env)
        self.assertNotEqual(by_env, self.FORM)

        path = self.pass_file(marked, "marked.txt")
        hint = (b"; the pass-phrase file %s starts with a UTF-8 byte order mark (EF BB BF), "
                b"which is taken as part of the pass phrase\n" % path.encode())
        status, out, err = run(["decrypt", "--passphrase-file", path], self.FORM)
        self.assertEqual((status, out), (3, b""))
        self.assertEqual(err, b"textcrypt: error: wrong pass phrase or damaged ciphertext" + hint)
        # In a batch the first failed record carries it.
        status, _, err = run(["decrypt", "--lines", "--keep-going", "--passphrase-file", path],
                             self.FORM * 2)
        self.assertEqual(status, 3)
        self.assertEqual(err.splitlines(keepends=True),
                         [b"textcrypt: error: record 1: wrong pass phrase or damaged "
                          b"ciphertext" + hint,
                          b"textcrypt: error: record 2: wrong pass phrase or damaged "
                          b"ciphertext\n"])
        # A pass phrase without one gets no hint.
        status, _, err = self.tc("decrypt", [], self.FORM, b"\xefpass")
        self.assertEqual((status, err), (3, b"textcrypt: error: wrong pass phrase or damaged "
                                            b"ciphertext\n"))

    def test_pass_phrase_with_nul_is_refused(self):
        status, _, err = self.tc("encrypt", [], b"x", b"pa\0ss")
        self.assertEqual(status, 2, err)


def raw_key_of(pass_phrase):
    """The raw key of a pass phrase, as the tool takes and prints it."""
    return hashlib.md5(pass_phrase).hexdigest()[:10].encode()


class RawKeys(Tool):
    """--key-file, --key-fd and --key-env in place of the pass phrase."""

    KEY = raw_key_of(b"pass")

    def by_key(self, command, way, key, args, stdin):
        """Runs `command` with `key` given `way` (file, fd, env)."""
        if way == "file":
            return run([command, "--key-file", self.pass_file(key, "key")] + args, stdin)
        if way == "env":
            return run([command, "--key-env", "TEXTCRYPT_TEST_KEY"] + args, stdin,
                       env=dict(os.environb, TEXTCRYPT_TEST_KEY=key))
        r, w = os.pipe()
        os.write(w, key)
        os.close(w)
        try:
            return run([command, "--key-fd", str(r)] + args, stdin, pass_fds=(r,))
        finally:
            os.close(r)

    def test_a_raw_key_stands_for_its_pass_phrase(self):
        new = self.pass_file(b"new", "new")
        for way, key in [("file", self.KEY + b"\n"), ("file", self.KEY.upper() + b"\r\n"),
                         ("fd", self.KEY + b"\n"), ("env", self.KEY), ("env", self.KEY.upper())]:
            with self.subTest(way=way, key=key):
                self.assertEqual(self.by_key("encrypt", way, key, [], b"hello\n"),
                                 (0, HELLO_UNDER_PASS, b""))
                self.assertEqual(self.by_key("decrypt", way, key, [], HELLO_UNDER_PASS),
                                 (0, b"hello\n", b""))
                # The old side is the key; the new one stays a pass phrase.
                self.assertEqual(
                    self.by_key("rekey", way, key, ["--new-passphrase-file", new],
                                HELLO_UNDER_PASS),
                    (0, self.ok("encrypt", [], b"hello", b"new"), b""))

    def test_a_key_that_is_not_ten_hex_digits_is_refused_unshown(self):
        cases = [b"", b"\n", b"1a1dc91c9", b"1a1dc91c90a", b"1a1dc91c9g", b" 1a1dc91c9",
                 b"1a1dc91c9 \n", b"0x1a1dc91c", b"1a1dc91c90\r\r\n"]
        for way in ["file", "env"]:
            for key in cases:
                # An empty file is one never written, said as for a pass phrase.
                if (way == "env" and b"\n" in key) or (way == "file" and not key):
                    continue
                with self.subTest(way=way, key=key):
                    status, out, err = self.by_key("decrypt", way, key, [], HELLO_UNDER_PASS)
                    self.assertEqual((status, out), (2, b""))
                    self.assertIn(b"--key-" + way.encode(), err)
                    self.assertNotIn(b"1a1dc91c9", err)
                    self.assertEqual(err.count(b"\n"), 1, err)

    def test_keys_are_options_of_their_own_never_of_the_command_line(self):
        key = self.pass_file(self.KEY, "key")
        cases = [
            (["decrypt", "--key-file", key, "--passphrase-env", "HOME"], b"excludes"),
            (["encrypt", "--key=%s" % self.KEY.decode()], b"keys are never taken on the "
                                                           b"command line"),
            (["encrypt", "--raw-key", self.KEY.decode()], b"give --key-file, --key-fd or "
                                                          b"--key-env"),
            (["decrypt", "--key-file", "/dev/stdin"], b"--key-file /dev/stdin is one of the "
                                                      b"input files"),
            (["decrypt", "--key-env", "TEXTCRYPT_SURELY_UNSET"], b"no key: the environment "
                                                                 b"variable"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(args, HELLO_UNDER_PASS, timeout=20)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)
                self.assertNotIn(self.KEY[:9], err)
        status, out, err = run(["decrypt", "--batch", "--key-file", key], HELLO_UNDER_PASS)
        self.assertEqual((status, out, err), (0, b"hello\n", b""))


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


class Recover(Recovering):
    # Shards of 65,535 or 65,536 keys, where ⌊K·2^40/N⌋ is no multiple of N.
    N = (1 << 24) + 43

    def test_a_planted_key_is_found_in_its_shard_and_no_other(self):
        n = self.N
        mid = 0x5a5a12 + 7
        cases = [  # planted index, its shard
            (0, 0),
            (KEY_SPACE - 1, n - 1),
            (shard_range(mid, n)[0], mid),
            (shard_range(mid, n)[1] - 1, mid),
            (shard_range(mid, n)[0] + 31337, mid),
        ]
        for planted, shard in cases:
            with self.subTest(planted=hex(planted)):
                forms = self.forms_file(planted)
                first, last = shard_range(shard, n)
                self.assertTrue(first <= planted < last)
                for k in sorted({max(shard - 1, 0), shard, min(shard + 1, n - 1)}):
                    status, out, err = self.recover(["--shard", "%d/%d" % (k, n), forms])
                    keys = shard_range(k, n)[1] - shard_range(k, n)[0]
                    self.assertEqual((status, out), (0, key_text(planted) + b"\n") if k == shard
                                     else (1, b""), err)
                    self.assertIn(b"searched %s keys in " % f"{keys:,}".encode(), err)

    def test_forms_are_read_as_the_other_commands_read_records(self):
        planted = 0x1234567890
        k = planted // 65536
        texts = [b"4711-0815-x", b"hello world, again"]
        csv = b"id,pw\n" + b"".join(b"%d,\"%s\"\n" % (i, self.forms_under(planted, t + b"\n", ["--raw"]))
                                    for i, t in enumerate(texts))
        cases = [
            ([], self.forms_under(planted)),
            (["--lines"], self.forms_under(planted).replace(b"\n", b"\r\n") + b"\n\n"),
            (["-0"], self.forms_under(planted, b"".join(t + b"\0" for t in texts), ["-0"])),
            (["--csv", "-c", "pw"], csv),
            (["--csv", "-c", "2", "--no-header"], csv.split(b"\n", 1)[1]),
        ]
        for args, stdin in cases:
            with self.subTest(args=args):
                self.assertEqual(self.recover(args + ["--shard", "%d/%d" % (k, 1 << 24), "-q"],
                                              stdin),
                                 (0, key_text(planted) + b"\n", b""))

    def test_short_forms_are_warned_of_and_searched_all_the_same(self):
        planted = 0x00abcdef01
        forms = self.forms_file(planted, texts=b"ab\n")
        status, out, err = self.recover(["--shard", "%d/%d" % (planted >> 16, 1 << 24), forms])
        keys = out.split()
        self.assertEqual(status, 0)
        self.assertIn(key_text(planted), keys)
        # 65,536 keys, one form of 3 bytes: 65,536 * (98/256)^2 / 256 = 37.5.
        self.assertIn(b"warning: this form of 4 characters lets about 38 wrong keys through in "
                      b"65,536; add forms", err)
        self.assertTrue(20 < len(keys) < 70, len(keys))
        status, _, err = self.recover(["--shard", "%d/%d" % (planted >> 16, 1 << 24),
                                       self.forms_file(planted)])
        self.assertNotIn(b"warning", err)

    def test_usage_errors_are_status_2(self):
        forms = self.forms_file(1)
        key = self.pass_file(b"0000000001\n", "key")
        cases = [
            (["--shard", "1/1", forms], b"--shard takes K/N"),
            (["--shard", "0/0", forms], b"--shard takes K/N"),
            (["--shard", "0/1099511627777", forms], b"--shard takes K/N"),
            (["--shard", "-1/4", forms], b"--shard takes K/N"),
            (["--shard", "3", forms], b"--shard takes K/N"),
            (["--shard", "1/2/3", forms], b"--shard takes K/N"),
            (["--text", "latin1", forms], b"--text takes ascii or bytes"),
            (["-j", "0", forms], b"-j/--jobs takes a number from 1 to 4096"),
            (["--shard", "0/16777216"], b"no forms to search with"),
            (["--shard", "0/16777216", self.pass_file(b"\n\n", "blank")], b"no forms"),
            (["--shard", "0/16777216", self.pass_file(b"!!!\n", "junk")],
             b"record 1: not a form"),
            (["--shard", "0/16777216", self.pass_file(b"Ri5F\0iPq+\n", "nul")],
             b"record 1: a form holds no NUL byte (NUL-separated forms need -0)"),
            (["--csv", "-c", "pw", forms], b"no column named \"pw\" in the header"),
            (["--key-file", key, forms], b"go with --wordlist"),
            (["--wordlist", forms, "--shard", "0/2", forms], b"not for --wordlist"),
            (["--wordlist", forms, "--key-file", key, forms], b"give the key or the forms"),
            (["--wordlist", "-"], b"would both be standard input"),
            (["--raw", forms], b"unknown option --raw"),
            (["--key=0000000001"], b"keys are never taken on the command line"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = self.recover(args, timeout=20)
                self.assertEqual((status, out), (2, b""), err)
                self.assertIn(message, err)


class RecoverState(Recovering):
    """--state: a search interrupted goes on where it stopped."""

    # Shards of 2^25 keys: seconds on two threads, long enough to interrupt.
    N = 1 << 15
    SHARD = 0x3b2a
    FIRST, LAST = shard_range(SHARD, N)

    def start(self, forms, state):
        return subprocess.Popen([TOOL, "recover", "-j", "2", "--progress", "--shard",
                                 "%d/%d" % (self.SHARD, self.N), "--state", state, forms],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def interrupted(self, p, until, signal_number):
        """Signals `p` once stderr or stdout shows `until`; its (status, stdout)."""
        pipe = p.stdout if until == "key" else p.stderr
        seen = wait_for(pipe, lambda seen: seen.endswith(b"\n"))
        p.send_signal(signal_number)
        out = p.stdout.read() if pipe is p.stderr else seen + p.stdout.read()
        p.stderr.read()
        p.wait(timeout=60)
        p.stdout.close()
        p.stderr.close()
        return p.returncode, out

    def test_interrupted_it_writes_its_state_and_goes_on_from_it(self):
        size = self.LAST - self.FIRST
        cases = [  # where the key is, what shows before the signal, the signal
            (self.FIRST + size * 97 // 100, "progress", signal.SIGINT),  # not found yet
            (self.FIRST + size // 50, "key", signal.SIGTERM),            # found, then stopped
            # Killed: the state written as the key was found, progress before it.
            (self.FIRST + size // 50, "key", signal.SIGKILL),
        ]
        for planted, until, signal_number in cases:
            with self.subTest(until=until, signal=signal_number):
                forms = self.forms_file(planted)
                state = os.path.join(self.dir.name, "state-%d" % signal_number)
                status, out = self.interrupted(self.start(forms, state), until, signal_number)
                self.assertEqual(status, -signal_number)
                fields = self.state_of(state)
                self.assertEqual(os.stat(state).st_mode & 0o777, 0o600)
                found = [key_text(planted)] if until == "key" else []
                self.assertEqual(out.split(), found)
                self.assertEqual([k.encode() for k in fields.get("key", [])], found)
                done = int(fields["done-below"][0])
                if signal_number != signal.SIGKILL:
                    self.assertTrue(self.FIRST < done < self.LAST, done)
                    self.assertEqual(int(fields["searched"][0]), done - self.FIRST)
                    self.assertEqual(done > planted, bool(found))

                # The same command again: from where it stopped, to the end, the key
                # written once, even where it is found again.
                p = self.start(forms, state)
                out, err = p.communicate(timeout=120)
                self.assertEqual((p.returncode, out), (0, key_text(planted) + b"\n"), err)
                fields = self.state_of(state)
                self.assertEqual(int(fields["done-below"][0]), self.LAST)
                if signal_number != signal.SIGKILL:
                    self.assertEqual(int(fields["searched"][0]), size)  # none searched twice
                self.assertEqual(fields["key"], [key_text(planted).decode()])
                # And once more: nothing left to search, the key written again.
                status, out, err = self.recover(["--shard", "%d/%d" % (self.SHARD, self.N),
                                                 "--state", state, forms])
                self.assertEqual((status, out), (0, key_text(planted) + b"\n"), err)
                self.assertIn(b"searched 0 keys", err)

    def test_a_state_made_for_another_search_is_refused(self):
        n, k = 1 << 24, 0x77
        forms = self.forms_file(k * 65536 + 5)
        state = os.path.join(self.dir.name, "state")
        self.assertEqual(self.recover(["--shard", "%d/%d" % (k, n), "--state", state, "-q",
                                       forms])[0], 0)
        with open(state, "rb") as f:
            made = f.read()
        other_forms = self.forms_file(k * 65536 + 5, "other", texts=b"4711-0815-y\n")
        cases = [
            (["--shard", "%d/%d" % (k, n), other_forms], b"was made for other forms"),
            (["--shard", "%d/%d" % (k + 1, n), forms],
             b"was made for --shard %d/%d, not %d/%d" % (k, n, k + 1, n)),
            (["--shard", "%d/%d" % (k, n), "--text", "bytes", forms],
             b"was made for --text ascii, not bytes"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = self.recover(args + ["--state", state])
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)
                with open(state, "rb") as f:
                    self.assertEqual(f.read(), made)
        for content in [b"", b"not a state\n", made.replace(b"done-below ", b"done-below x"),
                        made[:-1]]:
            with self.subTest(content=content):
                broken = self.pass_file(content, "broken")
                status, _, err = self.recover(["--shard", "%d/%d" % (k, n), "--state", broken,
                                               forms])
                self.assertEqual(status, 2)
                self.assertIn(b"is not a state of textcrypt recover", err)


class RecoverWordlist(Recovering):
    """--wordlist: pass phrases tried instead of keys."""

    def wordlist(self, planted, count=300000, every=9973):
        """`count` made-up pass phrases, `planted` among them every `every` lines, one of
        them with a CR LF, one holding a NUL (no pass phrase), the last without its LF."""
        lines = [b"w%d" % i for i in range(count)]
        for i in range(5, count, every):
            lines[i] = planted
        lines[every + 5] = planted + b"\r"
        lines[7] = planted + b"\0"
        return b"\n".join(lines + [planted]), len(range(5, count, every)) + 1

    def test_with_a_key_it_writes_the_pass_phrases_of_that_key_in_list_order(self):
        words, planted = self.wordlist(b"pass")
        key = self.pass_file(raw_key_of(b"pass") + b"\n", "key")
        for jobs in ["1", "7"]:
            with self.subTest(jobs=jobs):
                # Standard input, written in pieces, so that reads end inside lines.
                p = subprocess.Popen([TOOL, "recover", "-j", jobs, "--key-file", key,
                                      "--wordlist", "-"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                feed = threading.Thread(target=BadConditions._feed, args=(p.stdin, words))
                feed.start()
                out, err = p.communicate(timeout=60)
                feed.join()
                self.assertEqual((p.returncode, out), (0, b"pass\n" * planted), err)
                self.assertIn(b"tried %s pass phrases" % f"{300001:,}".encode(), err)
        other = self.pass_file(raw_key_of(b"not in the list"), "other")
        status, out, err = self.recover(["--key-file", other, "--wordlist",
                                         self.pass_file(words, "words")])
        self.assertEqual((status, out), (1, b""), err)

    def test_with_forms_it_writes_the_pass_phrases_that_fit_them(self):
        status, forms, err = run(["encrypt", "--lines", "--passphrase-env", "P"], self.TEXTS,
                                 env=dict(os.environ, P="correct horse"))
        self.assertEqual(status, 0, err)
        words, planted = self.wordlist(b"correct horse", count=60000, every=20011)
        path = self.pass_file(words, "words")
        for extra in [[], ["-j", "3", "--text", "bytes"]]:
            with self.subTest(extra=extra):
                status, out, err = self.recover(extra + ["--wordlist", path], forms)
                self.assertEqual((status, out), (0, b"correct horse\n" * planted), err)
        # Under other texts (the same pass phrase), none fits.
        other = self.forms_under(0x0102030405)
        self.assertEqual(self.recover(["--wordlist", path, "-q"], other), (1, b"", b""))

    def test_short_forms_let_wrong_pass_phrases_through_and_say_so(self):
        status, forms, _ = run(["encrypt", "--lines", "--passphrase-env", "P"], b"hi\n",
                               env=dict(os.environ, P="w777"))
        words = b"".join(b"w%d\n" % i for i in range(100000))
        status, out, err = self.recover(["--wordlist", self.pass_file(words, "words")], forms)
        found = out.split()
        self.assertEqual(status, 0)
        self.assertIn(b"w777", found)
        self.assertEqual(found, sorted(found, key=lambda w: int(w[1:])))  # in list order
        self.assertIn(b"wrong pass phrases through in 100,000; add forms", err)


class RecoverParallel(Recovering):
    """GNU parallel over 64 shards, each with its own state, as the README shows."""

    def test_exactly_one_of_64_shards_finds_the_planted_key(self):
        parallel = shutil.which("parallel")
        if not parallel:
            message = "GNU parallel is not installed (scripts/install-packages test)"
            if os.environ.get("CI") == "true":
                self.fail(message)  # CI runs every suite
            self.skipTest(message)
        n = 1 << 24  # shards of 65,536 keys
        planted = 0x2f00c0ffee
        first_shard = (planted >> 16) - 23
        forms = self.forms_file(planted)
        log = os.path.join(self.dir.name, "jobs.log")
        p = subprocess.run([parallel, "--will-cite", "--jobs", "4", "--tag", "--joblog", log,
                            TOOL, "recover", "-q", "-j", "1", "--shard", "{}/%d" % n,
                            "--state", os.path.join(self.dir.name, "state.{}"), forms, ":::"]
                           + [str(k) for k in range(first_shard, first_shard + 64)],
                           capture_output=True, timeout=300, cwd=self.dir.name,
                           env=dict(os.environ, HOME=self.dir.name))  # parallel's own files
        # One shard's line, tagged with its number; its status 0, the others' 1.
        self.assertEqual(p.stdout, b"%d\t%s\n" % (planted >> 16, key_text(planted)), p.stderr)
        with open(log) as f:
            statuses = sorted(int(line.split("\t")[6]) for line in f.read().splitlines()[1:])
        self.assertEqual(statuses, [0] + [1] * 63)
        self.assertEqual(p.returncode, 63)  # parallel counts the jobs that failed
        states = [n for n in os.listdir(self.dir.name) if n.startswith("state.")]
        self.assertEqual(len(states), 64)


class Prompt(Tool):
    FORM = HELLO_UNDER_PASS

    def prompt(self, args, answers, stdin=b"hello"):
        """Runs the tool on a terminal, answering each prompt; returns
        (status, stdout, stderr, what the terminal showed)."""
        t = Terminal(self, args)
        try:
            for answer in answers:
                t.answer(answer)
            # The tool waits for its input meanwhile.
            t.wait_settings_restored()
            status, out, err = t.finish(stdin)
        finally:
            t.close()
        return status, out, err, t.shown

    def test_prompt_on_the_terminal_with_echo_off(self):
        status, out, err, shown = self.prompt(["encrypt"], [b"pass\n", b"pass\n"])
        self.assertEqual((status, out), (0, self.FORM), err)
        self.assertIn(b"Pass phrase: ", shown)
        self.assertIn(b"Pass phrase again: ", shown)
        self.assertNotIn(b"pass", shown.replace(b"Pass phrase", b""))

        status, out, err, _ = self.prompt(["decrypt"], [b"pass\n"], self.FORM)
        self.assertEqual((status, out), (0, b"hello\n"), err)

    def test_prompt_answers_that_differ_are_status_2(self):
        status, out, err, _ = self.prompt(["encrypt"], [b"pass\n", b"Pass\n"])
        self.assertEqual((status, out), (2, b""))
        self.assertIn(b"do not match", err)

    def test_an_empty_answer_is_refused_at_once_unless_asked_for(self):
        status, out, err, shown = self.prompt(["encrypt"], [b"\n"])
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, b"textcrypt: error: the pass phrase from the terminal is empty; "
                              b"give --allow-empty-passphrase if it is meant to be (legacy data "
                              b"may be under the empty pass phrase)\n")
        self.assertNotIn(b"again", shown)
        status, out, err, _ = self.prompt(["encrypt", "--allow-empty-passphrase"],
                                          [b"\n", b"\n"])
        self.assertEqual((status, out, err),
                         (0, self.ok("encrypt", ["--allow-empty-passphrase"], b"hello", b"\n"),
                          b""))

    def test_rekey_prompts_for_the_new_pass_phrase_twice(self):
        old = self.pass_file(b"pass\n")
        status, out, err, shown = self.prompt(["rekey", "--passphrase-file", old],
                                              [b"new\n", b"new\n"], self.FORM)
        self.assertEqual(status, 0, err)
        self.assertIn(b"New pass phrase again: ", shown)
        self.assertEqual(out, self.ok("encrypt", [], b"hello", b"new"))

    def test_stopped_at_the_prompt_the_terminal_echoes_again_until_resumed(self):
        t = Terminal(self, ["encrypt"])
        try:
            t.read_until_prompt()
            self.assertFalse(t.echo())
            os.write(t.master, b"\x1a")  # Ctrl-Z
            t.wait_stopped()
            self.assertTrue(t.echo())
            os.killpg(t.tool, signal.SIGCONT)  # fg
            t.read_until_prompt()  # asked again
            self.assertFalse(t.echo())
            os.write(t.master, b"pass\n")
            t.answer(b"pass\n")
            t.wait_settings_restored()
            status, out, err = t.finish(b"hello")
        finally:
            t.close()
        self.assertEqual((status, out), (0, self.FORM), err)
        self.assertEqual(t.shown.count(b"Pass phrase: "), 2)
        self.assertNotIn(b"pass", t.shown.replace(b"Pass phrase", b""))

    def test_a_signal_at_the_prompt_ends_the_tool_by_it_with_the_terminal_restored(self):
        # The JOB_SHELL's status for a tool killed by signal N is 128 + N.
        for signal_number, typed in [(signal.SIGINT, b"\x03"), (signal.SIGQUIT, b"\x1c"),
                                     (signal.SIGTERM, None), (signal.SIGHUP, None)]:
            with self.subTest(signal=signal_number):
                t = Terminal(self, ["encrypt"])
                try:
                    t.read_until_prompt()
                    os.write(t.master, b"half a pass phrase")
                    if typed:
                        os.write(t.master, typed)
                    else:
                        os.killpg(t.tool, signal_number)
                    status, out, err = t.finish(b"")
                    t.wait_settings_restored()
                finally:
                    t.close()
                self.assertEqual((status, out, err), (128 + signal_number, b"", b""))

    def test_started_in_the_background_it_asks_once_brought_to_the_foreground(self):
        t = Terminal(self, ["encrypt"], "bg")
        try:
            t.answer(b"pass\n")
            t.answer(b"pass\n")
            t.wait_settings_restored()
            status, out, err = t.finish(b"hello")
        finally:
            t.close()
        self.assertEqual((status, out), (0, self.FORM), err)
        self.assertEqual(t.shown.count(b"Pass phrase: "), 1)

    def test_batch_never_prompts(self):
        old = self.pass_file(b"pass\n")
        for args, message in [
                (["encrypt", "--batch"], b"--passphrase-file"),
                (["rekey", "--batch", "--passphrase-file", old], b"--new-passphrase-file")]:
            with self.subTest(args=args):
                status, out, err, shown = self.prompt(args, [])
                self.assertEqual((status, out, shown), (2, b"", b""))
                self.assertIn(b"--batch: ", err)
                self.assertIn(message, err)
        status, out, err, _ = self.prompt(["decrypt", "--batch", "--passphrase-file", old], [],
                                          self.FORM)
        self.assertEqual((status, out), (0, b"hello\n"), err)


class CommandLine(Tool):
    def test_usage_errors_are_plain_and_never_echo_what_may_be_a_secret(self):
        pass_phrase_refused = (b"pass phrases are never taken on the command line, where "
                               b"other users can see them (what followed is not shown); give "
                               b"--passphrase-file, --passphrase-fd or --passphrase-env")
        cases = [
            (["encrpyt"], b"unknown command 'encrpyt'; commands: encrypt, decrypt, rekey, "
                          b"recover"),
            (["frobnicate", "encrypt"], b"unknown command 'frobnicate'"),
            ([], b"no command given; commands: encrypt, decrypt, rekey, recover"),
            (["encrypt", "--passphrase", "hunter2"], pass_phrase_refused),
            (["encrypt", "--passphrase=hunter2"], pass_phrase_refused),
            (["decrypt", "--password", "hunter2"], pass_phrase_refused),
            (["decrypt", "--pass=hunter2"], pass_phrase_refused),
            (["rekey", "-p", "hunter2"], pass_phrase_refused),
            (["encrypt", "-phunter2"], pass_phrase_refused),
            (["--passphrase", "hunter2", "encrypt"], pass_phrase_refused),
            (["encrypt", "--pasphrase-file=hunter2"], b"unknown option --pasphrase-file "),
            (["encrypt", "--pasphrase-file", "hunter2"], b"unknown option --pasphrase-file "),
            (["--jobs=hunter2", "encrypt"], b"unknown option --jobs; options come after"),
            (["encrypt", "--raw=hunter2"], b"--raw takes no value"),
            (["encrypt", "--passphrase-fd", "-1"], b"--passphrase-fd: not a descriptor number"),
            (["encrypt", "--passphrase-fd", "hunter2"], b"--passphrase-fd: not a descriptor"),
            (["encrypt", "-j", "0"], b"-j/--jobs takes a number from 1 to 4096"),
            (["encrypt", "-j", "4097"], b"-j/--jobs takes a number from 1 to 4096"),
            (["encrypt", "--csv", "-c", "1", "-d", "\u00e9"], b"-d/--delimiter takes one byte"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run(args, b"text\n", timeout=20)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(b"textcrypt: error: " + message, err)
                self.assertNotIn(b"hunter2", err)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertLess(len(err), 200)

    def test_empty_values_are_usage_errors_naming_the_option(self):
        # A script whose variable is unset: never the prompt or a default.
        for args, option in [(["encrypt", "--passphrase-file", ""], b"--passphrase-file"),
                             (["encrypt", "--passphrase-env", ""], b"--passphrase-env"),
                             (["decrypt", "--passphrase-fd", ""], b"--passphrase-fd"),
                             (["rekey", "--passphrase-env", "HOME",
                               "--new-passphrase-file", ""], b"--new-passphrase-file"),
                             (["encrypt", "--passphrase-env", "HOME", "--csv", "-c", ""],
                              b"-c/--column"),
                             (["encrypt", "--passphrase-env", "HOME", "-o", ""], b"-o/--output"),
                             (["encrypt", "--passphrase-env", "HOME", "--empty", ""], b"--empty"),
                             (["decrypt", "--passphrase-env", "HOME", "--csv", "-c", "1", "-d",
                               ""], b"-d/--delimiter"),
                             (["decrypt", "--passphrase-env", "HOME", "-j", ""], b"-j/--jobs"),
                             (["rekey", "--passphrase-env", "HOME", "--new-passphrase-env", "HOME",
                               "--lines", "-", ""], b"an input file")]:
            with self.subTest(args=args):
                status, out, err = run(args, b"a,b\n", timeout=20)
                described = (b"an input file was given as an empty name" if option.startswith(b"an")
                             else b"%s was given an empty value" % option)
                self.assertEqual((status, out, err),
                                 (2, b"", b"textcrypt: error: %s\n" % described))


def random_texts(count, seed, alphabet=None, low=0, high=60):
    rng = random.Random(seed)
    alphabet = alphabet or bytes(range(1, 256))
    return [bytes(rng.choice(alphabet) for _ in range(rng.randint(low, high)))
            for _ in range(count)]


class Batches(Tool):
    def test_nul_records_round_trip_with_exact_forms(self):
        texts = random_texts(300, 1, high=200)
        data = b"".join(t + b"\0" for t in texts)
        forms = self.ok("encrypt", ["-0"], data)
        pieces = forms.split(b"\0")[:-1]
        self.assertEqual(len(pieces), len(texts))
        for text, form in zip(texts[:20], pieces):
            self.assertEqual(form, self.ok("encrypt", ["--raw"], text))
        self.assertEqual(self.ok("decrypt", ["-0"], forms), data)
        # A last record without its NUL still counts.
        self.assertEqual(self.ok("decrypt", ["-0"], forms[:-1]), data)

    def test_lines_round_trip_forms_on_one_line(self):
        texts = random_texts(200, 2, alphabet=bytes(range(32, 127)), high=120)
        data = b"".join(t + b"\n" for t in texts)
        forms = self.ok("encrypt", ["--lines"], data)
        self.assertEqual(forms.count(b"\n"), len(texts))
        self.assertNotIn(b"\r", forms)
        self.assertEqual(self.ok("decrypt", ["--lines"], forms), data)
        # CR LF lines come back as CR LF lines.
        crlf = data.replace(b"\n", b"\r\n")
        self.assertEqual(self.ok("decrypt", ["--lines"], self.ok("encrypt", ["--lines"], crlf)),
                         crlf)

    def test_nul_records_keep_every_other_byte(self):
        # A CR before the NUL is the text's, not part of an ending.
        self.assertEqual(self.ok("encrypt", ["-0"], b"abc\r\0x\n\0"),
                         self.ok("encrypt", ["--raw"], b"abc\r") + b"\0" +
                         self.ok("encrypt", ["--raw"], b"x\n") + b"\0")

    def test_lines_end_as_their_input_lines_did(self):
        for given, expected in [(b"a\nb", b"a\nb\n"), (b"a\r\nb\r", b"a\r\nb\r\n"),
                                (b"a\nb\r\n", b"a\nb\r\n")]:
            with self.subTest(given=given):
                forms = self.ok("encrypt", ["--lines"], given)
                self.assertEqual(self.ok("decrypt", ["--lines"], forms), expected)

    def test_lines_encrypt_only_what_comes_back_as_the_same_line(self):
        # A CR inside a line is the text's; one at its end would be read back
        # as part of a CR LF ending, both ways.
        for line in [b"a\rb\n", b"\rlead\r\n", b"x\r\ry\n"]:
            with self.subTest(line=line):
                forms = self.ok("encrypt", ["--lines"], line)
                self.assertEqual(self.ok("decrypt", ["--lines"], forms), line)
        status, out, err = self.tc("encrypt", ["--lines"], b"ok\na\r\r\n")
        self.assertEqual(status, 1)
        self.assertEqual(out, self.ok("encrypt", ["--lines"], b"ok\n"))
        self.assertIn(b"record 2: the text holds a line break", err)
        form = self.ok("encrypt", ["--raw"], b"a\r")
        status, out, err = self.tc("decrypt", ["--lines"], form + b"\n")
        self.assertEqual((status, out), (1, b""))
        self.assertIn(b"record 1: the text holds a line break", err)

    def test_empty_keep_passes_empty_records_through(self):
        new = ["--new-passphrase-file", self.pass_file(b"new", "new")]
        form = self.ok("encrypt", ["--raw"], b"t")
        new_form = self.ok("encrypt", ["--raw"], b"t", b"new")
        # Each framing's input with %s where the non-empty records go.
        layouts = [(["-0"], b"%s\0\0%s\0"), (["--lines"], b"%s\n\r\n%s\n"),
                   (["--csv", "-c", "2"], b"h,v\n1,%s\n2,\"\"\n3,\n4,%s\n"), ([], b"")]
        for framing, layout in layouts:
            for command, args, given, result in [("encrypt", [], b"t", form),
                                                 ("decrypt", [], form, b"t"),
                                                 ("rekey", new, form, new_form)]:
                with self.subTest(framing=framing, command=command):
                    out = self.ok(command, framing + ["--empty", "keep"] + args,
                                  layout.replace(b"%s", given))
                    self.assertEqual(out, layout.replace(b"%s", result) if framing else b"\n")
        # By default an empty record is the empty text's form, and decrypting
        # one fails.
        self.assertEqual(self.ok("encrypt", ["--lines"], b"\n"), self.ok("encrypt", [], b""))
        status, _, _ = self.tc("decrypt", ["--lines"], b"\n")
        self.assertEqual(status, 3)

    def test_lines_cannot_write_a_decrypted_line_break(self):
        form = self.ok("encrypt", ["-0"], b"two\nlines\0")[:-1]
        status, out, err = self.tc("decrypt", ["--lines"], b"%s\n" % form)
        self.assertEqual((status, out), (1, b""))
        self.assertIn(b"record 1: ", err)
        self.assertIn(b"line break", err)

    def test_rekey_equals_encrypting_under_the_new_pass_phrase(self):
        texts = random_texts(100, 3)
        data = b"".join(t + b"\0" for t in texts)
        old = self.ok("encrypt", ["-0"], data, b"old")
        new_file = self.pass_file(b"new\n", "new")
        status, rekeyed, err = self.tc("rekey", ["-0", "--new-passphrase-file", new_file],
                                       old, b"old")
        self.assertEqual(status, 0, err)
        self.assertEqual(rekeyed, self.ok("encrypt", ["-0"], data, b"new"))
        status, one, err = self.tc("rekey", ["--new-passphrase-file", new_file],
                                   self.ok("encrypt", [], b"x", b"old"), b"old")
        self.assertEqual((status, one), (0, self.ok("encrypt", [], b"x", b"new")), err)

    def test_output_in_input_order_for_any_jobs(self):
        # Some 2.5 MB of forms from a file: a few dozen batches, more than the
        # workers, so that they finish out of order.
        texts = [b"%d" % i for i in range(250000)]
        data = b"".join(t + b"\n" for t in texts)
        one = self.ok("encrypt", ["--lines", "-j", "1"], data)
        path = os.path.join(self.dir.name, "forms")
        with open(path, "wb") as f:
            f.write(one)
        for jobs in ["2", "7", "16"]:
            with self.subTest(jobs=jobs):
                self.assertEqual(self.ok("encrypt", ["--lines", "-j", jobs], data), one)
                with open(path, "rb") as f:
                    p = subprocess.run([TOOL, "decrypt", "--lines", "-j", jobs,
                                        "--passphrase-file", self.pass_file(b"sample")],
                                       stdin=f, capture_output=True, timeout=120)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertEqual(p.stdout, data)

    def test_every_framing_waits_on_a_non_blocking_stdin(self):
        form = self.ok("encrypt", [], b"late")
        for framing, given, expected in [([], form, b"late\n"),
                                         (["-0"], form[:-1] + b"\0", b"late\0"),
                                         (["--lines"], form, b"late\n"),
                                         (["--csv", "-c", "f"], b"f\n" + form, b"f\nlate\n")]:
            with self.subTest(framing=framing):
                r, w = os.pipe()
                os.set_blocking(r, False)
                p = subprocess.Popen([TOOL, "decrypt", "--passphrase-file",
                                      self.pass_file(b"sample")] + framing,
                                     stdin=r, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                os.close(r)
                # The tool is started and finds nothing to read yet.
                threading.Event().wait(0.3)
                os.write(w, given)
                os.close(w)
                out, err = p.communicate(timeout=30)
                self.assertEqual((p.returncode, out, err), (0, expected, b""))

    def test_a_non_blocking_stdout_is_waited_on(self):
        # More than a pipe holds, read only after the pipe has filled.
        data = b"".join(b"%d\0" % i for i in range(100000))
        expected = self.ok("encrypt", ["-0"], data)
        for framing in [["-0"], []]:
            with self.subTest(framing=framing):
                r, w = os.pipe()
                os.set_blocking(w, False)
                p = subprocess.Popen([TOOL, "encrypt", "--passphrase-file",
                                      self.pass_file(b"sample")] + framing,
                                     stdin=subprocess.PIPE, stdout=w, stderr=subprocess.PIPE)
                os.close(w)
                given = data if framing else b"x" * 300000
                feed = threading.Thread(target=BadConditions._feed, args=(p.stdin, given))
                feed.start()
                threading.Event().wait(0.3)
                with os.fdopen(r, "rb") as out:
                    written = out.read()
                feed.join(timeout=60)
                self.assertEqual((p.wait(timeout=30), p.stderr.read()), (0, b""))
                p.stderr.close()
                if framing:
                    self.assertEqual(written, expected)
                else:
                    self.assertGreater(len(written), 400000)

    def test_empty_input_gives_empty_output(self):
        for framing in [["-0"], ["--lines"], ["--csv", "-c", "1"], ["--csv", "-c", "1",
                                                                   "--no-header"]]:
            with self.subTest(framing=framing):
                self.assertEqual(self.ok("decrypt", framing, b""), b"")


class Failures(Tool):
    def mixed_forms(self, count=400):
        """Forms of texts under "sample", every 7th under another pass phrase."""
        texts = [b"text %d" % i for i in range(count)]
        good = self.ok("encrypt", ["--lines"], b"".join(t + b"\n" for t in texts)).split(b"\n")
        bad = self.ok("encrypt", ["--lines"], b"".join(t + b"\n" for t in texts),
                      b"other").split(b"\n")
        lines = [bad[i] if i % 7 == 3 else good[i] for i in range(count)]
        return texts, b"".join(l + b"\n" for l in lines)

    def test_wrong_pass_phrase_is_caught_nearly_always(self):
        texts, forms = self.mixed_forms()
        status, out, err = self.tc("decrypt", ["--lines", "--keep-going"], forms, b"other")
        self.assertEqual(status, 3)
        named = err.count(b"wrong pass phrase or damaged ciphertext")
        # Under the wrong pass phrase 255 in 256 fail: of the 343 records not
        # made under "other", at least 330.
        self.assertGreaterEqual(named, 330)

    def test_stop_at_the_first_failure_naming_it(self):
        texts, forms = self.mixed_forms()
        status, out, err = self.tc("decrypt", ["--lines", "-j", "4"], forms)
        self.assertEqual(status, 3)
        self.assertEqual(out, b"".join(t + b"\n" for t in texts[:3]))
        self.assertEqual(err, b"textcrypt: error: record 4: wrong pass phrase or damaged "
                              b"ciphertext\n")

    def test_keep_going_keeps_outputs_aligned(self):
        texts, forms = self.mixed_forms()
        for jobs in ["1", "5"]:
            status, out, err = self.tc("decrypt", ["--lines", "--keep-going", "-j", jobs], forms)
            self.assertEqual(status, 3)
            expected = [b"" if i % 7 == 3 else t for i, t in enumerate(texts)]
            self.assertEqual(out.split(b"\n")[:-1], expected)
            named = [int(line.split(b" ")[3][:-1]) for line in err.splitlines()]
            self.assertEqual(named, [i + 1 for i in range(len(texts)) if i % 7 == 3])

    def test_status_1_wins_over_3(self):
        forms = self.ok("encrypt", ["-0"], b"a\0b\0")
        damaged = forms.replace(b"\0", b"\0AAAA\0", 1)  # a record that does not decrypt
        lines_input = damaged.replace(b"\0", b"\n")
        nl = self.ok("encrypt", ["-0"], b"x\ny\0")
        status, out, err = self.tc("decrypt", ["--lines", "--keep-going"],
                                   lines_input + nl.replace(b"\0", b"\n"))
        self.assertEqual(status, 1, err)
        self.assertIn(b"record 2: wrong pass phrase", err)
        self.assertIn(b"record 4: the text holds a line break", err)

    def test_a_form_holding_nul_is_status_3(self):
        form = self.ok("encrypt", ["--raw"], b"hello")
        damaged = form[:2] + b"\0" + form[2:]
        for framing in [[], ["--lines"], ["--csv", "--no-header", "-c", "1"]]:
            with self.subTest(framing=framing):
                status, out, err = self.tc("decrypt", framing, damaged + b"\n")
                self.assertEqual((status, out), (3, b""), err)
        status, _, err = self.tc("decrypt", ["--lines"], damaged + b"\n")
        self.assertIn(b"NUL-separated records need -0", err)
        status, _, err = self.tc("decrypt", ["--csv", "--no-header", "-c", "1"],
                                 damaged + b"\n")
        self.assertNotIn(b"-0", err)

    def test_rekey_going_on_keeps_the_forms_it_cannot_decrypt(self):
        # A rotation run twice: the second record is under the new pass phrase
        # already. It stays as it was (a CSV field with its quotes); the others
        # are rekeyed.
        new_file = self.pass_file(b"new\n", "new")
        a, b = (self.ok("encrypt", ["--raw"], t, b"old") for t in (b"a", b"b"))
        new_a, new_b = (self.ok("encrypt", ["--raw"], t, b"new") for t in (b"a", b"b"))
        done = self.ok("encrypt", ["--raw"], b"x" * 70, b"new")  # holds a CR LF
        for framing, layout, kept in [
                (["-0"], b"%s\0%s\0%s\0", done),
                (["--lines"], b"%s\r\n%s\r\n%s\n", done.replace(b"\r\n", b"")),
                (["--csv", "-c", "f"], b"f\n%s\n\"%s\"\n%s\n", new_a)]:
            with self.subTest(framing=framing):
                status, out, err = self.tc("rekey", framing + ["--keep-going",
                                                               "--new-passphrase-file",
                                                               new_file],
                                           layout % (a, kept, b), b"old")
                self.assertEqual(status, 3, err)
                self.assertIn(b"record 2: wrong pass phrase", err)
                self.assertEqual(out, layout % (new_a, kept, new_b))

    def test_records_of_a_slow_writer_are_not_held_back(self):
        # Standard input stays open: each record's result, and a failure, must
        # come out before the input ends.
        p = subprocess.Popen([TOOL, "decrypt", "--lines", "--passphrase-file",
                              self.pass_file(b"sample")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            form = self.ok("encrypt", ["--lines"], b"first\n")
            p.stdin.write(form)
            p.stdin.flush()
            self.assertEqual(p.stdout.readline(), b"first\n")
            p.stdin.write(b"AAAA\n")
            p.stdin.flush()
            self.assertEqual(p.wait(timeout=30), 3)
            self.assertIn(b"record 2: wrong pass phrase", p.stderr.read())
        finally:
            self.stop(p)

    def test_closed_stdout_ends_quietly(self):
        data = b"".join(b"record %d\n" % i for i in range(200000))
        p = self.encrypting_lines(2)
        p.stdout.close()
        try:
            _, err = p.communicate(data, timeout=60)
        except BrokenPipeError:
            err = p.stderr.read()
            p.wait(timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(err, b"")


class Csv(Tool):
    def test_only_the_column_changes_every_other_byte_stays(self):
        table = (b"id;secret;note\r\n"
                 b"1;alpha;\"quoted; with \"\"quotes\"\"\"\r\n"
                 b"2;\"needs;quotes\";\"two\r\nlines\"\r\n"
                 b"3;;empty secret\r\n"
                 b"4;\"say \"\"hi\"\"\";last line without its CR LF")
        enc = self.ok("encrypt", ["--csv", "-d", ";", "-c", "secret"], table)
        self.assertTrue(enc.startswith(b"id;secret;note\r\n1;"))
        self.assertIn(b";\"quoted; with \"\"quotes\"\"\"\r\n2;", enc)
        self.assertTrue(enc.endswith(b";last line without its CR LF"))
        self.assertEqual(self.ok("decrypt", ["--csv", "-d", ";", "-c", "2"], enc), table)

    def test_long_forms_are_quoted_with_their_crlf(self):
        text = b"x" * 60
        enc = self.ok("encrypt", ["--csv", "--no-header", "-c", "2"], b"a,%s,b\n" % text)
        form = self.ok("encrypt", ["--raw"], text)
        self.assertEqual(enc, b"a,\"%s\",b\n" % form)

    def test_column_by_name_or_number_and_header_kept(self):
        table = b"\"na,me\",pw\nann,x\nbob,y\n"
        by_name = self.ok("encrypt", ["--csv", "-c", "pw"], table)
        by_number = self.ok("encrypt", ["--csv", "-c", "2"], table)
        self.assertEqual(by_name, by_number)
        self.assertTrue(by_name.startswith(b"\"na,me\",pw\nann,"))
        no_header = self.ok("encrypt", ["--csv", "--no-header", "-c", "2"], b"ann,x\nbob,y\n")
        self.assertEqual(by_name.split(b"\n", 1)[1], no_header)
        quoted_name = self.ok("encrypt", ["--csv", "-c", "na,me"], table)
        self.assertTrue(quoted_name.endswith(b",y\n"))

    def test_csv_errors(self):
        cases = [
            (["--csv", "-c", "nope"], b"a,b\n1,2\n", 2,
             b"no column named \"nope\" in the header; its columns: \"a\", \"b\"\n"),
            (["--csv", "-c", "pw"], b"pw\r1\r", 2, b"its columns: \"pw\\r1\" (a CR that"),
            (["--csv", "-c", "0"], b"a,b\n", 2, b"from 1"),
            (["--csv", "-c", "99999999999999999999999"], b"a,b\n", 2, b"from 1"),
            (["--csv", "-c", "3"], b"a,b\n1,2\n", 2, b"only 2 columns"),
            (["--csv", "-c", "2"], b"a\n1\n", 2, b"only 1 column\n"),
            (["--csv"], b"a,b\n", 2, b"-c"),
            (["--csv", "--no-header", "-c", "b"], b"a,b\n", 2, b"number"),
            (["--csv", "-c", "b", "-d", ";;"], b"a,b\n", 2, b"delimiter"),
            (["-c", "b"], b"a,b\n", 2, b"--csv"),
            (["--csv", "-c", "b"], b"a,b\n1,x\"y\n", 1, b"line 2: malformed CSV"),
            (["--csv", "-c", "b"], b"a,b\n1,\"open\n", 1, b"line 2: malformed CSV"),
            (["--csv", "-c", "b", "--keep-going"], b"a,b\n\"1\n\"\n2\n", 1,
             b"line 2: record 1: the record has no such column\ntextcrypt: error: line 4: "
             b"record 2: "),
            (["--csv", "-c", "b"], b"a,b,c,b\n1,2,3,4\n", 2, b"columns 2 and 4"),
            (["--csv", "-c", "1,,2"], b"a,b\n", 2, b"empty column"),
            (["--csv", "-c", "a,nope"], b"a,b\n", 2, b"no column named \"nope\""),
            (["--csv", "--no-header", "-c", "1,b"], b"a,b\n", 2, b"number"),
        ]
        for args, table, expected, message in cases:
            with self.subTest(args=args, table=table):
                status, _, err = self.tc("encrypt", args, table)
                self.assertEqual(status, expected, err)
                self.assertIn(message, err)

    def test_several_columns_by_name_and_number(self):
        table = b"id,user,pw,note\n1,ann,x,n1\n2,bob,y,n2\n"
        two_three = self.ok("encrypt", ["--csv", "-c", "2,3"], table)
        for args in [["-c", "user,pw"], ["-c", "3", "-c", "user"], ["-c", "pw,2", "-c", "pw"],
                     ["--column=2", "-c", "3,user"]]:
            with self.subTest(args=args):
                self.assertEqual(self.ok("encrypt", ["--csv"] + args, table), two_three)
        lines = two_three.split(b"\n")
        self.assertEqual(lines[1].split(b",")[0::3], [b"1", b"n1"])
        self.assertEqual(lines[1].split(b",")[1], self.ok("encrypt", ["--raw"], b"ann"))
        self.assertEqual(self.ok("decrypt", ["--csv", "-c", "user", "-c", "pw"], two_three),
                         table)
        self.assertEqual(self.ok("encrypt", ["--csv", "--no-header", "-c", "2,3"],
                                 table.split(b"\n", 1)[1]),
                         two_three.split(b"\n", 1)[1])

    def test_a_failed_field_among_several_stops_before_its_record(self):
        enc = self.ok("encrypt", ["--csv", "-c", "a,b"], b"a,b\nx,y\np,q\n")
        damaged = enc.replace(self.ok("encrypt", ["--raw"], b"q"), b"AAAA")
        status, out, err = self.tc("decrypt", ["--csv", "-c", "a,b"], damaged)
        self.assertEqual((status, out), (3, b"a,b\nx,y\n"))
        self.assertEqual(err, b"textcrypt: error: line 3: record 2, column 2: wrong pass "
                              b"phrase or damaged ciphertext\n")

    def test_byte_order_mark_before_the_header(self):
        bom = b"\xef\xbb\xbf"
        for header in [b"password,id", b"\"password\",id"]:
            with self.subTest(header=header):
                table = bom + header + b"\r\nabc,1\r\n"
                enc = self.ok("encrypt", ["--csv", "-c", "password"], table)
                self.assertEqual(enc, bom + header + b"\r\n" +
                                 self.ok("encrypt", ["--raw"], b"abc") + b",1\r\n")
                self.assertEqual(self.ok("decrypt", ["--csv", "-c", "1"], enc), table)
        # Without a header it is kept aside all the same, not encrypted into
        # the first record.
        no_header = ["--csv", "--no-header", "-c", "1,2"]
        table = bom + b"abc,1\r\nd,2\r\n"
        enc = self.ok("encrypt", no_header, table)
        self.assertEqual(enc, bom + b"".join(b"%s,%s\r\n" % tuple(self.ok("encrypt", ["--raw"], t)
                                                                 for t in row)
                                             for row in [(b"abc", b"1"), (b"d", b"2")]))
        self.assertEqual(self.ok("decrypt", no_header, enc), table)

    def test_one_line_forms_need_no_quotes(self):
        text = b"z" * 100
        enc = self.ok("encrypt", ["--csv", "-c", "2", "--one-line"], b"k,v\n1,%s\n" % text)
        self.assertEqual(enc, b"k,v\n1,%s\n" %
                         self.ok("encrypt", ["--raw"], text).replace(b"\r\n", b""))

    def test_malformed_csv_far_into_the_input_names_its_own_line(self):
        # Rows of two lines each, some 600 kB before the bad one: several
        # batches, whose line counts must add up.
        rows = [b"%d,\"two\nlines %d\"" % (i, i) for i in range(40000)]
        table = b"n,t\n" + b"\n".join(rows[:30000]) + b"\n7,x\"y\n" + b"\n".join(rows[30000:])
        for jobs in ["1", "4"]:
            with self.subTest(jobs=jobs):
                status, out, err = self.tc("encrypt", ["--csv", "-c", "t", "-j", jobs], table)
                self.assertEqual(status, 1)
                self.assertEqual(err, b"textcrypt: error: line 60002: malformed CSV: "
                                      b"quote inside an unquoted field\n")
                self.assertEqual(out.count(b"\n"), 1 + 30000)

    def test_decrypted_texts_are_quoted_where_needed(self):
        texts = [b"plain", b"a,b", b"q\"q", b"l1\r\nl2", b"", b" space "]
        forms = self.ok("encrypt", ["-0"], b"".join(t + b"\0" for t in texts)).split(b"\0")
        table = b"h\n" + b"".join(b"\"%s\"\n" % f for f in forms[:-1])
        out = self.ok("decrypt", ["--csv", "-c", "h"], table)
        self.assertEqual(out, b"h\nplain\n\"a,b\"\n\"q\"\"q\"\n\"l1\r\nl2\"\n\n space \n")

    def test_big_csv_in_order_across_batches(self):
        rows = [b"%d,%s,\"multi\nline %d\"" % (i, b"t%d" % i, i) for i in range(20000)]
        table = b"n,t,c\n" + b"\n".join(rows) + b"\n"
        enc = self.ok("encrypt", ["--csv", "-c", "t", "-j", "6"], table)
        self.assertEqual(self.ok("decrypt", ["--csv", "-c", "t", "-j", "3"], enc), table)


class BadConditions(Tool):
    """What goes wrong around the records: each a clear message and its status,
    never a hang, a crash or partial records passed off as complete."""

    def test_the_empty_pass_phrase_only_when_asked_for(self):
        # An empty file is no pass phrase at all; a lone line break, an empty
        # variable (a script's unset one) or an empty answer at the prompt is
        # the empty pass phrase, taken only with --allow-empty-passphrase.
        status, out, err = self.tc("encrypt", ["--allow-empty-passphrase"], b"hello",
                                   pass_phrase=b"")
        self.assertEqual((status, out, err), (2, b"", b"textcrypt: error: no pass phrase: the "
                                              b"file %s is empty\n" % self.pass_file(b"").encode()))
        env = dict(os.environ, TEXTCRYPT_TEST_EMPTY="")
        r, w = os.pipe()
        os.write(w, b"\n")
        os.close(w)
        self.addCleanup(os.close, r)
        new = ["--new-passphrase-file", self.pass_file(b"new\n", "new")]
        refused = b"is empty; give --allow-empty-passphrase if it is meant to be"
        forms = set()
        for command, args, given in [
                ("encrypt", ["--passphrase-env", "TEXTCRYPT_TEST_EMPTY"], b"hello"),
                ("encrypt", ["--passphrase-file", self.pass_file(b"\n", "lf")], b"hello"),
                ("encrypt", ["--passphrase-file", self.pass_file(b"\r\n", "crlf")], b"hello"),
                ("encrypt", ["--passphrase-fd", str(r)], b"hello"),
                ("encrypt", ["--passphrase-fd", "0"], b"\nhello"),
                ("rekey", ["--passphrase-file", self.pass_file(b"new\n", "old"),
                           "--new-passphrase-env", "TEXTCRYPT_TEST_EMPTY"],
                 self.ok("encrypt", [], b"hello", b"new"))]:
            with self.subTest(args=args):
                status, out, err = run([command] + args, given, env=env, pass_fds=(r,),
                                       timeout=20)
                self.assertEqual((status, out), (2, b""))
                self.assertRegex(err, b"^textcrypt: error: the (new )?pass phrase from "
                                      b"[^\n]* " + refused + b"[^\n]*\n$")
                if "--passphrase-fd" in args and args[-1] != "0":
                    continue  # the pipe is read
                status, out, err = run([command, "--allow-empty-passphrase"] + args, given,
                                       env=env, timeout=20)
                self.assertEqual((status, err), (0, b""))
                forms.add(out)
        self.assertEqual(forms, {self.ok("encrypt", ["--allow-empty-passphrase"], b"hello",
                                         b"\n")})
        self.assertNotEqual(forms, {self.ok("encrypt", [], b"hello")})

    def test_a_pass_phrase_file_that_is_an_input_is_refused(self):
        # /dev/stdin would read the data as the pass phrase (and swallow it).
        data = os.path.join(self.dir.name, "data")
        with open(data, "wb") as f:
            f.write(b"pass\nhello\n")
        os.link(data, os.path.join(self.dir.name, "link"))
        for args, stdin, message in [
                (["--passphrase-file", "/dev/stdin"], b"pass\nhello\n",
                 b"--passphrase-file /dev/stdin is one of the input files; to take the pass "
                 b"phrase from the start of standard input, give --passphrase-fd 0\n"),
                (["--passphrase-file", "/dev/stdin", "-"], b"pass\nhello\n", b"/dev/stdin"),
                (["--passphrase-file", data, data], b"", b"%s is one of the input files\n"
                 % data.encode()),
                (["--passphrase-file", os.path.join(self.dir.name, "link"), "-", data], b"",
                 b"link is one of the input files\n"),
                (["--passphrase-file", "/dev/stdin"], data, b"/dev/stdin is one of the input"),
                (["--passphrase-file", data, "--new-passphrase-file", "/dev/stdin"],
                 b"pass\nhello\n", b"--new-passphrase-file /dev/stdin is one of the input "
                                    b"files; to take the new pass phrase from the start")]:
            with self.subTest(args=args, stdin=stdin):
                command = ["rekey" if "--new-passphrase-file" in args else "encrypt", "--lines"]
                if isinstance(stdin, str):  # a file's name: the file on standard input
                    with open(stdin, "rb") as f:
                        p = subprocess.run([TOOL] + command + args, stdin=f,
                                           capture_output=True, timeout=20)
                else:
                    p = subprocess.run([TOOL] + command + args, input=stdin,
                                       capture_output=True, timeout=20)
                self.assertEqual((p.returncode, p.stdout), (2, b""))
                self.assertTrue(p.stderr.startswith(b"textcrypt: error: "), p.stderr)
                self.assertIn(message, p.stderr)
        # Standard input that is not an input may hold the pass phrase.
        with open(data, "rb") as f:
            p = subprocess.run([TOOL, "encrypt", "--passphrase-file", "/dev/stdin", "--lines",
                                self.pass_file(b"hello\n", "texts")], stdin=f,
                               capture_output=True, timeout=20)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (0, self.ok("encrypt", ["--lines"], b"hello\n", b"pass"), b""))

    def test_closed_stdin_is_status_1_in_every_framing(self):
        for args in [[], ["-0"], ["--lines"], ["--csv", "-c", "1"],
                     ["--passphrase-fd", "0"]]:
            with self.subTest(args=args):
                source = [] if "--passphrase-fd" in args else ["--passphrase-file",
                                                               self.pass_file(b"x")]
                p = subprocess.run([TOOL, "encrypt"] + source + args, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=20, start_new_session=True,
                                   preexec_fn=lambda: os.close(0))
                self.assertEqual((p.returncode, p.stdout), (1, b""))
                self.assertIn(b"standard input is closed", p.stderr)

    def test_reader_gone_mid_batch_ends_quietly(self):
        data = b"".join(b"record %d\n" % i for i in range(400000))
        p = self.encrypting_lines(3)
        feed = threading.Thread(target=self._feed, args=(p.stdin, data))
        feed.start()
        self.assertEqual(len(p.stdout.read(4096)), 4096)
        p.stdout.close()
        feed.join(timeout=60)
        err = p.stderr.read()
        self.assertEqual(p.wait(timeout=60), 1)
        self.assertEqual(err, b"")

    def test_closed_stdout_is_status_1_with_a_message_unless_writing_a_file(self):
        target = os.path.join(self.dir.name, "out")
        for args, status, message in [([], 1, b"standard output is closed"),
                                      (["-0"], 1, b"standard output is closed"),
                                      (["-0", "-o", target], 0, b"")]:
            with self.subTest(args=args):
                p = subprocess.run([TOOL, "encrypt", "--passphrase-file", self.pass_file(b"x")]
                                   + args, input=b"text", capture_output=True, timeout=20,
                                   preexec_fn=lambda: os.close(1))
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(message, p.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), self.ok("encrypt", ["-0"], b"text", b"x"))

    def limited(self, args, stdin, preexec_fn, tool=None):
        env = dict(os.environ, TEXTCRYPT_TEST_PASS="x")
        return subprocess.run([tool or TOOL, "encrypt", "--passphrase-env", "TEXTCRYPT_TEST_PASS"]
                              + args, input=stdin, capture_output=True, timeout=60, env=env,
                              preexec_fn=preexec_fn)

    @staticmethod
    def address_space_of_100_mb():
        resource.setrlimit(resource.RLIMIT_AS, (100 << 20, 100 << 20))

    def skip_in_a_sanitizer_build(self):
        """A sanitizer's shadow memory and quarantine are not the tool's."""
        if self.limited([], b"x", self.address_space_of_100_mb).returncode != 0:
            self.skipTest("the tool needs more address space (a sanitizer build)")

    def test_out_of_memory_is_said_once(self):
        # A 64 MB line cannot be held in 100 MB of address space beside the
        # tool's threads and its copy while it grows.
        limit = self.address_space_of_100_mb
        self.skip_in_a_sanitizer_build()
        line = b"x" * 64000000 + b"\n"
        for framing in [["--lines", "-j", "2"], ["-0", "-j", "1"], []]:
            with self.subTest(framing=framing):
                p = self.limited(framing, line, limit)
                self.assertEqual((p.returncode, p.stdout), (1, b""))
                self.assertEqual(p.stderr, b"textcrypt: error: out of memory\n")

    def peak_memory(self, record, count, jobs):
        """Encrypts `count` lines of `record` on `jobs` jobs, checking each form
        as it comes; returns the tool's peak resident set in bytes, read once
        the whole output has come, while the tool waits on its open input."""
        form = self.ok("encrypt", ["--lines"], record + b"\n", b"x")
        p = subprocess.Popen([TOOL, "encrypt", "--lines", "-j", str(jobs), "--passphrase-file",
                              self.pass_file(b"x")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            def feed():
                for _ in range(count):
                    p.stdin.write(record + b"\n")
                p.stdin.flush()

            feeding = threading.Thread(target=feed)
            feeding.start()
            pending, forms = bytearray(), 0
            while forms < count:
                ready, _, _ = select.select([p.stdout], [], [], 60)
                chunk = os.read(p.stdout.fileno(), 1 << 20) if ready else b""
                self.assertTrue(chunk, "the output stopped after %d forms" % forms)
                pending += chunk
                while len(pending) >= len(form):
                    self.assertEqual(pending[:len(form)], form)
                    del pending[:len(form)]
                    forms += 1
            feeding.join(timeout=60)
            with open("/proc/%d/status" % p.pid) as f:
                peak = [int(line.split()[1]) << 10 for line in f if line.startswith("VmHWM:")][0]
            p.stdin.close()
            self.assertEqual((p.wait(timeout=60), bytes(pending), p.stderr.read()), (0, b"", b""))
            return peak
        finally:
            self.stop(p)

    def test_memory_stays_within_its_budget_whatever_the_jobs(self):
        # The man page's bound: about 128 MiB beside 6 times the longest
        # record. Many records in flight at once on 16 jobs took 16 times what
        # one does; records larger than the budget go through one at a time.
        self.skip_in_a_sanitizer_build()
        for size, count in [(8 << 20, 20), (40 << 20, 2)]:
            with self.subTest(size=size):
                peak = self.peak_memory(b"r" * size, count, 16)
                self.assertLess(peak, (128 << 20) + 6 * size)

    def test_threads_that_cannot_start_are_named(self):
        # Root is not held to a process limit: there the tool runs as nobody,
        # who may have no process beside it, from a copy in a folder nobody
        # can enter (the build tree may be under a private home).
        tool = TOOL
        if os.geteuid() == 0:
            reachable = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, reachable)
            os.chmod(reachable, 0o755)
            tool = shutil.copy(TOOL, reachable)
            os.chmod(tool, 0o755)

        def one_process():
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)

        if self.limited([], b"x", one_process, tool).returncode != 0:
            self.skipTest("the tool needs threads even for one record (a sanitizer build)")
        p = self.limited(["--lines", "-j", "3"], b"a\n", one_process, tool)
        self.assertEqual((p.returncode, p.stdout), (1, b""))
        self.assertRegex(p.stderr, rb"^textcrypt: error: cannot start [^\n]*thread[^\n]*: "
                                   rb"Resource temporarily unavailable\n$")

    def test_a_line_holding_nul_fails_before_its_end_arrives(self):
        # The input stays open: the line cannot succeed whatever follows.
        p = subprocess.Popen([TOOL, "encrypt", "--lines", "--passphrase-file",
                              self.pass_file(b"x")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            p.stdin.write(b"fine\nnot\0fine and more to come")
            p.stdin.flush()
            self.assertEqual(p.wait(timeout=30), 1)
            self.assertEqual(p.stdout.read(), self.ok("encrypt", ["--lines"], b"fine\n", b"x"))
            self.assertIn(b"record 2: the text holds a NUL byte", p.stderr.read())
        finally:
            self.stop(p)

    def test_going_on_a_line_holding_nul_longer_than_one_read_is_read_to_its_end(self):
        # The NUL comes in a read that does not reach the line's end (reads
        # are 128 KiB); the records behind the line must still be worked on.
        long_line = b"a\0" + b"b" * 400000
        for where in [b"", b"c" * 200000]:  # the NUL at the start of a read, or within one
            with self.subTest(before=len(where)):
                status, out, err = self.tc("encrypt", ["--lines", "--keep-going"],
                                           b"first\n" + where + long_line + b"\nlast\n", b"x")
                self.assertEqual(status, 1)
                self.assertEqual(out, self.ok("encrypt", ["--lines"], b"first\n", b"x") + b"\n" +
                                 self.ok("encrypt", ["--lines"], b"last\n", b"x"))
                self.assertEqual(err, b"textcrypt: error: record 2: the text holds a NUL byte "
                                      b"(NUL-separated records need -0)\n")

    def test_progress_off_a_terminal_is_plain_lines_without_a_share_of_an_unknown_size(self):
        # A pipe's size is unknown: counts and rate only. The second batch
        # comes after the first second, when progress starts to show.
        p = subprocess.Popen([TOOL, "encrypt", "--csv", "-c", "t", "--progress",
                              "--passphrase-file", self.pass_file(b"x")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(b"t\n" + b"first\n" * 1000)
        p.stdin.flush()
        threading.Event().wait(1.3)
        out, err = p.communicate(b"second\n" * 1000, timeout=30)
        self.assertEqual(p.returncode, 0, err)
        self.assertRegex(err, rb"^(textcrypt: \d+ records, \d+ records/s\n)+$")

    @staticmethod
    def _feed(pipe, data):
        try:
            pipe.write(data)
            pipe.close()
        except BrokenPipeError:
            pass

    def test_ten_megabyte_line_round_trips(self):
        line = bytes(random.Random(3).randrange(32, 127) for _ in range(1000)) * 10000
        for framing in [["--lines"], []]:
            with self.subTest(framing=framing):
                forms = self.ok("encrypt", framing, line + b"\n")
                self.assertEqual(self.ok("decrypt", framing, forms), line + b"\n")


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


def read_rest(pipe, so_far):
    while True:
        chunk = os.read(pipe.fileno(), 65536)
        if not chunk:
            return so_far
        so_far += chunk


class Interrupts(Tool):
    """SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run after whole records, and
    the tool then dies by the signal (a negative status from subprocess)."""

    # Texts long enough that their forms are quoted and hold CR LF.
    ROWS = [b"%d,%s" % (i, b"t" * 70) for i in range(4)]

    SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]

    def start(self, args, preexec_fn=None):
        # Cores allowed, and dumped (if at all) where the test removes them.
        def allow_cores():
            hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
            resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
            if preexec_fn:
                preexec_fn()

        return subprocess.Popen([TOOL, "encrypt", "--csv", "-c", "2", "--no-header",
                                 "--passphrase-file", self.pass_file(b"x")] + args,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=allow_cores,
                                cwd=self.dir.name)

    def finish(self, p, out=b""):
        out = read_rest(p.stdout, out)
        err = p.stderr.read()
        # The wait status itself: a core of the tool would hold what it worked on.
        for _ in range(3000):
            pid, raw = os.waitpid(p.pid, os.WNOHANG)
            if pid:
                break
            threading.Event().wait(0.01)
        else:
            self.fail("the tool did not end")
        p.returncode = os.waitstatus_to_exitcode(raw)
        self.assertFalse(os.WCOREDUMP(raw), "a core was dumped")
        p.stdin.close()
        p.stdout.close()
        p.stderr.close()
        return p.returncode, out, err

    def test_input_cut_inside_a_quoted_field_leaves_whole_records(self):
        whole = self.ok("encrypt", ["--csv", "-c", "2", "--no-header"],
                        b"\n".join(self.ROWS[:3]) + b"\n", b"x")
        for signal_number in self.SIGNALS:
            with self.subTest(signal=signal_number):
                p = self.start([])
                p.stdin.write(b"\n".join(self.ROWS[:3]) + b"\n3,\"open quoted\r\nfield")
                p.stdin.flush()
                out = wait_for(p.stdout, lambda seen: len(seen) >= len(whole))
                p.send_signal(signal_number)
                self.assertEqual(self.finish(p, out), (-signal_number, whole, b""))

    def test_a_stream_interrupted_ends_on_a_record_boundary(self):
        rows = [b"%d,%s%d" % (i, b"t" * 70, i) for i in range(200000)]
        data = b"\n".join(rows) + b"\n"
        full = self.ok("encrypt", ["--csv", "-c", "2", "--no-header", "-j", "3"], data, b"x")
        p = self.start(["-j", "3"])
        feed = threading.Thread(target=BadConditions._feed, args=(p.stdin, data))
        feed.start()
        out = wait_for(p.stdout, lambda seen: len(seen) > 100000)
        p.send_signal(signal.SIGINT)
        status, out, err = self.finish(p, out)
        feed.join(timeout=60)
        self.assertEqual((status, err), (-signal.SIGINT, b""))
        self.assertLess(len(out), len(full))
        self.assertEqual(out, full[:len(out)])
        self.assertTrue(out.endswith(b"\"\n"), out[-100:])

    def test_an_output_file_is_left_as_it_was(self):
        target = os.path.join(self.dir.name, "target")
        with open(target, "wb") as f:
            f.write(b"what the user had\n")
        temporary = lambda: [n for n in os.listdir(self.dir.name) if n.startswith(".target")]
        for signal_number in self.SIGNALS:
            with self.subTest(signal=signal_number):
                p = self.start(["-o", target])
                p.stdin.write(b"\n".join(self.ROWS) + b"\n")
                p.stdin.flush()
                # The records are written to the temporary file beside the target.
                for _ in range(300):
                    names = temporary()
                    if names and os.path.getsize(os.path.join(self.dir.name, names[0])) > 0:
                        break
                    threading.Event().wait(0.1)
                self.assertTrue(temporary(), os.listdir(self.dir.name))
                p.send_signal(signal_number)
                self.assertEqual(self.finish(p), (-signal_number, b"", b""))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"what the user had\n")
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["pass", "target"])

    def test_a_shell_loop_stops_at_the_first_ctrl_c(self):
        # Ctrl-C reaches the whole group; bash goes on with its loop unless
        # the program it waited for died by SIGINT.
        script = 'for i in 1 2 3; do "$0" encrypt --lines --passphrase-file "$1"; done; echo went on'
        p = subprocess.Popen(["bash", "-c", script, TOOL, self.pass_file(b"x")],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True)
        p.stdin.write(b"a\n")
        p.stdin.flush()
        out = wait_for(p.stdout, lambda seen: seen.endswith(b"\n"))
        os.killpg(p.pid, signal.SIGINT)
        p.stdin.close()  # a next round would read no records and succeed
        p.stdin = open(os.devnull, "wb")
        self.assertEqual(self.finish(p, out),
                         (-signal.SIGINT, self.ok("encrypt", ["--lines"], b"a\n", b"x"), b""))

    def test_a_signal_ignored_at_the_start_stays_ignored(self):
        # As nohup leaves SIGHUP, and a script's background job SIGINT.
        whole = self.ok("encrypt", ["--csv", "-c", "2", "--no-header"],
                        b"\n".join(self.ROWS) + b"\n", b"x")
        for signal_number in [signal.SIGHUP, signal.SIGINT]:
            with self.subTest(signal=signal_number):
                p = self.start([], lambda: signal.signal(signal_number, signal.SIG_IGN))
                p.stdin.write(b"\n".join(self.ROWS[:2]) + b"\n")
                p.stdin.flush()
                out = wait_for(p.stdout, lambda seen: seen.count(b"\"\n") == 2)
                p.send_signal(signal_number)
                p.stdin.write(b"\n".join(self.ROWS[2:]) + b"\n")
                p.stdin.close()
                p.stdin = open(os.devnull, "wb")  # for finish() to close
                self.assertEqual(self.finish(p, out), (0, whole, b""))


class Files(Tool):
    """Input files named on the command line and -o/--output."""

    def path(self, name, content=None):
        path = os.path.join(self.dir.name, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def listing(self):
        return sorted(os.listdir(self.dir.name))

    def test_files_read_in_turn_each_ending_its_last_record(self):
        # Each file's records with %s for the terminator; standard input (-)
        # holds "three" without one. A file that ends in its terminator, before
        # the last one, must not add an empty record; one that does not gets
        # its last record ended; an empty one adds nothing.
        for framing, end in [(["-0"], b"\0"), (["--lines"], b"\n")]:
            every = self.ok("encrypt", framing, b"one%stwo%sthree%sfour%s".replace(b"%s", end))
            for files in [[b"one%stwo", b"four%s"], [b"one%stwo%s", b"four%s"],
                          [b"one%s", b"two%s", b"four"], [b"one%stwo%s", b"", b"four%s"]]:
                with self.subTest(framing=framing, files=files):
                    paths = [self.path("f%d" % i, f.replace(b"%s", end))
                             for i, f in enumerate(files)]
                    self.assertEqual(self.ok("encrypt", framing + paths[:-1] + ["-", paths[-1]],
                                             b"three"), every)
        self.assertEqual(self.ok("encrypt", [self.path("e", b"one record\n")]),
                         self.ok("encrypt", [], b"one record\n"))

    def test_output_replaces_the_target_keeping_its_mode_or_makes_a_new_file(self):
        forms = self.path("forms", self.ok("encrypt", ["--lines"], b"x\ny\n"))
        old = self.path("old", b"what was here\n")
        os.chmod(old, 0o664)  # more than a new file gets under umask 022
        self.assertEqual(self.ok("decrypt", ["--lines", forms, "-o", old]), b"")
        with open(old, "rb") as f:
            self.assertEqual(f.read(), b"x\ny\n")
        self.assertEqual(os.stat(old).st_mode & 0o7777, 0o664)
        new = self.path("new")
        p = subprocess.run([TOOL, "decrypt", "--lines", "--passphrase-file",
                            self.pass_file(b"sample"), forms, "--output", new],
                           capture_output=True, timeout=20, preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(os.stat(new).st_mode & 0o7777, 0o640)
        self.assertEqual(self.listing(), ["forms", "new", "old", "pass"])

    def test_a_failed_run_leaves_the_target_and_keep_going_writes_it(self):
        good = self.ok("encrypt", ["--lines"], b"a\nb\n")
        forms = self.path("forms", good + b"AAAA\n")
        target = self.path("target", b"kept\n")
        for args, status, content in [(["--lines"], 3, b"kept\n"),
                                      (["--csv", "-c", "1", "--no-header"], 3, b"kept\n"),
                                      ([], 3, b"kept\n"),
                                      (["--lines", "--keep-going"], 3, b"a\nb\n\n")]:
            with self.subTest(args=args):
                status_, out, err = self.tc("decrypt", args + [forms, "-o", target])
                self.assertEqual((status_, out), (status, b""), err)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), content)
                self.assertEqual(self.listing(), ["forms", "pass", "target"])

    def test_output_naming_an_input_is_refused(self):
        data = self.path("data", b"x\n")
        os.link(data, self.path("other name"))
        for args, stdin in [([data, "-o", data], b""),
                            (["-", data, "-o", self.path("other name")], b""),
                            (["-o", data], data)]:
            with self.subTest(args=args, stdin=stdin):
                with open(stdin or os.devnull, "rb") as given:
                    p = subprocess.run([TOOL, "encrypt", "--lines", "--passphrase-file",
                                        self.pass_file(b"x")] + args, stdin=given,
                                       capture_output=True, timeout=20)
                self.assertEqual(p.returncode, 2)
                self.assertIn(b"is one of the input files", p.stderr)
                with open(data, "rb") as f:
                    self.assertEqual(f.read(), b"x\n")
        self.assertEqual(self.listing(), ["data", "other name", "pass"])

    def test_output_onto_a_pass_phrase_file_is_refused(self):
        # The output would be put in place of the file, and the pass phrase
        # that all of it needs lost with it.
        key = self.path("key", b"x\n")
        os.link(key, self.path("other name"))
        data = self.path("data", b"hello\n")
        fd = os.open(key, os.O_RDONLY)
        self.addCleanup(os.close, fd)
        for command, args, option in [
                ("encrypt", ["--passphrase-file", key, "-o", key], b"--passphrase-file"),
                ("encrypt", ["--passphrase-file", key, "-o", self.path("other name")],
                 b"--passphrase-file"),
                ("encrypt", ["--passphrase-fd", str(fd), "-o", key], b"--passphrase-fd"),
                ("decrypt", ["--key-file", key, "-o", key], b"--key-file"),
                ("rekey", ["--passphrase-file", self.pass_file(b"old"), "--new-passphrase-file",
                           key, "-o", key], b"--new-passphrase-file")]:
            with self.subTest(args=args):
                status, out, err = run([command, "--lines"] + args + [data], pass_fds=(fd,))
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err, b"textcrypt: error: -o/--output is the file of " + option +
                                 b", which the output would replace\n")
                with open(key, "rb") as f:
                    self.assertEqual(f.read(), b"x\n")
        self.assertEqual(self.listing(), ["data", "key", "other name", "pass"])
        # An output beside the pass-phrase file is taken.
        self.assertEqual(run(["encrypt", "--lines", "--passphrase-file", key, data, "-o",
                              self.path("forms")])[0], 0)

    def test_file_errors_are_status_2(self):
        table = self.path("t.csv", b"a\n1\n")
        missing = self.path("missing")
        for args, message in [([missing], b"cannot open " + missing.encode()),
                              (["--csv", "-c", "a", table, table], b"--csv reads one"),
                              ([table, table], b"one record"),
                              (["-o", os.path.join(missing, "x"), table], b"cannot create")]:
            with self.subTest(args=args):
                status, out, err = self.tc("encrypt", args)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)


# Run as `bash -c COMPLETE bash SCRIPT WORD...`: loads the completion script,
# completes the last WORD of the command line WORD... with the function it
# registered for textcrypt, and prints the candidates, one a line.
COMPLETE = r"""
source "$1" || exit 3
shift
spec=$(complete -p textcrypt) || exit 4
function=${spec##*-F }
function=${function%% *}
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" textcrypt "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""

COMPLETION_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli",
                                 "textcrypt.bash")


class Completion(Tool):
    """The bash completion script in real bash."""

    def complete(self, *words, env=None):
        bash = shutil.which("bash")
        if not bash:
            self.skipTest("no bash")
        p = subprocess.run([bash, "--norc", "--noprofile", "-c", COMPLETE, "bash",
                            COMPLETION_SCRIPT, "textcrypt"] + list(words),
                           capture_output=True, timeout=20, env=env, cwd=self.dir.name)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        return sorted(line for line in p.stdout.decode().split("\n") if line)

    def test_commands_options_and_values(self):
        for name in ["passes", "pattern.csv"]:
            open(os.path.join(self.dir.name, name), "w").close()
        env = dict(os.environ, TEXTCRYPT_COMPLETION_KEY="x")
        cases = [
            ([""], ["decrypt", "encrypt", "recover", "rekey"]),
            (["re"], ["recover", "rekey"]),
            (["rek"], ["rekey"]),
            (["--"], ["--help", "--version"]),
            (["rekey", "--new-passphrase-f"], ["--new-passphrase-fd", "--new-passphrase-file"]),
            (["encrypt", "--new-"], []),
            (["decrypt", "--le"], ["--lenient"]),
            (["encrypt", "--le"], []),
            (["encrypt", "--one"], ["--one-line"]),
            (["decrypt", "--csv", "--no"], ["--no-header"]),
            (["encrypt", "--passphrase-file", "pa"], ["pass", "passes", "pattern.csv"]),
            (["encrypt", "--empty", "=", ""], ["keep"]),  # --empty=
            (["encrypt", "--lines", "pat"], ["pattern.csv"]),
            (["encrypt", "--passphrase-env", "TEXTCRYPT_COMPLETION_"],
             ["TEXTCRYPT_COMPLETION_KEY"]),
            (["encrypt", "--empty", ""], ["keep"]),
            (["encrypt", "-j", ""], []),
            (["decrypt", "-c", "pa"], []),
            (["recover", "--text", ""], ["ascii", "bytes"]),
            (["recover", "--state", "pa"], ["pass", "passes", "pattern.csv"]),
            (["recover", "--wordlist", "pas"], ["pass", "passes"]),
            (["recover", "--sh"], ["--shard"]),
            (["recover", "--pass"], []),
            (["decrypt", "--key-f"], ["--key-fd", "--key-file"]),
            (["encrypt", "--key-env", "TEXTCRYPT_COMPLETION_"], ["TEXTCRYPT_COMPLETION_KEY"]),
        ]
        self.pass_file(b"x")
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words, env=env), expected)

    def test_each_command_offers_the_options_its_help_lists(self):
        for command in ["encrypt", "decrypt", "rekey", "recover"]:
            with self.subTest(command=command):
                status, out, _ = run([command, "--help"])
                self.assertEqual(status, 0)
                listed = out.decode().split("\nOptions:\n", 1)[1].split("\n\n", 1)[0]
                names = sorted(name for line in listed.splitlines()
                               for name in line.split()[0].split(","))
                self.assertEqual(self.complete(command, "-"), names)


class Help(Tool):
    def test_help_for_each_command(self):
        for command in ["encrypt", "decrypt", "rekey"]:
            with self.subTest(command=command):
                status, out, _ = run([command, "--help"])
                self.assertEqual(status, 0)
                self.assertIn(b"--passphrase-file FILE ", out)
                self.assertIn(b"--batch ", out)
                self.assertIn(b"--output FILE", out)
                self.assertEqual(b"--new-passphrase-file" in out, command == "rekey")
                self.assertIn(b"standard input is one record", out)
                self.assertIn(b"asked for on the terminal", out)
                for clutter in [b"Excludes:", b"Needs:", b"UINT", b"NONNEGATIVE", b"[1 - "]:
                    self.assertNotIn(clutter, out)
        status, out, _ = run(["recover", "--help"])
        self.assertEqual(status, 0)
        for listed in [b"--shard K/N", b"--state FILE", b"--wordlist FILE", b"--key-file FILE",
                       b"--text ascii|bytes", b"Exit status: 0 a key"]:
            self.assertIn(listed, out)
        status, out, _ = run(["--help"])
        self.assertEqual(status, 0)
        self.assertIn(b"rekey", out)
        self.assertIn(b"recover", out)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv[1])
    DATA = sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=1)
