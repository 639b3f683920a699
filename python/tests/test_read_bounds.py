"""What a read may cost and how it stops: memory bounded by what the file
can hold, never by its header's count, and Ctrl-C heard within the read."""

import os
import signal
import subprocess
import threading
import time
import tracemalloc

import numpy as np
import pytest

import zoqain
from conftest import SAMPLES, write_shorten


def test_a_shorten_header_claiming_2_31_samples_costs_what_its_file_holds(tmp_path):
    samples = np.random.default_rng(3).integers(-9000, 9000, 16000).astype("<i2")
    path = write_shorten(tmp_path / "claims.wv1", samples, 16000)
    raw = bytearray(path.read_bytes())
    header = raw[:1024].decode("ascii").replace("sample_count -i 16000\n", "sample_count -i 2147483648\n")
    raw[:1024] = header.encode("ascii")[:1024].ljust(1024, b" ")
    path.write_bytes(bytes(raw))
    assert zoqain.info(path).data_bytes > 2**31
    cause = "the shorten stream ends after 16000 samples"
    tracemalloc.start()
    try:
        with pytest.warns(zoqain.TruncatedWarning), pytest.raises(zoqain.Error, match=cause):
            zoqain.read(path)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 16 * len(raw) + (4 << 20)
    # Block by block, the samples the stream holds come before its cause.
    got = []
    with pytest.warns(zoqain.TruncatedWarning), pytest.raises(zoqain.Error, match=cause):
        for block in zoqain.blocks(path, ms=20):
            got.append(block)
    assert len(got) == 16000 // 320
    # Nor does its block: one larger than a mebibyte and the room the file allows is refused.
    with pytest.raises(zoqain.Error, match=r"a block of 1000000 ms at 16000 Hz \(32000000 bytes\) is larger than"):
        zoqain.read(path, ms=1000000)


def interrupt_once_open(path):
    """Sends Ctrl-C to this process as soon as it holds path open: the read
    has begun then, however slowly the machine runs."""
    target = os.path.realpath(path)

    def holds():
        for fd in os.listdir("/proc/self/fd"):
            try:
                if os.readlink(f"/proc/self/fd/{fd}") == target:
                    return True
            except OSError:
                pass
        return False

    def watch():
        while not holds():
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    return watcher


def test_ctrl_c_stops_a_long_read_inside_it_and_frees_the_file(tmp_path):
    path = tmp_path / "long.wav"
    subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", str(path), "synth", "1800", "pinknoise"],
                   check=True)
    rows = None
    # Ctrl-C while the read runs; blocks of 1 ms make it last well past the
    # moment it is sent.
    with pytest.raises(KeyboardInterrupt):
        watcher = interrupt_once_open(path)
        rows = zoqain.read(path, ms=1)
    watcher.join()
    # The read itself was stopped, not the line after it.
    assert rows is None
    assert zoqain.read(SAMPLES / "speech-8k.wav").shape == (386, 160)
