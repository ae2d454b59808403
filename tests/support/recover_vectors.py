#!/usr/bin/python3
"""Writes tests/data/raw_keys.tsv independently of the library: MD5 from
Python's hashlib.

Usage: tests/support/recover_vectors.py   (from anywhere; rewrites the file)"""
import base64
import hashlib
import os

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
SPACE = 1 << 40


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def rc4_key(index):
    """The cipher key of a raw key: its 5 bytes, big-endian, and 11 zeros."""
    return index.to_bytes(5, "big") + bytes(11)


def form_of(index, text):
    """The ciphertext text form: Base64 of the text and its NUL, CR LF every 76."""
    encoded = base64.b64encode(rc4(rc4_key(index), text + b"\0")).decode()
    return "\r\n".join(encoded[n:n + 76] for n in range(0, len(encoded), 76)).encode()


def is_text(data, rule):
    allowed = (lambda b: b != 0) if rule == "bytes" else \
        (lambda b: 0x20 <= b <= 0x7e or b in (9, 10, 13))
    return len(data) > 0 and data[-1] == 0 and all(allowed(b) for b in data[:-1])


def search(decoded, rule, first, last):
    return [k for k in range(first, last)
            if all(is_text(rc4(rc4_key(k), d), rule) for d in decoded)]


def raw_keys():
    """compat.tsv's ciphertexts (the platform provider's) with the raw key of
    each pass phrase, so a raw key is checked against forms the library did not
    make."""
    rows = []
    with open(os.path.join(DATA, "compat.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            pass_hex, text_hex, form_hex = line.rstrip("\n").split("\t")
            raw = hashlib.md5(bytes.fromhex(pass_hex)).digest()[:5]
            rows.append(f"{raw.hex()}\t{text_hex}\t{form_hex}")
    with open(os.path.join(DATA, "raw_keys.tsv"), "w") as f:
        f.write("# raw_key_hex\ttext_hex\tform_hex: the rows of compat.tsv (forms made by the platform's\n"
                "# provider), the pass phrase replaced by the first 5 bytes of its MD5 (Python's hashlib),\n"
                "# written by tests/support/recover_vectors.py\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    raw_keys()
