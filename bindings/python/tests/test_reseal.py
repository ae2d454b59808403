"""reseal: forms opened and their texts sealed as age files, each opened by
Debian's age (`age -d`) with the right identity and refused with another."""
import ctypes
import inspect
import mmap
import os
import re
import subprocess
import sys

import pytest

import textcrypt

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests")
DATA = os.environ.get("TEXTCRYPT_TEST_DATA", os.path.join(TESTS, "data"))


def table(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if not line.startswith("#")]


# (identity, recipient) pairs, and refused recipients with words of their refusals.
PAIRS = [(row[0], row[1]) for row in table("age_recipients.tsv")[:3]]
REFUSALS = table("age_refusals.tsv")
PASS = b"pass"
TEXTS = [b"hello", b"", b"caf\xe9 \xff", b"x" * 70000]  # a text of two chunks among them


def age_open(file, identity, tmp_path):
    """(status, stdout, stderr) of `age -d` opening `file` with `identity`."""
    path = tmp_path / "identity.txt"
    path.write_text(identity + "\n")
    done = subprocess.run(["age", "-d", "-i", str(path)], input=file, capture_output=True,
                          timeout=60)
    return done.returncode, done.stdout, done.stderr


def opens_only_for(file, text, identity, tmp_path):
    status, out, err = age_open(file, identity, tmp_path)
    assert (status, out) == (0, text), err
    other = next(i for i, _ in PAIRS if i != identity)
    status, out, _ = age_open(file, other, tmp_path)
    assert status != 0 and out == b""


class TestSealed:
    @pytest.mark.parametrize("call", [
        lambda form, recipients: textcrypt.reseal(PASS, recipients, form),
        lambda form, recipients: textcrypt.Key(PASS).reseal(form, recipients),
        lambda form, recipients: textcrypt.Key(PASS).reseal_many([form], recipients)[0],
        lambda form, recipients: textcrypt.Key(PASS).reseal_many([form], recipients, 1)[0],
    ])
    @pytest.mark.parametrize("text", TEXTS)
    def test_age_opens_each_with_its_identity_alone(self, call, text, tmp_path):
        identity, recipient = PAIRS[0]
        file = call(textcrypt.encrypt(PASS, text), recipient)
        assert isinstance(file, bytes) and file.startswith(b"age-encryption.org/v1\n")
        if text:
            assert text not in file
        opens_only_for(file, text, identity, tmp_path)

    def test_a_windows_pass_phrase_in_its_code_page(self, tmp_path):
        identity, recipient = PAIRS[0]
        form = textcrypt.encrypt("clé", "text", encoding="cp1252")
        file = textcrypt.reseal("clé", recipient, form, encoding="cp1252")
        opens_only_for(file, b"text", identity, tmp_path)

    @pytest.mark.parametrize("recipients", [
        # a recipients file's text: comments, blank lines, CR LF, blanks around
        "# archive\r\n\r\n  %s \r\n%s\n" % (PAIRS[1][1], PAIRS[2][1]),
        [PAIRS[1][1], PAIRS[2][1]],
        (r for r in (PAIRS[1][1], PAIRS[2][1])),
    ])
    def test_every_recipient_opens_every_file(self, recipients, tmp_path):
        files = textcrypt.Key(PASS).reseal_many([textcrypt.encrypt(PASS, t) for t in TEXTS],
                                                recipients, 4)
        for file, text in zip(files, TEXTS, strict=True):
            for identity, _ in PAIRS[1:]:
                assert age_open(file, identity, tmp_path)[:2] == (0, text)
            assert age_open(file, PAIRS[0][0], tmp_path)[0] != 0

    @pytest.mark.parametrize("jobs", [1, 3, None])
    def test_a_batch_in_order_every_file_distinct(self, jobs, tmp_path):
        identity, recipient = PAIRS[0]
        texts = [b"same"] * 40 + [b"text %d" % i for i in range(40)]
        files = textcrypt.Key(PASS).reseal_many(
            [textcrypt.encrypt(PASS, t) for t in texts], recipient, jobs)
        assert len(set(files)) == len(files)
        for k in (0, 39, 41, 79):
            assert age_open(files[k], identity, tmp_path)[:2] == (0, texts[k])


class TestFailures:
    def test_a_form_that_does_not_decrypt(self):
        form = textcrypt.encrypt(b"other", b"secret text")
        recipient = PAIRS[0][1]
        for call in (lambda: textcrypt.reseal(PASS, recipient, form),
                     lambda: textcrypt.Key(PASS).reseal(form, recipient)):
            with pytest.raises(textcrypt.DecryptError) as caught:
                call()
            assert caught.value.index is None and "secret" not in str(caught.value)

    @pytest.mark.parametrize("jobs", [1, 4])
    def test_a_batch_names_its_first_failed_form_or_gives_none(self, jobs):
        good, bad = textcrypt.encrypt(PASS, b"ok"), textcrypt.encrypt(b"other", b"secret")
        forms = [good] * 30 + [bad] + [good] * 10 + [bad, "A\0B"] + [good] * 30
        key, recipient = textcrypt.Key(PASS), PAIRS[0][1]
        with pytest.raises(textcrypt.DecryptError) as caught:
            key.reseal_many(forms, recipient, jobs)
        assert caught.value.index == 30 and "secret" not in str(caught.value)
        files = key.reseal_many(forms, recipient, jobs, errors="none")
        assert [k for k, f in enumerate(files) if f is None] == [30, 41, 42]
        # Failures side by side, met by several threads at once: the first is named.
        for _ in range(20):
            with pytest.raises(textcrypt.DecryptError) as caught:
                key.reseal_many([good] * 3 + [bad] * 20, recipient, jobs)
            assert caught.value.index == 3

    @pytest.mark.parametrize("text,words", REFUSALS)
    def test_recipients_refused_in_the_librarys_words(self, text, words):
        form = textcrypt.encrypt(PASS, b"hello")
        calls = [lambda r: textcrypt.reseal(PASS, r, form),
                 lambda r: textcrypt.Key(PASS).reseal(form, r),
                 lambda r: textcrypt.Key(PASS).reseal_many([form], r)]
        # An empty text is a recipients file holding none (test_no_recipient).
        given = [(text, "line 1: ")] if text else []
        given.append(([text], "recipients[0]: "))
        for call in calls:
            for recipients, where in given:
                with pytest.raises(ValueError) as caught:
                    call(recipients)
                assert not isinstance(caught.value, textcrypt.DecryptError)
                message = str(caught.value)
                assert words in message and where in message
                if len(text) > 4:
                    assert text not in message  # a line might be a secret key
        if text:
            with pytest.raises(ValueError, match="line 2: "):
                textcrypt.Key(PASS).reseal_many([], PAIRS[0][1] + "\n" + text + "\n")

    @pytest.mark.parametrize("recipients", ["", "# none\n\n", []])
    def test_no_recipient(self, recipients):
        with pytest.raises(ValueError, match="no recipient"):
            textcrypt.Key(PASS).reseal_many([], recipients)

    @pytest.mark.parametrize("recipients,error", [
        (PAIRS[0][1].encode(), TypeError),
        ([PAIRS[0][1].encode()], TypeError),
        (7, TypeError),
    ])
    def test_recipients_of_other_types(self, recipients, error):
        with pytest.raises(error, match="recipients"):
            textcrypt.Key(PASS).reseal(textcrypt.encrypt(PASS, b"x"), recipients)

    def test_arguments(self):
        key, form = textcrypt.Key(PASS), textcrypt.encrypt(PASS, b"x")
        with pytest.raises(ValueError, match="errors"):
            key.reseal_many([form], PAIRS[0][1], errors="ignore")
        with pytest.raises(ValueError, match="jobs"):
            key.reseal_many([form], PAIRS[0][1], 0)
        key.close()
        with pytest.raises(ValueError, match="closed"):
            key.reseal(form, PAIRS[0][1])

    @pytest.mark.parametrize("function,signature", [
        (textcrypt.reseal, "(pass_phrase, recipients, form, *, encoding=None)"),
        (textcrypt.Key(b"p").reseal, "(form, recipients)"),
        (textcrypt.Key(b"p").reseal_many, "(forms, recipients, jobs=None, errors='raise')"),
    ])
    def test_signatures(self, function, signature):
        assert str(inspect.signature(function)) == signature


UNDER_ASAN = hasattr(ctypes.CDLL(None), "__asan_init")


def writable_memory_holds(pattern, overlap=16384):
    """Whether the process's writable memory holds a match of `pattern`, a
    compiled regular expression (which holds no copy of what it matches) no
    longer than `overlap`. Read in pieces into a buffer of its own mapping,
    so that the reading takes no heap block that might hold one."""
    piece = 1 << 20
    buffer = mmap.mmap(-1, piece + overlap)
    view = memoryview(buffer)
    with open("/proc/self/maps", "rb", buffering=0) as maps:
        got = maps.readinto(view)  # a process's map is far shorter than a piece
    regions = [line.decode().split() for line in bytes(view[:got]).splitlines()]
    with open("/proc/self/mem", "rb", buffering=0) as memory:
        for region in regions:
            if not region[1].startswith("rw") or (len(region) > 5 and region[5] == "[vvar]"):
                continue
            start, end = (int(a, 16) for a in region[0].split("-"))
            for at in range(start, end, piece):
                try:
                    memory.seek(at)
                    got = memory.readinto(view[:min(piece + overlap, end - at)])
                except (OSError, OverflowError, ValueError):
                    break  # a region that cannot be read
                if got and pattern.search(view[:got]):
                    return True
    return False


@pytest.mark.skipif(UNDER_ASAN, reason="freed memory waits in AddressSanitizer's quarantine")
@pytest.mark.parametrize("jobs", [1, 4])
def test_the_texts_decrypted_on_the_way_are_wiped(jobs):
    # The forms come from another process, so that this one never held the
    # texts: 30,000 bytes of 0xA7 each, which only the decryption inside the
    # call makes here, and a regular expression finds without spelling.
    made = subprocess.run(
        [sys.executable, "-c",
         "import sys, textcrypt\n"
         "sys.stdout.write(''.join(f + '\\n' for f in textcrypt.Key(b'pass').encrypt_many("
         "[b'\\xa7' * 30000] * 8)).replace('\\r\\n', ''))"],
        capture_output=True, text=True, check=True, timeout=60)
    forms = made.stdout.split()
    # Much of a text: a freed block's start may be taken by the heap's links
    # and by blocks asked for since.
    run = re.compile(rb"\xa7{12000}")
    assert not writable_memory_holds(run)
    assert len(textcrypt.Key(PASS).reseal_many(forms, PAIRS[0][1], jobs)) == 8
    assert not writable_memory_holds(run)
    assert textcrypt.reseal(PASS, PAIRS[0][1], forms[0])
    assert not writable_memory_holds(run)
