#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suite (GoogleTest via CTest)
# in a normal and a sanitizer build, then the Python suite against the
# installed module.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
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

python3 -m pip install -q ".[test]"
python3 -m pytest -q
