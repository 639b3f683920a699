#!/bin/sh
# Sets up a Debian machine, builds ZOQAin32 and zoqain into build/, and shows
# the blocks of the shipped speech sample.
set -eu
cd "$(dirname "$0")"

packages="cmake ninja-build g++ pkg-config libasound2-dev libgtest-dev libgmock-dev sox python3 espeak-ng bash-completion \
python3-dev python3-pybind11 python3-numpy python3-pytest python3-distributed"
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
    else
        echo "These Debian packages are missing. Install them with:" >&2
        echo "  sudo apt-get install -y$missing" >&2
        echo "then run ./setup.sh again." >&2
        exit 1
    fi
fi

cmake -S . -B build -G Ninja -DZOQ_WERROR="${ZOQ_WERROR:-OFF}"
cmake --build build
build/zoqain blocks samples/speech-8k.wav
