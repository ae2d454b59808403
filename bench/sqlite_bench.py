#!/usr/bin/python3
"""The SQLite extension on a table of ciphertexts: one query that decrypts
every row, beside two anchors, printed as rows of bench/compare's table.

The query counts the rows whose form decrypts to 'x'. Its anchors: the same
query with the built-in hex(form) in place of the decryption (what any
function over the column costs in SQLite), and the migration script a Python
programmer would write with pycryptodome (fetch every form through sqlite3,
decrypt it in Python under a key made once, compare). Every timing reads the
table from SQLite's own page cache, made large enough to hold it (as a
migration host would), not through the operating system's.

Usage: bench/sqlite_bench.py EXTENSION [--rows N]
Needs Debian's python3 (its sqlite3 module loads extensions) and pycryptodome
(python3-pycryptodome): scripts/install-packages bench sqlite."""
import argparse
import binascii
import hashlib
import os
import random
import sqlite3
import sys
import tempfile
import time

from Cryptodome.Cipher import ARC4

PASS_PHRASE = b"correct horse battery staple"
QUERY = "SELECT count(*) FROM t WHERE {} = 'x'"


def connect(path, extension=None):
    db = sqlite3.connect(path)
    db.execute("PRAGMA cache_size = -262144")  # KiB: 256 MiB, the table fits
    if extension:
        db.enable_load_extension(True)
        db.load_extension(extension)
    return db


def make_table(path, extension, rows):
    """`rows` forms of texts of 4 to 48 characters, every 1000th of them 'x'."""
    db = connect(path, extension)
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, form TEXT)")
    rng = random.Random(7)
    texts = ("x" if i % 1000 == 0 else
             "".join(chr(rng.randrange(33, 127)) for _ in range(rng.randint(4, 48)))
             for i in range(rows))
    db.executemany("INSERT INTO t(form) VALUES (textcrypt_encrypt(?, ?))",
                   ((PASS_PHRASE, text) for text in texts))
    db.commit()
    db.close()


def timed(function):
    """Wall time of one call, and the call's result."""
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def queries(path, extension, rounds=7):
    """Best times of the query and of its hex(form) anchor, run by turns (so
    that a busy moment of a shared machine falls on both), and the query's count."""
    db = connect(path, extension)
    ours = QUERY.format("textcrypt_decrypt(?, form)")
    anchor = QUERY.format("hex(form)")
    try:
        times, anchor_times, found = [], [], None
        for _ in range(rounds):
            elapsed, found = timed(lambda: db.execute(ours, (PASS_PHRASE,)).fetchone()[0])
            times.append(elapsed)
            anchor_times.append(timed(lambda: db.execute(anchor).fetchone()[0])[0])
        return min(times), min(anchor_times), found
    finally:
        db.close()


def python_script(path):
    db = connect(path)
    db.execute("SELECT sum(length(form)) FROM t").fetchone()  # the table into the cache

    def count():
        # The base provider's RC4 key: 5 bytes of the MD5 value, 11 zero bytes.
        key = hashlib.md5(PASS_PHRASE).digest()[:5] + bytes(11)
        n = 0
        for (form,) in db.execute("SELECT form FROM t"):
            # a2b_base64 skips the CR LF line breaks; the text comes with its NUL.
            if ARC4.new(key).decrypt(binascii.a2b_base64(form)) == b"x\0":
                n += 1
        return n
    try:
        return timed(count)
    finally:
        db.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("extension")
    parser.add_argument("--rows", type=int, default=1000000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "forms.db")
        make_table(path, args.extension, args.rows)
        ours, hex_time, found = queries(path, args.extension)
        script, script_found = python_script(path)
    expected = (args.rows + 999) // 1000
    if found != expected or script_found != expected:
        sys.exit(f"sqlite_bench: counted {found} and {script_found} rows, not {expected}")
    job = f"SQLite: count(*) WHERE textcrypt_decrypt(p, form) = 'x', {args.rows} rows"
    print(f"| {job} (vs Python + pycryptodome) | {ours:.3f} s | {script:.3f} s "
          f"| {script / ours:.1f}x faster |")
    print(f"| {job} (vs hex(form) in its place) | {ours:.3f} s | {hex_time:.3f} s "
          f"| {ours / hex_time:.2f}x the time |")


main()
