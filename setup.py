"""pip's build of the zoqain package: our CMake builds the extension and the
two libraries it stands on, and the package carries them beside the
extension, which finds them there (rpath $ORIGIN). Only the targets the
package needs are built; CMAKE_BUILD_PARALLEL_LEVEL sets the jobs."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(ZOQAin32 VERSION ([0-9.]+)", (TOP / "CMakeLists.txt").read_text()).group(1)
# The libraries by their sonames, as the extension names them.
LIBRARY = re.compile(r"lib\w+\.so\.\d+")


class CMakeBuild(build_ext):
    """Builds zoqain._zoqain with CMake instead of setuptools' compiler."""

    def build_extension(self, ext):
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        work = pathlib.Path(self.build_temp).resolve() / "cmake"
        stage = pathlib.Path(self.build_temp).resolve() / "stage"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        self.run_command_line(["cmake", "-S", str(TOP), "-B", str(work), *generator,
                               "-DZOQ_BUILD_TESTS=OFF", "-DZOQ_PYTHON_CARRIES_LIBRARIES=ON",
                               f"-DPython3_EXECUTABLE={sys.executable}", "-DZOQ_PYTHON_INSTALL_DIR=package"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        self.run_command_line(["cmake", "--build", str(work), "--target", "zoqain_python", "-j", jobs])
        shutil.rmtree(stage, ignore_errors=True)
        self.run_command_line(["cmake", "--install", str(work), "--component", "Python", "--prefix", str(stage),
                               "--strip"])
        package.mkdir(parents=True, exist_ok=True)
        for built in (stage / "package" / "zoqain").iterdir():
            if built.name.startswith("_zoqain.") or LIBRARY.fullmatch(built.name):
                shutil.copyfile(built, package / built.name)   # a soname's link as the file it names

    @staticmethod
    def run_command_line(words):
        print(" ".join(words), flush=True)
        subprocess.run(words, check=True)


# setuptools' own work (its metadata among it) goes into the build folder,
# which the checkout ignores, not beside the sources.
# The package is laid out afresh each time, so that a module since removed is
# not carried; the CMake build beside it is kept, and builds only what changed.
BUILD = TOP / "build"
BUILD.mkdir(exist_ok=True)
for laid_out in (BUILD / "setuptools").glob("lib*"):
    shutil.rmtree(laid_out)

setup(
    version=VERSION,
    options={"egg_info": {"egg_base": str(BUILD)}, "build": {"build_base": str(BUILD / "setuptools")}},
    packages=["zoqain"],
    package_dir={"": "python"},
    package_data={"zoqain": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("zoqain._zoqain", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
