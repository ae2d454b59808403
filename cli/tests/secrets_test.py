#!/usr/bin/env python3
"""The tool's secrets: pass-phrase sources, raw keys, the prompt.

Usage: secrets_test.py TOOL DATA_DIR [unittest arguments, e.g. a test class]
"""
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_support  # noqa: E402
from tool_support import (  # noqa: E402
    HELLO_UNDER_PASS, MAX_PASS_PHRASE, Terminal, Tool, raw_key_of, run)

TOOL = None
DATA = None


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
                         ("file", self.KEY + b"\r\r\n"), ("fd", self.KEY + b"\n"),
                         ("env", self.KEY), ("env", b" %s\t" % self.KEY.upper()),
                         # Given twice, a key is one key.
                         ("file", b"%s\n%s\n" % (self.KEY, self.KEY.upper()))]:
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
                 b"1a1dc91c9 \n", b"0x1a1dc91c", b"1a1dc91c90\n1a1dc91c9\n", b" \t\r\n"]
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

    # Texts under the key of "pass" and under the key of "other", in turn:
    # none of their forms decrypts to a text under the other key.
    MIXED = [(b"pass", b"alpha one"), (b"other", b"beta one"), (b"pass", b"alpha two"),
             (b"other", b"beta two"), (b"other", b"")]

    def mixed_forms(self):
        return b"".join(self.ok("encrypt", ["--lines"], text + b"\n", pass_phrase)
                        for pass_phrase, text in self.MIXED)

    def test_several_keys_open_each_form_by_its_own(self):
        both = [self.KEY, raw_key_of(b"other")]
        texts = b"".join(text + b"\n" for _, text in self.MIXED)
        rekeyed = self.ok("encrypt", ["--lines"], texts, b"new")
        new = self.pass_file(b"new", "new")
        for way, keys in [("file", b"\n".join(both) + b"\n"), ("fd", b"\r\n".join(both)),
                          ("env", b" ".join(both)), ("env", b"\t%s\n%s " % tuple(both))]:
            with self.subTest(way=way, keys=keys):
                self.assertEqual(self.by_key("decrypt", way, keys, ["--lines"],
                                             self.mixed_forms()), (0, texts, b""))
                self.assertEqual(self.by_key("rekey", way, keys,
                                             ["--lines", "-j", "2", "--new-passphrase-file", new],
                                             self.mixed_forms()), (0, rekeyed, b""))
        # One record, framed as the other commands frame it.
        self.assertEqual(self.by_key("decrypt", "env", b" ".join(both), [],
                                     self.ok("encrypt", [], b"beta", b"other")),
                         (0, b"beta\n", b""))

    def test_a_form_several_keys_open_is_refused_never_guessed(self):
        # The empty text under the raw keys 0000000005 and 000000001a is the
        # one form 1A== (found by encrypting it under the keys 1 to 60).
        twins = b"0000000005 000000001a"
        forms = self.mixed_forms()
        for args, status, out in [([], 3, b""), (["--keep-going"], 3, b"\n")]:
            with self.subTest(args=args):
                got = self.by_key("decrypt", "env", twins, ["--lines"] + args, b"1A==\n")
                self.assertEqual(got[:2], (status, out))
                self.assertEqual(got[2], b"textcrypt: error: record 1: decrypts to a text under "
                                         b"more than one of the keys given, so its key cannot be "
                                         b"told (none is guessed)\n")
        # Rekey going on keeps it as it was, and rekeys the others.
        keys = b" ".join([self.KEY, raw_key_of(b"other"), b"0000000005", b"000000001a"])
        status, out, err = self.by_key(
            "rekey", "env", keys, ["--lines", "--keep-going", "--new-passphrase-file",
                                   self.pass_file(b"new", "new")], forms + b"1A==\n")
        self.assertEqual((status, err.count(b"more than one of the keys")), (3, 1), err)
        texts = b"".join(text + b"\n" for _, text in self.MIXED)
        self.assertEqual(out, self.ok("encrypt", ["--lines"], texts, b"new") + b"1A==\n")

    def test_forms_are_made_under_one_key_alone(self):
        keys = b"%s %s" % (self.KEY, raw_key_of(b"other"))
        for command, args, message in [
                ("encrypt", [], b"--key-env TEXTCRYPT_TEST_KEY gave 2 keys; encrypt makes "
                                b"forms under one key"),
                ("decrypt", ["--lenient"], b"--lenient takes one key")]:
            with self.subTest(command=command):
                status, out, err = self.by_key(command, "env", keys, args, HELLO_UNDER_PASS)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)
                self.assertNotIn(self.KEY[:9], err)

    def test_a_key_from_standard_input_leaves_the_rest_to_be_the_data(self):
        self.assertEqual(run(["decrypt", "--key-fd", "0"], self.KEY + b"\n" + HELLO_UNDER_PASS),
                         (0, b"hello\n", b""))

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


class Prompt(Tool):
    FORM = HELLO_UNDER_PASS

    def prompt(self, args, answers, stdin=b"hello"):
        """Runs the tool on a terminal, answering each prompt; returns
        (status, stdout, stderr, what the terminal showed)."""
        with Terminal(self, args) as t:
            for answer in answers:
                t.answer(answer)
            # The tool waits for its input meanwhile.
            t.wait_settings_restored()
            status, out, err = t.finish(stdin)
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
        with Terminal(self, ["encrypt"]) as t:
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
        self.assertEqual((status, out), (0, self.FORM), err)
        self.assertEqual(t.shown.count(b"Pass phrase: "), 2)
        self.assertNotIn(b"pass", t.shown.replace(b"Pass phrase", b""))

    def test_a_signal_at_the_prompt_ends_the_tool_by_it_with_the_terminal_restored(self):
        # The JOB_SHELL's status for a tool killed by signal N is 128 + N.
        for signal_number, typed in [(signal.SIGINT, b"\x03"), (signal.SIGQUIT, b"\x1c"),
                                     (signal.SIGTERM, None), (signal.SIGHUP, None)]:
            with self.subTest(signal=signal_number):
                with Terminal(self, ["encrypt"]) as t:
                    t.read_until_prompt()
                    os.write(t.master, b"half a pass phrase")
                    if typed:
                        os.write(t.master, typed)
                    else:
                        os.killpg(t.tool, signal_number)
                    status, out, err = t.finish(b"")
                    t.wait_settings_restored()
                self.assertEqual((status, out, err), (128 + signal_number, b"", b""))

    def test_started_in_the_background_it_asks_once_brought_to_the_foreground(self):
        with Terminal(self, ["encrypt"], "bg") as t:
            t.answer(b"pass\n")
            t.answer(b"pass\n")
            t.wait_settings_restored()
            status, out, err = t.finish(b"hello")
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


if __name__ == "__main__":
    tool_support.main(globals())
