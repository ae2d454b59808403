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
import warnings

from textcrypt import _textcrypt
from textcrypt._textcrypt import DecryptError, Key, __version__, decrypt, encrypt, rekey, reseal

__all__ = ["DecryptError", "FalseKeysWarning", "Key", "RecoverResult", "__version__", "decrypt",
           "encrypt", "recover", "rekey", "reseal"]


class FalseKeysWarning(UserWarning):
    """Warned by recover before it searches, once for each group of forms
    expected to let more than one wrong key through (the library's estimate,
    worded as the tool words it): every key found needs checking, and more or
    longer forms rule wrong keys out."""


class RecoverResult(list[bytes]):
    """The raw keys recover found (5-byte bytes, in index order), and:

    done_below: every key of the shard below it was searched; the shard's end
        when the search ran to it. recover(..., done_below=r.done_below) goes
        on from there.
    groups: the forms (indexes into the forms given) that can share one
        keystream, a list per group; forms under different keys fall into
        different groups, so one group is the usual case.
    opens: for each key found, the indexes of the forms it turns into texts,
        form by form (a key found for one group may also open a form that the
        grouping put beside a damaged one).
    """

    def __init__(self, keys: list[bytes], done_below: int, groups: list[list[int]],
                 opens: list[list[int]]) -> None:
        super().__init__(keys)
        self.done_below = done_below
        self.groups = groups
        self.opens = dict(zip(keys, opens))


def recover(forms, *, shard=(0, 1), jobs=None, text="ascii", done_below=None):
    """The raw keys (5 bytes each, for Key.from_raw) that turn forms into
    texts, as a RecoverResult: a list in the order of their index (the 5 bytes
    as a big-endian number) that also says where the search got to and which
    forms each key opens.

    `forms` is an iterable of forms (str or bytes-like). Forms that cannot
    share one keystream (under different keys) are grouped and every group
    is searched in the same pass; a key is found for each group whose every
    form it turns into a text. Equal forms count once, and the 64 longest are
    searched. A text is printable ASCII, TAB, CR and LF (text='ascii') or any
    byte but zero (text='bytes', which needs many more forms and cannot tell
    forms under several keys apart). A key that fits short forms by chance is
    found too: FalseKeysWarning says so before the search.

    It searches shard K of N, shard=(K, N) with 0 <= K < N <= 2**40: the
    indexes from K * 2**40 // N up to (K + 1) * 2**40 // N, as the tool's
    --shard K/N, so that N calls, on any number of machines, search every key
    once; done_below, from an earlier call's result or interruption, goes on
    within the shard from there. It runs on `jobs` threads (None: one per
    processor the process may use; more than 4096 are capped) with the GIL
    released; a signal handler that raises (Ctrl-C: KeyboardInterrupt) stops
    it within a fraction of a second, and the exception's `result` is the
    RecoverResult of what was searched."""
    try:
        keys, below, groups, opens = _textcrypt.recover(
            forms, shard=shard, jobs=jobs, text=text, done_below=done_below,
            warn=lambda message: warnings.warn(message, FalseKeysWarning, stacklevel=3))
    except BaseException as e:
        partial = getattr(e, "_textcrypt_partial", None)
        if partial is not None:
            e.result = RecoverResult(*partial)  # type: ignore[attr-defined]
        raise
    return RecoverResult(keys, below, groups, opens)
