#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Toycube (release) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release
