#!/usr/bin/env python3
"""The tool's command line and conditions: options, bad conditions, signals, help, completion.

Usage: command_test.py TOOL DATA_DIR [unittest arguments, e.g. a test class]
"""
import array
import fcntl
import os
import random
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import termios
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_support  # noqa: E402
from tool_support import (  # noqa: E402
    Terminal, Tool, feed_pipe, read_rest, run, wait_for)

TOOL = None
DATA = None


class CommandLine(Tool):
    def test_usage_errors_are_plain_and_never_echo_what_may_be_a_secret(self):
        pass_phrase_refused = (b"pass phrases are never taken on the command line, where "
                               b"other users can see them (what followed is not shown); give "
                               b"--passphrase-file, --passphrase-fd or --passphrase-env")
        cases = [
            (["encrpyt"], b"unknown command 'encrpyt'; commands: encrypt, decrypt, rekey, reseal, "
                          b"recover"),
            (["frobnicate", "encrypt"], b"unknown command 'frobnicate'"),
            ([], b"no command given; commands: encrypt, decrypt, rekey, reseal, recover"),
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


def unused_uid():
    """A user ID that no running process has, for a limit of its processes."""
    taken = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/status" % pid) as f:
                taken.update(int(line.split()[1]) for line in f if line.startswith("Uid:"))
        except OSError:
            pass  # ended meanwhile
    return next(uid for uid in range(40000, 60000) if uid not in taken)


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
        feed = threading.Thread(target=feed_pipe, args=(p.stdin, data))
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
        # Root is not held to a process limit: there the tool runs as a user
        # no process runs as (RLIMIT_NPROC counts the user's processes on the
        # whole machine, so nobody's would be shared with whatever else runs
        # as nobody).
        tool = self.tool_any_user_runs()
        uid = unused_uid()

        def one_process():
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            if os.geteuid() == 0:
                os.setgid(uid)
                os.setuid(uid)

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
            self.assertIn(b"record 2: the text holds a zero byte", p.stderr.read())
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
                self.assertEqual(err, b"textcrypt: error: record 2: the text holds a zero byte "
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

    def test_on_a_terminal_records_are_written_on_lines_of_their_own(self):
        # Standard output and error the one terminal: the status line, shown
        # after the second batch (past the first second), is taken off before
        # the third batch's record is written.
        with Terminal(self, ["encrypt", "--lines", "--passphrase-file", self.pass_file(b"x")],
                      "fg+out") as t:
            for record, wait in [(b"first\n", 1.5), (b"second\n", 0.5)]:
                t.process.stdin.write(record)
                t.process.stdin.flush()
                threading.Event().wait(wait)
            status, _, _ = t.finish(b"third\n")
        self.assertEqual(status, 0, t.shown)
        third = self.ok("encrypt", ["--lines"], b"third\n", b"x").replace(b"\n", b"\r\n")
        self.assertRegex(t.shown, rb"records/s\033\[K\r\033\[K" + re.escape(third))

    def test_ten_megabyte_line_round_trips(self):
        line = bytes(random.Random(3).randrange(32, 127) for _ in range(1000)) * 10000
        for framing in [["--lines"], []]:
            with self.subTest(framing=framing):
                forms = self.ok("encrypt", framing, line + b"\n")
                self.assertEqual(self.ok("decrypt", framing, forms), line + b"\n")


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

    def wait_status(self, p):
        """Waits up to 30 s for `p` to end; sets its returncode and gives the
        raw wait status."""
        for _ in range(3000):
            pid, raw = os.waitpid(p.pid, os.WNOHANG)
            if pid:
                p.returncode = os.waitstatus_to_exitcode(raw)
                return raw
            threading.Event().wait(0.01)
        self.fail("the tool did not end")

    def finish(self, p, out=b""):
        out = read_rest(p.stdout, out)
        err = p.stderr.read()
        # The wait status itself: a core of the tool would hold what it worked on.
        raw = self.wait_status(p)
        self.assertFalse(os.WCOREDUMP(raw), "a core was dumped")
        p.stdin.close()
        p.stdout.close()
        p.stderr.close()
        return p.returncode, out, err

    def test_no_core_is_dumped_whatever_kills_it(self):
        # Pass phrases, keys and texts are in memory from the start: the tool
        # is non-dumpable at once (its /proc entries are then root's), so that
        # no crash and no exceeded limit leaves a core, even where cores are
        # allowed. Run as another user when the test is root, whose own
        # entries are root's anyway.
        os.chmod(self.dir.name, 0o777)  # where a core would be written
        user = 65534 if os.geteuid() == 0 else None
        tool = self.tool_any_user_runs()
        # A sanitizer build's own handlers of SIGSEGV and SIGBUS left out.
        env = {"P": "x", "ASAN_OPTIONS": "handle_segv=0:handle_sigbus=0"}
        for signal_number in [signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGXFSZ,
                              signal.SIGXCPU, signal.SIGQUIT]:
            with self.subTest(signal=signal_number):
                p = subprocess.Popen([tool, "encrypt", "--lines", "--passphrase-env", "P"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=self.dir.name,
                                     env=env, user=user,
                                     preexec_fn=lambda: resource.setrlimit(
                                         resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2))
                p.stdin.write(b"a\n")
                p.stdin.flush()
                wait_for(p.stdout, lambda seen: seen.endswith(b"\n"))
                self.assertEqual(os.stat("/proc/%d/status" % p.pid).st_uid, 0)
                # And no core limit, for systems that dump non-dumpable processes.
                with open("/proc/%d/limits" % p.pid) as f:
                    core = [line.split()[4] for line in f if line.startswith("Max core")]
                self.assertEqual(core, ["0"])
                p.send_signal(signal_number)
                self.assertEqual(self.finish(p)[0], -signal_number)
                self.assertEqual(os.listdir(self.dir.name), [])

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
        feed = threading.Thread(target=feed_pipe, args=(p.stdin, data))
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

    def test_a_second_signal_ends_the_run_at_once_removing_the_temporary_file(self):
        target = os.path.join(self.dir.name, "target")
        p = self.start(["-o", target])
        p.stdin.write(b"\n".join(self.ROWS) + b"\n")
        p.stdin.flush()
        for _ in range(300):
            if len(os.listdir(self.dir.name)) == 2:  # the pass file and the temporary one
                break
            threading.Event().wait(0.1)
        # Both at once, so that the second comes before the run could end:
        # its handler runs while the first's does.
        p.send_signal(signal.SIGSTOP)
        p.send_signal(signal.SIGINT)
        p.send_signal(signal.SIGTERM)
        p.send_signal(signal.SIGCONT)
        status, _, err = self.finish(p)
        self.assertIn(status, (-signal.SIGINT, -signal.SIGTERM), err)
        self.assertEqual(os.listdir(self.dir.name), ["pass"])

    def test_a_second_signal_to_a_run_stuck_writing_ends_it_by_that_signal(self):
        # The second handler dies by its own signal, which it holds back
        # while it runs: a process that exited 130 instead would pass for one
        # that did not catch SIGINT only until a shell looks at how it ended.
        p = self.start([])
        feed = threading.Thread(target=feed_pipe, args=(p.stdin, b"\n".join(self.ROWS * 5000)))
        feed.start()
        queued = array.array("i", [0])
        for _ in range(3000):
            fcntl.ioctl(p.stdout.fileno(), termios.FIONREAD, queued)
            if queued[0] >= 65536:  # the pipe is full: the tool waits to write
                break
            threading.Event().wait(0.01)
        self.assertGreaterEqual(queued[0], 65536)
        p.send_signal(signal.SIGINT)
        threading.Event().wait(0.2)
        p.send_signal(signal.SIGINT)
        # Without reading the output, which would let the run go on.
        self.wait_status(p)
        self.stop(p)
        feed.join(timeout=60)
        self.assertEqual(p.returncode, -signal.SIGINT)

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
            ([""], ["decrypt", "encrypt", "recover", "rekey", "reseal"]),
            (["re"], ["recover", "rekey", "reseal"]),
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
            (["reseal", "--rec"], ["--recipient", "--recipients-file"]),
            (["reseal", "-R", "pa"], ["pass", "passes", "pattern.csv"]),
            (["reseal", "-r", "pa"], []),
            (["decrypt", "--arm"], []),
            (["encrypt", "--key-env", "TEXTCRYPT_COMPLETION_"], ["TEXTCRYPT_COMPLETION_KEY"]),
        ]
        self.pass_file(b"x")
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words, env=env), expected)

    def test_each_command_offers_the_options_its_help_lists(self):
        for command in ["encrypt", "decrypt", "rekey", "reseal", "recover"]:
            with self.subTest(command=command):
                status, out, _ = run([command, "--help"])
                self.assertEqual(status, 0)
                listed = out.decode().split("\nOptions:\n", 1)[1].split("\n\n", 1)[0]
                names = sorted(name for line in listed.splitlines()
                               for name in line.split()[0].split(","))
                self.assertEqual(self.complete(command, "-"), names)


class Help(Tool):
    def test_help_for_each_command(self):
        for command in ["encrypt", "decrypt", "rekey", "reseal"]:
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
        self.assertIn(b"reseal", out)
        self.assertIn(b"recover", out)
        status, out, _ = run(["reseal", "--help"])
        for listed in [b"--recipient AGE1...", b"--recipients-file FILE", b"--armor",
                       b"base64 -d | age -d"]:
            self.assertIn(listed, out)


if __name__ == "__main__":
    tool_support.main(globals())
