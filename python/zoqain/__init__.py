"""ZOQAin32 from Python: mono 16-bit speech audio as blocks of float32 samples.

Every block is exactly what the component delivers: the block's 16-bit
samples as floats with the block's mean removed. Files are WAVE or TIMIT
(NIST SPHERE); written files are 16-bit mono WAVE.

    import zoqain
    print(zoqain.info("speech.wav"))
    for block in zoqain.blocks("speech.wav", ms=20):
        print(float(abs(block).max()))

Every call runs the component on the calling thread, through its window
messages; the interpreter's lock is released while it waits. Failures raise
zoqain.Error with the component's own error text; bad arguments raise
ValueError or TypeError before anything is opened. The library holds one
file object (the file read, played or recorded) and one sound card per
process: a second such stream on the same thread raises zoqain.Error at
once, one on another thread waits until the first is closed. write() has a
WAVE writer of its own, so one file can be read while another is written.
"""

import collections
import operator
import os
import warnings

import numpy as np

from ._zoqain import (
    MODE_FILE_INPUT,
    MODE_FILE_OUTPUT,
    MODE_FILE_PLAYBACK,
    MODE_WAVE_INPUT,
    MODE_WAVE_INPUT_RECORD,
    Error,
    Stream,
)
from . import _zoqain

__all__ = [
    "Error", "ScaleWarning", "FileInfo", "DeviceInfo", "Stream",
    "info", "blocks", "read", "write", "listen", "record", "play", "devices", "version",
]

Error.__module__ = __name__
Stream.__module__ = __name__


class ScaleWarning(UserWarning):
    """write() was given a signal whose every value lies within [-1, 1].

    zoqain's samples are on the 16-bit scale (full scale is 32767), not the
    [-1, 1] scale of python-soundfile: such a signal is written as near
    silence. Multiply it by 32767 first.
    """


FileInfo = collections.namedtuple("FileInfo", "kind rate data_bytes bytes_per_sample seconds")
FileInfo.__doc__ = """What GetFileInfo tells of a sound file.

kind: "WAVE" or "TIMIT"; rate: samples per second; data_bytes: bytes of
sample data; bytes_per_sample: width of one sample; seconds: the duration
these give (0.0 when the file states no rate or width)."""

DeviceInfo = collections.namedtuple("DeviceInfo", "driver device input_rates output_rates")
DeviceInfo.__doc__ = """The sound driver in use (ZOQAIN_WAVE_DRIVER), its device, and which of
the card's rates (ZOQAIN_WAVE_RATES; unset, 8000, 11025, 16000, 22050, 32000,
44100 and 48000 Hz) open for input and for output."""

_DWORD_MAX = 0xFFFFFFFF


def _path(path):
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path must be a str or os.PathLike, not {type(path).__name__}")
    path = os.fsdecode(path)
    if not path or "\0" in path:
        raise ValueError(f"not a file name: {path!r}")
    return path


def _count(name, value, lowest, highest=_DWORD_MAX):
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    value = operator.index(value)
    if not lowest <= value <= highest:
        raise ValueError(f"{name} must lie in {lowest}..{highest}, not {value}")
    return value


def _with_path(error, path):
    error.filename = path
    return error


def info(path):
    """Tell the kind, rate, data size and sample width of a WAVE or TIMIT file.

    Returns a FileInfo named tuple (kind, rate, data_bytes, bytes_per_sample,
    seconds). Any sample width and rate are reported. Raises zoqain.Error
    with the component's text when the file is missing or not understood,
    and while a file stream is open (the query would share its reader).
    """
    path = _path(path)
    try:
        kind, rate, data_bytes, width = _zoqain.file_info(path)
    except Error as error:
        raise _with_path(error, path) from None
    seconds = data_bytes / width / rate if rate and width else 0.0
    return FileInfo(kind, rate, data_bytes, width, seconds)


def _file_stream(path, ms, offset, count, rate):
    path = _path(path)
    ms = _count("ms", ms, 1)
    offset = _count("offset", offset, 0, _DWORD_MAX // 2)
    if count is not None:
        count = _count("count", count, 1, _DWORD_MAX // 2)
    if rate is not None:
        rate = _count("rate", rate, 1)
    if rate is None or offset or count is not None:
        facts = info(path)
        if facts.kind == "TIMIT" and (offset or count is not None):
            raise ValueError("offset and count apply to WAVE files only: a TIMIT file is read whole")
        rate = facts.rate if rate is None else rate
    return path, ms, offset, count, rate


def blocks(path, ms=20, offset=0, count=None, rate=None):
    """Iterate the blocks of a WAVE or TIMIT file (file input).

    Each item is a new 1-D float32 array of one block: ms milliseconds at
    the file's own rate (or at rate=, which must then match the file),
    with the block's mean removed. The last block is padded with zeros
    before its mean is removed, as the component does. offset and count are
    in samples (WAVE files only); count=None reads to the end.

    The returned Stream is also a context manager; it closes itself when it
    runs out. Raises zoqain.Error with the component's text.
    """
    path, ms, offset, count, rate = _file_stream(path, ms, offset, count, rate)
    try:
        return Stream(MODE_FILE_INPUT, rate, ms, path, 2 * offset, 2 * (count or 0))
    except Error as error:
        raise _with_path(error, path) from None


def read(path, ms=20, offset=0, count=None, rate=None):
    """All blocks of a file as one 2-D float32 array, a row per block.

    Takes the arguments of blocks(); an empty file gives shape (0, samples).
    The file is read in one call into the library, into an array made once
    for the blocks its data gives.
    """
    path, ms, offset, count, rate = _file_stream(path, ms, offset, count, rate)
    try:
        return _zoqain.read(rate, ms, path, 2 * offset, 2 * (count or 0))
    except Error as error:
        raise _with_path(error, path) from None


def write(path, blocks, rate, ms=20):
    """Write a signal into a new 16-bit mono WAVE file (file output).

    blocks is a 1-D array (the signal, cut into blocks of ms milliseconds;
    the file holds exactly its samples), a 2-D array with a row per block,
    or any iterable of 1-D arrays of the block's size (ms milliseconds at
    rate), such as zoqain.blocks() of another file: the writer is the
    package's own, so one file is read while this one is written.

    Values are on the 16-bit scale: 32767 is full scale. They are converted
    to float32, truncated toward zero and clipped to -32767..32767, as the
    component's WriteBuffer does. A non-silent signal whose every value lies
    within [-1, 1] (python-soundfile's scale) is written as near silence:
    write() then warns once with zoqain.ScaleWarning.

    Returns the number of blocks written (a partial last block of a 1-D
    signal counts). A file already at path (or at the end of its links) is
    replaced only by the first block: until then the new file grows beside
    it, so when nothing is written the path stays as it was. A block of the
    wrong size raises ValueError; the file then holds the blocks before it
    and is complete.
    """
    path = _path(path)
    rate = _count("rate", rate, 1)
    ms = _count("ms", ms, 1)
    samples = _zoqain.block_samples(rate, ms)
    array = None
    if isinstance(blocks, np.ndarray):
        if blocks.ndim == 1 or (blocks.ndim == 2 and blocks.shape[1] == samples):
            array = np.ascontiguousarray(blocks, dtype=np.float32)
        else:
            raise ValueError(f"blocks must be a 1-D signal or have shape (n, {samples}), not {blocks.shape}")
    elif isinstance(blocks, (str, bytes)) or not hasattr(blocks, "__iter__"):
        raise TypeError(f"blocks must be an array or an iterable of arrays, not {type(blocks).__name__}")
    try:
        stream = Stream(MODE_FILE_OUTPUT, rate, ms, path, 0, 0)
    except Error as error:
        raise _with_path(error, path) from None
    scale = _Scale()
    with stream:
        if array is None:
            written = 0
            for block in blocks:
                block = np.asarray(block, dtype=np.float32)
                stream.write(block)
                scale.see(block)
                written += 1
        elif array.ndim == 1:
            stream.write_samples(array)
            written = -(-len(array) // samples)
        else:
            stream.write_rows(array)
            written = len(array)
    if array is not None:
        scale.see(array)
    scale.warn()
    return written


class _Scale:
    """Whether a signal seen block by block lay within [-1, 1] and was not silent."""

    def __init__(self):
        self.peak = 0.0

    def see(self, values):
        if values.size:
            with np.errstate(invalid="ignore"):
                self.peak = max(self.peak, float(np.nanmax(np.abs(values), initial=0.0)))

    def warn(self):
        if 0.0 < self.peak <= 1.0:
            warnings.warn("every value lies within [-1, 1]: zoqain writes on the 16-bit scale (32767 is full "
                          "scale), so this is near silence; multiply by 32767 first", ScaleWarning, stacklevel=3)


def listen(rate=8000, ms=20):
    """Iterate the blocks the sound card records (live input).

    The card runs at a rate of ZOQAIN_WAVE_RATES (unset: 8000, 11025, 16000,
    22050, 32000, 44100 or 48000 Hz); another raises zoqain.Error naming the
    setting. The stream goes on until it is
    closed: use it in a with block or break out of the loop. Ctrl-C stops
    the card cleanly, then raises KeyboardInterrupt.
    """
    rate = _count("rate", rate, 1)
    ms = _count("ms", ms, 1)
    return Stream(MODE_WAVE_INPUT, rate, ms, "", 0, 0)


def record(path, rate=8000, ms=20):
    """Iterate live blocks and write those handed to .write(block) into a new WAVE file.

        with zoqain.record("take.wav") as take:
            for block in itertools.islice(take, 150):
                take.write(block)

    A written block is stored with its mean removed and its fractions
    truncated. Closing the stream, and Ctrl-C, leave a complete WAVE file.
    """
    path = _path(path)
    rate = _count("rate", rate, 1)
    ms = _count("ms", ms, 1)
    try:
        return Stream(MODE_WAVE_INPUT_RECORD, rate, ms, path, 0, 0)
    except Error as error:
        raise _with_path(error, path) from None


def play(path, ms=20):
    """Play a WAVE or TIMIT file through the sound card at its own rate.

    Iterates the blocks as they have played, in file order, and ends after
    the file's last block.
    """
    path = _path(path)
    ms = _count("ms", ms, 1)
    rate = info(path).rate
    try:
        return Stream(MODE_FILE_PLAYBACK, rate, ms, path, 0, 0)
    except Error as error:
        raise _with_path(error, path) from None


def devices():
    """The sound driver in use, its device and the rates that open, as a DeviceInfo."""
    return DeviceInfo(*_zoqain.devices())


def version():
    """The component's version text."""
    return _zoqain.version()
