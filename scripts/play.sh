#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Toycube (release) and plays it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target toycube
exec ./build/release/toycube "$@"
