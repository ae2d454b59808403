#!/usr/bin/python3
"""Writes tests/data/age_recipients.tsv, age_refusals.tsv and age_files.tsv,
independently of the library: Bech32 in the few lines below (BIP 173), X25519,
HKDF-SHA-256, HMAC-SHA-256 and ChaCha20-Poly1305 from Python's cryptography
package, the age file built as c2sp.org/age describes it.

Usage: tests/support/age_vectors.py   (from anywhere; rewrites the three files)"""
import base64
import hashlib
import os

from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"

# (identity, recipient): the example of c2sp.org/age, then two pairs age-keygen
# (age 1.1.1, Debian 12) printed.
PAIRS = [
    ("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX",
     "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj"),
    ("AGE-SECRET-KEY-1NC3YHDHM58XKXH304PJPMQEYYLM0CGD9JL3HMLWF0FVSFF0MH6LQVNFNAK",
     "age1zvdwrxx48l9k8ve2u2h68qqw4sw4acaz7mwlnem0rjd9h3uk5dpqzjs6kr"),
    ("AGE-SECRET-KEY-1FR5G8L4LU3E3QHAC0RFQ3QKGL90T8PF880FCH2YQKEP9FULFN42SNDKWR3",
     "age17cvqz5yr4m0yxgk6ms8624m9usysg82v7m0jmcmqh7g08474madqdy0v0d"),
]


def polymod(values):
    generator = [0x3B6A57B2, 0x26508E6D, 0x1EA119FA, 0x3D4233DD, 0x2A1462B3]
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1FFFFFF) << 5 ^ v
        for i in range(5):
            chk ^= generator[i] if (top >> i) & 1 else 0
    return chk


def hrp_expand(hrp):
    return [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp]


def convert(data, frombits, tobits, pad):
    acc, bits, out = 0, 0, []
    for value in data:
        acc = acc << frombits | value
        bits += frombits
        while bits >= tobits:
            bits -= tobits
            out.append(acc >> bits & ((1 << tobits) - 1))
    if pad and bits:
        out.append(acc << (tobits - bits) & ((1 << tobits) - 1))
    elif not pad and (bits >= frombits or acc & ((1 << bits) - 1)):
        raise ValueError("bad padding")
    return out


def encode(hrp, data, symbols=None):
    symbols = convert(data, 8, 5, True) if symbols is None else symbols
    check = polymod(hrp_expand(hrp) + symbols + [0] * 6) ^ 1
    return hrp + "1" + "".join(CHARSET[s] for s in symbols + [check >> 5 * (5 - i) & 31 for i in range(6)])


def decode(text):
    text = text.lower()
    sep = text.rfind("1")
    hrp, values = text[:sep], [CHARSET.index(c) for c in text[sep + 1:]]
    assert polymod(hrp_expand(hrp) + values) == 1
    return hrp, bytes(convert(values[:-6], 5, 8, False))


def public_key(secret):
    return X25519PrivateKey.from_private_bytes(secret).public_key().public_bytes(
        Encoding.Raw, PublicFormat.Raw)


def hkdf(salt, ikm, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


def b64(data):
    return base64.b64encode(data).decode().rstrip("=")


def age_file(text, recipients, random):
    """The age file of `text` for the 32-byte keys `recipients`, taking its
    random bytes from `random` in the order the library asks for them: the
    file key, each recipient's ephemeral secret, the payload nonce."""
    take = lambda n: (random[:n], random.__setitem__(slice(0, n), b""))[0]
    file_key = bytes(take(16))
    header = b"age-encryption.org/v1\n"
    for recipient in recipients:
        secret = bytes(take(32))
        share = public_key(secret)
        shared = X25519PrivateKey.from_private_bytes(secret).exchange(
            X25519PublicKey.from_public_bytes(recipient))
        wrap_key = hkdf(share + recipient, shared, b"age-encryption.org/v1/X25519")
        body = ChaCha20Poly1305(wrap_key).encrypt(bytes(12), file_key, None)
        header += b"-> X25519 " + b64(share).encode() + b"\n" + b64(body).encode() + b"\n"
    header += b"---"
    mac = hmac.HMAC(hkdf(b"", file_key, b"header"), hashes.SHA256())
    mac.update(header)
    header += b" " + b64(mac.finalize()).encode() + b"\n"
    nonce = bytes(take(16))
    payload_key = ChaCha20Poly1305(hkdf(nonce, file_key, b"payload"))
    chunks = [text[i:i + 65536] for i in range(0, len(text), 65536)] or [b""]
    payload = nonce
    for n, chunk in enumerate(chunks):
        payload += payload_key.encrypt(n.to_bytes(11, "big") + bytes([n == len(chunks) - 1]), chunk, None)
    return header + payload


def text_of(spec):
    """hex, or "<hex byte>*<count>" for long texts."""
    if "*" in spec:
        byte, count = spec.split("*")
        return bytes.fromhex(byte) * int(count)
    return bytes.fromhex(spec)


def main():
    keys = []
    with open(os.path.join(DATA, "age_recipients.tsv"), "w") as out:
        out.write("# identity\trecipient\tkey_hex: pairs from c2sp.org/age and age-keygen (age 1.1.1);\n"
                  "# the key is X25519(identity, basepoint) by Python's cryptography package\n"
                  "# (tests/support/age_vectors.py), and the recipient must spell it\n")
        for identity, recipient in PAIRS:
            hrp, secret = decode(identity)
            assert hrp == "age-secret-key-"
            key = public_key(secret)
            assert decode(recipient) == ("age", key)
            keys.append(key)
            out.write(f"{identity}\t{recipient}\t{key.hex()}\n")
        # Bech32 may be all upper case; the checksum is over the lower case.
        out.write(f"{PAIRS[1][0]}\t{PAIRS[1][1].upper()}\t{keys[1].hex()}\n")

    key = keys[1]
    refusals = [
        (PAIRS[1][1][:-1] + ("q" if PAIRS[1][1][-1] != "q" else "p"), "checksum"),
        (PAIRS[1][1][:10] + ("q" if PAIRS[1][1][10] != "q" else "p") + PAIRS[1][1][11:], "checksum"),
        (PAIRS[1][1][:20] + PAIRS[1][1][21:], "checksum"),
        (encode("agf", key), "not an age recipient"),
        (encode("age", key[:31]), "holds 31 bytes"),
        (encode("age", key + b"\x00"), "holds 33 bytes"),
        (encode("age", convert(key, 8, 5, True)[:-1] + [1], symbols=convert(key, 8, 5, True)[:-1] + [1]), "padding"),
        (PAIRS[1][1][:5] + PAIRS[1][1][5:].upper(), "not valid Bech32"),
        (PAIRS[1][1].replace("q", "b", 1), "not valid Bech32"),
        (encode("age1yubikey", bytes(range(33))), "plugin"),
        (encode("age1pq", bytes(range(40))), "plugin"),
        ("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN", "SSH"),
        ("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ", "SSH"),
        (PAIRS[1][0], "secret key"),
        (encode("age", bytes(32)), "small order"),
        ("", "not an age recipient"),
        ("age1", "not valid Bech32"),
    ]
    with open(os.path.join(DATA, "age_refusals.tsv"), "w") as out:
        out.write("# text\twords the refusal holds: strings tests/support/age_vectors.py spells\n"
                  "# (a changed character, other parts and lengths under a valid checksum,\n"
                  "# other kinds of key, the point 0)\n")
        for text, words in refusals:
            out.write(f"{text}\t{words}\n")

    recipients = {"a": keys[0], "b": keys[1], "c": keys[2]}
    strings = {"a": PAIRS[0][1], "b": PAIRS[1][1], "c": PAIRS[2][1]}
    cases = [
        ("", "a"),
        ("68656c6c6f", "b"),
        ("34373131003038313500ff", "b"),
        ("68656c6c6f", "abc"),
        ("78*65535", "a"),
        ("78*65536", "a"),
        ("78*65537", "c"),
        ("00*131072", "ba"),
    ]
    with open(os.path.join(DATA, "age_files.tsv"), "w") as out:
        out.write("# text (hex, or byte*count)\trecipients\trandom_hex\tsize\tsha256 of the age file,\n"
                  "# built by tests/support/age_vectors.py as c2sp.org/age describes it, with Python's\n"
                  "# cryptography package, from the random bytes given (the file key, each\n"
                  "# recipient's ephemeral secret, the payload nonce, in that order)\n")
        for n, (spec, who) in enumerate(cases):
            random = hashlib.sha256(b"age file %d" % n).digest() * 4
            random = random[:16 + 32 * len(who) + 16]
            made = age_file(text_of(spec), [recipients[w] for w in who], bytearray(random))
            names = ",".join(strings[w] for w in who)
            out.write(f"{spec}\t{names}\t{random.hex()}\t{len(made)}\t{hashlib.sha256(made).hexdigest()}\n")


main()
