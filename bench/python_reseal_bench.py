#!/usr/bin/python3
"""Key.reseal_many's rows of bench/compare: records a second on one job and
on all, beside the floor of a seal (libsodium's two X25519 operations a
record, one thread: bench/x25519_floor.cpp, which reseal_bench.py sets the
tool against too). Prints rows of bench/compare's table.

Usage: bench/python_reseal_bench.py TREE [--records N]   (TREE: a build with
benchmarks and the Python module)"""
import argparse
import os
import random
import subprocess
import sys
import time

PASS_PHRASE = b"correct horse battery staple"
# Any X25519 recipient serves: the files are not opened here.
RECIPIENT = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("--records", type=int, default=20000)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.tree, "bindings", "python"))
    import textcrypt

    cores = os.cpu_count() or 1
    floor = float(subprocess.run([os.path.join(args.tree, "bench", "textcrypt_x25519_floor"), "2"],
                                 check=True, capture_output=True, text=True).stdout.split()[0])
    rng = random.Random(11)
    key = textcrypt.Key(PASS_PHRASE)
    forms = key.encrypt_many([bytes(rng.randrange(33, 127) for _ in range(rng.randint(4, 48)))
                              for _ in range(args.records)])
    rates = {}
    for jobs in (1, cores):
        best = None
        for _ in range(3):
            start = time.perf_counter()
            files = key.reseal_many(forms, RECIPIENT, jobs)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
            assert len(files) == args.records
            del files
        rates[jobs] = args.records / best
    one, every = rates[1], rates[cores]
    print(f"| Python Key.reseal_many, 1 job, {args.records:,} records (vs the X25519 floor) "
          f"| {one:,.0f} records/s | {floor:,.0f} pairs/s | {one / floor:.2f}x the floor |")
    print(f"| Python Key.reseal_many, all {cores} jobs, {args.records:,} records (vs the floor) "
          f"| {every:,.0f} records/s | {floor:,.0f} pairs/s | {every / floor:.1f}x the floor |")


main()
