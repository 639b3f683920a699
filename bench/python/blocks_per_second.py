#!/usr/bin/python3
"""Blocks per second on one hour of speech at 160-sample blocks (20 ms at 8000 Hz):

- zoqain.blocks, the Python package;
- the C++ path in the same run (build/bench/zoqain_block_rate: the component
  driven by a window and a message loop, as a calling program does);
- Python's wave module reading the same file block by block, with numpy
  converting each block to float32 and removing its mean;
- python3-soundfile's soundfile.blocks of 160 frames as int16, the last
  block padded with zeros, with the same conversion and mean removal.

Also the resident memory while zoqain.blocks runs through the hour. Each
figure is the best of --repeat runs. Run from the top of the checkout after
building with -DZOQ_BUILD_BENCH=ON:

    PYTHONPATH=build/python /usr/bin/python3 bench/python/blocks_per_second.py
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

import zoqain

ROOT = pathlib.Path(__file__).resolve().parents[2]
RATE = 8000
MS = 20
SAMPLES = 160


def hour_of_speech(path, seconds):
    """The shipped 8 kHz speech sample, tiled to the length asked for."""
    with wave.open(str(ROOT / "samples" / "speech-8k.wav")) as source:
        speech = np.frombuffer(source.readframes(source.getnframes()), dtype="<i2")
    samples = np.resize(speech, seconds * RATE)
    with wave.open(str(path), "wb") as target:
        target.setnchannels(1)
        target.setsampwidth(2)
        target.setframerate(RATE)
        target.writeframes(samples.tobytes())


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def through_zoqain(path, memory):
    count = 0
    seen = 0.0
    start = time.perf_counter()
    for block in zoqain.blocks(path, ms=MS):
        seen += block[0]
        count += 1
        if memory is not None and count % 18000 == 0:
            memory.append(resident_bytes())
    return count, time.perf_counter() - start


def through_wave_and_numpy(path):
    count = 0
    seen = 0.0
    start = time.perf_counter()
    with wave.open(str(path)) as source:
        while True:
            raw = source.readframes(SAMPLES)
            if not raw:
                break
            samples = np.zeros(SAMPLES, dtype="<i2")
            samples[: len(raw) // 2] = np.frombuffer(raw, dtype="<i2")
            block = samples.astype(np.float32)
            block -= np.float32(block.mean(dtype=np.float64))
            seen += block[0]
            count += 1
    return count, time.perf_counter() - start


def through_soundfile_and_numpy(path):
    import soundfile

    count = 0
    seen = 0.0
    start = time.perf_counter()
    for samples in soundfile.blocks(str(path), blocksize=SAMPLES, dtype="int16", fill_value=0):
        block = samples.astype(np.float32)
        block -= np.float32(samples.mean(dtype=np.float64))
        seen += block[0]
        count += 1
    return count, time.perf_counter() - start


def through_cpp(path, program):
    result = subprocess.run([str(program), str(path), str(MS)], capture_output=True, text=True, check=True)
    count, seconds, _ = result.stdout.split()
    return int(count), float(seconds)


def best(measure, repeat):
    runs = [measure() for _ in range(repeat)]
    return min(runs, key=lambda run: run[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=int, default=3600, help="length of the speech file (default 3600)")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each path (default 3)")
    parser.add_argument("--cpp", default=ROOT / "build" / "bench" / "zoqain_block_rate",
                        help="the C++ program (default build/bench/zoqain_block_rate)")
    options = parser.parse_args()
    if not os.access(options.cpp, os.X_OK):
        sys.exit(f"{options.cpp}: not built; configure with -DZOQ_BUILD_BENCH=ON and build it")

    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "speech-hour.wav"
        hour_of_speech(path, options.seconds)
        memory = []
        through_zoqain(path, memory)  # warms the file cache and measures the memory
        figures = {
            "zoqain.blocks": best(lambda: through_zoqain(path, None), options.repeat),
            "C++ component": best(lambda: through_cpp(path, options.cpp), options.repeat),
            "wave + numpy": best(lambda: through_wave_and_numpy(path), options.repeat),
            "soundfile + numpy": best(lambda: through_soundfile_and_numpy(path), options.repeat),
        }

    counts = {count for count, _ in figures.values()}
    if len(counts) != 1:
        sys.exit(f"the paths saw different numbers of blocks: {figures}")
    print(f"{options.seconds} s of speech at {RATE} Hz, {SAMPLES}-sample blocks: {counts.pop()} blocks")
    for name, (count, seconds) in figures.items():
        print(f"  {name:<17} {count / seconds:>12,.0f} blocks/s  {1e6 * seconds / count:7.3f} us/block")
    python, cpp, baseline, peer = (figures[name][1]
                                   for name in ("zoqain.blocks", "C++ component", "wave + numpy", "soundfile + numpy"))
    print(f"  zoqain.blocks time per block: {python / cpp:.2f}x the C++ path's (goal <= 3), "
          f"{baseline / python:.2f}x faster than wave + numpy (goal >= 1), {peer / python:.1f}x faster than "
          f"soundfile + numpy")
    print(f"  resident memory every 6 minutes of speech (MiB): "
          + " ".join(f"{value / 2**20:.1f}" for value in memory))


if __name__ == "__main__":
    main()
