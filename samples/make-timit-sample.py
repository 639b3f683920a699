#!/usr/bin/env python3
"""Writes speech-16k.sph: the samples of speech-16k.wav behind a NIST_1A header
of 1024 bytes whose fields stand in the order of the TIMIT corpus."""
import array
import os
import sys
import wave

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, "speech-16k.wav")
target = os.path.join(here, "speech-16k.sph")

with wave.open(source, "rb") as w:
    if w.getnchannels() != 1 or w.getsampwidth() != 2:
        sys.exit("speech-16k.wav must be 16-bit mono")
    rate = w.getframerate()
    data = w.readframes(w.getnframes())

samples = array.array("h")
samples.frombytes(data)
if sys.byteorder != "little":
    samples.byteswap()

fields = [
    "database_id -s5 TIMIT",
    "database_version -s3 1.0",
    "utterance_id -s8 zoq0_sp1",
    "channel_count -i 1",
    f"sample_count -i {len(samples)}",
    f"sample_rate -i {rate}",
    f"sample_min -i {min(samples)}",
    f"sample_max -i {max(samples)}",
    "sample_n_bytes -i 2",
    "sample_byte_format -s2 01",
    "sample_sig_bits -i 16",
    "end_head",
]
header = ("NIST_1A\n   1024\n" + "\n".join(fields) + "\n").encode("ascii")
header += b" " * (1024 - len(header))
assert len(header) == 1024

with open(target, "wb") as out:
    out.write(header)
    out.write(data)
