#!/bin/sh
# Sets up a Debian machine, builds ZOQAin32 and zoqain into build/, and shows
# the blocks of the shipped speech sample.
#   ./setup.sh [--packages-only]   (only install what .ci/debian-packages.txt names)
set -eu
cd "$(dirname "$0")"

# The one list of Debian packages, shared with .ci/run.
packages="$(sed -e 's/#.*//' .ci/debian-packages.txt)"
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing:$missing"
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
    else
        echo "These Debian packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y$missing" >&2
        echo "then run ./setup.sh again." >&2
        exit 1
    fi
fi
[ "${1:-}" != "--packages-only" ] || exit 0

cmake -S . -B build -G Ninja -DZOQ_WERROR="${ZOQ_WERROR:-OFF}"
cmake --build build
build/zoqain blocks samples/speech-8k.wav
