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
# How much more the long run's peak resident memory may be than a one-second
# run's and still count as flat.
FLAT_KB = 1024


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


def record(zoqain, out_path, seconds, env):
    """Runs zoqain record under GNU time; returns the wall time, its peak
    resident memory (kB) and its summary line."""
    with tempfile.NamedTemporaryFile("r") as peak:
        command = ["/usr/bin/time", "-f", "%M", "-o", peak.name, zoqain, "record", out_path, "--seconds",
                   str(seconds), "--rate", str(RATE), "--ms", "20"]
        start = time.monotonic()
        result = subprocess.run(command, env=env, capture_output=True, text=True)
        wall = time.monotonic() - start
        if result.returncode != 0:
            sys.exit(f"soak: zoqain record failed ({result.returncode}): {result.stderr.strip()}")
        return wall, int(peak.read().split()[-1]), result.stdout.strip()


def soak(name, zoqain, folder, seconds, env, looped):
    """A one-second run for the memory a short recording takes, then the long
    one; the long one must equal the delivered blocks and take no more."""
    out = os.path.join(folder, "soak.wav")
    _, short_kb, _ = record(zoqain, out, 1, env)
    wall, long_kb, summary = record(zoqain, out, seconds, env)
    with wave.open(out) as w:
        recorded = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    os.remove(out)
    expected = delivered(looped, seconds * RATE)
    equal = len(recorded) == len(expected) and bool(np.array_equal(recorded, expected))
    flat = long_kb - short_kb <= FLAT_KB
    print(f"{name}: {seconds} s of audio in {wall:.1f} s; recording equals the delivered blocks: "
          f"{'yes' if equal else 'NO'} ({len(recorded)} of {len(expected)} samples); peak resident memory "
          f"{long_kb} kB, against {short_kb} kB for one second: {'flat' if flat else 'GREW'}; zoqain: {summary}")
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
            ok &= soak("virtual card, fast pace", args.zoqain, folder, args.virtual_seconds, env, speech)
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
            ok &= soak("ALSA file plugin", args.zoqain, folder, args.alsa_seconds, env, looped)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
