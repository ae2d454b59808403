#!/usr/bin/python3
"""The anchor for batch decryption: the migration script a Python programmer
would write with pycryptodome. Reads NUL-terminated ciphertext text forms from
stdin and writes each text NUL-terminated to stdout, under the pass phrase in
the environment variable TEXTCRYPT_BENCH_PASSPHRASE. bench/python_bench.py
times its decrypt_forms beside the module textcrypt."""
import binascii
import hashlib
import os
import sys

from Cryptodome.Cipher import ARC4


def decrypt_forms(pass_phrase, forms):
    """The texts of `forms` (bytes) under `pass_phrase`, up to their first NUL."""
    # The base provider's RC4 key: 5 bytes of the MD5 value, 11 zero bytes.
    key = hashlib.md5(pass_phrase).digest()[:5] + bytes(11)
    texts = []
    for form in forms:
        # a2b_base64 skips the CR LF line breaks (and anything else foreign).
        plain = ARC4.new(key).decrypt(binascii.a2b_base64(form))
        texts.append(plain.split(b"\0", 1)[0])
    return texts


def main():
    pass_phrase = os.environb[b"TEXTCRYPT_BENCH_PASSPHRASE"]
    forms = sys.stdin.buffer.read().split(b"\0")[:-1]
    sys.stdout.buffer.write(b"".join(text + b"\0" for text in decrypt_forms(pass_phrase, forms)))


if __name__ == "__main__":
    main()
