#!/usr/bin/python3
"""The module textcrypt beside what a Python programmer has without it, in one
run: Key.decrypt_many over bench/compare's batch against the pycryptodome
migration script's loop (bench/pycryptodome_decrypt.py) on the same list of
forms, the forms as bytes and as str (as sqlite3, psycopg and csv give
them), and one encryption of a 16-character text against one
hashlib.md5(b).digest() of it (both cross into C and back once). Prints rows
of bench/compare's table.

Usage: bench/python_bench.py [--records N]   with the module importable
(PYTHONPATH=<build tree>/python); bench/compare runs it."""
import argparse
import hashlib
import os
import random
import sys
import time
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import textcrypt  # noqa: E402
from pycryptodome_decrypt import decrypt_forms  # noqa: E402

PASS_PHRASE = b"correct horse battery staple"


def best(function, runs):
    """Best wall time of `runs` calls; the result is freed after the clock stops."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
        del result
    return min(times)


def per_call(statement, names):
    """ns per call of `statement`, best of seven rounds."""
    timer = timeit.Timer(statement, globals=names)
    number, _ = timer.autorange()
    return min(timer.repeat(7, number)) / number * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=200000)
    args = parser.parse_args()

    # bench/compare's batch: the same texts from the same seed.
    rng = random.Random(7)
    texts = [bytes(rng.randrange(33, 127) for _ in range(rng.randint(4, 48)))
             for _ in range(args.records)]
    key = textcrypt.Key(PASS_PHRASE)
    str_forms = key.encrypt_many(texts)
    forms = {"bytes": [form.encode() for form in str_forms], "str": str_forms}
    if decrypt_forms(PASS_PHRASE, forms["bytes"]) != texts or any(
            key.decrypt_many(these) != texts for these in forms.values()):
        sys.exit("python_bench: the decryptions disagree")

    # The loop and ours take turns, so that all are timed under the same
    # load of a shared machine: three rounds, each one run of the loop and
    # three of ours for each number of jobs and each type of form, the best
    # of each kept.
    settings = [(jobs, kind) for jobs in (1, None) for kind in forms]
    anchor, ours = float("inf"), {setting: float("inf") for setting in settings}
    for _ in range(3):
        anchor = min(anchor, best(lambda: decrypt_forms(PASS_PHRASE, forms["bytes"]), 1))
        for jobs, kind in settings:
            ours[jobs, kind] = min(ours[jobs, kind],
                                   best(lambda: key.decrypt_many(forms[kind], jobs=jobs), 3))
    for jobs, kind in settings:
        label = "1 job" if jobs == 1 else f"all {os.cpu_count()} jobs"
        time_taken = ours[jobs, kind]
        print(f"| Python Key.decrypt_many, {label}, {args.records} {kind} forms "
              f"(vs pycryptodome) | {time_taken * 1e3:.1f} ms | {anchor * 1e3:.0f} ms "
              f"| {anchor / time_taken:.1f}x faster |")

    text = b"0123456789abcdef"
    names = {"textcrypt": textcrypt, "hashlib": hashlib, "key": key, "text": text,
             "pass_phrase": PASS_PHRASE}
    md5 = per_call("hashlib.md5(text).digest()", names)
    for statement, label in (("key.encrypt(text)", "Key.encrypt"),
                             ("textcrypt.encrypt(pass_phrase, text)", "textcrypt.encrypt")):
        ours = per_call(statement, names)
        print(f"| Python {label}, 16 characters (vs hashlib.md5(b).digest()) | {ours:.0f} ns "
              f"| {md5:.0f} ns | {md5 / ours:.2f}x the speed |")


main()
