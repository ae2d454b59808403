#!/usr/bin/env python3
"""reseal: forms decrypted and sealed as age files, each opened by Debian's
age with the right identity and refused with another (age-keygen makes the
identities).

Usage: reseal_test.py TOOL DATA_DIR [unittest arguments]
"""
import base64
import os
import shutil
import subprocess

import tool_support
from tool_support import Tool, run

AGE = shutil.which("age")
AGE_KEYGEN = shutil.which("age-keygen")
SECRET = b"s3cret-4711-0815"


class Sealing(Tool):
    """Identities and their recipients made once per test, and age to open
    what the tool seals."""

    def setUp(self):
        super().setUp()
        if not AGE or not AGE_KEYGEN:
            message = "age or age-keygen is not installed (scripts/install-packages test)"
            if os.environ.get("CI") == "true":
                self.fail(message)  # CI runs every suite
            self.skipTest(message)
        self.identities, self.recipients = [], []
        for n in range(3):
            path = os.path.join(self.dir.name, "identity%d" % n)
            subprocess.run([AGE_KEYGEN, "-o", path], check=True, capture_output=True)
            public = subprocess.run([AGE_KEYGEN, "-y", path], check=True,
                                    capture_output=True).stdout.decode().strip()
            self.identities.append(path)
            self.recipients.append(public)

    def opened(self, sealed, identity=0):
        """What age -d makes of `sealed` with identity `identity`: (status, bytes)."""
        p = subprocess.run([AGE, "-d", "-i", self.identities[identity]], input=sealed,
                           capture_output=True, timeout=60)
        return p.returncode, p.stdout

    def assert_opens(self, sealed, text, identity=0):
        self.assertEqual(self.opened(sealed, identity), (0, text))

    def assert_only_opened_by(self, sealed, text, identities):
        for n in range(len(self.identities)):
            status, out = self.opened(sealed, n)
            if n in identities:
                self.assertEqual((status, out), (0, text), n)
            else:
                self.assertNotEqual(status, 0, n)
                self.assertEqual(out, b"", n)

    def form(self, text, pass_phrase=b"sample"):
        return self.ok("encrypt", ["--raw"], text, pass_phrase)

    def forms(self, texts, framing="--lines", pass_phrase=b"sample"):
        end = b"\0" if framing == "-0" else b"\n"
        return self.ok("encrypt", [framing], b"".join(t + end for t in texts), pass_phrase)

    def reseal(self, args, stdin=b"", recipients=(0,), pass_phrase=b"sample"):
        """Runs reseal for `recipients` (by number); returns (status, out, err)."""
        r = []
        for n in recipients:
            r += ["-r", self.recipients[n]]
        return self.tc("reseal", r + args, stdin, pass_phrase)

    def resealed(self, args, stdin=b"", recipients=(0,)):
        status, out, err = self.reseal(args, stdin, recipients)
        self.assertEqual((status, err), (0, b""), err)
        self.assertNotIn(SECRET, out)
        return out


class ResealOne(Sealing):
    def test_one_record_is_an_age_file_its_recipients_alone_open(self):
        for text in [SECRET, b"", b"caf\xe9 \xe2\x82\xac", b"two\r\nlines\n\n", b"x" * 70000]:
            with self.subTest(text=text[:20]):
                form = self.form(text)
                binary = self.resealed([], form, recipients=(0, 1))
                self.assertTrue(binary.startswith(b"age-encryption.org/v1\n-> X25519 "))
                self.assert_only_opened_by(binary, text, {0, 1})
                armored = self.resealed(["-a"], form + b"\n", recipients=(2,))
                self.assertTrue(armored.startswith(b"-----BEGIN AGE ENCRYPTED FILE-----\n"))
                self.assertTrue(armored.endswith(b"-----END AGE ENCRYPTED FILE-----\n"))
                self.assert_only_opened_by(armored, text, {2})

    def test_recipients_files_and_keys_together(self):
        listing = self.path("recipients", ("# the archive's keys\n\n%s\r\n  %s  \n" % (
            self.recipients[1], self.recipients[2])).encode())
        sealed = self.resealed(["-R", listing], self.form(SECRET))
        self.assert_only_opened_by(sealed, SECRET, {0, 1, 2})
        sealed = self.resealed(["--recipients-file", listing, "--recipients-file", listing],
                               self.form(SECRET), recipients=())
        self.assert_only_opened_by(sealed, SECRET, {1, 2})

    def test_under_a_raw_key_into_an_output_file(self):
        key = self.path("key", tool_support.raw_key_of(b"sample") + b"\n")
        out = self.path("sealed.age")
        status, _, err = run(["reseal", "--key-file", key, "-r", self.recipients[0], "-o", out],
                             self.form(SECRET))
        self.assertEqual((status, err), (0, b""))
        with open(out, "rb") as f:
            self.assert_opens(f.read(), SECRET)

    def test_a_binary_file_is_not_written_to_a_terminal(self):
        form = self.path("form", self.form(SECRET))
        for args, status in [([], 2), (["-a"], 0), (["-o", self.path("out")], 0)]:
            with self.subTest(args=args):
                controller, terminal = os.openpty()
                try:
                    p = subprocess.run([tool_support.TOOL, "reseal", "--passphrase-file",
                                        self.pass_file(b"sample"), "-r", self.recipients[0],
                                        form] + args,
                                       stdout=terminal, stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(terminal)
                    os.close(controller)
                self.assertEqual(p.returncode, status, p.stderr)
                if status == 2:
                    self.assertIn(b"not for a terminal: give -o FILE", p.stderr)

    def test_the_same_text_never_gives_the_same_file(self):
        form = self.form(SECRET)
        files = {self.resealed([], form) for _ in range(5)}
        self.assertEqual(len(files), 5)


class ResealBatches(Sealing):
    def lines_of(self, out, end=b"\n"):
        self.assertTrue(out.endswith(end))
        return out[:-1].split(end)

    def test_each_record_a_file_in_base64_on_its_line(self):
        # A form longer than a batch's 4 KiB among short ones.
        texts = [SECRET, b"b", SECRET, b"caf\xe9", b"L" * 9000, b"line\rbreak"] + [b"n"] * 300
        for framing, end in [("--lines", b"\n"), ("-0", b"\0")]:
            for jobs in ["1", "4"]:
                with self.subTest(framing=framing, jobs=jobs):
                    out = self.resealed([framing, "-j", jobs], self.forms(texts, framing),
                                        recipients=(0, 2))
                    files = [base64.b64decode(line, validate=True)
                             for line in self.lines_of(out, end)]
                    self.assertEqual(len(files), len(texts))
                    self.assertEqual(len(set(files)), len(files))
                    # The first records, and the last of the short ones after them.
                    for n in list(range(6)) + [len(texts) - 1]:
                        self.assert_opens(files[n], texts[n])
                        self.assert_opens(files[n], texts[n], identity=2)
                    self.assertNotEqual(self.opened(files[0], 1)[0], 0)

    def test_a_text_with_a_line_break_fits_on_its_line(self):
        forms = self.forms([b"two\nlines", b"ok"], "-0")
        out = self.resealed(["--lines"], forms.replace(b"\0", b"\n"))
        first = self.lines_of(out)[0]
        self.assert_opens(base64.b64decode(first), b"two\nlines")

    def test_csv_other_columns_stay_as_they_were(self):
        table = (b"id;secret;note\r\n"
                 b"1;alpha;\"quoted; with \"\"quotes\"\"\"\r\n"
                 b"2;" + SECRET + b";\"two\r\nlines\"\r\n"
                 b"3;;empty secret\r\n")
        enc = self.ok("encrypt", ["--csv", "-d", ";", "-c", "secret", "--empty", "keep"], table)
        out = self.resealed(["--csv", "-d", ";", "-c", "secret", "--empty", "keep"], enc)
        rows = out.split(b"\r\n")
        self.assertEqual(rows[0], b"id;secret;note")
        self.assertTrue(rows[1].startswith(b"1;") and
                        rows[1].endswith(b";\"quoted; with \"\"quotes\"\"\""))
        self.assertTrue(rows[2].startswith(b"2;") and rows[2].endswith(b";\"two"))
        self.assertEqual(rows[3], b"lines\"")
        self.assertEqual(rows[4], b"3;;empty secret")
        self.assert_opens(base64.b64decode(rows[1].split(b";")[1]), b"alpha")
        self.assert_opens(base64.b64decode(rows[2].split(b";")[1]), SECRET)
        # Standard Base64 needs no quotes in a field: no delimiter, quote or line break.
        self.assertNotIn(b"\"", rows[1].split(b";")[1])


class ResealFailures(Sealing):
    def test_a_record_that_does_not_decrypt_leaves_the_output_untouched(self):
        good = self.forms([b"a", SECRET])
        bad = self.forms([b"c"], pass_phrase=b"other")
        out = self.path("out", b"as it was\n")
        for args, stdin, message in [
                ([], self.form(SECRET, b"other"), b"textcrypt: error: wrong pass phrase"),
                (["--lines"], good + bad, b"textcrypt: error: record 3: wrong pass phrase"),
                (["--lines", "-j", "3"], bad + good, b"textcrypt: error: record 1: wrong pass")]:
            with self.subTest(args=args):
                status, stdout, err = self.reseal(args + ["-o", out], stdin)
                self.assertEqual((status, stdout), (3, b""))
                self.assertIn(message, err)
                self.assertNotIn(SECRET, err)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"as it was\n")
        status, _, _ = self.reseal(["-o", self.path("new")], self.form(SECRET, b"other"))
        self.assertEqual(status, 3)
        self.assertFalse(os.path.exists(self.path("new")))

    def test_lenient_seals_what_decrypt_lenient_writes(self):
        form = self.form(b"not under this pass phrase", b"other")
        expected = self.ok("decrypt", ["--lenient", "--raw"], form)
        sealed = self.resealed(["--lenient"], form)
        self.assert_opens(sealed, expected)

    def test_keep_going_writes_a_failed_record_empty(self):
        stdin = self.forms([b"a"]) + self.forms([b"b"], pass_phrase=b"other") + self.forms([b"c"])
        status, out, err = self.reseal(["--lines", "--keep-going"], stdin)
        self.assertEqual(status, 3)
        self.assertIn(b"record 2: wrong pass phrase", err)
        lines = out.split(b"\n")
        self.assertEqual((len(lines), lines[1], lines[3]), (4, b"", b""))
        self.assert_opens(base64.b64decode(lines[2]), b"c")

    def test_bad_recipients_are_usage_errors_before_anything_is_read(self):
        good = self.recipients[0]
        flipped = good[:-1] + ("q" if good[-1] != "q" else "p")
        with open(self.identities[0]) as f:
            secret_key = f.read().split("\n")[2]
        listing = self.path("listing", ("# keys\n%s\nssh-ed25519 AAAAC3Nza\n" % good).encode())
        empty = self.path("empty", b"# nobody yet\n")
        cases = [
            ([], b"reseal needs a recipient: -r AGE1"),
            (["-r", flipped], b"-r/--recipient: the recipient's checksum does not match"),
            (["-r", "age1" + good[5:]], b"-r/--recipient: the recipient"),
            (["-r", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW"], b"SSH public key"),
            (["-r", "age1yubikey1qfqp5tl9qvgj0e7hddcxd4ntasw5kcv5kkr3pnmtsxp9gf7fwmu4wfp5q0y"],
             b"plugin"),
            (["-r", secret_key], b"a secret key (an identity), not a recipient"),
            (["-R", listing], b"-R/--recipients-file " + listing.encode() + b": line 3: an SSH"),
            (["-R", empty], b": no recipient (age1...) in it"),
            (["-R", self.path("missing")], b"No such file"),
            (["-R", "-"], b"standard input holds the records"),
            (["-r", good, "--lines", "-a"], b"-a/--armor is for one record"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                # The pass-phrase file does not exist: a run that read it
                # first would fail on it instead.
                status, out, err = run(["reseal", "--passphrase-file", self.path("none")] + args,
                                       self.form(SECRET))
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)
                self.assertEqual(err.count(b"\n"), 1)
                self.assertNotIn(secret_key.encode(), err)
                if len(args) > 1 and args[0] == "-r":
                    self.assertNotIn(args[1][5:].encode(), err)


if __name__ == "__main__":
    tool_support.main(globals())
