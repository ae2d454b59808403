"""Raw keys and the key search from Python: Key.from_raw against the
platform's vectors, recover over shards of tests/data/recover.tsv (keys a
brute force in Python found, not the library), its arguments, Ctrl-C and the
GIL while it searches (test_textcrypt.py runs a thread beside it), and a Dask
cluster mapping it over shards.

Environment: as test_textcrypt.py (TEXTCRYPT_TEST_DATA, PYTHONPATH)."""
import array
import hashlib
import os
import subprocess
import sys

import pytest

import textcrypt

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests")
DATA = os.environ.get("TEXTCRYPT_TEST_DATA", os.path.join(TESTS, "data"))
sys.path.insert(0, os.path.join(TESTS, "support"))
from compat_vectors import compat_rows  # noqa: E402

SPACE = 1 << 40


def raw_key_of(pass_phrase):
    """All of the key a pass phrase gives: the first 5 bytes of its MD5."""
    return hashlib.md5(pass_phrase).digest()[:5]


def shard_range(k, n):
    """The indexes of shard k of n, as the tool's --shard k/n has them."""
    return k * SPACE // n, (k + 1) * SPACE // n


def shard_of(index, n):
    """The shard of n that holds key `index`."""
    return ((index + 1) * n - 1) // SPACE


def index_of(raw_key):
    return int.from_bytes(raw_key, "big")


def key_of(index):
    return index.to_bytes(5, "big")


class TestFromRaw:
    @pytest.mark.parametrize("pass_phrase,text,form", compat_rows(DATA))
    def test_the_raw_key_of_a_pass_phrase_is_that_pass_phrases_key(self, pass_phrase, text,
                                                                    form):
        key = textcrypt.Key.from_raw(raw_key_of(pass_phrase))
        assert key.encrypt(text) == form.decode("ascii")
        assert key.decrypt(form) == text

    @pytest.mark.parametrize("make", [bytes, bytearray, memoryview,
                                      lambda b: array.array("B", b)])
    def test_any_bytes_like_key(self, make):
        pass_phrase, text, form = compat_rows(DATA)[8]
        assert textcrypt.Key.from_raw(make(raw_key_of(pass_phrase))).decrypt(form) == text

    def test_an_encoding_is_the_default_of_its_calls(self):
        key = textcrypt.Key.from_raw(raw_key_of(b"caf\xe9"), encoding="cp1252")
        assert key.decrypt(textcrypt.encrypt(b"caf\xe9", b"\xe9t\xe9")) == "été"

    @pytest.mark.parametrize("given", [b"", b"SECR", b"SECRET", b"SECRETKEY"])
    def test_only_five_bytes_and_no_message_shows_them(self, given):
        with pytest.raises(ValueError) as raised:
            textcrypt.Key.from_raw(given)
        assert "SEC" not in str(raised.value) and "5345" not in str(raised.value).upper()

    @pytest.mark.parametrize("given", ["SECRE", 12345, None])
    def test_a_key_is_bytes_not_text(self, given):
        with pytest.raises(TypeError):
            textcrypt.Key.from_raw(given)

    def test_its_repr_shows_no_key(self):
        shown = repr(textcrypt.Key.from_raw(b"SECRE")) + str(textcrypt.Key.from_raw(b"SECRE"))
        assert "SECRE" not in shown and "5345435245" not in shown.upper()


def recover_rows():
    """The rows of recover.tsv whose range is one shard: a power of two of
    keys, aligned; as (shard, rule, forms, keys found)."""
    with open(os.path.join(DATA, "recover.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, rule, first, last, _, forms, found = line.rstrip("\n").split("\t")
            first, last = int(first, 16), int(last, 16)
            size = last - first
            if size & (size - 1) or first % size:
                continue
            keys = [] if found == "-" else [bytes.fromhex(k) for k in found.split(",")]
            yield ((first // size, SPACE // size), rule,
                   [bytes.fromhex(f) for f in forms.split(",")], keys)


RECOVER_ROWS = list(recover_rows())


class TestRecover:
    def test_the_vectors_hold_shards(self):
        rules = {rule for _, rule, _, _ in RECOVER_ROWS}
        assert len(RECOVER_ROWS) >= 6 and rules == {"ascii", "bytes"}

    @pytest.mark.filterwarnings("ignore::textcrypt.FalseKeysWarning")
    @pytest.mark.parametrize("shard,rule,forms,keys", RECOVER_ROWS,
                             ids=[f"{k:x}/{n:x} {r}" for (k, n), r, _, _ in RECOVER_ROWS])
    def test_the_brute_forces_keys_in_index_order(self, shard, rule, forms, keys):
        assert textcrypt.recover(forms, shard=shard, text=rule, jobs=2) == keys
        # str forms, and any bytes-like.
        assert textcrypt.recover([f.decode("ascii") for f in forms], shard=shard,
                                 text=rule, jobs=2) == keys
        assert textcrypt.recover([bytearray(f) for f in forms], shard=shard, text=rule) == keys

    # Shards of about 65,536 keys, their bounds not multiples of it (N is no
    # power of two): a key at either end of its shard, the first and the last
    # key of the space, and one in a shard whose K * 2**40 needs 65 bits.
    N = 16_777_259

    @pytest.mark.parametrize("index", [
        shard_range(1_234_567, N)[0], shard_range(1_234_567, N)[1] - 1,
        0, SPACE - 1, shard_range(N - 7, N)[0] + 12_345,
    ], ids=["first of its shard", "last of its shard", "0", "2**40 - 1", "high shard"])
    def test_a_planted_key_is_in_its_shard_and_no_neighbour(self, index):
        key = textcrypt.Key.from_raw(key_of(index))
        forms = [key.encrypt(b"4711-0815"), key.encrypt(b"hello, world")]
        k = shard_of(index, self.N)
        first, last = shard_range(k, self.N)
        assert first <= index < last
        assert textcrypt.recover(forms, shard=(k, self.N), jobs=2) == [key_of(index)]
        for neighbour in (k - 1, k + 1):
            if 0 <= neighbour < self.N:
                assert textcrypt.recover(forms, shard=(neighbour, self.N), jobs=2) == []

    @pytest.mark.filterwarnings("ignore::textcrypt.FalseKeysWarning")
    def test_keys_found_on_many_threads_come_in_index_order(self):
        # A form of one character lets about one key in 670 through: hundreds
        # in a shard of 2**19 keys, found by 4 threads at once.
        first, last = shard_range(12345, 1 << 21)
        found = textcrypt.recover(["e+A="], shard=(12345, 1 << 21), jobs=4)
        assert len(found) > 100 and found == sorted(set(found))
        assert all(first <= index_of(key) < last for key in found)
        texts = [textcrypt.Key.from_raw(key).decrypt("e+A=") for key in found]
        assert all(len(t) == 1 and (32 <= t[0] < 127 or t in (b"\t", b"\r", b"\n"))
                   for t in texts)

    def test_a_key_found_rekeys_to_a_pass_phrase(self):
        forms = [textcrypt.encrypt(b"lost", t) for t in (b"first text", b"second one")]
        k = shard_of(index_of(raw_key_of(b"lost")), 1 << 26)
        found = textcrypt.recover(forms, shard=(k, 1 << 26))
        assert found == [raw_key_of(b"lost")]
        key = textcrypt.Key.from_raw(found[0])
        assert [textcrypt.encrypt(b"new", key.decrypt(f)) for f in forms] == \
            [textcrypt.encrypt(b"new", t) for t in (b"first text", b"second one")]

    def test_a_search_goes_on_from_done_below(self):
        shard = (1_234_567, self.N)
        first, last = shard_range(*shard)
        planted = first + 100
        key = textcrypt.Key.from_raw(key_of(planted))
        forms = [key.encrypt(b"4711-0815"), key.encrypt(b"hello, world")]
        whole = textcrypt.recover(forms, shard=shard)
        assert (whole, whole.done_below) == ([key_of(planted)], last)
        for below, keys in [(first, [key_of(planted)]), (planted, [key_of(planted)]),
                            (planted + 1, []), (last, [])]:
            result = textcrypt.recover(forms, shard=shard, done_below=below)
            assert (result, result.done_below) == (keys, last)
        for below, error in [(first - 1, ValueError), (last + 1, ValueError), (-1, ValueError),
                             (2 ** 70, ValueError), ("5", TypeError), (True, TypeError)]:
            with pytest.raises(error):
                textcrypt.recover(forms, shard=shard, done_below=below)

    def test_forms_under_two_keys_each_find_their_key(self):
        one, other = 0x3c5a7f0064, 0x3c5a7f7530  # in shard 0x3c5a7f of 2**24
        forms = [textcrypt.Key.from_raw(key_of(one)).encrypt(b"4711-0815-x"),
                 textcrypt.Key.from_raw(key_of(other)).encrypt(b"another pass phrase"),
                 textcrypt.Key.from_raw(key_of(one)).encrypt(b"hello world, again"),
                 textcrypt.Key.from_raw(key_of(other)).encrypt(b"its second text")]
        result = textcrypt.recover(forms + forms[:1], shard=(0x3c5a7f, 1 << 24))
        assert result == [key_of(one), key_of(other)]
        assert sorted(result.groups) == [[0, 2, 4], [1, 3]]
        assert result.opens == {key_of(one): [0, 2, 4], key_of(other): [1, 3]}
        assert textcrypt.recover(forms[:1], shard=(0x3c5a7f, 1 << 24)).groups == [[0]]
        # A damaged copy that shares a keystream with one of the key's forms
        # takes it into its group; the key still opens it, form by form.
        damaged = forms[2][:18] + "B" + forms[2][19:]
        result = textcrypt.recover([forms[0], forms[2], damaged], shard=(0x3c5a7f, 1 << 24))
        assert sorted(result.groups) == [[0, 2], [1]]
        assert (result, result.opens) == ([key_of(one)], {key_of(one): [0, 1]})

    def test_short_forms_are_warned_of_with_the_librarys_estimate(self):
        with pytest.warns(textcrypt.FalseKeysWarning) as warned:
            found = textcrypt.recover(["Ri5FiPq+"], shard=(0, 1 << 20))
        # 2**20 * (98/256)**5 / 256: a text of 5 characters and its NUL.
        assert [str(w.message) for w in warned] == [
            "this form (a text of 5 characters) lets about 34 wrong keys through in 1,048,576; "
            "add forms"]
        assert 15 < len(found) < 60
        # Each group is warned of alone: the long one lets none through.
        lost = textcrypt.Key.from_raw(key_of(5))
        with pytest.warns(textcrypt.FalseKeysWarning, match="text of 5 char") as warned:
            textcrypt.recover(["Ri5FiPq+", lost.encrypt(b"a text long enough for none")],
                              shard=(0, 1 << 20))
        assert len(warned) == 1

    def test_any_number_of_jobs_is_capped_as_everywhere(self):
        index = index_of(raw_key_of(b"pass"))
        assert textcrypt.recover(self.FORMS, shard=(index, SPACE), jobs=10 ** 9) == \
            [raw_key_of(b"pass")]

    FORMS = ["Ri5FiPq+"]

    @pytest.mark.parametrize("arguments,error", [
        (dict(shard=(0, 0)), ValueError),
        (dict(shard=(1, 1)), ValueError),
        (dict(shard=(-1, 2)), ValueError),
        (dict(shard=(0, SPACE + 1)), ValueError),
        (dict(shard=(SPACE, SPACE)), ValueError),
        (dict(shard=(2 ** 70, 2 ** 71)), ValueError),
        (dict(shard=[0, 1]), TypeError),
        (dict(shard=(0,)), TypeError),
        (dict(shard=(0, 1, 2)), TypeError),
        (dict(shard=("0", 1)), TypeError),
        (dict(shard=(0, 1.0)), TypeError),
        (dict(shard=(False, True)), TypeError),
        (dict(text="utf-8"), ValueError),
        (dict(text=b"ascii"), TypeError),
        (dict(jobs=0), ValueError),
        (dict(forms=[]), ValueError),
        (dict(forms=[""]), ValueError),  # no bytes: no key can be told from another
        (dict(forms=["Ri5F\0iPq+"]), ValueError),
        (dict(forms="Ri5FiPq+"), TypeError),
        (dict(forms=[5]), TypeError),
    ], ids=lambda a: repr(a) if isinstance(a, dict) else a.__name__)
    def test_bad_arguments(self, arguments, error):
        forms = arguments.pop("forms", self.FORMS)
        with pytest.raises(error):
            textcrypt.recover(forms, **arguments)

    def test_the_largest_shards(self):
        index = index_of(raw_key_of(b"pass"))  # "Ri5FiPq+" is "hello" under "pass"
        assert textcrypt.recover(self.FORMS, shard=(index, SPACE)) == [raw_key_of(b"pass")]
        assert textcrypt.recover(self.FORMS, shard=(index + 1, SPACE)) == []


def run_python(script, timeout=60):
    """Runs `script` in a new interpreter of this one; its status and output."""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=timeout)
    return done.returncode, done.stdout + done.stderr


# A search of the whole space (hours), interrupted after a moment by SIGINT,
# the signal of Ctrl-C: sent by the process itself, from a timer's thread,
# which runs only if the search released the GIL.
INTERRUPTED_SEARCH = """
import os, signal, threading, time, warnings, textcrypt
warnings.simplefilter("ignore", textcrypt.FalseKeysWarning)
threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    textcrypt.recover(["Ri5FiPq+", "7Ca29A=="], jobs=2)
except KeyboardInterrupt as e:
    print("interrupted after %.1f s" % (time.monotonic() - start))
    # What was searched comes with it, to go on from.
    below = e.result.done_below
    assert 0 < below < 2**40 and below % 65536 == 0, below
    assert all(int.from_bytes(key, "big") < below for key in e.result)
"""

# The same search in daemon threads when the main thread returns: finalization
# ends each as it takes the GIL back to look for signals.
SEARCHES_AT_EXIT = """
import threading, time, warnings, textcrypt
warnings.simplefilter("ignore", textcrypt.FalseKeysWarning)
for _ in range(3):
    threading.Thread(target=textcrypt.recover, args=(["Ri5FiPq+"],), kwargs=dict(jobs=1),
                     daemon=True).start()
time.sleep(0.3)
"""


class TestWhileSearching:
    def test_ctrl_c_interrupts_the_search(self):
        status, output = run_python(INTERRUPTED_SEARCH, timeout=30)
        assert (status, output.startswith("interrupted after")) == (0, True), output

    def test_daemon_threads_searching_at_exit(self):
        assert run_python(SEARCHES_AT_EXIT) == (0, "")


class TestDask:
    """recover as a Dask cluster maps it over shards: a cluster of this
    process's threads (distributed.LocalCluster), over a few shards around a
    planted key, of which exactly one finds it."""

    @pytest.mark.filterwarnings("ignore::DeprecationWarning")  # Debian's tornado and Dask
    def test_a_cluster_maps_recover_over_shards(self):
        distributed = pytest.importorskip(
            "distributed", reason="Dask's distributed is missing (Debian python3-distributed)")
        planted = raw_key_of(b"lost pass phrase")
        forms = [textcrypt.encrypt(b"lost pass phrase", t) for t in (b"4711-0815", b"hello")]
        shards = 1 << 24
        around = shard_of(index_of(planted), shards)
        ks = range(around - 3, around + 5)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            futures = client.map(lambda k: textcrypt.recover(forms, shard=(k, shards), jobs=1),
                                 ks)
            results = dict(zip(ks, client.gather(futures)))
        assert results == {k: [planted] if k == around else [] for k in ks}
