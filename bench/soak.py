#!/usr/bin/python3
"""Soak test of live input with recording: zoqain record runs for a long
stretch of audio on the virtual sound card at fast pace, then through ALSA's
file plugin (which captures from a raw file at the card's own pace). Each
recording must equal, sample for sample, the blocks the card delivered (the
looped speech sample, cut into 20 ms blocks, mean removed, truncated), and
the program's resident memory must stay flat while it runs.

    bench/soak.py [--zoqain build/zoqain] [--virtual-seconds 3600] [--alsa-seconds 600]

Prints one line per part and exits 1 when a recording differs or memory grew.
CI runs it for a few seconds of each.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 8000
BLOCK = 160  # 20 ms at 8000 Hz
# Growth of the resident set, from the end of the first tenth of the run to
# its end, that still counts as flat.
FLAT_KB = 4096


def speech_samples():
    with wave.open(os.path.join(ROOT, "samples", "speech-8k.wav")) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


def delivered(looped, n_samples):
    """What WriteBuffer stores of the card's blocks: each block as floats,
    the offset -(sum / n) in double rounded to float, added in float, then
    truncated toward zero and clipped to -32767..32767."""
    reps = -(-n_samples // len(looped))
    samples = np.tile(looped, reps)[:n_samples].reshape(-1, BLOCK)
    offsets = (-(samples.astype(np.float64).sum(axis=1) / BLOCK)).astype(np.float32)
    values = samples.astype(np.float32) + offsets[:, None]
    return np.clip(np.trunc(values), -32767, 32767).astype(np.int16).reshape(-1)


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def record(zoqain, out_path, seconds, env):
    """Runs zoqain record, sampling its resident memory; returns the wall
    time and the samples taken (kB), in order."""
    command = [zoqain, "record", out_path, "--seconds", str(seconds), "--rate", str(RATE), "--ms", "20"]
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    memory = []
    while process.poll() is None:
        kb = rss_kb(process.pid)
        if kb is not None:
            memory.append(kb)
        time.sleep(0.01)
    out, err = process.communicate()
    if process.returncode != 0:
        sys.exit(f"soak: zoqain record failed ({process.returncode}): {err.strip()}")
    return time.monotonic() - start, memory, out.strip()


def check(name, out_path, expected, wall, memory, summary):
    with wave.open(out_path) as w:
        recorded = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    equal = len(recorded) == len(expected) and bool(np.array_equal(recorded, expected))
    settled = memory[len(memory) // 10] if memory else 0
    final = memory[-1] if memory else 0
    peak = max(memory) if memory else 0
    flat = final - settled <= FLAT_KB
    print(f"{name}: {len(expected) / RATE:.0f} s of audio in {wall:.1f} s; recording equals the delivered blocks: "
          f"{'yes' if equal else 'NO'} ({len(recorded)} of {len(expected)} samples); resident memory "
          f"{settled} kB after a tenth, {final} kB at the end, {peak} kB at most: {'flat' if flat else 'GREW'}; "
          f"zoqain: {summary}")
    return equal and flat


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zoqain", default=os.path.join(ROOT, "build", "zoqain"))
    parser.add_argument("--virtual-seconds", type=int, default=3600)
    parser.add_argument("--alsa-seconds", type=int, default=600)
    args = parser.parse_args()
    speech = speech_samples()
    ok = True
    with tempfile.TemporaryDirectory(prefix="zoqsoak-") as folder:
        if args.virtual_seconds > 0:
            env = dict(os.environ, ZOQAIN_WAVE_DRIVER="virtual", ZOQAIN_VIRTUAL_PACE="fast",
                       ZOQAIN_VIRTUAL_INPUT=os.path.join(ROOT, "samples", "speech-8k.wav"))
            out = os.path.join(folder, "virtual.wav")
            wall, memory, summary = record(args.zoqain, out, args.virtual_seconds, env)
            ok &= check("virtual card, fast pace", out, delivered(speech, args.virtual_seconds * RATE), wall, memory,
                        summary)
            os.remove(out)
        if args.alsa_seconds > 0:
            # The capture file holds the looped speech for the whole run and a second more.
            n_input = (args.alsa_seconds + 1) * RATE
            looped = np.tile(speech, -(-n_input // len(speech)))[:n_input]
            infile = os.path.join(folder, "in.raw")
            looped.astype("<i2").tofile(infile)
            conf = os.path.join(folder, "asound.conf")
            with open(conf, "w") as c:
                c.write(f'pcm.zoqsoak {{\n  type file\n  slave.pcm {{ type null }}\n  format raw\n'
                        f'  file "/dev/null"\n  infile "{infile}"\n}}\n')
            env = dict(os.environ, ALSA_CONFIG_PATH=conf, ZOQAIN_WAVE_DRIVER="alsa", ZOQAIN_ALSA_DEVICE="zoqsoak")
            out = os.path.join(folder, "alsa.wav")
            wall, memory, summary = record(args.zoqain, out, args.alsa_seconds, env)
            ok &= check("ALSA file plugin", out, delivered(looped, args.alsa_seconds * RATE), wall, memory, summary)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
