#!/bin/sh
# Peak memory of "zoqain convert" on one hour and on one minute of 16 kHz
# speech: the two should differ by well under 1 MB, since convert holds one
# block whatever the input's length.
# Usage: bench/convert-memory.sh [ZOQAIN]   (default: build/zoqain)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
zoqain=${1:-$here/build/zoqain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The 7.7 s sample repeated to one minute and to one hour.
sox "$here/samples/speech-16k.wav" "$work/minute.wav" repeat 7 trim 0 60
sox "$work/minute.wav" "$work/hour.wav" repeat 59

peak_kb() {
    /usr/bin/time -v "$zoqain" convert "$1" "$work/out.wav" 2>&1 >/dev/null |
        sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}
minute=$(peak_kb "$work/minute.wav")
hour=$(peak_kb "$work/hour.wav")
echo "one minute: $minute kB peak"
echo "one hour:   $hour kB peak"
echo "difference: $((hour - minute)) kB"
