#!/usr/bin/env python3
"""The SQLite extension loaded by its path alone, where users load it: into
the sqlite3 shell with .load, and into Python's sqlite3 module.

Usage: loading_test.py EXTENSION SQLITE3_SHELL DATA_DIR TOOL [unittest arguments, e.g. Shell]
(TOOL: the textcrypt tool, or "" where it is not built)
"""
import hashlib
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from compat_vectors import compat_rows  # noqa: E402

EXTENSION = SHELL = DATA = TOOL = None
WRONG_PASS_PHRASE = "wrong pass phrase or damaged ciphertext"


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def sql_blob(data):
    return "X'" + data.hex() + "'"


def raw_key_of(pass_phrase):
    """All of the key a pass phrase gives: the first 5 bytes of its MD5."""
    return hashlib.md5(pass_phrase).digest()[:5]


def age_pairs():
    """(identity, recipient) pairs of tests/data/age_recipients.tsv."""
    with open(os.path.join(DATA, "age_recipients.tsv"), encoding="utf-8") as f:
        return [tuple(line.split("\t")[:2]) for line in f if not line.startswith("#")][:3]


def age_open(path, identity, directory):
    """(status, output) of `age -d` opening the file at `path` with `identity`."""
    identity_file = os.path.join(directory, "identity.txt")
    with open(identity_file, "w", encoding="ascii") as f:
        f.write(identity + "\n")
    done = subprocess.run(["age", "-d", "-i", identity_file, path], capture_output=True,
                          timeout=60)
    return done.returncode, done.stdout


class Shell(unittest.TestCase):
    def shell(self, script, path=None, cwd=None):
        """Runs `script` in the shell on an in-memory database after .load PATH."""
        loading = '.load "%s"\n' % (path or EXTENSION)
        return subprocess.run([SHELL, "-bail", ":memory:"], input=loading + script,
                              capture_output=True, text=True, cwd=cwd, timeout=60)

    def ok(self, script, path=None, cwd=None):
        p = self.shell(script, path, cwd)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        return p.stdout.split("\n")[:-1]

    def test_each_platform_vector_both_ways(self):
        script, expected = [], []
        for pass_phrase, text, form in compat_rows(DATA):
            p, t, f = sql_blob(pass_phrase), sql_blob(text), sql_blob(form)
            script += [f"SELECT hex(textcrypt_encrypt({p}, {t}));",
                       f"SELECT hex(textcrypt_decrypt_bytes({p}, {f}));",
                       "SELECT hex(t), t IS NULL FROM (SELECT textcrypt_try_decrypt("
                       f"CAST({p} AS TEXT), CAST({f} AS TEXT)) AS t);"]
            expected += [form.hex().upper(), text.hex().upper(),
                         text.hex().upper() + "|0" if is_utf8(text) else "|1"]
        self.assertEqual(self.ok("\n".join(script) + "\n"), expected)

    def test_each_platform_vector_under_its_raw_key_as_under_its_pass_phrase(self):
        script, expected = [], []
        for pass_phrase, text, form in compat_rows(DATA):
            k, p, t, f = (sql_blob(raw_key_of(pass_phrase)), sql_blob(pass_phrase), sql_blob(text),
                          sql_blob(form))
            script += [f"SELECT textcrypt_encrypt_with_key({k}, {t}) = textcrypt_encrypt({p}, {t}),"
                       f" hex(textcrypt_encrypt_with_key({k}, {t}));",
                       f"SELECT textcrypt_rekey_with_key({k}, 'new', {f})"
                       f" = textcrypt_rekey({p}, 'new', {f});",
                       f"SELECT textcrypt_try_decrypt_with_key({k}, {f})"
                       f" IS textcrypt_try_decrypt({p}, {f});"]
            expected += ["1|" + form.hex().upper(), "1", "1"]
        self.assertEqual(self.ok("\n".join(script) + "\n"), expected)

    def test_loading_by_the_name_without_its_suffix(self):
        # SQLite adds ".so" itself, and derives the same entry point.
        self.assertEqual(self.ok("SELECT textcrypt_encrypt('pass', 'hello');\n",
                                 path=EXTENSION[:-len(".so")]), ["Ri5FiPq+"])

    def test_a_column_rekeyed_in_one_statement(self):
        # As the README shows it: the pass phrases read from files, made as
        # users make them (echo's LF, an editor's CR LF), so that neither the
        # statement nor the shell's history holds them; the tool reads the same
        # files as the same pass phrases.
        with tempfile.TemporaryDirectory() as directory:
            subprocess.run("echo 'old pass phrase' > old.pass; "
                           "printf 'new pass phrase\\r\\n' > new.pass",
                           shell=True, check=True, cwd=directory)
            lines = self.ok("""
CREATE TABLE accounts(id INTEGER PRIMARY KEY, pw TEXT);
INSERT INTO accounts(pw) VALUES (textcrypt_encrypt('old pass phrase', 'first')),
                                (textcrypt_encrypt('old pass phrase', 'second'));
UPDATE accounts SET pw = textcrypt_rekey(textcrypt_pass_phrase_file(readfile('old.pass')),
                                         textcrypt_pass_phrase_file(readfile('new.pass')), pw);
SELECT textcrypt_decrypt('new pass phrase', pw) FROM accounts ORDER BY id;
SELECT count(*) FROM accounts WHERE textcrypt_try_decrypt('old pass phrase', pw) IS NULL;
SELECT pw FROM accounts ORDER BY id;
""", cwd=directory)
            self.assertEqual(lines[:3], ["first", "second", "2"])
            if TOOL:
                tool = subprocess.run([TOOL, "decrypt", "--lines", "--passphrase-file", "new.pass"],
                                      input="\n".join(lines[3:]) + "\n", capture_output=True,
                                      text=True, cwd=directory, timeout=60)
                self.assertEqual((tool.returncode, tool.stdout, tool.stderr),
                                 (0, "first\nsecond\n", ""))

    def test_a_pass_phrase_file_it_cannot_read_fails_the_rekey(self):
        # readfile() gives NULL for it: rekeyed under NULL, every form would be
        # NULL.
        with tempfile.TemporaryDirectory() as directory:
            open(os.path.join(directory, "empty.pass"), "wb").close()
            for name in ("missing.pass", "empty.pass"):
                with self.subTest(name=name):
                    p = self.shell(f"""
CREATE TABLE accounts(pw TEXT);
INSERT INTO accounts VALUES (textcrypt_encrypt('old', 'first'));
.bail off
UPDATE accounts SET pw = textcrypt_rekey('old', textcrypt_pass_phrase_file(readfile('{name}')),
                                         pw);
SELECT textcrypt_decrypt('old', pw) FROM accounts;
""", cwd=directory)
                    self.assertIn("textcrypt_pass_phrase_file: argument 1 (file contents) is",
                                  p.stderr)
                    self.assertEqual(p.stdout, "first\n")

    def test_a_column_resealed_in_one_statement(self):
        # As the README shows it: the pass phrase and the recipients read from
        # files, each row's age file written to a file of its own.
        pairs = age_pairs()
        with tempfile.TemporaryDirectory() as directory:
            subprocess.run("echo 'old pass phrase' > old.pass", shell=True, check=True,
                           cwd=directory)
            with open(os.path.join(directory, "recipients.txt"), "w", encoding="ascii") as f:
                f.write(f"# the archive\r\n{pairs[0][1]}\r\n\r\n{pairs[1][1]}\r\n")
            lines = self.ok("""
CREATE TABLE accounts(id INTEGER PRIMARY KEY, pw TEXT);
INSERT INTO accounts(pw) VALUES (textcrypt_encrypt('old pass phrase', 'first')),
                                (textcrypt_encrypt('old pass phrase', 'first')),
                                (textcrypt_encrypt('old pass phrase', 'third'));
ALTER TABLE accounts ADD COLUMN pw_age BLOB;
UPDATE accounts SET pw_age = textcrypt_reseal(textcrypt_pass_phrase_file(readfile('old.pass')),
                                              readfile('recipients.txt'), pw);
SELECT count(DISTINCT pw_age) FROM accounts;
SELECT writefile('row' || id || '.age', pw_age) > 0 FROM accounts ORDER BY id;
""", cwd=directory)
            self.assertEqual(lines, ["3", "1", "1", "1"])
            for row, text in ((1, b"first"), (2, b"first"), (3, b"third")):
                path = os.path.join(directory, f"row{row}.age")
                with open(path, "rb") as f:
                    self.assertNotIn(text, f.read())
                for identity, _ in pairs[:2]:
                    self.assertEqual(age_open(path, identity, directory), (0, text))
                self.assertNotEqual(age_open(path, pairs[2][0], directory)[0], 0)

    def test_a_failed_decryption_stops_the_script(self):
        p = self.shell("SELECT textcrypt_decrypt('wrong', 'Ri5FiPq+');\nSELECT 'not reached';\n")
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(p.stdout, "")
        self.assertIn(WRONG_PASS_PHRASE, p.stderr)


class Module(unittest.TestCase):
    def setUp(self):
        self.db = sqlite3.connect(":memory:")
        self.addCleanup(self.db.close)
        if not hasattr(self.db, "enable_load_extension"):
            self.fail(f"{sys.executable}: this Python's sqlite3 module cannot load extensions "
                      "(built without --enable-loadable-sqlite-extensions); Debian's python3 can")
        self.db.enable_load_extension(True)
        self.db.load_extension(EXTENSION)
        self.db.enable_load_extension(False)
        # TEXT results as their bytes: decrypted texts need not be UTF-8.
        self.db.text_factory = bytes

    def value(self, sql, *parameters):
        return self.db.execute(sql, parameters).fetchone()[0]

    def test_each_platform_vector_both_ways(self):
        for pass_phrase, text, form in compat_rows(DATA):
            with self.subTest(pass_phrase=pass_phrase, text=text[:20]):
                # bytes are bound as BLOBs, str as TEXT.
                self.assertEqual(self.value("SELECT textcrypt_encrypt(?, ?)", pass_phrase, text),
                                 form)
                self.assertEqual(self.value("SELECT textcrypt_try_decrypt(?, ?)", pass_phrase,
                                            form.decode("ascii")),
                                 text if is_utf8(text) else None)
                self.assertEqual(self.value("SELECT textcrypt_decrypt_bytes(?, ?)", pass_phrase,
                                            form), text)

    def test_each_platform_vector_under_its_raw_key(self):
        for pass_phrase, text, form in compat_rows(DATA):
            key = raw_key_of(pass_phrase)
            with self.subTest(pass_phrase=pass_phrase, text=text[:20]):
                self.assertEqual(self.value("SELECT textcrypt_encrypt_with_key(?, ?)", key, text),
                                 form)
                self.assertEqual(self.value("SELECT textcrypt_try_decrypt_with_key(?, ?)", key,
                                            form.decode("ascii")),
                                 text if is_utf8(text) else None)
                self.assertEqual(self.value("SELECT textcrypt_rekey_with_key(?, ?, ?)", key,
                                            b"new", form),
                                 self.value("SELECT textcrypt_encrypt(?, ?)", b"new", text))

    def test_a_raw_key_of_another_length_is_refused_unshown(self):
        for key in (b"SECR", b"SECRET", "SECRE"):
            with self.subTest(key=key):
                with self.assertRaises(sqlite3.OperationalError) as raised:
                    self.value("SELECT textcrypt_decrypt_with_key(?, 'Ri5FiPq+')", key)
                self.assertEqual(str(raised.exception), "textcrypt_decrypt_with_key: "
                                 "argument 1 (key) must be a BLOB of 5 bytes")
        self.assertEqual(self.value("SELECT textcrypt_decrypt_with_key(?, 'Ri5FiPq+')",
                                    raw_key_of(b"pass")), b"hello")

    def test_failures(self):
        for sql, message in [
                ("SELECT textcrypt_decrypt('wrong', 'Ri5FiPq+')", WRONG_PASS_PHRASE),
                ("SELECT textcrypt_encrypt('pass', 1)",
                 "textcrypt_encrypt: argument 2 (plain text) must be TEXT or BLOB")]:
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.OperationalError) as raised:
                    self.value(sql)
                self.assertEqual(str(raised.exception), message)
        self.assertIsNone(self.value("SELECT textcrypt_try_decrypt('wrong', 'Ri5FiPq+')"))
        self.assertIsNone(self.value("SELECT textcrypt_decrypt(?, 'Ri5FiPq+')", None))

    def test_each_row_sealed_for_its_own_recipients(self):
        # The recipients change from row to row: each row's are the ones
        # parsed for it, not a statement's earlier ones.
        pairs = age_pairs()
        key = raw_key_of(b"pass")
        rows = [(pairs[k % 3][1], f"text {k}".encode()) for k in range(6)]
        self.db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, recipients TEXT, form TEXT)")
        self.db.executemany("INSERT INTO t(recipients, form) VALUES (?, textcrypt_encrypt(?, ?))",
                            [(r, b"pass", text) for r, text in rows])
        for function, first in (("textcrypt_reseal", b"pass"), ("textcrypt_reseal_with_key", key)):
            files = [f for (f,) in self.db.execute(
                f"SELECT {function}(?, recipients, form) FROM t ORDER BY id", (first,))]
            with self.subTest(function=function), tempfile.TemporaryDirectory() as directory:
                for k, ((_, text), file) in enumerate(zip(rows, files, strict=True)):
                    path = os.path.join(directory, f"{k}.age")
                    with open(path, "wb") as f:
                        f.write(file)
                    self.assertEqual(age_open(path, pairs[k % 3][0], directory), (0, text))
                    self.assertNotEqual(age_open(path, pairs[(k + 1) % 3][0], directory)[0], 0)

    def test_a_text_not_in_utf8_is_null_or_an_error_showing_none_of_it(self):
        # With the default text_factory a TEXT of other bytes would fail to
        # decode, in a message that shows them.
        self.db.text_factory = str
        plain = "Grüße, secret".encode("cp1252")
        form = self.value("SELECT textcrypt_encrypt_bytes('k', ?)", plain)
        self.assertIsNone(self.value("SELECT textcrypt_try_decrypt('k', ?)", form))
        self.assertEqual(self.value("SELECT textcrypt_try_decrypt_bytes('k', ?)", form), plain)
        with self.assertRaises(sqlite3.OperationalError) as raised:
            self.value("SELECT textcrypt_decrypt('k', ?)", form)
        self.assertIn("not valid UTF-8", str(raised.exception))
        self.assertNotIn("secret", str(raised.exception))


if __name__ == "__main__":
    EXTENSION, SHELL, DATA, TOOL = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
