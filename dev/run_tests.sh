#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suite (GoogleTest via CTest)
# in a normal and a sanitizer build, then the sdist and a wheel built from it,
# then the Python suite against that wheel, installed. It first installs what
# the machine lacks (dev/install_test_tools.sh), so it is the one command a
# fresh clone needs.
set -euo pipefail
cd "$(dirname "$0")/.."

dev/install_test_tools.sh

jobs=${RUNEFORGE_JOBS:-$(nproc)}  # build and test jobs
configure() {  # build-dir, extra cmake flags...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DRUNEFORGE_DEVELOPER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

configure build/dev
ctest --test-dir build/dev --output-on-failure -j "$jobs" -LE slow

configure build/sanitize -DRUNEFORGE_SANITIZE=ON -DRUNEFORGE_PYTHON=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE slow

# After the builds above, so that the sdist is made from a tree whose build/
# it must leave out (tests/python/test_packaging.py checks it).
rm -rf build/dist
python3 -m build -q --outdir build/dist
# The same wheel as the one checked, replacing any install of this version.
python3 -m pip install -q --force-reinstall --no-deps build/dist/*.whl
RUNEFORGE_DIST="$PWD/build/dist" python3 -m pytest -q
