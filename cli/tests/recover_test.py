#!/usr/bin/env python3
"""textcrypt recover: the search, its state, wordlists, shards run in parallel.

Usage: recover_test.py TOOL DATA_DIR [unittest arguments, e.g. a test class]
"""
import bz2
import gzip
import lzma
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_support  # noqa: E402
from tool_support import (  # noqa: E402
    KEY_SPACE, MAX_PASS_PHRASE, Recovering, Terminal, feed_pipe, key_text, raw_key_of, run,
    shard_range, wait_for)

TOOL = None
DATA = None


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

    def test_on_a_terminal_a_key_found_is_written_on_a_line_of_its_own(self):
        # One thread searching a shard of 2^24 keys, the key near its end:
        # found seconds in, after the status line is shown.
        shard = 0x1234
        first, _ = shard_range(shard, 1 << 16)
        planted = first + 15_000_000
        forms = self.forms_file(planted)
        with Terminal(self, ["recover", "-j", "1", "--shard", "%d/65536" % shard, forms],
                      "fg+out") as t:
            status, _, _ = t.finish(b"")
        self.assertEqual(status, 0, t.shown)
        self.assertIn(b" keys found\033[K", t.shown)  # the status line was shown
        # It is taken off first: the key starts its line, and the summary ends
        # up on a line of its own.
        self.assertIn(b"\r\033[K" + key_text(planted) + b"\r\n", t.shown)
        self.assertIn(b"\r\033[Ktextcrypt: searched ", t.shown)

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
        self.assertIn(b"warning: this form (a text of 2 characters) lets about 38 wrong keys "
                      b"through in 65,536; add forms", err)
        self.assertTrue(20 < len(keys) < 70, len(keys))
        status, _, err = self.recover(["--shard", "%d/%d" % (planted >> 16, 1 << 24),
                                       self.forms_file(planted)])
        self.assertNotIn(b"warning", err)

    def test_forms_beyond_the_most_a_search_takes_are_said_to_be_left_out(self):
        texts = b"".join(b"text number %d\n" % n for n in range(70))
        keys = self.pass_file(key_text(0x4ffc47c2e0), "keys")
        status, out, err = self.recover(["--key-file", keys, self.forms_file(0x4ffc47c2e0,
                                                                             texts=texts)])
        self.assertEqual((status, out), (0, key_text(0x4ffc47c2e0) + b"\n"), err)
        self.assertIn(b"textcrypt: 70 distinct forms: the 64 longest are taken", err)
        status, out, err = self.recover(["-q", "--key-file", keys, self.forms_file(
            0x4ffc47c2e0, texts=texts[:texts.index(b"text number 64")])])
        self.assertEqual((status, err), (0, b""))

    def test_keys_given_are_checked_against_the_forms(self):
        # After a search that found several keys, more forms tell the right one.
        forms = self.forms_file(0x4ffc47c2e0)
        keys = self.pass_file(b"0000000001\n4FFC47C2E0\n0000000005\n", "keys")
        self.assertEqual(self.recover(["-q", "--key-file", keys, forms]),
                         (0, b"4ffc47c2e0\n", b""))
        status, out, err = self.recover(["--key-env", "K", forms],
                                        env=dict(os.environb, K=b"0000000001 0000000005"))
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err, b"textcrypt: checked 2 keys on 2 forms; 0 open every form\n")

    def test_forms_under_several_keys_are_grouped_and_each_key_found(self):
        one, other = 0x3c5a7f0064, 0x3c5a7f7530  # in shard 0x3c5a7f of 2^24
        a = self.forms_under(one).split()
        b = self.forms_under(other, b"another pass phrase\nits second text\n").split()
        records = a + b + [a[0][:14], b"1," + b[0]]
        status, out, err = self.recover(["--shard", "%d/%d" % (one >> 16, 1 << 24), "-q"],
                                        b"\n".join(records) + b"\n")
        self.assertEqual((status, sorted(out.split())), (0, [key_text(one), key_text(other)]), err)
        for line in [
                b"these 6 forms cannot all be under one key: they fall into 4 groups",
                b"group 1: record 1; record 2\n",
                b"group 2: record 3; record 4\n",
                b"group 3: record 5\ntextcrypt:   it fits no other form: under another pass "
                b"phrase, damaged, a text in a code page (--text bytes); its Base64 is not whole "
                b"groups of four: cut short, damaged, or a form wrapped over two lines?\n",
                b"group 4: record 6\ntextcrypt:   it fits no other form: under another pass "
                b"phrase, damaged, a text in a code page (--text bytes); it holds a comma, "
                b"semicolon or quote: a CSV record read without --csv?\n",
                b"key " + key_text(one) + b" opens record 1; record 2\n",
                b"key " + key_text(other) + b" opens record 3; record 4\n",
                b"no key opens record 5\ntextcrypt: no key opens record 6\n"]:
            self.assertIn(line, err)
        # Told before the search, which names the keys only after it.
        self.assertLess(err.index(b"group 4: "), err.index(b"key " + key_text(one)))
        # A damaged form that can share its key's keystream with one of its
        # forms: grouped with it, it spoils that group, and the records the
        # key found opens are told form by form.
        damaged = a[1][:18] + b"B" + a[1][19:]
        status, out, err = self.recover(["--shard", "%d/%d" % (one >> 16, 1 << 24), "-q"],
                                        b"\n".join(a + [damaged]) + b"\n")
        self.assertEqual((status, out), (0, key_text(one) + b"\n"), err)
        self.assertIn(b"key " + key_text(one) + b" opens record 1; record 2\n", err)
        self.assertIn(b"no key opens record 3 (a damaged form spoils its group: search again "
                      b"without those in doubt)\n", err)

    def test_under_bytes_forms_of_several_keys_are_said_to_be_indistinct(self):
        one, other = 0x3c5a7f0064, 0x3c5a7f7530
        # Three lengths: under bytes each form rules out 255 keys in 256 alone.
        forms = self.forms_under(one, b"4711-0815-x\n") + self.forms_under(
            other, b"a text of another length\nand a third one\n")
        status, out, err = self.recover(
            ["--shard", "%d/%d" % (one >> 16, 1 << 24), "--text", "bytes", "-q"], forms)
        self.assertEqual((status, out), (1, b""), err)
        self.assertNotIn(b"groups", err)
        self.assertIn(b"under --text bytes, forms under several keys cannot be told apart before "
                      b"a search", err)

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
             b"record 1: the form holds a zero byte (NUL-separated records need -0)"),
            (["--csv", "-c", "pw", forms], b"no column named \"pw\" in the header"),
            (["--key-file", key, "--shard", "0/2", forms], b"not for --wordlist or keys given"),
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

    def test_a_state_whose_keys_this_search_cannot_have_found_is_refused(self):
        n, k = 1 << 24, 0x77
        planted = k * 65536 + 5
        forms = self.forms_file(planted)
        state = os.path.join(self.dir.name, "state")
        self.assertEqual(self.recover(["--shard", "%d/%d" % (k, n), "--state", state, "-q",
                                       forms])[0], 0)
        with open(state, "rb") as f:
            made = f.read()
        line = b"key %s\n" % key_text(planted)
        self.assertIn(line, made)
        cases = [  # the state's key line replaced by, message
            (line * 2, b"holds a key twice"),
            (line + b"key %s\n" % key_text(k * 65536 - 1), b"holds a key outside --shard"),
            (b"key %s\n" % key_text((k + 1) * 65536), b"holds a key outside --shard"),
            (b"key %s\n" % key_text(planted + 1), b"holds a key that does not fit the forms"),
        ]
        for keys, message in cases:
            with self.subTest(message=message, keys=keys):
                broken = self.pass_file(made.replace(line, keys), "broken")
                status, out, err = self.recover(["--shard", "%d/%d" % (k, n), "--state", broken,
                                                 forms])
                self.assertEqual((status, out), (2, b""), err)
                self.assertIn(b"the state file %s %s" % (broken.encode(), message), err)
                for key in re.findall(rb"[0-9a-f]{10}", keys):
                    self.assertNotIn(key, err)  # a secret, not shown

    def test_a_new_file_left_behind_does_not_give_the_state_its_mode(self):
        # What a run killed mid-write leaves: STATE.new, here readable by all.
        # The state the search starts with is written through it; later ones
        # are new files.
        state = os.path.join(self.dir.name, "state")
        self.pass_file(b"half a state", "state.new")
        os.chmod(state + ".new", 0o644)
        p = self.start(self.forms_file(self.LAST - 1), state)
        try:
            wait_for(p.stderr, lambda seen: b"keys searched" in seen)  # within the first 5 s
            self.assertEqual(os.stat(state).st_mode & 0o777, 0o600)
            self.assertEqual(self.state_of(state)["done-below"], [str(self.FIRST)])
        finally:
            p.kill()
            p.communicate()


class RecoverFailures(Recovering):
    """Status 1 says a whole range was searched and held no key: every failure
    to read or write is 4, a state file that cannot be used 2, each with its
    message. A scheduler that takes 1 for "no key here" must not take a
    failure for it."""

    PLANTED = 0x00c0ffee05
    SHARD = "%d/%d" % (PLANTED >> 16, 1 << 24)

    def run_failing(self, args, stdout=subprocess.PIPE, preexec_fn=None):
        p = subprocess.run([TOOL, "recover"] + args, stdin=subprocess.DEVNULL, stdout=stdout,
                           stderr=subprocess.PIPE, timeout=60, preexec_fn=preexec_fn)
        return p.returncode, p.stderr

    @staticmethod
    def file_size_limit(size):
        """A file grown past `size` bytes fails its write (EFBIG), as on a disk
        that fills: what a non-root test can do that a tmpfs would."""
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        return limit

    def test_each_failure_has_its_status_and_message(self):
        forms = self.forms_file(self.PLANTED)
        shard = ["--shard", self.SHARD]
        key = self.pass_file(raw_key_of(b"pass") + b"\n", "key")
        words = self.pass_file(b"pass\n", "words")
        folder = os.path.join(self.dir.name, "folder")
        os.mkdir(folder)
        elsewhere = os.path.join(self.dir.name, "elsewhere")
        planted_new = os.path.join(self.dir.name, "planted")
        os.symlink(elsewhere, planted_new + ".new")
        linked = os.path.join(self.dir.name, "linked")
        os.symlink(elsewhere, linked)
        growing = os.path.join(self.dir.name, "growing")
        reader_gone = os.pipe()
        os.close(reader_gone[0])
        self.addCleanup(os.close, reader_gone[1])
        with open("/dev/full", "wb") as full:
            cases = [  # what, arguments, standard output, preparation, status, message
                ("stdout on a full disk", shard + [forms], full, None, 4,
                 b"error: writing output: No space left on device"),
                ("stdout closed", shard + [forms], None, lambda: os.close(1), 4,
                 b"error: writing output: standard output is closed"),
                ("stdout's reader gone", shard + [forms], reader_gone[1], None, 4, b""),
                # The state fits when the search starts and no longer does with the
                # key found: the disk filled during the search.
                ("state on a disk that fills", shard + ["--state", growing, forms], subprocess.PIPE,
                 self.file_size_limit(140), 4, b"error: writing %s.new: File too large"
                 % growing.encode()),
                ("a link planted for the state's new file",
                 shard + ["--state", planted_new, forms], subprocess.PIPE, None, 2,
                 b"error: cannot create the state file %s.new: Too many levels of symbolic "
                 b"links" % planted_new.encode()),
                ("a link planted for the state", shard + ["--state", linked, forms],
                 subprocess.PIPE, None, 2, b"error: cannot open the state file %s: Too many "
                 b"levels of symbolic links" % linked.encode()),
                ("a device for the state", shard + ["--state", "/dev/full", forms], subprocess.PIPE,
                 None, 2, b"error: the state file /dev/full is not a regular file"),
                ("a folder for the input", shard + [folder], subprocess.PIPE, None, 4,
                 b"error: reading %s: Is a directory" % folder.encode()),
                ("a pass phrase found, stdout on a full disk",
                 ["--key-file", key, "--wordlist", words], full, None, 4,
                 b"error: writing output: No space left on device"),
                ("a folder for the list", ["--key-file", key, "--wordlist", folder],
                 subprocess.PIPE, None, 4, b"error: reading %s: Is a directory" % folder.encode()),
            ]
            for what, args, stdout, preparation, status, message in cases:
                with self.subTest(what):
                    got, err = self.run_failing(["-q"] + args, stdout, preparation)
                    self.assertEqual(got, status, err)
                    self.assertIn(message, err)
        self.assertFalse(os.path.lexists(elsewhere))  # nothing written through a link
        # The state of the disk that filled is the one the search started from.
        fields = self.state_of(growing)
        self.assertEqual((fields["searched"], fields.get("key")), (["0"], None))
        self.assertEqual(os.stat(growing).st_mode & 0o777, 0o600)


class RecoverOutput(Recovering):
    """-o: the keys found, secrets, in a file of mode 0600 from its creation
    on, written beside it and put in place when the search ends."""

    def run_umask_0(self, args, stdin=b""):
        # Under umask 0 a file made the usual way would be 0666.
        p = subprocess.run([TOOL, "recover"] + args, input=stdin, capture_output=True,
                           timeout=60, preexec_fn=lambda: os.umask(0))
        return p.returncode, p.stdout, p.stderr

    def read(self, path):
        with open(path, "rb") as f:
            return os.stat(path).st_mode & 0o777, f.read()

    def test_keys_and_pass_phrases_go_to_a_file_of_mode_0600(self):
        planted = 0x00c0ffee05
        shard = ["--shard", "%d/%d" % (planted >> 16, 1 << 24)]
        forms = self.forms_file(planted)
        words = self.pass_file(b"w1\npass\nw2\n", "words")
        key = self.pass_file(raw_key_of(b"pass") + b"\n", "key")
        out = os.path.join(self.dir.name, "keys")
        cases = [  # what, arguments, status, the file's content
            ("a key", shard + [forms], 0, key_text(planted) + b"\n"),
            ("no key", ["--shard", "5/%d" % (1 << 24), forms], 1, b""),
            ("a pass phrase", ["--key-file", key, "--wordlist", words], 0, b"pass\n"),
        ]
        for what, args, status, content in cases:
            for before in [None, 0o644]:  # new, and replacing a file anyone could read
                with self.subTest(what, before=before):
                    if before is not None:
                        self.pass_file(b"old\n", "keys")
                        os.chmod(out, before)
                    elif os.path.exists(out):
                        os.unlink(out)
                    got, stdout, err = self.run_umask_0(["-q", "-o", out] + args)
                    self.assertEqual((got, stdout), (status, b""), err)
                    self.assertEqual(self.read(out), (0o600, content))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["forms", "key", "keys", "words"])

    def test_a_run_that_fails_leaves_the_file_as_it_was(self):
        forms = self.forms_file(1)
        out = self.pass_file(b"0000000001\n", "keys")
        os.chmod(out, 0o600)
        broken = self.pass_file(b"not a state\n", "state")
        cases = [  # arguments, message
            (["--shard", "0/16777216", "--state", broken, forms], b"is not a state"),
            (["--shard", "0/16777216", self.dir.name], b"Is a directory"),
            (["--state", out, forms], b"-o/--output and --state name the same file"),
            (["--key-file", self.pass_file(b"0000000001\n", "key"), "--wordlist", out],
             b"-o/--output " + out.encode() + b" is one of the input files"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, _, err = self.run_umask_0(["-o", out] + args)
                self.assertIn(status, (2, 4), err)
                self.assertIn(message, err)
                self.assertEqual(self.read(out), (0o600, b"0000000001\n"))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["forms", "key", "keys", "state"])

    def test_interrupted_it_puts_the_keys_found_in_place(self):
        n, k = RecoverState.N, RecoverState.SHARD
        first, last = shard_range(k, n)
        planted = first + (last - first) // 50
        out = self.pass_file(b"old\n", "keys")
        p = subprocess.Popen([TOOL, "recover", "-j", "2", "--progress", "--shard", "%d/%d" % (k, n),
                              "-o", out, self.forms_file(planted)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=lambda: os.umask(0))
        # A line of progress with the key found in it: the key is in the file
        # beside the old one, which is still in place.
        seen = wait_for(p.stderr, lambda seen: b"1 key found\n" in seen)
        beside = [n for n in os.listdir(self.dir.name) if n.startswith(".keys.")]
        self.assertEqual(len(beside), 1, seen)
        self.assertEqual(self.read(os.path.join(self.dir.name, beside[0])),
                         (0o600, key_text(planted) + b"\n"))
        self.assertEqual(self.read(out)[1], b"old\n")
        p.send_signal(signal.SIGTERM)
        out_text, _ = p.communicate(timeout=60)
        self.assertEqual((p.returncode, out_text), (-signal.SIGTERM, b""))
        self.assertEqual(self.read(out), (0o600, key_text(planted) + b"\n"))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["forms", "keys"])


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
                feed = threading.Thread(target=feed_pipe, args=(p.stdin, words))
                feed.start()
                out, err = p.communicate(timeout=60)
                feed.join()
                self.assertEqual((p.returncode, out), (0, b"pass\n" * planted), err)
                # Each line tried but the one holding a NUL.
                self.assertIn(b"tried %s pass phrases" % f"{300000:,}".encode(), err)
                self.assertIn(b"; 1 line skipped", err)
        other = self.pass_file(raw_key_of(b"not in the list"), "other")
        status, out, err = self.recover(["--key-file", other, "--wordlist",
                                         self.pass_file(words, "words")])
        self.assertEqual((status, out), (1, b""), err)
        # With several keys, the pass phrases of any of them.
        both = self.pass_file(raw_key_of(b"not in the list") + b"\n" + raw_key_of(b"pass"),
                              "both")
        status, out, err = self.recover(["--key-file", both, "--wordlist",
                                         self.pass_file(words, "words")])
        self.assertEqual((status, out), (0, b"pass\n" * planted), err)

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
        status, out, err = self.recover(["--wordlist", path, "-q"], other)
        self.assertEqual((status, out), (1, b""))
        self.assertNotIn(b"tried", err)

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

    def test_lines_that_are_no_pass_phrase_are_skipped_and_counted(self):
        longest = b"p" * MAX_PASS_PHRASE
        key = self.pass_file(raw_key_of(longest) + b"\n", "key")
        cases = [  # the list, how many tried, how many skipped
            (longest + b"\n", 1, 0),                       # one found: status 0
            (longest + b"\r\n", 1, 0),                     # the CR is not part of it
            (longest + b"q\nw\n" + longest, 2, 1),          # one byte too long
            (b"x" * (20 << 20) + b"\n" + longest, 1, 1),    # longer than a block read
            (b"w\n" + b"y" * (9 << 20), 1, 1),              # the same, at the end
            (b"a\0b\n" + longest + b"\nc\0\n", 1, 2),      # NUL bytes
        ]
        for words, tried, skipped in cases:
            with self.subTest(list=words[:12], size=len(words)):
                status, out, err = self.recover(["--key-file", key, "--wordlist",
                                                 self.pass_file(words, "words")])
                found = words.count(longest + b"\n") + words.count(longest + b"\r\n") + \
                    words.endswith(longest)
                self.assertEqual((status, out), (0 if found else 1, longest + b"\n" if found
                                                 else b""), err)
                summary = b"tried %d pass phrases in " % tried
                self.assertIn(summary, err)
                note = b"; %d line%s skipped (holding a NUL byte, or longer than 65,536 " \
                    b"bytes)\n" % (skipped, b"" if skipped == 1 else b"s")
                self.assertEqual(note in err, skipped > 0, err)

    def test_a_line_of_100_mb_takes_no_more_than_a_few_blocks(self):
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (100 << 20, 100 << 20))
        key = self.pass_file(raw_key_of(b"pass") + b"\n", "key")

        def run_limited(words):
            # Through a pipe: no size to go by, the line read as it comes.
            p = subprocess.run([TOOL, "recover", "-j", "2", "--key-file", key, "--wordlist", "-"],
                               input=words, capture_output=True, timeout=120, preexec_fn=limit)
            return p.returncode, p.stdout, p.stderr

        if run_limited(b"pass\n")[0] != 0:
            self.skipTest("the tool needs more address space (a sanitizer build)")
        status, out, err = run_limited(b"pass\n" + b"x" * (100 << 20) + b"\npass\n")
        self.assertEqual((status, out), (0, b"pass\npass\n"), err)
        self.assertIn(b"; 1 line skipped", err)

    def test_a_list_that_looks_binary_is_warned_of_once(self):
        key = self.pass_file(raw_key_of(b"pass") + b"\n", "key")
        words = b"".join(b"w%d\n" % i for i in range(1000)) + b"pass\n"
        cases = [  # the list, its kind or None, the status
            (gzip.compress(words), b"gzip", 1),
            (lzma.compress(words), b"xz", 1),
            (b"\x28\xb5\x2f\xfd" + os.urandom(200), b"zstd", 1),  # a frame's magic number
            (bz2.compress(words), b"bzip2", 1),
            (words, None, 0),
            (b"BZh9ello\n" + words, None, 0),  # begins as bzip2's magic, no more
            (b"\0\n" * 3 + words + b"\0" * 9000000, "NUL", 0),  # in several blocks
        ]
        for content, kind, expected in cases:
            with self.subTest(kind=kind, start=content[:8]):
                path = self.pass_file(content, "words")
                status, _, err = self.recover(["-q", "--key-file", key, "--wordlist", path])
                self.assertEqual(status, expected, err)
                if kind == "NUL":
                    self.assertEqual(err, b"textcrypt: warning: the list %s holds NUL bytes, as "
                                     b"a binary file does; each line holding one is skipped\n"
                                     % path.encode())
                elif kind:
                    self.assertEqual(err, b"textcrypt: warning: the list %s looks compressed "
                                     b"(%s), not like pass phrases one a line; decompress it "
                                     b"first, into --wordlist -\n" % (path.encode(), kind))
                else:
                    self.assertEqual(err, b"")


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_recipe(opening, closing):
    """The README's text from `opening`, which it holds once, up to `closing`."""
    with open(README) as f:
        text = f.read()
    assert text.count(opening) == 1, "the README holds %r %d times" % (opening, text.count(opening))
    start = text.index(opening)
    return text[start:text.index(closing, start)]


def substituted(recipe, substitutions):
    """`recipe` with each (shown, run) replaced; each shown must be there once, or
    the recipe has changed under the test."""
    for shown, run_instead in substitutions:
        assert recipe.count(shown) == 1, "the recipe no longer holds %r once" % shown
        recipe = recipe.replace(shown, run_instead)
    return recipe


class RecoverRecipes(Recovering):
    """The README's GNU parallel line and Kubernetes pod script, run as they stand
    on shards of 65,536 keys: 1 (no key in the shard) is success, any other
    failure fails the task, and each task's keys are in its own file, 0600."""

    N = 1 << 24
    PLANTED = 0x2f00c0ffee
    SHARD = PLANTED >> 16

    def setUp(self):
        super().setUp()
        # The recipes call "textcrypt": the tool under test, first on the PATH.
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        os.symlink(TOOL, os.path.join(bin_dir, "textcrypt"))
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        HOME=self.dir.name)  # GNU parallel's own files
        self.work = os.path.join(self.dir.name, "work")
        os.mkdir(self.work)
        with open(os.path.join(self.work, "forms.txt"), "wb") as f:
            f.write(self.forms_under(self.PLANTED))

    def shell(self, script, env=()):
        p = subprocess.run(["sh", "-c", script], capture_output=True, timeout=300,
                           cwd=self.work, env=dict(self.env, **dict(env)))
        return p.returncode, p.stderr

    def keys(self, shard):
        path = os.path.join(self.work, "keys.%d" % shard)
        with open(path, "rb") as f:
            return os.stat(path).st_mode & 0o777, f.read()

    def key_file_on_a_full_disk(self, shard):
        os.symlink("/dev/full", os.path.join(self.work, "keys.%d" % shard))

    def test_gnu_parallel_over_64_shards(self):
        if not shutil.which("parallel"):
            message = "GNU parallel is not installed (scripts/install-packages test)"
            if os.environ.get("CI") == "true":
                self.fail(message)  # CI runs every suite
            self.skipTest(message)
        first = self.SHARD - 23
        line = readme_recipe("parallel -j 4 ", "\n")
        line = substituted(line, [("parallel ", "parallel --will-cite "),
                                  ("{}/64", "{}/%d" % self.N),
                                  ("$(seq 0 63)", "$(seq %d %d)" % (first, first + 63))])
        shards = range(first, first + 64)

        def statuses():
            with open(os.path.join(self.work, "recover.log")) as f:
                rows = [row.split("\t") for row in f.read().splitlines()[1:]]
            return {int(re.search(r"--shard (\d+)/", row[-1]).group(1)): int(row[6])
                    for row in rows}

        status, err = self.shell(line)
        self.assertEqual(status, 0, err)
        self.assertEqual(statuses(), {k: 0 for k in shards})
        for k in shards:
            self.assertEqual(self.keys(k), (0o600, key_text(self.PLANTED) + b"\n" if k == self.SHARD
                                            else b""))
        self.assertEqual(len([n for n in os.listdir(self.work) if n.startswith("state.")]), 64)

        # Again, the planted shard's keys on a full disk: that task fails, and
        # parallel counts it; --resume-failed then runs it alone.
        os.unlink(os.path.join(self.work, "keys.%d" % self.SHARD))
        self.key_file_on_a_full_disk(self.SHARD)
        status, err = self.shell(line)
        self.assertEqual(status, 1, err)
        self.assertIn(b"No space left on device", err)
        self.assertEqual(statuses()[self.SHARD], 4)
        os.unlink(os.path.join(self.work, "keys.%d" % self.SHARD))
        status, err = self.shell(line.replace("parallel ", "parallel --resume-failed ", 1))
        self.assertEqual(status, 0, err)
        self.assertEqual(err.count(b"searched 0 keys"), 1)  # the failed shard alone, done
        self.assertEqual(self.keys(self.SHARD), (0o600, key_text(self.PLANTED) + b"\n"))

    def test_kubernetes_pod_script(self):
        opening = "            - |\n"
        block = readme_recipe(opening, "          resources:")[len(opening):]
        script = "".join(line[14:] + "\n" for line in block.splitlines())
        script = substituted(script, [('/256"', '/%d"' % self.N)])
        other_state = os.path.join(self.work, "state.%d" % (self.SHARD + 1))
        cases = [  # what, shard, preparation, status, its keys
            ("the key's shard", self.SHARD, None, 0, key_text(self.PLANTED) + b"\n"),
            ("a shard without", self.SHARD + 1, None, 0, b""),
            ("keys on a full disk", self.SHARD, self.key_file_on_a_full_disk, 4, None),
            ("another shard's state", self.SHARD + 2,
             lambda k: shutil.copy(other_state, os.path.join(self.work, "state.%d" % k)), 2, None),
        ]
        for what, shard, preparation, status, keys in cases:
            with self.subTest(what):
                for name in ["keys.%d" % shard, "state.%d" % shard]:
                    if preparation is None and os.path.lexists(os.path.join(self.work, name)):
                        os.unlink(os.path.join(self.work, name))
                if preparation:
                    if os.path.lexists(os.path.join(self.work, "keys.%d" % shard)):
                        os.unlink(os.path.join(self.work, "keys.%d" % shard))
                    preparation(shard)
                got, err = self.shell(script, {"JOB_COMPLETION_INDEX": str(shard)})
                self.assertEqual(got, status, err)
                if keys is not None:
                    self.assertEqual(self.keys(shard), (0o600, keys))


if __name__ == "__main__":
    tool_support.main(globals())
