"""textcrypt's ciphertexts from Python, through the library itself, with the
key worked out once per pass phrase (Key).

A ciphertext text form is what the library's text_to_crypto writes: a text
and its NUL encrypted under a pass phrase, in Base64 with CR LF after every
76th character. Pass phrases, texts and forms are bytes: a bytes-like object
is taken byte for byte, a str is encoded with `encoding` (UTF-8 unless
given). Data written by Windows programs is in their ANSI code page (cp1252
for Western European ones): give encoding="cp1252", or bytes, so that the
pass phrase is the same bytes it was then.

A text or pass phrase holding a zero byte raises ValueError (the format
cannot carry it); a text or form longer than the exports take (2**30 - 513
bytes, about 1 GiB) raises OverflowError. A form under another pass phrase or
a damaged form raises DecryptError. Arguments of a wrong type raise TypeError. The
types are in __init__.pyi."""
from textcrypt._textcrypt import (DecryptError, Key, __version__, decrypt, encrypt, recover,
                                  rekey, reseal)

__all__ = ["DecryptError", "Key", "__version__", "decrypt", "encrypt", "recover", "rekey",
           "reseal"]
