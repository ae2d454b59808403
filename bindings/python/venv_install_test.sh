#!/bin/sh
# Installs the module as the README says, offline: pip in a fresh virtual
# environment made with --system-site-packages, from the repository root, with
# --no-build-isolation (Debian's setuptools builds it). Then runs the module's
# tests against the installed copy (no PYTHONPATH), with its stub and marker.
# Usage: venv_install_test.sh PYTHON SOURCE_DIR WORK_DIR
set -eu
python=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
unset PYTHONPATH
TEXTCRYPT_SETUP_BUILD="$work/build" "$work/venv/bin/python" -m pip install --no-index \
    --no-build-isolation --quiet --disable-pip-version-check "$source" >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; exit 1; }
cd "$work"
"$work/venv/bin/python" - <<'CHECK'
import os, sys, textcrypt
package = os.path.dirname(os.path.abspath(textcrypt.__file__))
assert package.startswith(sys.prefix), f"textcrypt imported from {package}"
for name in ("__init__.pyi", "py.typed"):
    assert os.path.isfile(os.path.join(package, name)), f"{name} not installed"
CHECK
exec "$work/venv/bin/python" -m pytest -q -rs -p no:cacheprovider "$source/bindings/python/tests"
