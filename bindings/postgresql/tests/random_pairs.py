#!/usr/bin/python3
"""Writes COUNT random (pass phrase, text) pairs of each kind with the form
text_to_crypto of the shared library LIBRARY gives them, as lines of
kind, pass phrase, text and form (the last three in hex), tab-separated:
kind "bytes" has any bytes but NUL, kind "ascii" printable ASCII only.
Usage: random_pairs.py LIBRARY COUNT OUTPUT"""
import ctypes
import random
import sys


def main():
    library, count, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    text_to_crypto = ctypes.CDLL(library).text_to_crypto
    text_to_crypto.restype = ctypes.c_char_p
    text_to_crypto.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    rng = random.Random()
    alphabets = {"bytes": range(1, 256), "ascii": range(32, 127)}
    with open(output, "w") as out:
        for kind, alphabet in alphabets.items():
            for _ in range(count):
                pass_phrase = bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 40)))
                # Mostly short texts, some of many form lines.
                size = rng.randint(0, 120) if rng.random() < 0.9 else rng.randint(121, 2000)
                text = bytes(rng.choice(alphabet) for _ in range(size))
                # The capacity convention: room announced by the string the buffer holds.
                room = 2 * size + 64
                buffer = ctypes.create_string_buffer(b" " * (room - 1), room)
                form = text_to_crypto(pass_phrase, text, buffer)
                if not form:
                    sys.exit("random_pairs: text_to_crypto failed")
                out.write(f"{kind}\t{pass_phrase.hex()}\t{text.hex()}\t{form.hex()}\n")


main()
