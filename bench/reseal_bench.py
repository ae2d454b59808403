#!/usr/bin/python3
"""reseal's rows of bench/compare: records a second of `textcrypt reseal
--lines` on one job and on all, beside the floor of a seal (libsodium's two
X25519 operations alone, one thread: bench/x25519_floor.cpp) and beside a
shell loop of `age -r` per record, which is what a user would do without it.

Usage: bench/reseal_bench.py TREE [--records N]   (TREE: a build with benchmarks)"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

PASS_PHRASE = b"correct horse battery staple"


def best_of(count, command, **kwargs):
    best = None
    for _ in range(count):
        start = time.perf_counter()
        subprocess.run(command, check=True, **kwargs)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("--records", type=int, default=20000)
    parser.add_argument("--age-records", type=int, default=300)
    args = parser.parse_args()
    tool = os.path.join(args.tree, "textcrypt")
    cores = os.cpu_count() or 1
    if not shutil.which("age") or not shutil.which("age-keygen"):
        print("| textcrypt reseal | (age or age-keygen missing) | | |")
        return

    floor = float(subprocess.run([os.path.join(args.tree, "bench", "textcrypt_x25519_floor"), "2"],
                                 check=True, capture_output=True, text=True).stdout.split()[0])
    rng = random.Random(11)
    texts = [bytes(rng.randrange(33, 127) for _ in range(rng.randint(4, 48)))
             for _ in range(args.records)]
    env = dict(os.environb, TEXTCRYPT_BENCH_PASSPHRASE=PASS_PHRASE)
    key = ["--passphrase-env", "TEXTCRYPT_BENCH_PASSPHRASE"]
    with tempfile.TemporaryDirectory() as work:
        identity = os.path.join(work, "identity")
        subprocess.run(["age-keygen", "-o", identity], check=True, capture_output=True)
        recipient = subprocess.run(["age-keygen", "-y", identity], check=True,
                                   capture_output=True, text=True).stdout.strip()
        forms = os.path.join(work, "forms")
        with open(forms, "wb") as f:
            f.write(subprocess.run([tool, "encrypt", "--lines", *key], input=b"\n".join(texts) + b"\n",
                                   check=True, capture_output=True, env=env).stdout)
        out = os.path.join(work, "sealed")
        rates = {}
        for jobs in (1, cores):
            seconds = best_of(3, [tool, "reseal", "--lines", "-j", str(jobs), *key, "-r", recipient,
                                  forms, "-o", out], env=env)
            rates[jobs] = args.records / seconds
        with open(out, "rb") as f:
            if f.read().count(b"\n") != args.records:
                sys.exit("reseal_bench: reseal wrote another number of records")

        # What a user would do without reseal: decrypt the lines once, then one
        # age process per record.
        plain = os.path.join(work, "plain")
        with open(plain, "wb") as f:
            f.write(b"\n".join(texts[:args.age_records]) + b"\n")
        loop = ('while IFS= read -r line; do printf %s "$line" | age -r "$1" | base64 -w0; echo; '
                'done < "$2" > "$3"')
        seconds = best_of(1, ["sh", "-c", loop, "sh", recipient, plain, out])
        age_rate = args.age_records / seconds

    one, every = rates[1], rates[cores]
    print(f"| X25519 floor: crypto_scalarmult_base + crypto_scalarmult, 1 thread "
          f"| {floor:,.0f} pairs/s | | |")
    print(f"| reseal --lines -j 1, {args.records:,} records (vs the floor; goal 0.8x) "
          f"| {one:,.0f} records/s | {floor:,.0f} pairs/s | {one / floor:.2f}x the floor |")
    print(f"| reseal --lines -j {cores}, {args.records:,} records (vs -j 1; goal 10x) "
          f"| {every:,.0f} records/s | {one:,.0f} records/s | {every / one:.1f}x -j 1 |")
    print(f"| reseal --lines -j 1 (vs a shell loop of age -r, {args.age_records} records) "
          f"| {one:,.0f} records/s | {age_rate:,.0f} records/s | {one / age_rate:.0f}x faster |")
    print(f"| reseal --lines -j {cores} (vs a shell loop of age -r) "
          f"| {every:,.0f} records/s | {age_rate:,.0f} records/s | {every / age_rate:.0f}x faster |")


main()
