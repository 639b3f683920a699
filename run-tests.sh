#!/bin/sh
# Builds what changed and runs every test of ZOQAin32 (run ./setup.sh first
# on a fresh machine).
set -eu
cd "$(dirname "$0")"

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DZOQ_WERROR="${ZOQ_WERROR:-OFF}"
fi
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
