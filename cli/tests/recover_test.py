#!/usr/bin/env python3
"""textcrypt recover: the search, its state, wordlists, shards run in parallel.

Usage: recover_test.py TOOL DATA_DIR [unittest arguments, e.g. a test class]
"""
import os
import shutil
import signal
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_support  # noqa: E402
from tool_support import (  # noqa: E402
    KEY_SPACE, Recovering, feed_pipe, key_text, raw_key_of, run, shard_range, wait_for)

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
                feed = threading.Thread(target=feed_pipe, args=(p.stdin, words))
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


if __name__ == "__main__":
    tool_support.main(globals())
