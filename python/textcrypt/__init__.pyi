"""textcrypt's ciphertexts from Python, through the library itself.

A ciphertext text form is what the library's text_to_crypto writes: a text and
its NUL encrypted under a pass phrase, in Base64 with CR LF after every 76th
character. Pass phrases, texts and forms are bytes: a bytes-like object is
taken byte for byte, a str is encoded with `encoding` (UTF-8 unless given).
Data written by Windows programs is in their ANSI code page (cp1252 for
Western European ones): give `encoding="cp1252"`, or bytes, so that the pass
phrase is the same bytes it was then.

A text or pass phrase holding a zero byte raises ValueError (the format
cannot carry it); a text or form longer than the exports take (2**30 - 513
bytes, about 1 GiB) raises OverflowError. A wrong pass phrase or a damaged
form raises DecryptError. Arguments of a wrong type raise TypeError.
"""
from collections.abc import Iterable
from typing import Literal, overload

from _typeshed import ReadableBuffer

_Bytes = ReadableBuffer | str

class DecryptError(ValueError):
    """A wrong pass phrase or a damaged form: the decrypted bytes are not one
    text and its NUL, or, with `encoding` given, not valid in it. The
    exception holds neither the pass phrase nor any decrypted byte.
    In Key.decrypt_many, `index` is the position of the first failed form;
    otherwise it is None."""

    index: int | None

def encrypt(pass_phrase: _Bytes, text: _Bytes, *, encoding: str | None = None) -> str:
    """The form of `text` under `pass_phrase`, byte for byte what
    text_to_crypto writes. Works out the key on every call: for many texts
    under one pass phrase, use a Key."""

@overload
def decrypt(
    pass_phrase: _Bytes, form: _Bytes, lenient: bool = False, *, encoding: None = None
) -> bytes: ...
@overload
def decrypt(pass_phrase: _Bytes, form: _Bytes, lenient: bool = False, *, encoding: str) -> str:
    """The text of `form` under `pass_phrase`, as bytes, or as str decoded
    with `encoding` when it is given. The form is read as leniently as the
    library reads it (characters outside Base64 skipped, padding optional).
    The decrypted bytes must be one text and its NUL, or DecryptError is
    raised; with `lenient=True` the text is the bytes up to their first zero
    byte, as crypto_to_text gives them, and no DecryptError is raised for
    that (a form holding a NUL is still damaged)."""

def rekey(
    old_pass_phrase: _Bytes, new_pass_phrase: _Bytes, form: _Bytes, *, encoding: str | None = None
) -> str:
    """The form of the text of `form` (decrypted as by decrypt) under
    `new_pass_phrase`."""

class Key:
    """The key schedule of one pass phrase, worked out once. Usable from any
    number of Python threads at once. Its key material is wiped when it is
    released. Results are those of the module's functions under the same
    pass phrase."""

    def __init__(self, pass_phrase: _Bytes, *, encoding: str | None = None) -> None: ...
    def encrypt(self, text: _Bytes, *, encoding: str | None = None) -> str: ...
    @overload
    def decrypt(self, form: _Bytes, lenient: bool = False, *, encoding: None = None) -> bytes: ...
    @overload
    def decrypt(self, form: _Bytes, lenient: bool = False, *, encoding: str) -> str: ...
    def encrypt_many(
        self, texts: Iterable[_Bytes], jobs: int | None = None, *, encoding: str | None = None
    ) -> list[str]:
        """The forms of `texts`, in their order, made on up to `jobs` threads
        (None: one per processor) with the GIL released. A text holding a
        zero byte raises ValueError naming its index."""

    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: int | None = None,
        errors: Literal["raise"] = "raise",
        *,
        lenient: bool = False,
        encoding: None = None,
    ) -> list[bytes]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: int | None = None,
        errors: Literal["raise"] = "raise",
        *,
        lenient: bool = False,
        encoding: str,
    ) -> list[str]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: int | None,
        errors: Literal["none"],
        *,
        lenient: bool = False,
        encoding: None = None,
    ) -> list[bytes | None]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: int | None = None,
        *,
        errors: Literal["none"],
        lenient: bool = False,
        encoding: str | None = None,
    ) -> list[bytes | str | None]:
        """The texts of `forms`, in their order, decrypted as by decrypt on up
        to `jobs` threads (None: one per processor) with the GIL released.
        A failed form raises DecryptError whose index says which one
        (errors="raise"), or gives None in its place (errors="none")."""
