# The compiled part of the Python package and its version (the metadata is in
# pyproject.toml). The extension rompush._rompush is the CMake target
# rompush_python, built in a CMake tree of its own below build-wheel/ for the
# Python that runs the build; the version is project(VERSION) of
# CMakeLists.txt, the one the program's --version prints.
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))
BUILD_BASE = 'build-wheel'


def project_version():
    with open(os.path.join(SOURCE, 'CMakeLists.txt'), encoding='utf-8') as cmake:
        found = re.search(r'project\(\s*rompush\s+VERSION\s+([0-9][0-9.]*)', cmake.read())
    if not found:
        sys.exit('setup.py: no project(rompush VERSION ...) in CMakeLists.txt')
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the module with the project's CMake build, nothing else of it."""

    def build_extension(self, ext):
        tree = os.path.join(SOURCE, BUILD_BASE, 'cmake')
        jobs = os.environ.get('ROMPUSH_WHEEL_JOBS') or str(min(os.cpu_count() or 1, 6))
        configure = ['cmake', '-S', SOURCE, '-B', tree,
                     '-DCMAKE_BUILD_TYPE=Release',
                     '-DROMPUSH_TESTS=OFF', '-DROMPUSH_BENCH=OFF', '-DROMPUSH_UNITY_BUILD=ON',
                     '-DROMPUSH_PYTHON=ON',
                     # The Python that builds the wheel is the one it is for.
                     '-DPython3_EXECUTABLE=' + sys.executable]
        subprocess.run(configure, check=True)
        if not os.path.isfile(os.path.join(tree, 'python', 'rompush', '__init__.py')):
            sys.exit('setup.py: CMake found no Python headers or no pybind11 '
                     '(Debian: python3-dev pybind11-dev; bash tools/deps.sh test)')
        subprocess.run(['cmake', '--build', tree, '--target', 'rompush_python', '-j', jobs],
                       check=True)
        built = [name for name in os.listdir(os.path.join(tree, 'python', 'rompush'))
                 if name.startswith('_rompush') and name.endswith('.so')]
        if len(built) != 1:
            sys.exit(f'setup.py: expected one _rompush module in {tree}/python/rompush, found {built}')
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(tree, 'python', 'rompush', built[0]), target)
        if not self.debug:
            subprocess.run(['strip', '--strip-unneeded', target], check=True)


os.makedirs(os.path.join(SOURCE, BUILD_BASE), exist_ok=True)
setup(
    version=project_version(),
    packages=['rompush'],
    package_dir={'rompush': 'python/rompush', '': 'contrib/labgrid'},
    package_data={'rompush': ['__init__.pyi', 'py.typed']},
    py_modules=['rompushdriver'],
    ext_modules=[Extension('rompush._rompush', sources=[])],
    cmdclass={'build_ext': CMakeBuild},
    options={'build': {'build_base': BUILD_BASE}, 'egg_info': {'egg_base': BUILD_BASE}},
    zip_safe=False,
)
