"""textcrypt's ciphertexts from Python, through the library itself: the
types. What each function does is in its docstring (help(textcrypt))."""
from collections.abc import Iterable
from types import GenericAlias, TracebackType
from typing import Generic, Literal, SupportsIndex, TypeVar, final, overload

from _typeshed import ReadableBuffer

_Bytes = ReadableBuffer | str
# What a Key decrypts to when its call gives no encoding: bytes, or str for a
# Key made with one.
_Text = TypeVar("_Text", bytes, str)
# age recipients: one age1... or a recipients file's text, or one each.
_Recipients = str | Iterable[str]

__version__: str

class DecryptError(ValueError):
    index: int | None

def encrypt(pass_phrase: _Bytes, text: _Bytes, *, encoding: str | None = None) -> str: ...
@overload
def decrypt(
    pass_phrase: _Bytes, form: _Bytes, lenient: bool = False, *, encoding: None = None
) -> bytes: ...
@overload
def decrypt(pass_phrase: _Bytes, form: _Bytes, lenient: bool = False, *, encoding: str) -> str: ...
def rekey(
    old_pass_phrase: _Bytes, new_pass_phrase: _Bytes, form: _Bytes, *, encoding: str | None = None
) -> str: ...
def reseal(
    pass_phrase: _Bytes, recipients: _Recipients, form: _Bytes, *, encoding: str | None = None
) -> bytes: ...

class FalseKeysWarning(UserWarning): ...

class RecoverResult(list[bytes]):
    done_below: int
    groups: list[list[int]]
    opens: dict[bytes, list[int]]
    def __init__(
        self, keys: list[bytes], done_below: int, groups: list[list[int]], opens: list[list[int]]
    ) -> None: ...

def recover(
    forms: Iterable[_Bytes],
    *,
    shard: tuple[SupportsIndex, SupportsIndex] = (0, 1),
    jobs: SupportsIndex | None = None,
    text: Literal["ascii", "bytes"] = "ascii",
    done_below: int | None = None,
) -> RecoverResult: ...
@final
class Key(Generic[_Text]):
    @overload
    def __new__(cls, pass_phrase: _Bytes, *, encoding: None = None) -> Key[bytes]: ...
    @overload
    def __new__(cls, pass_phrase: _Bytes, *, encoding: str) -> Key[str]: ...
    @overload
    @classmethod
    def from_raw(cls, key: ReadableBuffer, *, encoding: None = None) -> Key[bytes]: ...
    @overload
    @classmethod
    def from_raw(cls, key: ReadableBuffer, *, encoding: str) -> Key[str]: ...
    def encrypt(self, text: _Bytes, *, encoding: str | None = None) -> str: ...
    @overload
    def decrypt(self, form: _Bytes, lenient: bool = False, *, encoding: None = None) -> _Text: ...
    @overload
    def decrypt(self, form: _Bytes, lenient: bool = False, *, encoding: str) -> str: ...
    def encrypt_many(
        self,
        texts: Iterable[_Bytes],
        jobs: SupportsIndex | None = None,
        *,
        encoding: str | None = None,
    ) -> list[str]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: SupportsIndex | None = None,
        errors: Literal["raise"] = "raise",
        *,
        lenient: bool = False,
        encoding: None = None,
    ) -> list[_Text]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: SupportsIndex | None = None,
        errors: Literal["raise"] = "raise",
        *,
        lenient: bool = False,
        encoding: str,
    ) -> list[str]: ...
    # errors="none" by position, after jobs, or by keyword.
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: SupportsIndex | None,
        errors: Literal["none"],
        *,
        lenient: bool = False,
        encoding: None = None,
    ) -> list[_Text | None]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: SupportsIndex | None = None,
        *,
        errors: Literal["none"],
        lenient: bool = False,
        encoding: None = None,
    ) -> list[_Text | None]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: SupportsIndex | None,
        errors: Literal["none"],
        *,
        lenient: bool = False,
        encoding: str,
    ) -> list[str | None]: ...
    @overload
    def decrypt_many(
        self,
        forms: Iterable[_Bytes],
        jobs: SupportsIndex | None = None,
        *,
        errors: Literal["none"],
        lenient: bool = False,
        encoding: str,
    ) -> list[str | None]: ...
    def reseal(self, form: _Bytes, recipients: _Recipients) -> bytes: ...
    @overload
    def reseal_many(
        self,
        forms: Iterable[_Bytes],
        recipients: _Recipients,
        jobs: int | None = None,
        errors: Literal["raise"] = "raise",
    ) -> list[bytes]: ...
    @overload
    def reseal_many(
        self,
        forms: Iterable[_Bytes],
        recipients: _Recipients,
        jobs: int | None = None,
        *,
        errors: Literal["none"],
    ) -> list[bytes | None]: ...
    @overload
    def reseal_many(
        self,
        forms: Iterable[_Bytes],
        recipients: _Recipients,
        jobs: int | None,
        errors: Literal["none"],
    ) -> list[bytes | None]: ...
    def close(self) -> None: ...
    @classmethod
    def __class_getitem__(cls, item: object, /) -> GenericAlias: ...
    def __enter__(self) -> Key[_Text]: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc_value: BaseException | None,
        traceback: TracebackType | None,
        /,
    ) -> None: ...
