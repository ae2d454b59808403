"""`python3 -m pip install --no-build-isolation .`: the Python module textcrypt
(bindings/python/), its extension built by CMake from the library's own sources (the
CMake target textcrypt_python), so that there is one list of them: the
CMakeLists.txt files. Offline: needs cmake, a C++ compiler and Python's headers.

Everything it builds goes to the folder TEXTCRYPT_SETUP_BUILD (default:
build/python-setup), so builds of different trees do not meet."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("TEXTCRYPT_SETUP_BUILD") or
                        os.path.join(ROOT, "build", "python-setup"))


def require_wheel():
    """pip builds a wheel through setuptools' command bdist_wheel, which the
    package wheel provides; without it setuptools says only "invalid command
    'bdist_wheel'", with no hint."""
    if "bdist_wheel" not in sys.argv:
        return
    try:
        import wheel  # noqa: F401
    except ImportError:
        sys.exit(f"textcrypt: building the module needs the Python package wheel for "
                 f"{sys.executable}: on Debian, install python3-wheel and make the virtual "
                 f"environment with Debian's /usr/bin/python3 (see bindings/python/README.md)")


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(textcrypt VERSION ([0-9.]+)", f.read()).group(1)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        # build_temp names the interpreter: one CMake tree configured for each.
        tree = os.path.join(self.build_temp, "cmake")
        configure = ["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTEXTCRYPT_BUILD_TESTS=OFF", "-DTEXTCRYPT_BUILD_TOOL=OFF",
                     "-DTEXTCRYPT_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", tree, "--target", "textcrypt_python",
                        "-j", os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))],
                       check=True)
        built = os.path.join(tree, "bindings", "python", "textcrypt", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


require_wheel()
os.makedirs(BUILD, exist_ok=True)
setup(
    version=version(),
    packages=["textcrypt"],
    package_dir={"": "bindings/python"},
    package_data={"textcrypt": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("textcrypt._textcrypt", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
    zip_safe=False,
    options={"build": {"build_base": os.path.join(BUILD, "setuptools")},
             "egg_info": {"egg_base": BUILD}},
)
