"""ZOQAin32 from Python: mono 16-bit speech audio as blocks of float32 samples.

Every block is exactly what the component delivers: the block's 16-bit
samples as floats with the block's mean removed. Files are WAVE or TIMIT
(NIST SPHERE); written files are 16-bit mono WAVE.

    import zoqain
    print(zoqain.info("speech.wav"))
    for block in zoqain.blocks("speech.wav", ms=20):
        print(float(abs(block).max()))

Every call runs the component on the calling thread, through its window
messages; the interpreter's lock is released while it waits. The library's
read policy, the one zoqain asks, decides what is read: a file the
component would read wrongly (more than one channel, another encoding than
16-bit PCM, a header that contradicts itself, a SPHERE header not in TIMIT's
layout) is refused with zoqain.Error naming the file and the cause before
anything is allocated, and a file that holds less than its header says, or
more than the component counts, is read as far as it goes with a
zoqain.TruncatedWarning. A file that cannot be opened raises a
zoqain.OpenError, both a zoqain.Error and an OSError, and as
zoqain.NotFoundError, DirectoryError or AccessError also the matching
FileNotFoundError, IsADirectoryError or PermissionError. A file that cannot be written, or a
read that fails, raises zoqain.Error naming the file and the system's cause,
then the component's own text on the next line; other failures raise
zoqain.Error with the component's own error text; bad arguments raise ValueError or TypeError
before anything is opened. Every stream reads through readers of its own,
so any number of files may be read at once, on one thread or on many. The
sound card is one per process: a second sound-card stream on the same
thread raises zoqain.Error at once, naming what holds the card, one on
another thread waits until the first is closed. A stream is closed from any
thread; a sound-card stream left open by a thread that has ended is released
by the next stream that needs the card. A child of fork() (multiprocessing's
default start) opens streams at once; the streams it inherits are the
parent's and refuse every call there. write() has a WAVE writer of its
own, so one file can be read while another is written; an output onto a
file that a stream of the process reads is refused.
"""

import collections
import errno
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
    "Error", "OpenError", "NotFoundError", "DirectoryError", "AccessError",
    "ScaleWarning", "TruncatedWarning", "FileInfo", "DeviceInfo", "Stream",
    "info", "blocks", "read", "samples", "write", "listen", "record", "play", "devices", "version",
]

Error.__module__ = __name__
Stream.__module__ = __name__


class ScaleWarning(UserWarning):
    """write() was given a signal whose every value lies within [-1, 1].

    zoqain's samples are on the 16-bit scale (full scale is 32767), not the
    [-1, 1] scale of python-soundfile: such a signal is written as near
    silence. Multiply it by 32767 first.
    """


class TruncatedWarning(UserWarning):
    """A file holds less than its header says, or more than the component
    counts (2 GiB): it is read as far as it goes. The message names both
    lengths."""


FileInfo = collections.namedtuple(
    "FileInfo",
    "kind rate data_bytes bytes_per_sample seconds channels encoding bits_per_sample bytes_held note frames")
FileInfo.__doc__ = """What the component's file query tells of a sound file, as zoqain info does.

kind: "WAVE" or "TIMIT"; rate: samples per second, data_bytes: bytes of
sample data and bytes_per_sample: width of one sample, as GetFileInfo
reports them; seconds: the duration of the frames the file holds;
channels, encoding ("16-bit PCM", "u-law", ...) and bits_per_sample of one
sample of one channel; bytes_held: the bytes the file really holds from the
data's start; note: "" for a file read whole as it is meant, else
"refused: " and the cause, and the truncation ("truncated: the header says
N data bytes, the file holds M"), joined by "; "; frames: the samples the
file holds as the component reads them (of each channel), which a copy
block by block keeps: write(path, blocks, rate, frames=info.frames)."""


class OpenError(OSError, Error):
    """A file that cannot be opened (a pipe, a name too long, ...): a
    zoqain.Error and an OSError, whose message is the file, the system's cause
    and the component's text. The subclasses below are also the built-in
    error of their cause."""

    component_text = ""

    def __str__(self):
        text = f"{self.filename}: {self.strerror}"
        return text + "\n" + self.component_text if self.component_text else text


class NotFoundError(OpenError, FileNotFoundError):
    """A file that does not exist: a zoqain.Error and a FileNotFoundError."""


class DirectoryError(OpenError, IsADirectoryError):
    """A folder where a file was named: a zoqain.Error and an IsADirectoryError."""


class AccessError(OpenError, PermissionError):
    """A file that may not be read: a zoqain.Error and a PermissionError."""


_OPEN_ERRORS = {errno.ENOENT: NotFoundError, errno.EISDIR: DirectoryError,
                errno.EACCES: AccessError, errno.EPERM: AccessError}

DeviceInfo = collections.namedtuple("DeviceInfo", "driver device input_rates output_rates input_error output_error")
DeviceInfo.__doc__ = """The sound driver in use (ZOQAIN_WAVE_DRIVER), its device, and which of
the card's rates (ZOQAIN_WAVE_RATES; unset, 8000, 11025, 16000, 22050, 32000,
44100 and 48000 Hz) open for input and for output. input_error and
output_error are None where the direction opened at every rate; else the
driver's own reason (ALSA's text), after "RATE Hz: " where other rates
opened."""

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


def _known(path, answer):
    """The value of an answer of the file query, or the error of a file that cannot be read."""
    known, value = answer
    if known:
        return value
    cause, number, text = value
    if number:
        error = _OPEN_ERRORS.get(number, OpenError)(number, cause, path)
        error.component_text = text
        raise error
    # The file opens; its content is the cause.
    raise _with_path(Error(f"{path}: {cause}\n{text}"), path)


def info(path):
    """Tell what a WAVE or TIMIT file holds, as zoqain info does.

    Returns a FileInfo named tuple (kind, rate, data_bytes, bytes_per_sample,
    seconds, channels, encoding, bits_per_sample, bytes_held, note, frames). Every
    file the component understands is reported, a refused one with the
    cause in note. A file that cannot be opened raises an error that is both
    a zoqain.Error and the matching OSError (FileNotFoundError, ...); one
    the component does not understand raises zoqain.Error with the cause and
    the component's text; both have .filename.
    """
    path = _path(path)
    try:
        return FileInfo(*_known(path, _zoqain.file_facts(path)))
    except Error as error:
        raise _with_path(error, path) from None


def _checked_read(path, ms, rate=None, offset=0, count=None, stacklevel=4, channel=0):
    """The rate and the facts judged of a file the read policy lets be read
    as asked, the facts for its stream to take instead of reading them again;
    stacklevel the caller's call for the warning."""
    try:
        answer = _zoqain.read_check(path, ms, rate or 0, 2 * offset, 2 * (count or 0), offset != 0, count is not None,
                                    channel)
    except Error as error:
        raise _with_path(error, path) from None
    rate, readable, shortfall, facts = _known(path, answer)
    if shortfall:
        warnings.warn(TruncatedWarning(f"{path}: {shortfall}; reading {readable} bytes"), stacklevel=stacklevel)
    return rate, facts


def _file_stream(path, ms, offset, count, rate, channel):
    path = _path(path)
    channel = 0 if channel is None else _count("channel", channel, 1, 65535)
    ms = _count("ms", ms, 1)
    # The limits of a part of the data are the read policy's.
    offset = _count("offset", offset, 0, 2**62)
    if count is not None:
        count = _count("count", count, 1, 2**62)
    if rate is not None:
        rate = _count("rate", rate, 1)
    rate, facts = _checked_read(path, ms, rate, offset, count, channel=channel)
    return path, ms, offset, count, rate, facts, channel


def blocks(path, ms=20, offset=0, count=None, rate=None, channel=None):
    """Iterate the blocks of a WAVE or TIMIT file (file input).

    Each item is a 1-D float32 array of its own of one block, which the
    stream never writes again (an array the program has let go of may come
    back as a later block, instead of a new one): ms milliseconds at
    the file's own rate (or at rate=, which must then match the file),
    with the block's mean removed. The last block is padded with zeros
    before its mean is removed, as the component does. offset and count are
    in samples (WAVE files only); count=None reads to the end. channel=N
    (1-based) reads that channel of a file of several, which is refused
    without it. Every coding the library reads (16-bit, 8-bit, u-law, A-law,
    24 and 32-bit PCM, float) comes as 16-bit samples would, wider ones
    rounded onto the 16-bit scale.

    A file the component would read wrongly is refused, and one it cannot
    open fails, as info() and zoqain blocks tell, before anything is
    allocated; a file that holds less than its header says is read as far
    as it goes, with a TruncatedWarning. An offset past the data, or an
    offset or count of 2**31 bytes or more, raises ValueError naming the
    limit.

    The returned Stream is also a context manager; it closes itself when it
    runs out. Raises zoqain.Error with the component's text.
    """
    path, ms, offset, count, rate, facts, channel = _file_stream(path, ms, offset, count, rate, channel)
    try:
        return Stream(MODE_FILE_INPUT, rate, ms, path, 2 * offset, 2 * (count or 0), facts, channel)
    except Error as error:
        raise _with_path(error, path) from None


def read(path, ms=20, offset=0, count=None, rate=None, channel=None):
    """All blocks of a file as one 2-D float32 array, a row per block.

    Takes the arguments of blocks(); an empty file gives shape (0, samples).
    The file is read in one call into the library, into an array made once
    for the blocks its data gives.
    """
    path, ms, offset, count, rate, facts, channel = _file_stream(path, ms, offset, count, rate, channel)
    try:
        return _zoqain.read(rate, ms, path, 2 * offset, 2 * (count or 0), facts, channel)
    except Error as error:
        raise _with_path(error, path) from None


def samples(path, channel=None):
    """The samples a WAVE or TIMIT file stores, as zoqain decode writes them.

    Returns (samples, rate): a 1-D int16 array of the samples as they are,
    bit for bit as libsndfile reads them (u-law and A-law expanded, 8-bit
    scaled, a SPHERE file's in either byte order and its shorten-compressed
    samples decoded), with no blocks and no mean removed, and the file's
    rate. channel (from 1) chooses a channel, which a file of several needs;
    None takes a file's only one. A
    file that read() refuses is refused with zoqain.Error and its cause, and
    so is one of more than 16 bits a sample, which int16 would cut; a
    channel the file does not have raises zoqain.Error too. A file that
    cannot be opened raises what info() raises; one that holds less than
    its header says gives what it holds, with a TruncatedWarning.
    """
    path = _path(path)
    if channel is not None:
        channel = _count("channel", channel, 1, 65535)
    try:
        stored, rate, shortfall = _known(path, _zoqain.samples(path, channel or 0))
    except Error as error:
        raise _with_path(error, path) from None
    if shortfall:
        warnings.warn(TruncatedWarning(f"{path}: {shortfall}; reading {2 * len(stored)} bytes"), stacklevel=2)
    return stored, rate


def write(path, blocks, rate, ms=20, frames=None):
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

    frames=N writes exactly the first N samples of the blocks and takes no
    more of them: a copy of a file block by block is as long as the file
    with frames=info(path).frames, without the last block's zero padding.

    Written into a pipe (path "/dev/stdout", say), the header of an array
    states its length; that of blocks from an iterable, which is not known
    before they end, is the streamed form (sizes 0xFFFFFFFF).

    Returns the number of blocks written (a partial last block counts). A
    file already at path (or at the end of its links) is replaced only when
    the whole signal is written: until then the new file grows beside it, so
    a write that fails (a block of the wrong size raises ValueError, a full
    disk zoqain.Error) or is interrupted (Ctrl-C) leaves the path as it was
    and nothing of its own.
    """
    path = _path(path)
    rate = _count("rate", rate, 1)
    ms = _count("ms", ms, 1)
    samples = _zoqain.block_samples(rate, ms)
    if frames is not None:
        frames = _count("frames", frames, 0, 2**62)
    array = None
    if isinstance(blocks, np.ndarray):
        if blocks.ndim == 1 or (blocks.ndim == 2 and blocks.shape[1] == samples):
            array = np.ascontiguousarray(blocks, dtype=np.float32)
        else:
            raise ValueError(f"blocks must be a 1-D signal or have shape (n, {samples}), not {blocks.shape}")
    elif isinstance(blocks, (str, bytes)) or not hasattr(blocks, "__iter__"):
        raise TypeError(f"blocks must be an array or an iterable of arrays, not {type(blocks).__name__}")
    if array is not None and frames is not None:
        array = array.reshape(-1)[:frames]
    # An array's length is known before its first sample: a pipe's header states it.
    stated = 2 * array.size if array is not None and 2 * array.size <= _DWORD_MAX else 0
    try:
        stream = Stream(MODE_FILE_OUTPUT, rate, ms, path, 0, stated)
    except Error as error:
        raise _with_path(error, path) from None
    scale = _Scale()
    with stream:
        if array is None:
            written = 0
            left = frames
            for block in blocks if left != 0 else ():
                block = np.asarray(block, dtype=np.float32)
                if left is not None and left < samples and block.shape == (samples,):
                    block = block[:left]
                    stream.write_samples(block)
                else:
                    stream.write(block)
                scale.see(block)
                written += 1
                if left is not None:
                    left -= block.size
                    if left == 0:
                        break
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
    the file's last block. Refuses and warns as blocks() does.
    """
    path = _path(path)
    ms = _count("ms", ms, 1)
    rate, facts = _checked_read(path, ms, stacklevel=3)
    try:
        return Stream(MODE_FILE_PLAYBACK, rate, ms, path, 0, 0, facts)
    except Error as error:
        raise _with_path(error, path) from None


def devices():
    """The sound driver in use, its device and the rates that open, as a DeviceInfo."""
    return DeviceInfo(*_zoqain.devices())


def version():
    """The component's version text."""
    return _zoqain.version()
