#!/usr/bin/python3
"""The PostgreSQL extension over a table of forms under one pass phrase, on a
throwaway server (pg_virtualenv -t): the query decrypting every row beside
the same query over md5() of the texts (a built-in function's cost per row)
and over the PL/Python function a DBA would write with pycryptodome, then
under forced parallel plans of 1, 2 and 4 workers. Prints rows of the
bench/compare table.

Usage: bench/postgresql_bench.py BUILD_DIR [--rows N]
Needs the extension built in BUILD_DIR, PostgreSQL 15 (scripts/install-packages
postgresql) and PL/Python with pycryptodome (scripts/install-packages
postgresql-bench)."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

PASS_PHRASE = "correct horse battery staple"

# The anchor: decryption as a DBA would write it in PL/Python.
PLPYTHON_DECRYPT = """
CREATE FUNCTION py_decrypt(pass_phrase text, form text) RETURNS text
LANGUAGE plpython3u IMMUTABLE STRICT AS $$
import binascii
import hashlib
from Cryptodome.Cipher import ARC4
key = hashlib.md5(pass_phrase.encode()).digest()[:5] + bytes(11)
plain = ARC4.new(key).decrypt(binascii.a2b_base64(form))
return plain.split(b"\\0", 1)[0].decode()
$$;
"""

SERIAL = "SET max_parallel_workers_per_gather = 0;"
FORCED_PARALLEL = ("SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; "
                   "SET min_parallel_table_scan_size = 0; SET max_parallel_workers_per_gather = {};")


def psql(*commands):
    args = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"]
    for command in commands:
        args += ["-c", command]
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def seconds(settings, query, runs):
    """Best time of `runs` runs of `query` after a warm-up run, in seconds."""
    best = None
    for _ in range(runs + 1):
        out = psql(settings, "\\timing on", query)
        match = re.search(r"^Time: ([0-9.]+) ms", out, re.MULTILINE)
        elapsed = float(match.group(1)) / 1000
        best = elapsed if best is None else min(best, elapsed)
    return best


def inside(rows):
    psql("CREATE EXTENSION textcrypt", "CREATE EXTENSION plpython3u", PLPYTHON_DECRYPT)
    # Texts of 4 to 48 characters, as in the tool's batch benchmark.
    psql(f"""CREATE TABLE t AS
             SELECT pw, textcrypt_encrypt('{PASS_PHRASE}', pw) AS form
             FROM (SELECT left(repeat(md5(i::text), 2), 4 + i % 45) AS pw
                   FROM generate_series(1, {rows}) AS i) AS s""",
         "VACUUM ANALYZE t")
    p = f"'{PASS_PHRASE}'"
    decrypt = f"SELECT count(*) FROM t WHERE textcrypt_decrypt({p}, form) = 'x'"
    check = f"SELECT count(*) FROM t WHERE textcrypt_decrypt({p}, form) = pw"
    if psql("\\pset tuples_only on", check).split()[-1] != str(rows):
        sys.exit("postgresql_bench: the extension decrypted other texts")
    ours = seconds(SERIAL, decrypt, 5)
    md5 = seconds(SERIAL, "SELECT count(*) FROM t WHERE md5(pw) = 'x'", 5)
    python = seconds(SERIAL, f"SELECT count(*) FROM t WHERE py_decrypt({p}, form) = 'x'", 1)
    label = f"SQL textcrypt_decrypt, {rows:,} rows"
    print(f"| {label} (vs md5() of the texts) | {ours:.3f} s | {md5:.3f} s "
          f"| {md5 / ours:.2f}x the speed |")
    print(f"| {label} (vs PL/Python + pycryptodome) | {ours:.3f} s | {python:.3f} s "
          f"| {python / ours:.1f}x faster |")
    for workers in (1, 2, 4):
        parallel = seconds(FORCED_PARALLEL.format(workers), decrypt, 5)
        plural = "s" if workers > 1 else ""
        print(f"| {label}, forced parallel plan, {workers} worker{plural} (vs serial) "
              f"| {parallel:.3f} s | {ours:.3f} s | {ours / parallel:.2f}x faster |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        inside(args.rows)
        return
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)  # the server's user reads the module from there
        root = os.path.join(work, "root")
        subprocess.run(["cmake", "--install", build, "--component", "postgresql"], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DESTDIR=root))
        subprocess.run(["pg_virtualenv", "-t", "-o", f"extension_destdir={root}",
                        "-o", "shared_buffers=512MB", "-o", "max_worker_processes=16",
                        "-o", "max_parallel_workers=16",
                        sys.executable, os.path.abspath(__file__), "--inside",
                        "--rows", str(args.rows)], check=True, stderr=subprocess.DEVNULL)


main()
