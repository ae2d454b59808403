"""The rows of tests/data/compat.tsv for the Python test programs: ciphertext
text forms made by the platform's own provider, as (pass phrase, text, form)
bytes."""
import os


def compat_rows(data_dir):
    rows = []
    with open(os.path.join(data_dir, "compat.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                rows.append(tuple(bytes.fromhex(column) for column in line.split("\t")))
    return rows
