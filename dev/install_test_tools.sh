#!/usr/bin/env bash
# Installs what the tests need and the machine lacks: the Debian packages of
# the C++ build (with apt-get, when run as root) and the PyPI packages of
# dev/requirements.txt (with the pip of python3). When it cannot install
# something it says in one line what to install, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each build tool is checked on its own: a machine may have some and lack others.
missing=()
if command -v dpkg >/dev/null; then
  dpkg -s libgtest-dev >/dev/null 2>&1 || missing+=(libgtest-dev)
fi
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || missing+=(g++)
# The packaging tests make a virtual environment with pip, for which Debian's
# own python3 needs python3-venv (ensurepip).
python3 -c "import ensurepip" 2>/dev/null || missing+=(python3-venv)
# The module builds against the headers of the python3 that runs the tests.
python3 -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' || missing+=(python3-dev)
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    echo "dev/install_test_tools.sh: missing ${missing[*]}; install them (Debian: sudo apt-get install -y ${missing[*]}) and run again" >&2
    exit 1
  fi
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# pip refuses to install into a python3 that the system's package manager
# owns (Debian's own python3), unless it runs inside a virtual environment.
if python3 -c '
import os, sys, sysconfig
owned = os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED"))
sys.exit(0 if owned and sys.prefix == sys.base_prefix else 1)'; then
  echo "dev/install_test_tools.sh: python3 belongs to the system; make and enter a virtual environment first (python3 -m venv .venv && . .venv/bin/activate) and run again" >&2
  exit 1
fi
python3 -m pip install -q -r dev/requirements.txt
