"""The module textcrypt in the real interpreter: the platform's vectors, the
shared library's exports (through ctypes) on random inputs, the errors a
Python caller gets, batches on threads.

Environment: TEXTCRYPT_TEST_DATA (tests/data of the repository) and
TEXTCRYPT_SHARED_LIBRARY (a built libtextcrypt.so); PYTHONPATH or an
installation provides the module."""
import array
import codecs
import contextlib
import ctypes
import gc
import importlib.util
import inspect
import mmap
import os
import random
import re
import resource
import subprocess
import sys
import threading
import time
import typing
import weakref

import pytest

import textcrypt

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests")
DATA = os.environ.get("TEXTCRYPT_TEST_DATA", os.path.join(TESTS, "data"))
sys.path.insert(0, os.path.join(TESTS, "support"))
from compat_vectors import compat_rows  # noqa: E402

ROWS = compat_rows(DATA)

# Under AddressSanitizer (the module built with it, its runtime preloaded),
# freed memory waits in quarantine: the tests that rest on memory given back
# are left out.
UNDER_ASAN = hasattr(ctypes.CDLL(None), "__asan_init")
not_under_asan = pytest.mark.skipif(UNDER_ASAN, reason="not meaningful under AddressSanitizer")

# The diagnostic functions of a module built with its tests (CMake's
# TEXTCRYPT_BUILD_TESTS; not one that pip builds), which look where no caller
# can: whether a Key holds key material, what the batches' pool keeps.
HOOKS = textcrypt._textcrypt
with_test_hooks = pytest.mark.skipif(not hasattr(HOOKS, "_holds_key_material"),
                                     reason="a module built without its tests' hooks")


@pytest.fixture(scope="module")
def exports():
    """text_to_crypto and crypto_to_text of the shared library, as Python functions."""
    path = os.environ.get("TEXTCRYPT_SHARED_LIBRARY")
    if not path:
        pytest.skip("TEXTCRYPT_SHARED_LIBRARY is not set")
    library = ctypes.CDLL(path)
    for name in ("text_to_crypto", "crypto_to_text"):
        function = getattr(library, name)
        function.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
        function.restype = ctypes.c_char_p

    def call(function, pass_phrase, data, room):
        buffer = ctypes.create_string_buffer(b"~" * room)  # a string of `room` characters
        function(pass_phrase, data, buffer)
        return buffer.value

    return (lambda p, t: call(library.text_to_crypto, p, t, 4 * len(t) + 16),
            lambda p, f: call(library.crypto_to_text, p, f, len(f) + 2))


def random_bytes(rng, low, high):
    return bytes(rng.randrange(1, 256) for _ in range(rng.randint(low, high)))


class TestPlatformVectors:
    @pytest.mark.parametrize("pass_phrase,text,form", ROWS)
    def test_both_ways_through_functions_and_key(self, pass_phrase, text, form):
        assert textcrypt.encrypt(pass_phrase, text) == form.decode("ascii")
        assert textcrypt.decrypt(pass_phrase, form) == text
        key = textcrypt.Key(pass_phrase)
        assert key.encrypt(text) == form.decode("ascii")
        assert key.decrypt(form) == text
        assert key.decrypt(form.decode("ascii")) == text

    def test_all_rows_in_one_batch_per_pass_phrase(self):
        for pass_phrase in {row[0] for row in ROWS}:
            rows = [row for row in ROWS if row[0] == pass_phrase]
            key = textcrypt.Key(pass_phrase)
            assert key.encrypt_many([t for _, t, _ in rows]) == [f.decode() for _, _, f in rows]
            assert key.decrypt_many([f for _, _, f in rows]) == [t for _, t, _ in rows]

    def test_windows_pass_phrase_given_as_str_in_its_code_page(self):
        # The vectors' pass phrase 63 61 66 e9 is "café" in cp1252.
        pass_phrase, text, form = next(row for row in ROWS if row[0] == b"caf\xe9" and row[1])
        assert textcrypt.Key("café", encoding="cp1252").decrypt(form) == text.decode("cp1252")
        assert textcrypt.encrypt("café", text, encoding="cp1252") == form.decode()
        with pytest.raises(textcrypt.DecryptError):
            textcrypt.decrypt("café", form)  # in UTF-8, "café" is other bytes


class TestSharedLibrary:
    def test_random_pairs_give_the_exports_bytes(self, exports):
        text_to_crypto, crypto_to_text = exports
        rng = random.Random(11)
        for _ in range(300):
            pass_phrase, text = random_bytes(rng, 0, 40), random_bytes(rng, 0, 300)
            form = text_to_crypto(pass_phrase, text)
            assert textcrypt.encrypt(pass_phrase, text) == form.decode()
            key = textcrypt.Key(pass_phrase)
            assert key.encrypt(text) == form.decode()
            assert key.decrypt(form) == text
            assert textcrypt.decrypt(pass_phrase, form) == crypto_to_text(pass_phrase, form)

    def test_lenient_reading_of_any_form_matches_crypto_to_text(self, exports):
        _, crypto_to_text = exports
        rng = random.Random(12)
        alphabet = b"ABCZabcz0189+/=\r\n -_.!\x80\xff"
        for _ in range(300):
            form = bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 120)))
            pass_phrase = random_bytes(rng, 0, 10)
            expected = crypto_to_text(pass_phrase, form)
            assert textcrypt.decrypt(pass_phrase, form, lenient=True) == expected
            assert textcrypt.Key(pass_phrase).decrypt_many([form], lenient=True) == [expected]


ETE_CP1252 = textcrypt.encrypt(b"caf\xe9", b"\xe9t\xe9")  # "été" under "café", in cp1252
ETE_UTF8 = textcrypt.encrypt(b"caf\xe9", "été".encode())


class TestArguments:
    @pytest.mark.parametrize("make", [bytes, bytearray, memoryview,
                                      lambda b: array.array("B", b)])
    def test_bytes_like_arguments_are_taken_byte_for_byte(self, make):
        pass_phrase, text, form = ROWS[8]
        assert textcrypt.encrypt(make(pass_phrase), make(text)) == form.decode()
        assert textcrypt.decrypt(make(pass_phrase), make(form)) == text
        assert textcrypt.rekey(make(pass_phrase), make(pass_phrase), make(form)) == form.decode()
        key = textcrypt.Key(make(pass_phrase))
        assert key.encrypt(make(text)) == form.decode()
        assert key.decrypt_many([make(form)] * 3) == [text] * 3
        assert key.encrypt_many([make(text)] * 3) == [form.decode()] * 3

    def test_str_is_encoded_and_decrypt_decodes_with_the_same_encoding(self):
        assert textcrypt.Key("pässe").encrypt("naïve") == \
            textcrypt.Key("pässe".encode()).encrypt("naïve".encode())
        key = textcrypt.Key("pässe", encoding="cp1252")
        form = key.encrypt("naïve", encoding="cp1252")
        assert textcrypt.Key(b"p\xe4sse").decrypt(form) == b"na\xefve"
        assert key.decrypt(form, encoding="cp1252") == "naïve"
        assert textcrypt.decrypt("pässe", form, encoding="cp1252") == "naïve"
        assert key.decrypt_many([form, key.encrypt("été", encoding="cp1252")],
                                encoding="cp1252") == ["naïve", "été"]
        assert key.encrypt_many(["naïve"], encoding="cp1252") == [form]
        with pytest.raises(textcrypt.DecryptError, match="utf-8"):
            key.decrypt(form, encoding="utf-8")

    # Forms as str, as sqlite3, psycopg and csv give them, are their bytes in
    # the call's encoding: ASCII ones, read in place, and others (never
    # Base64, but the reading skips what is not), a str subclass, characters
    # the encoding lacks and a lone surrogate all as if encoded beforehand.
    @pytest.mark.parametrize("encoding", [None, "utf-8", "latin-1", "cp1252", "utf-16-le"])
    def test_str_forms_are_their_bytes_in_the_encoding(self, encoding):
        class Text(str):
            pass

        key = textcrypt.Key(b"pass")
        ascii_forms = key.encrypt_many([b"hello", b"caf\xc3\xa9", b""] * 10)
        forms = ascii_forms + [ascii_forms[0][:4] + "\xe9" + ascii_forms[0][4:],
                               "\u20ac" + ascii_forms[0], "\U0001f600" + ascii_forms[0],
                               Text(ascii_forms[1]), "@@@@"]

        def outcome(items):
            try:
                return key.decrypt_many(items, errors="none", encoding=encoding)
            except UnicodeEncodeError as e:
                return e.reason

        def encoded(item):
            try:
                return item.encode(encoding or "utf-8")
            except UnicodeEncodeError as e:
                return e.reason

        for item in forms + ["\udc80" + ascii_forms[0]]:
            expected = encoded(item)
            assert outcome([item]) == (expected if isinstance(expected, str)
                                       else outcome([expected])), item
        encodable = [item for item in forms if isinstance(encoded(item), bytes)]
        assert outcome(encodable) == outcome([encoded(item) for item in encodable])
        if encoding != "utf-16-le":
            texts = [b"hello", b"caf\xc3\xa9", b""]
            assert outcome(forms[:3]) == (texts if encoding is None else
                                          [text.decode(encoding) for text in texts])

    # Texts of every length up to 24, ASCII or with one character beyond it
    # (two bytes in UTF-8) at each place, under names of UTF-8 and another
    # code page; bytes that are not UTF-8 at each place fail.
    @pytest.mark.parametrize("encoding", ["utf-8", "UTF8", "Utf_8", "cp1252"])
    def test_texts_decode_whatever_their_characters(self, encoding):
        key = textcrypt.Key(b"pass")
        texts = ["a" * n for n in range(25)] + \
            ["a" * n + "é" + "b" * m for n in range(12) for m in range(12)]
        forms = key.encrypt_many(texts, encoding=encoding)
        assert key.decrypt_many(forms, encoding=encoding) == texts
        assert [key.decrypt(form, encoding=encoding) for form in forms] == texts
        not_utf8 = key.encrypt_many([b"a" * n + b"\xff" + b"b" * m
                                     for n in range(12) for m in range(12)])
        decrypted = key.decrypt_many(not_utf8, errors="none", encoding=encoding)
        assert decrypted.count(None) == (0 if encoding == "cp1252" else len(not_utf8))

    # Key("café", encoding="cp1252"): its encoding is the default of its
    # calls; a call's own wins (None spelled out is the default).
    @pytest.mark.parametrize("call,expected", [
        (lambda k: k.encrypt("été"), ETE_CP1252),
        (lambda k: k.encrypt("été", encoding=None), ETE_CP1252),
        (lambda k: k.encrypt("été", encoding="utf-8"), ETE_UTF8),
        (lambda k: k.decrypt(ETE_CP1252), "été"),
        (lambda k: k.decrypt(ETE_UTF8, encoding="utf-8"), "été"),
        (lambda k: k.encrypt_many(["été"]), [ETE_CP1252]),
        (lambda k: k.encrypt_many(["été"], encoding="utf-8"), [ETE_UTF8]),
        (lambda k: k.decrypt_many([ETE_CP1252]), ["été"]),
        (lambda k: k.decrypt_many([ETE_CP1252], errors="none", encoding=None), ["été"]),
        (lambda k: k.decrypt_many([ETE_UTF8], encoding="utf-8"), ["été"]),
    ])
    def test_a_keys_encoding_is_the_default_of_its_calls(self, call, expected):
        assert call(textcrypt.Key("café", encoding="cp1252")) == expected

    def test_key_of_bytes_or_str_is_a_type_at_run_time_too(self):
        assert typing.get_args(textcrypt.Key[str]) == (str,)
        assert typing.get_origin(textcrypt.Key[bytes]) is textcrypt.Key

    @pytest.mark.parametrize("call", [
        lambda: textcrypt.encrypt(b"p\0q", b"text"),
        lambda: textcrypt.encrypt(b"pass", b"te\0xt"),
        lambda: textcrypt.encrypt("pass", "text\0"),
        lambda: textcrypt.decrypt(b"p\0", b"Ri5FiPq+"),
        lambda: textcrypt.rekey(b"pass", b"new\0", b"Ri5FiPq+"),
        lambda: textcrypt.Key(b"\0"),
        lambda: textcrypt.Key(b"pass").encrypt(b"\0"),
        lambda: textcrypt.Key(b"pass").encrypt_many([b"ok", b"not\0ok"]),
    ])
    def test_a_zero_byte_in_a_text_or_pass_phrase_is_refused(self, call):
        with pytest.raises(ValueError) as raised:
            call()
        assert not isinstance(raised.value, textcrypt.DecryptError)

    def test_encrypt_many_names_the_text_with_a_zero_byte(self):
        with pytest.raises(ValueError, match=r"texts\[1\]"):
            textcrypt.Key(b"pass").encrypt_many([b"ok", b"not\0ok"])

    @pytest.mark.parametrize("call", [
        lambda: textcrypt.encrypt(1, b"text"),
        lambda: textcrypt.encrypt(b"pass", None),
        lambda: textcrypt.encrypt(b"pass", b"text", encoding=1),
        lambda: textcrypt.encrypt(b"pass"),
        lambda: textcrypt.encrypt(b"pass", b"text", b"more"),
        lambda: textcrypt.encrypt(b"pass", b"text", colour="red"),
        lambda: textcrypt.encrypt(b"pass", pass_phrase=b"x"),
        lambda: textcrypt.decrypt(b"pass", 3.0),
        lambda: textcrypt.rekey(b"old", b"new"),
        lambda: textcrypt.Key(["pass"]),
        lambda: textcrypt.Key(),
        lambda: textcrypt.Key(b"pass").encrypt_many(b"texts"),
        lambda: textcrypt.Key(b"pass").encrypt_many("texts"),
        lambda: textcrypt.Key(b"pass").encrypt_many(5),
        lambda: textcrypt.Key(b"pass").encrypt_many([b"ok", 5]),
        lambda: textcrypt.Key(b"pass").encrypt_many([b"ok"], jobs="2"),
        lambda: textcrypt.Key(b"pass").encrypt_many([b"ok"], jobs=True),
        lambda: textcrypt.Key(b"pass").decrypt_many([b"Ri5FiPq+"], errors=None),
    ])
    def test_wrong_types_raise_type_error(self, call):
        with pytest.raises(TypeError):
            call()

    @pytest.mark.parametrize("call", [
        lambda: textcrypt.Key(b"pass").encrypt_many([b"ok"], jobs=0),
        lambda: textcrypt.Key(b"pass").decrypt_many([b"Ri5FiPq+"], jobs=-1),
        lambda: textcrypt.Key(b"pass").decrypt_many([b"Ri5FiPq+"], errors="ignore"),
    ])
    def test_values_out_of_range_raise_value_error(self, call):
        with pytest.raises(ValueError):
            call()

    # Integers of other types, as numpy's are, which stand for an int by
    # __index__; jobs beyond the library's limit (max_jobs) are refused, as
    # the tool refuses them, naming it.
    def test_jobs_are_integers_of_any_type_up_to_the_limit(self):
        class Integer:
            def __init__(self, value):
                self.value = value

            def __index__(self):
                return self.value

        key = textcrypt.Key(b"pass")
        forms = key.encrypt_many([b"hello"] * 3000, jobs=Integer(2))
        assert key.decrypt_many(forms, Integer(3)) == [b"hello"] * 3000
        assert key.decrypt_many(forms[:2], jobs=4096) == [b"hello"] * 2
        for jobs in (4097, Integer(5000), 2 ** 64):
            with pytest.raises(ValueError, match="from 1 to 4096"):
                key.decrypt_many(forms, jobs=jobs)
            with pytest.raises(ValueError, match="from 1 to 4096"):
                key.encrypt_many([b"hello"], jobs=jobs)

    @pytest.mark.parametrize("key,kind", [(12345, "int"), ("abcde", "str"), (None, "NoneType")])
    def test_a_raw_key_is_bytes_like_and_said_so(self, key, kind):
        with pytest.raises(TypeError, match=f"^key must be a bytes-like object, not {kind}$"):
            textcrypt.Key.from_raw(key)

    # A name no codec has is refused by the call given it, also where the
    # call would not come to encode or decode anything.
    @pytest.mark.parametrize("call", [
        lambda: textcrypt.Key(b"pass", encoding="nope"),
        lambda: textcrypt.Key.from_raw(bytes(5), encoding="nope"),
        lambda: textcrypt.encrypt(b"pass", b"text", encoding="nope"),
        lambda: textcrypt.Key(b"pass").decrypt(b"@@@@", encoding="nope"),
        lambda: textcrypt.Key(b"pass").decrypt_many([], encoding="nope"),
        lambda: textcrypt.Key(b"pass").encrypt_many([b"text"], encoding="nope"),
    ])
    def test_an_unknown_encoding_is_refused_at_once(self, call):
        with pytest.raises(LookupError, match="nope"):
            call()

    @pytest.mark.parametrize("value,lenient", [
        (True, True), (1, True), ("yes", True), ([0], True),
        (False, False), (0, False), ("", False), (None, False), ([], False),
    ])
    def test_lenient_takes_any_truth_value(self, value, lenient):
        form = "Ri5FiPq+AAAA"  # "hello", then bytes after its NUL: only lenient reads it
        key = textcrypt.Key(b"pass")

        def single(decrypt):
            try:
                return decrypt()
            except textcrypt.DecryptError:
                return None

        expected = b"hello" if lenient else None
        assert single(lambda: textcrypt.decrypt(b"pass", form, value)) == expected
        assert single(lambda: key.decrypt(form, lenient=value)) == expected
        assert key.decrypt_many([form], None, "none", lenient=value) == [expected]

    def test_iterables_of_any_kind(self):
        key = textcrypt.Key(b"pass")
        texts = [b"a", "b", bytearray(b"c"), memoryview(b"dd")[1:]]
        forms = key.encrypt_many(t for t in texts)
        assert forms == [key.encrypt(t) for t in texts]
        assert key.decrypt_many(tuple(forms)) == [b"a", b"b", b"c", b"d"]
        assert key.encrypt_many([]) == [] and key.decrypt_many(iter([])) == []


def load_extension_again():
    """A new module object of the extension, beside the one imported."""
    spec = importlib.util.find_spec("textcrypt._textcrypt")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class TestReferences:
    """What the module holds of its arguments while it runs it gives back:
    references, buffers (a bytearray can be resized again)."""

    ITEMS = {
        "bytes": lambda b: b,
        "str": lambda b: b.decode(),
        "bytearray": bytearray,
        "memoryview": memoryview,
    }
    FORM = "Ri5FiPq+"  # "hello" under "pass"

    @staticmethod
    def batches(key, texts, forms):
        """Batch calls that succeed and fail in each way, on the items given."""
        yield lambda: key.encrypt_many(texts, jobs=2)
        yield lambda: key.encrypt_many(texts, encoding="cp1252")
        yield lambda: key.decrypt_many(forms, jobs=2)
        yield lambda: key.decrypt_many(forms + [b"AAAA" * 3], errors="none")
        yield lambda: key.decrypt_many(forms + [b"AAAA" * 3])  # DecryptError
        yield lambda: key.encrypt_many(texts + [b"a\0"])  # ValueError
        yield lambda: key.encrypt_many(texts + [5])  # TypeError

    @pytest.mark.parametrize("kind", ITEMS)
    def test_batches_keep_no_reference_to_their_items(self, kind):
        key = textcrypt.Key(b"pass")
        texts = [self.ITEMS[kind](b"text %d" % i) for i in range(2500)]
        forms = [self.ITEMS[kind](f.encode()) for f in key.encrypt_many(texts)]
        counts = [sys.getrefcount(item) for item in texts + forms]
        for call in self.batches(key, texts, forms):
            with contextlib.suppress(ValueError, TypeError):
                call()
        assert [sys.getrefcount(item) for item in texts + forms] == counts

    def test_released_keys_release_their_type(self):
        # Each instance of a heap type holds a reference to it. The first
        # round warms the interpreter's caches, which may hold one too.
        counts = []
        for _ in range(3):
            counts.append(sys.getrefcount(textcrypt.Key))
            keys = [textcrypt.Key(b"pass %d" % n) for n in range(100)]
            del keys
        assert counts[1] == counts[2]

    def test_a_module_loaded_again_has_its_own_state(self):
        # Each module object made from the extension (a fresh load here, or
        # another interpreter) has its own DecryptError and Key, and its calls
        # raise their own module's DecryptError.
        with pytest.raises(textcrypt.DecryptError):
            textcrypt.Key(b"pass").decrypt("AAAA")
        again = load_extension_again()
        assert (again.DecryptError, again.Key) != (textcrypt.DecryptError, textcrypt.Key)
        for fail in (lambda: again.decrypt(b"pass", "AAAA"),
                     lambda: again.Key(b"pass").decrypt("AAAA"),
                     lambda: again.Key(b"pass").decrypt_many(["AAAA"]),
                     lambda: again.rekey(b"pass", b"new", "AAAA")):
            with pytest.raises(again.DecryptError) as raised:
                fail()
            assert not isinstance(raised.value, textcrypt.DecryptError)
        assert textcrypt.Key(b"pass").decrypt_many(again.Key(b"pass").encrypt_many([b"x"])) == \
            [b"x"]

    def test_a_module_released_releases_its_types(self):
        # A Key kept in its own module closes a cycle (module, state, type,
        # Key) that only the garbage collector can release.
        again = load_extension_again()
        again.kept = again.Key(b"pass")
        released = [weakref.ref(again.Key), weakref.ref(again.DecryptError)]
        del again
        gc.collect()
        assert [ref() for ref in released] == [None, None]

    @pytest.mark.parametrize("call", [
        lambda a: textcrypt.encrypt(a, a),
        lambda a: textcrypt.encrypt(a, bytearray(b"x\0")),  # ValueError
        lambda a: textcrypt.decrypt(a, bytearray(TestReferences.FORM.encode())),
        lambda a: textcrypt.decrypt(a, a),  # DecryptError
        lambda a: textcrypt.decrypt(a, a, lenient=True),
        lambda a: textcrypt.rekey(a, a, bytearray(TestReferences.FORM.encode())),
        lambda a: textcrypt.rekey(a, a, a),  # DecryptError
        lambda a: textcrypt.Key(a),
        lambda a: textcrypt.Key(b"pass").encrypt(a),
        lambda a: textcrypt.Key(b"pass").decrypt(a),  # DecryptError
        lambda a: textcrypt.Key(b"pass").encrypt_many([a, a]),
        lambda a: textcrypt.Key(b"pass").encrypt_many([a, 5]),  # TypeError
        lambda a: textcrypt.Key(b"pass").decrypt_many([a, a], errors="none"),
    ])
    def test_a_bytearray_argument_can_be_resized_after_the_call(self, call):
        argument = bytearray(b"pass")
        with contextlib.suppress(ValueError, TypeError):
            call(argument)
        argument.extend(b"!")  # BufferError while a buffer of it is held
        assert argument == b"pass!"

    @pytest.mark.parametrize("call", [
        lambda key: textcrypt.encrypt(b"pass", "hello", encoding=None),
        lambda key: textcrypt.decrypt(b"pass", TestReferences.FORM, encoding=None),
        lambda key: textcrypt.rekey(b"pass", "pass", TestReferences.FORM, encoding=None),
        lambda key: textcrypt.Key("pass", encoding=None).encrypt("hello"),
        lambda key: key.encrypt("hello", encoding=None),
        lambda key: key.decrypt(TestReferences.FORM, encoding=None),
        lambda key: key.encrypt_many(["hello"], encoding=None),
        lambda key: key.decrypt_many([TestReferences.FORM], encoding=None),
    ])
    def test_encoding_none_spelled_out_is_the_default(self, call):
        key = textcrypt.Key(b"pass")
        result = call(key)
        assert result in ("Ri5FiPq+", b"hello", ["Ri5FiPq+"], [b"hello"])


# The longest text and form the exports take (textcrypt.hpp: max_text_size,
# max_form_size).
LONGEST = 2**30 - 513


def zeros(size):
    """`size` zero bytes that take no memory: pages mapped but never touched
    (the checks must come before anything reads them)."""
    return memoryview(mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE, prot=mmap.PROT_READ))


class TestLengths:
    # At the limit, the zeros are read and refused for their NUL, except by
    # decrypt_many, which would copy a gigabyte first (a buffer may change
    # while the GIL is released).
    @pytest.mark.parametrize("call,over_at,try_limit", [
        (lambda b: textcrypt.encrypt(b"pass", b), "text", True),
        (lambda b: textcrypt.Key(b"pass").encrypt(b), "text", True),
        (lambda b: textcrypt.Key(b"pass").encrypt_many([b"ok", b]), r"texts\[1\]", True),
        (lambda b: textcrypt.decrypt(b"pass", b), "form", True),
        (lambda b: textcrypt.rekey(b"pass", b"new", b), "form", True),
        (lambda b: textcrypt.Key(b"pass").decrypt(b, lenient=True), "form", True),
        (lambda b: textcrypt.Key(b"pass").decrypt_many([b"Ri5FiPq+", b], errors="none"),
         r"forms\[1\]", False),
    ])
    def test_beyond_the_exports_limit_overflow_error(self, call, over_at, try_limit):
        with pytest.raises(OverflowError, match=over_at):
            call(zeros(LONGEST + 1))
        if try_limit:
            with pytest.raises(ValueError):
                call(zeros(LONGEST))


SECRET = b"secret \xff text"  # not UTF-8
UNDECODABLE = textcrypt.encrypt(b"pass", SECRET)


class TestDecryptErrors:
    FORM = "Ri5FiPq+"  # "hello" under "pass"

    @pytest.mark.parametrize("pass_phrase,form", [
        (b"wrong", FORM),            # decrypts to other bytes
        (b"pass", "Ri5FiPq"),        # a character short: the NUL is missing
        (b"pass", "Ri5FiPq+AAAA"),   # bytes after the NUL
        (b"pass", ""),               # nothing at all
        (b"pass", "Ri5F\0iPq+"),     # a NUL inside the form
    ])
    def test_wrong_pass_phrase_or_damaged_form(self, pass_phrase, form):
        for decrypt in (lambda: textcrypt.decrypt(pass_phrase, form),
                        lambda: textcrypt.Key(pass_phrase).decrypt(form),
                        lambda: textcrypt.rekey(pass_phrase, b"new", form)):
            with pytest.raises(textcrypt.DecryptError) as raised:
                decrypt()
            assert isinstance(raised.value, ValueError)
            message = str(raised.value)
            assert "hello" not in message and "pass" not in message.replace("pass phrase", "")
            assert raised.value.index is None

    # A text that is not valid in the encoding asked for, as a wrong pass
    # phrase gives now and then past the terminator check: a DecryptError
    # like the others, which holds no decrypted byte (no UnicodeDecodeError,
    # whose `object` would be the text).
    @pytest.mark.parametrize("call,index", [
        (lambda: textcrypt.decrypt(b"pass", UNDECODABLE, encoding="utf-8"), None),
        (lambda: textcrypt.Key(b"pass").decrypt(UNDECODABLE, encoding="utf-8"), None),
        (lambda: textcrypt.Key(b"pass").decrypt_many(
            ["Ri5FiPq+", UNDECODABLE, "Ri5FiPq+"], encoding="utf-8"), 1),
    ])
    def test_undecodable_text_raises_decrypt_error_without_it(self, call, index):
        with pytest.raises(textcrypt.DecryptError, match="utf-8") as raised:
            call()
        error = raised.value
        assert error.index == index
        assert error.__context__ is None and error.__cause__ is None
        shown = repr((error, error.args, vars(error)))
        assert "secret" not in shown and "\\xff" not in shown

    def test_undecodable_text_gives_none_in_its_place(self):
        key = textcrypt.Key(b"pass")
        forms = ["Ri5FiPq+", UNDECODABLE, "Ri5FiPq+"]
        assert key.decrypt_many(forms, errors="none", encoding="utf-8") == ["hello", None, "hello"]
        assert key.decrypt_many(forms, errors="none") == [b"hello", SECRET, b"hello"]

    def test_an_unknown_encoding_is_not_taken_for_a_failed_form(self):
        with pytest.raises(LookupError):
            textcrypt.Key(b"pass").decrypt_many([b"Ri5FiPq+"], errors="none", encoding="nope")

    def test_lenient_gives_the_bytes_up_to_the_first_zero_byte(self):
        key = textcrypt.Key(b"pass")
        assert key.decrypt("Ri5FiPq", lenient=True) == b"hello"  # no NUL decrypted
        assert key.decrypt("Ri5FiPq+AAAA", lenient=True) == b"hello"
        assert key.decrypt("", lenient=True) == b""
        assert textcrypt.decrypt(b"pass", " Ri5F\r\niPq+ ", lenient=True) == b"hello"
        wrong = textcrypt.decrypt(b"wrong", self.FORM, lenient=True)
        assert b"\0" not in wrong and wrong == textcrypt.Key(b"wrong").decrypt_many(
            [self.FORM], lenient=True)[0]
        with pytest.raises(textcrypt.DecryptError):
            key.decrypt("Ri5F\0iPq+", lenient=True)

    def test_rekey_gives_the_text_under_the_new_pass_phrase(self):
        form = textcrypt.rekey("pass", "new", self.FORM)
        assert textcrypt.decrypt("new", form) == b"hello"
        assert textcrypt.rekey("pass", "new", " Ri5F\r\niPq+") == form


class TestBatches:
    @pytest.fixture(scope="class")
    def batch(self):
        rng = random.Random(5)
        texts = [random_bytes(rng, 0, 120) for _ in range(5000)]
        key = textcrypt.Key(b"batch pass phrase")
        return key, texts, [key.encrypt(t) for t in texts]

    @pytest.mark.parametrize("jobs", [1, 2, 3, 7, None])
    def test_results_in_input_order_on_any_number_of_jobs(self, batch, jobs):
        key, texts, forms = batch
        assert key.encrypt_many(texts, jobs=jobs) == forms
        assert key.decrypt_many(forms, jobs=jobs) == texts
        assert key.decrypt_many(forms, jobs, "none") == texts

    @pytest.mark.parametrize("jobs", [1, 4])
    def test_failed_records_under_both_error_settings(self, batch, jobs):
        key, texts, forms = batch
        damaged = list(forms)
        bad = [17, 2500, 4999]
        damaged[17] = forms[17] + "AAAA"
        damaged[2500] = textcrypt.encrypt(b"other pass phrase", texts[2500] + b"x" * 40)
        damaged[4999] = forms[4999][:4] + "\0" + forms[4999][4:]
        result = key.decrypt_many(damaged, jobs=jobs, errors="none")
        assert [i for i, text in enumerate(result) if text is None] == bad
        assert [t for i, t in enumerate(result) if i not in bad] == \
            [t for i, t in enumerate(texts) if i not in bad]
        with pytest.raises(textcrypt.DecryptError, match=r"forms\[17\]") as raised:
            key.decrypt_many(damaged, jobs=jobs)
        assert raised.value.index == 17
        assert key.decrypt_many(damaged, jobs=jobs, errors="none", lenient=True)[17] == texts[17]

    def test_a_batch_cut_short_by_a_failure_while_slices_are_at_work(self):
        # errors="raise" stops taking results at a failed first form while the
        # workers are still at later slices: they are stopped first, since a
        # worker wiping its share of the slices while another still writes
        # one of them corrupts the heap, and crashes within these rounds.
        key = textcrypt.Key(b"cut short")
        texts = [b"%06d" % i for i in range(60000)]
        forms = key.encrypt_many(texts)
        forms[0] = forms[0][:4] + "\0" + forms[0][4:]
        for _ in range(100):
            with pytest.raises(textcrypt.DecryptError, match=r"forms\[0\]"):
                key.decrypt_many(forms, jobs=8)
        assert key.decrypt_many(forms[1:], jobs=8) == texts[1:]

    @not_under_asan
    def test_storage_is_kept_for_the_next_batch(self):
        # A batch's working storage (14 MB for these forms) is kept for the
        # next one, which touches no fresh pages for it, whatever batches,
        # tiny ones among them, came between. Under another pass phrase the
        # forms give no texts, and so no objects whose pages would count.
        forms = textcrypt.Key(b"pass").encrypt_many([b"%0100d" % i for i in range(100000)])
        other = textcrypt.Key(b"other pass phrase")

        def batch():
            return other.decrypt_many(forms, jobs=1, errors="none")

        batch()
        assert other.decrypt_many(["Ri5FiPq+"] * 3, errors="none") == [None] * 3
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        batch()
        assert resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before < 1000

    # What the workers decrypted goes back to the pool wiped: a batch of
    # known texts, then the pool's storage, all of each buffer, searched.
    @with_test_hooks
    @pytest.mark.parametrize("jobs", [1, 4])
    def test_texts_are_wiped_before_their_storage_is_kept(self, jobs):
        key = textcrypt.Key(b"pass")
        texts = [b"secret %05d" % i for i in range(6000)]
        assert key.decrypt_many(key.encrypt_many(texts), jobs=jobs) == texts
        kept, found = HOOKS._pooled_strings_hold(b"secret 0")
        assert kept >= len(texts) * len(texts[0]) and not found

    def test_threads_share_one_key(self, batch):
        key, texts, forms = batch
        failures = []

        def work(seed):
            # Windows of 2,100 forms: more than one slice on two jobs.
            rng = random.Random(seed)
            try:
                for _ in range(5):
                    i = rng.randrange(len(texts) - 2100)
                    window = slice(i, i + 2100)
                    assert key.decrypt_many(forms[window], jobs=rng.choice([1, 2, 3])) == \
                        texts[window]
                    assert key.encrypt_many(texts[window], jobs=2) == forms[window]
                    assert key.decrypt(forms[i]) == texts[i]
                    assert key.encrypt(texts[i]) == forms[i]
            except BaseException as error:  # reported by the main thread
                failures.append(error)

        threads = [threading.Thread(target=work, args=(seed,)) for seed in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert failures == []


class TestGilReleased:
    """A batch's work, and a single call's on a long text or form, runs with
    the GIL released: another Python thread runs meanwhile. With a switch interval far longer than the test, the main
    thread gives the GIL up only where it blocks or releases it: the counter
    of a thread that also gives it up at each step (sleep(0)) can move
    during a batch only if the batch releases it."""

    TEXTS = [b"%05d" % i * 2000 for i in range(1000)]  # one slice: worked on in one go
    KEY = textcrypt.Key(b"pass")
    FORMS = KEY.encrypt_many(TEXTS)
    LONG_TEXT = b"long text " * 400000  # 4 MB: milliseconds of work
    LONG_FORM = KEY.encrypt(LONG_TEXT)

    @pytest.mark.parametrize("batch", [
        lambda: TestGilReleased.KEY.encrypt_many(TestGilReleased.TEXTS, jobs=1),
        lambda: TestGilReleased.KEY.encrypt_many(TestGilReleased.TEXTS * 3, jobs=4),
        lambda: TestGilReleased.KEY.decrypt_many(TestGilReleased.FORMS, jobs=1),
        lambda: TestGilReleased.KEY.encrypt(TestGilReleased.LONG_TEXT),
        lambda: TestGilReleased.KEY.decrypt(TestGilReleased.LONG_FORM),
        lambda: textcrypt.encrypt(b"pass", TestGilReleased.LONG_TEXT),
        lambda: textcrypt.decrypt(b"pass", TestGilReleased.LONG_FORM),
        lambda: textcrypt.rekey(b"pass", b"new", TestGilReleased.LONG_FORM),
        lambda: textcrypt.recover(TestGilReleased.FORMS[:2], shard=(7, 1 << 20), jobs=1),
    ], ids=["encrypt_many", "encrypt_many on jobs", "decrypt_many", "Key.encrypt", "Key.decrypt",
            "encrypt", "decrypt", "rekey", "recover"])
    def test_another_thread_runs_beside_a_long_call(self, batch):
        steps = [0]
        stop = threading.Event()

        def count():
            while not stop.is_set():
                time.sleep(0)
                steps[0] += 1

        interval = sys.getswitchinterval()
        helper = threading.Thread(target=count)
        sys.setswitchinterval(1000)
        try:
            helper.start()
            # A loaded machine may not run the helper within one batch: a few.
            moved = 0
            for _ in range(20):
                before = steps[0]
                batch()
                moved = steps[0] - before
                if moved:
                    break
        finally:
            stop.set()
            helper.join()
            sys.setswitchinterval(interval)
        assert moved > 0


class TestIntrospection:
    def test_version_is_the_projects(self):
        with open(os.path.join(TESTS, "..", "CMakeLists.txt"), encoding="utf-8") as f:
            assert re.search(r"project\(textcrypt VERSION ([0-9.]+)", f.read())[1] == \
                textcrypt.__version__

    @pytest.mark.parametrize("function,signature", [
        (textcrypt.encrypt, "(pass_phrase, text, *, encoding=None)"),
        (textcrypt.decrypt, "(pass_phrase, form, lenient=False, *, encoding=None)"),
        (textcrypt.rekey, "(old_pass_phrase, new_pass_phrase, form, *, encoding=None)"),
        (textcrypt.Key, "(pass_phrase, *, encoding=None)"),
        (textcrypt.Key(b"p").encrypt, "(text, *, encoding=None)"),
        (textcrypt.Key(b"p").decrypt, "(form, lenient=False, *, encoding=None)"),
        (textcrypt.Key(b"p").encrypt_many, "(texts, jobs=None, *, encoding=None)"),
        (textcrypt.Key(b"p").decrypt_many,
         "(forms, jobs=None, errors='raise', *, lenient=False, encoding=None)"),
        (textcrypt.Key(b"p").close, "()"),
    ])
    def test_signatures_and_docstrings(self, function, signature):
        assert str(inspect.signature(function)) == signature
        assert len(inspect.getdoc(function)) > 40  # says what it does, beyond the signature


class TestClose:
    FORM = "Ri5FiPq+"  # "hello" under "pass"

    @pytest.mark.parametrize("use", [
        lambda key: key.encrypt(b"hello"),
        lambda key: key.decrypt(TestClose.FORM),
        lambda key: key.encrypt_many([b"hello"]),
        lambda key: key.decrypt_many([TestClose.FORM], errors="none"),
        lambda key: key.__enter__(),
    ])
    def test_a_closed_key_refuses_every_use(self, use):
        key = textcrypt.Key(b"pass")
        use(key)
        key.close()
        key.close()  # again: nothing
        with pytest.raises(ValueError, match="closed"):
            use(key)

    def test_a_with_block_closes_the_key(self):
        with pytest.raises(KeyError):  # not swallowed
            with textcrypt.Key(b"pass") as key:
                assert key.decrypt(self.FORM) == b"hello"
                raise KeyError
        with pytest.raises(ValueError, match="closed"):
            key.decrypt(self.FORM)

    @not_under_asan
    def test_closed_keys_give_back_their_key_material(self):
        # As released keys do (below), though the Key objects stay.
        gc.collect()
        before = resident_bytes()
        keys = []
        for n in range(50000):
            keys.append(textcrypt.Key(b"pass %d" % n))
            keys[-1].close()
        assert resident_bytes() - before < 20 << 20

    # A codec that decrypt_many(encoding=...) calls runs Python code inside
    # the call: there an outer call on one key makes an inner call on
    # another, whose codec closes both. Each key keeps its material while a
    # call uses it and has it wiped when the last call using it ends.
    @with_test_hooks
    def test_keys_closed_during_their_calls_are_wiped_when_the_calls_end(self):
        outer, inner = textcrypt.Key(b"pass"), textcrypt.Key(b"pass")
        held = []

        def decode(data, errors="strict", final=False):
            if not held:
                held.append("inner")
                assert inner.decrypt_many([self.FORM], encoding="closing_in_python") == ["hello"]
                held.append((HOOKS._holds_key_material(outer), HOOKS._holds_key_material(inner)))
            elif held == ["inner"]:
                outer.close()
                inner.close()
                held.append((HOOKS._holds_key_material(outer), HOOKS._holds_key_material(inner)))
            return codecs.utf_8_decode(data, errors, True)

        def search(name):
            return codecs.CodecInfo(codecs.utf_8_encode, decode, name=name) \
                if name == "closing_in_python" else None

        codecs.register(search)
        try:
            texts = outer.decrypt_many([self.FORM] * 3, encoding="closing_in_python")
        finally:
            codecs.unregister(search)
        assert texts == ["hello"] * 3
        assert held == ["inner", (True, True), (True, False)]
        assert not HOOKS._holds_key_material(outer)

    def test_close_during_a_batch_on_another_thread_waits_for_it(self):
        # The switch interval, longer than the test, lets the main thread
        # take the GIL only where the batch's thread releases it: inside
        # the batch.
        key = textcrypt.Key(b"pass")
        texts = [b"text %d" % i for i in range(20000)]
        forms = key.encrypt_many(texts)
        results = []
        batch = threading.Thread(target=lambda: results.append(key.decrypt_many(forms, jobs=4)))
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000)
        try:
            batch.start()
            key.close()
            batch.join()
        finally:
            sys.setswitchinterval(interval)
        assert results == [texts]
        with pytest.raises(ValueError, match="closed"):
            key.decrypt(self.FORM)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@not_under_asan
def test_released_keys_give_back_their_key_material():
    # Each key holds over 1 KiB of key material, wiped and freed when the
    # key goes: 50,000 keys that kept theirs would hold over 50 MB.
    gc.collect()
    before = resident_bytes()
    for n in range(50000):
        textcrypt.Key(b"pass %d" % n)
    assert resident_bytes() - before < 20 << 20


def run_python(script, *args):
    """Runs `script` in a new interpreter of this one, to its end; its status and stderr."""
    done = subprocess.run([sys.executable, "-c", script, *map(str, args)],
                          capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


# Daemon threads inside batches when the main thread returns: finalization
# ends each as it asks for the GIL back, and exit() then runs the static
# destructors while the batches' work without the GIL goes on (a batch takes
# some 40 ms, longer than the finalization). exit() is held for half a second
# after the module's static objects are gone (usleep, registered before the
# first batch registers any), so that every batch left ends and is unwound in
# that window, where it used to give its buffers back to a destroyed pool. A
# batch decoding its texts with a codec written in Python is ended inside the
# codec, most of its results made. The items are fresh copies, held by the
# batch alone, so that dropping them then would free them without the GIL.
DAEMONS_IN_BATCHES_AT_EXIT = """
import codecs, ctypes, sys, threading, time
libc = ctypes.CDLL(None)
libc.__cxa_atexit(ctypes.cast(libc.usleep, ctypes.c_void_p), ctypes.c_void_p(500000), None)
import textcrypt
def decode(data, errors="strict"):
    time.sleep(0)  # lets go of the GIL, as a codec reading its table from a file would
    return str(data, "latin-1", errors), len(data)
codecs.register(lambda name: codecs.CodecInfo(codecs.latin_1_encode, decode, name=name)
                if name == "latin_1_in_python" else None)
key = textcrypt.Key(b"pass")
text = b"x" * (256 << 10)
forms = key.encrypt_many(b"%d" % i + text for i in range(32))
short_forms = key.encrypt_many(b"%d" % i for i in range(2000))
batch = {"encrypt_many": lambda: key.encrypt_many(b"%d" % i + text for i in range(32)),
         "decrypt_many": lambda: key.decrypt_many(f.encode() for f in forms),
         "decrypt_many_decoding_in_python": lambda: key.decrypt_many(
             (f.encode() for f in short_forms), encoding="latin_1_in_python")}[sys.argv[1]]
started = threading.Semaphore(0)
def loop():
    started.release()
    while True:
        batch()
for _ in range(2):
    threading.Thread(target=loop, daemon=True).start()
    started.acquire()
time.sleep(0.01)  # the batches take their items and let go of the GIL
"""


class TestSetup:
    SETUP = os.path.join(TESTS, "..", "setup.py")
    # setup.py as pip runs it to build a wheel, with or without the package wheel.
    RUN = ("import runpy, sys\n"
           "if sys.argv[1] == 'hidden': sys.modules['wheel'] = None\n"
           "sys.argv = [sys.argv[2], *sys.argv[3:]]\n"
           "runpy.run_path(sys.argv[0], run_name='__main__')\n")

    def test_a_missing_wheel_package_is_named(self, tmp_path, monkeypatch):
        monkeypatch.setenv("TEXTCRYPT_SETUP_BUILD", str(tmp_path))
        status, stderr = run_python(self.RUN, "hidden", self.SETUP, "bdist_wheel")
        assert status != 0 and "package wheel" in stderr and "python3-wheel" in stderr
        assert os.listdir(tmp_path) == []  # nothing built
        status, stderr = run_python(self.RUN, "present", self.SETUP, "--version")
        assert (status, "wheel" in stderr) == (0, False)


class TestProcessEnds:
    def test_after_failed_forms_given_as_none(self):
        # A None stored without its reference ends the interpreter ("deallocating None").
        status, stderr = run_python(
            "import textcrypt\n"
            "key = textcrypt.Key(b'pass')\n"
            "for _ in range(100):\n"
            "    assert key.decrypt_many([b'AAAA'] * 1000, errors='none') == [None] * 1000\n")
        assert (status, stderr) == (0, "")

    @pytest.mark.parametrize("batch", ["encrypt_many", "decrypt_many",
                                       "decrypt_many_decoding_in_python"])
    def test_daemon_threads_inside_batches_at_exit(self, batch):
        # AddressSanitizer sees every access to freed memory there; the plain
        # allocator notices some, so that a few runs go side by side. Under
        # AddressSanitizer, the frames that pthread_exit's unwinding ends keep
        # their stack poison (its hint: "a custom stack unwind mechanism"),
        # which frames on its fake stack do not meet.
        environment = dict(os.environ)
        if UNDER_ASAN:
            environment["ASAN_OPTIONS"] = (environment.get("ASAN_OPTIONS", "") +
                                           ":detect_stack_use_after_return=1")
        runs = [subprocess.Popen([sys.executable, "-c", DAEMONS_IN_BATCHES_AT_EXIT, batch],
                                 stderr=subprocess.PIPE, text=True, env=environment)
                for _ in range(4)]
        for run in runs:
            _, stderr = run.communicate(timeout=120)
            assert (run.returncode, stderr) == (0, "")
