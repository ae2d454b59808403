#!/usr/bin/env python3
"""The tool on records: the vectors, one record, batches, failures, CSV, files.

Usage: records_test.py TOOL DATA_DIR [unittest arguments, e.g. a test class]
"""
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from compat_vectors import compat_rows  # noqa: E402
import tool_support  # noqa: E402
from tool_support import (  # noqa: E402
    Tool, feed_pipe, random_texts, run)

TOOL = None
DATA = None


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
                self.assertIn(b"holds a zero byte (NUL-separated records need -0)", err)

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
                feed = threading.Thread(target=feed_pipe, args=(p.stdin, given))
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


class Files(Tool):
    """Input files named on the command line and -o/--output."""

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


if __name__ == "__main__":
    tool_support.main(globals())
