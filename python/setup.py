"""Builds the extension module edgediff._core with the project's CMake build.

The module is the CMake target edgediff_python (python/CMakeLists.txt): the
solver core and the static 64-bit-integer OpenBLAS linked in with their
symbols kept private, as in the MEX files. setuptools only runs CMake and
copies the module into the package; pybind11 comes from the interpreter
that runs this file, so build with ``pip install --no-build-isolation .``
(no download: numpy, pybind11, setuptools and wheel come from Debian).

The version is the VERSION file of the sources. In a source checkout the
CMake sources are the folder above this one; an sdist carries the part of
them the module needs in ``core/`` (made by the sdist command below), so
that ``pip wheel --no-build-isolation edgediff-<version>.tar.gz`` builds
offline from the sdist alone. LICENSE and THIRD_PARTY_NOTICES go into the
package (``edgediff/LICENSE``, ``edgediff/THIRD_PARTY_NOTICES``) either way.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import sysconfig

# The build needs these of the interpreter that runs it (no download): with
# one that lacks them pip stops with "invalid command 'bdist_wheel'" or a
# missing pybind11, far from the cause.
_MISSING = [name for name in ("wheel", "pybind11", "numpy")
            if importlib.util.find_spec(name) is None]
if _MISSING:
    sys.exit(
        "edgediff: building needs the Python packages %s for the interpreter that runs pip "
        "(%s), which lacks them. Build with Debian's Python: /usr/bin/python3 with "
        "python3-wheel, python3-pybind11 and python3-numpy (scripts/install-deps installs "
        "them), e.g. scripts/install-python, or in a venv made by "
        "'/usr/bin/python3 -m venv --system-site-packages <folder>'."
        % (", ".join(_MISSING), sys.executable))

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))

# What of the source tree the module's CMake build reads (the MEX gateway,
# the tests and the benchmarks are switched off), and the two legal files.
CORE_FILES = ["CMakeLists.txt", "VERSION", "CORE_FOLDERS", "BUILD_DEFINITIONS", "LICENSE",
              "THIRD_PARTY_NOTICES", "python/CMakeLists.txt", "python/module_exports.map"]


def read_core_folders(root):
    """The core's folders as CORE_FOLDERS lists them, and the module's own."""
    with open(os.path.join(root, "CORE_FOLDERS"), encoding="utf-8") as handle:
        folders = [line.strip() for line in handle]
    return [f for f in folders if f and not f.startswith("#")] + ["python/src"]

LEGAL_FILES = ["LICENSE", "THIRD_PARTY_NOTICES"]


def source_root():
    """The CMake source tree: core/ in an sdist, else the checkout above."""
    staged = os.path.join(HERE, "core")
    if os.path.isfile(os.path.join(staged, "VERSION")):
        return staged
    return os.path.dirname(HERE)


ROOT = source_root()


def read_version():
    with open(os.path.join(ROOT, "VERSION"), encoding="utf-8") as handle:
        return handle.readline().strip()


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        module_dir = os.path.abspath(os.path.join(self.build_temp, "module"))
        jobs = os.environ.get("EDGEDIFF_BUILD_JOBS", str(min(8, os.cpu_count() or 2)))
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DEDGEDIFF_BUILD_PYTHON=ON",
            "-DEDGEDIFF_BUILD_MEX=OFF",
            "-DEDGEDIFF_BUILD_TESTS=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
            "-DEDGEDIFF_PYTHON_DIR=" + module_dir,
        ])
        subprocess.check_call(
            ["cmake", "--build", build_dir, "--target", "edgediff_python", "-j", jobs])
        built = os.path.join(module_dir, "edgediff",
                             "_core" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)


class BuildPyWithLegalFiles(build_py):
    """The package carries the licence and the third-party notices: the
    module links OpenBLAS statically and CHOLMOD dynamically."""

    def run(self):
        super().run()
        for name in LEGAL_FILES:
            self.copy_file(os.path.join(ROOT, name),
                           os.path.join(self.build_lib, "edgediff", name))


class SdistWithCore(sdist):
    """Puts the CMake sources the module needs into core/ of the sdist, and
    the legal files at its top."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        core = os.path.join(base_dir, "core")
        for name in CORE_FILES:
            target = os.path.join(core, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), target)
        for folder in read_core_folders(ROOT):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(core, folder),
                            ignore=shutil.ignore_patterns("__pycache__", "*.o"),
                            dirs_exist_ok=True)
        for name in LEGAL_FILES:
            shutil.copy2(os.path.join(ROOT, name), os.path.join(base_dir, name))


setup(
    version=read_version(),
    ext_modules=[CMakeExtension("edgediff._core")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildPyWithLegalFiles,
              "sdist": SdistWithCore},
)
