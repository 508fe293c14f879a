"""Builds the extension module edgediff._core with the project's CMake build.

The module is the CMake target edgediff_python (python/CMakeLists.txt): the
solver core and the static 64-bit-integer OpenBLAS linked in with their
symbols kept private, as in the MEX files. setuptools only runs CMake and
copies the module into the package; pybind11 comes from the interpreter
that runs this file, so build with ``pip install --no-build-isolation .``
(no download: numpy, pybind11, setuptools and wheel come from Debian).
"""

import importlib.util
import os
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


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


setup(ext_modules=[CMakeExtension("edgediff._core")], cmdclass={"build_ext": CMakeBuild})
