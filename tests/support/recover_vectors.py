#!/usr/bin/python3
"""Writes tests/data/raw_keys.tsv and tests/data/recover.tsv, independently of
the library: MD5 from Python's hashlib, RC4 and the key search by brute force
in the few lines below, Base64 from Python's base64 module.

Usage: tests/support/recover_vectors.py   (from anywhere; rewrites both files)"""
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


# (planted key, rule, first, last, texts): each planted key's forms, searched
# over [first, last). The keys found are those of the brute force above.
CASES = [
    (0, "ascii", 0, 64, [b"4711-0815", b"hello"]),                       # the first key
    (SPACE - 1, "ascii", SPACE - 64, SPACE, [b"secret", b"x"]),          # the last key
    (0x12345678a7, "ascii", 0x12345678a1, 0x12345678b3, [b"lane 7", b"of a batch"]),
    (0x12345678a8, "ascii", 0x12345678a1, 0x12345678b3, [b"lane 0", b"of the next"]),
    (0xabcdef0100, "ascii", 0xabcdef00f0, 0xabcdef0110, [b"fourth", b"byte moves"]),
    (0x3c5a7f0000, "ascii", 0x3c5a7effe0, 0x3c5a7f0020, [b"first key", b"of a chunk"]),
    (0x3c5a7effff, "ascii", 0x3c5a7effe0, 0x3c5a7f0020, [b"last key", b"of a chunk"]),
    (0x0102030405, "ascii", 0x0102030405, 0x0102030406, [b"a range", b"of one key"]),
    (0x0102030405, "ascii", 0x0102030406, 0x0102030446, [b"a range", b"without it"]),
    (0x7766554433, "ascii", 0x7766554400, 0x7766554440, [b"tab\tcr\rlf\n", b"~ !"]),
    # DEL is not printable: the key fits under the bytes rule only.
    (0x5a5a5a5a5a, "ascii", 0x5a5a5a5a40, 0x5a5a5a5a60, [b"del\x7f", b"more text"]),
    (0x5a5a5a5a5a, "bytes", 0x5a5a5a5a40, 0x5a5a5a5a60,
     [b"del\x7f", b"more text", b"\xe4\xf6\xfc\xdf", b"\x80\xff\x01", b"code page"]),
    # Longer than the tables of keystream positions: the full check decides.
    (0x00c0ffee00, "ascii", 0x00c0ffedf8, 0x00c0ffee08, [b"0123456789" * 30]),
    (0x00c0ffee00, "ascii", 0x00c0ffedf8, 0x00c0ffee08, [b"0123456789" * 30 + b"\x01"]),
    # One form of one character lets wrong keys through: about 6 of 4096.
    (0x6162636465, "ascii", 0x6162636000, 0x6162637000, [b"A"]),
]


def recover():
    rows = []
    for key, rule, first, last, texts in CASES:
        forms = [form_of(key, t) for t in texts]
        decoded = [base64.b64decode(f.replace(b"\r\n", b"")) for f in forms]
        found = search(decoded, rule, first, last)
        rows.append("\t".join([
            f"{key:010x}", rule, f"{first:010x}", f"{last:010x}",
            ",".join(t.hex() for t in texts), ",".join(f.hex() for f in forms),
            ",".join(f"{k:010x}" for k in found) or "-"]))
    with open(os.path.join(DATA, "recover.tsv"), "w") as f:
        f.write("# key_hex\trule\tfirst_hex\tlast_hex\ttexts_hex\tforms_hex\tfound: the forms of texts under\n"
                "# a planted raw key, and every key of [first, last) under which all of them decrypt to\n"
                "# texts of the rule (the planted key and any that fit by chance), found by brute force;\n"
                "# lists comma-separated, \"-\" for none; written by tests/support/recover_vectors.py\n"
                "# (Python: hashlib, base64 and an RC4 of its own, not the library)\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    raw_keys()
    recover()
