"""Streams opened and closed by the thousand leave no window, buffer or file behind."""

import ctypes
import itertools
import os

import numpy as np

import zoqain
from conftest import SAMPLES

SPEECH = SAMPLES / "speech-8k.wav"


class Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                 "fordblks", "keepcost")]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = Mallinfo2


def heap_in_use():
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


def open_files():
    return len(os.listdir("/proc/self/fd"))


def streams_of_every_kind(tmp_path):
    block = np.zeros(160, dtype=np.float32)
    with zoqain.blocks(SPEECH, count=400) as stream:
        next(stream)
    for _ in zoqain.blocks(SPEECH, offset=61000):
        pass
    zoqain.write(tmp_path / "out.wav", [block], 8000)
    zoqain.info(SPEECH)
    with zoqain.listen() as live:
        next(live)
    with zoqain.record(tmp_path / "take.wav") as take:
        take.write(next(take))
    for _ in itertools.islice(zoqain.play(SPEECH), 2):
        pass


def test_a_thousand_streams_hold_nothing_afterwards(virtual_card, tmp_path):
    for _ in range(20):
        streams_of_every_kind(tmp_path)
    heap, files = heap_in_use(), open_files()
    for _ in range(1000 // 6):
        streams_of_every_kind(tmp_path)
    # One leaked block buffer, vector or window per stream would be 300 kB and more.
    assert heap_in_use() - heap < 64 * 1024
    assert open_files() == files
