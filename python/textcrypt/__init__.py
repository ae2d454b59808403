"""textcrypt's ciphertexts from Python: the library's own code, with the key
worked out once per pass phrase. Types and contracts: __init__.pyi."""
from textcrypt._textcrypt import DecryptError, Key, decrypt, encrypt, rekey

__all__ = ["DecryptError", "Key", "decrypt", "encrypt", "rekey"]
