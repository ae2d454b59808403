"""The stub against the module and mypy over what users write: stubtest
compares textcrypt/__init__.pyi with the module it describes, mypy --strict
checks the READMEs' Python examples (which are run too) and the types the
stub's overloads give the calls below.

Needs mypy for the interpreter under test (Debian's mypy); without it the
tests are skipped, the reason shown (pytest -rs)."""
import importlib.util
import os
import re
import subprocess
import sys

import pytest

if importlib.util.find_spec("mypy") is None:
    pytest.skip("mypy is missing: the stub is not checked (Debian package mypy, "
                "in scripts/packages/python)", allow_module_level=True)

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
READMES = [os.path.join(ROOT, "README.md"), os.path.join(ROOT, "bindings", "python", "README.md")]


def examples():
    """The Python examples of the READMEs, as (name, code)."""
    for readme in READMES:
        with open(readme, encoding="utf-8") as f:
            blocks = re.findall(r"^```python\n(.*?)^```", f.read(), re.M | re.S)
        for n, code in enumerate(blocks):
            yield f"{os.path.relpath(readme, ROOT)}[{n}]", code


EXAMPLES = list(examples())


def run(tmp_path, *command):
    """Runs a mypy tool on this interpreter, out of the source tree; its output.
    A module found through PYTHONPATH (the build tree's) is found through
    MYPYPATH by mypy; an installed one by its py.typed."""
    path = os.pathsep.join(os.path.abspath(p)
                           for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p)
    env = dict(os.environ, PYTHONPATH=path, MYPYPATH=path)
    done = subprocess.run([sys.executable, "-m", *command], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout + done.stderr


def mypy_strict(tmp_path, code):
    path = tmp_path / "example.py"
    path.write_text(code, encoding="utf-8")
    return run(tmp_path, "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(path))


def test_the_stub_matches_the_module(tmp_path):
    status, output = run(tmp_path, "mypy.stubtest", "textcrypt")
    assert status == 0, output


def test_the_readmes_have_python_examples():
    assert len(EXAMPLES) >= 2


@pytest.mark.parametrize("name,code", EXAMPLES, ids=[name for name, _ in EXAMPLES])
def test_readme_examples_run_and_pass_mypy_strict(tmp_path, name, code):
    exec(compile(code, name, "exec"), {})
    status, output = mypy_strict(tmp_path, code)
    assert status == 0, output


# What mypy makes of each call: the overload the stub's types pick.
REVEALED = [
    ("key", "textcrypt.Key[builtins.bytes]"),
    ("key.decrypt(form)", "builtins.bytes"),
    ("key.decrypt(form, True, encoding='cp1252')", "builtins.str"),
    ("key.decrypt_many(forms)", "builtins.list[builtins.bytes]"),
    ("key.decrypt_many(forms, errors='none')", "builtins.list[Union[builtins.bytes, None]]"),
    ("key.decrypt_many(forms, None, 'none')", "builtins.list[Union[builtins.bytes, None]]"),
    ("key.decrypt_many(forms, 4, 'raise', encoding='cp1252')", "builtins.list[builtins.str]"),
    ("key.decrypt_many(forms, errors='none', encoding='cp1252')",
     "builtins.list[Union[builtins.str, None]]"),
    ("key.encrypt_many(forms)", "builtins.list[builtins.str]"),
    ("windows", "textcrypt.Key[builtins.str]"),
    ("windows.decrypt(form)", "builtins.str"),
    ("windows.decrypt_many(forms, errors='none')", "builtins.list[Union[builtins.str, None]]"),
    ("textcrypt.Key(b'p', encoding=encoding)",
     "Union[textcrypt.Key[builtins.str], textcrypt.Key[builtins.bytes]]"),
    ("textcrypt.decrypt(b'p', form)", "builtins.bytes"),
    ("textcrypt.decrypt(b'p', form, encoding='utf-8')", "builtins.str"),
    ("textcrypt.encrypt(b'p', bytearray(b'text'))", "builtins.str"),
    ("textcrypt.__version__", "builtins.str"),
    ("textcrypt.Key.from_raw(b'12345')", "textcrypt.Key[builtins.bytes]"),
    ("textcrypt.Key.from_raw(memoryview(b'12345'), encoding='cp1252')",
     "textcrypt.Key[builtins.str]"),
    ("textcrypt.recover(forms, shard=(3, 16), text='bytes')", "textcrypt.RecoverResult"),
    ("textcrypt.recover(forms, done_below=5).opens", "builtins.dict[builtins.bytes, builtins.list[builtins.int]]"),
]


@pytest.fixture(scope="module")
def revealed(tmp_path_factory):
    """The type mypy --strict reveals for each expression of REVEALED."""
    tmp_path = tmp_path_factory.mktemp("revealed")
    code = ["import textcrypt",
            "form = b'Ri5FiPq+'",
            "forms: list[bytes | str | memoryview] = [form, 'Ri5FiPq+', memoryview(form)]",
            "key = textcrypt.Key(b'pass')",
            "windows = textcrypt.Key('café', encoding='cp1252')",
            "def choose(encoding: str | None) -> None:"]
    first = len(code) + 1
    code += [f"    reveal_type({expression})" for expression, _ in REVEALED]
    status, output = mypy_strict(tmp_path, "\n".join(code) + "\n")
    found = dict(re.findall(r"example\.py:(\d+): note: Revealed type is \"(.*)\"", output))
    assert status == 0 and len(found) == len(REVEALED), output
    return {expression: found[str(first + n)] for n, (expression, _) in enumerate(REVEALED)}


@pytest.mark.parametrize("expression,type_", REVEALED, ids=[e for e, _ in REVEALED])
def test_types_of_calls(revealed, expression, type_):
    assert revealed[expression] == type_
