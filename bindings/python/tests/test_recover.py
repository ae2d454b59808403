"""Raw keys from Python: Key.from_raw against the platform's vectors.

Environment: as test_textcrypt.py (TEXTCRYPT_TEST_DATA, PYTHONPATH)."""
import array
import hashlib
import os
import sys

import pytest

import textcrypt

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests")
DATA = os.environ.get("TEXTCRYPT_TEST_DATA", os.path.join(TESTS, "data"))
sys.path.insert(0, os.path.join(TESTS, "support"))
from compat_vectors import compat_rows  # noqa: E402

def raw_key_of(pass_phrase):
    """All of the key a pass phrase gives: the first 5 bytes of its MD5."""
    return hashlib.md5(pass_phrase).digest()[:5]


class TestFromRaw:
    @pytest.mark.parametrize("pass_phrase,text,form", compat_rows(DATA))
    def test_the_raw_key_of_a_pass_phrase_is_that_pass_phrases_key(self, pass_phrase, text,
                                                                    form):
        key = textcrypt.Key.from_raw(raw_key_of(pass_phrase))
        assert key.encrypt(text) == form.decode("ascii")
        assert key.decrypt(form) == text

    @pytest.mark.parametrize("make", [bytes, bytearray, memoryview,
                                      lambda b: array.array("B", b)])
    def test_any_bytes_like_key(self, make):
        pass_phrase, text, form = compat_rows(DATA)[8]
        assert textcrypt.Key.from_raw(make(raw_key_of(pass_phrase))).decrypt(form) == text

    def test_an_encoding_is_the_default_of_its_calls(self):
        key = textcrypt.Key.from_raw(raw_key_of(b"caf\xe9"), encoding="cp1252")
        assert key.decrypt(textcrypt.encrypt(b"caf\xe9", b"\xe9t\xe9")) == "été"

    @pytest.mark.parametrize("given", [b"", b"SECR", b"SECRET", b"SECRETKEY"])
    def test_only_five_bytes_and_no_message_shows_them(self, given):
        with pytest.raises(ValueError) as raised:
            textcrypt.Key.from_raw(given)
        assert "SEC" not in str(raised.value) and "5345" not in str(raised.value).upper()

    @pytest.mark.parametrize("given", ["SECRE", 12345, None])
    def test_a_key_is_bytes_not_text(self, given):
        with pytest.raises(TypeError):
            textcrypt.Key.from_raw(given)

    def test_its_repr_shows_no_key(self):
        shown = repr(textcrypt.Key.from_raw(b"SECRE")) + str(textcrypt.Key.from_raw(b"SECRE"))
        assert "SECRE" not in shown and "5345435245" not in shown.upper()
