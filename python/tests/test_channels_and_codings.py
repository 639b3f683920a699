"""read() and blocks() of every channel of files in each coding the library
decodes, written by python-soundfile and sox, held to python-soundfile's
reading: exactly for 16 bits or fewer, within a 16-bit step for wider ones."""

import subprocess

import numpy as np
import pytest
import soundfile

import zoqain
from conftest import block_samples, reference_blocks

RATE = 8000


def signal(channels, frames=2501):
    t = np.arange(frames)[:, None]
    c = np.arange(channels)[None, :]
    return 0.95 * np.sin(0.011 * (c + 1) * t + c) * np.where(c % 2 == 0, 1.0, np.cos(0.002 * t))


def written_by_soundfile(folder, name, channels, subtype, kind, endian="FILE"):
    path = folder / name
    soundfile.write(str(path), signal(channels), RATE, subtype=subtype, format=kind, endian=endian)
    return path


def written_by_sox(folder, name, channels, *coding, kind="wav"):
    path = folder / name
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", str(channels), *coding, "-t", kind, str(path),
                    "synth", "0.3", "sine", "300-2500", "sine", "700", "square", "90", "gain", "-0.5"], check=True)
    return path


# (name, maker, channels, exact)
FILES = [
    ("stereo.wav", lambda d: written_by_soundfile(d, "stereo.wav", 2, "PCM_16", "WAV"), 2, True),
    ("u-law stereo.sph", lambda d: written_by_soundfile(d, "u-law stereo.sph", 2, "ULAW", "NIST"), 2, True),
    ("A-law.wav", lambda d: written_by_soundfile(d, "A-law.wav", 1, "ALAW", "WAV"), 1, True),
    ("8-bit stereo.wav", lambda d: written_by_sox(d, "8-bit stereo.wav", 2, "-b", "8"), 2, True),
    ("big-endian stereo.sph",
     lambda d: written_by_soundfile(d, "big-endian stereo.sph", 2, "PCM_16", "NIST", "BIG"), 2, True),
    ("24-bit three.wav", lambda d: written_by_soundfile(d, "24-bit three.wav", 3, "PCM_24", "WAVEX"), 3, False),
    ("float stereo.wav", lambda d: written_by_sox(d, "float stereo.wav", 2, "-e", "floating-point", "-b", "32"), 2,
     False),
    ("32-bit.sph", lambda d: written_by_soundfile(d, "32-bit.sph", 1, "PCM_32", "NIST", "BIG"), 1, False),
]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("codings")


@pytest.mark.parametrize("name, make, channels, exact", FILES, ids=[row[0] for row in FILES])
def test_each_channel_reads_as_soundfile_reads_it(folder, name, make, channels, exact):
    path = make(folder)
    truth, rate = soundfile.read(str(path), dtype="float64", always_2d=True)
    assert (truth.shape[1], rate) == (channels, RATE)
    n = block_samples(RATE, 20)
    for channel in range(1, channels + 1):
        scaled = np.clip(truth[:, channel - 1] * 32768.0, -32768, 32767)
        expected = reference_blocks(np.round(scaled).astype(np.int16), n)
        rows = zoqain.read(path, channel=channel)
        assert rows.shape == expected.shape
        if exact:
            np.testing.assert_array_equal(rows, expected)
        else:
            # Half a step in a sample, and what a rounding tie moves the block's mean.
            np.testing.assert_allclose(rows, expected, rtol=0, atol=1.01)
        with zoqain.blocks(path, channel=channel) as stream:
            np.testing.assert_array_equal(next(stream), rows[0])


def test_a_file_of_several_channels_needs_one_chosen_and_one_it_has(folder):
    path = written_by_soundfile(folder, "choose.wav", 2, "PCM_16", "WAV")
    with pytest.raises(zoqain.Error, match="2 channels; choose one with --channel N"):
        zoqain.read(path)
    with pytest.raises(zoqain.Error, match="no channel 3; the file has 2"):
        zoqain.blocks(path, channel=3)
    with pytest.raises(ValueError):
        zoqain.read(path, channel=0)
    assert zoqain.info(path).note == "refused: 2 channels; choose one with --channel N (Python: channel=N)"


def test_a_coding_that_is_not_decoded_is_refused_by_name(folder):
    path = written_by_soundfile(folder, "adpcm.wav", 1, "IMA_ADPCM", "WAV")
    with pytest.raises(zoqain.Error, match="IMA ADPCM, not a coding that is read"):
        zoqain.read(path)


@pytest.mark.parametrize("name, make, channels, exact", [row for row in FILES if row[3]],
                         ids=[row[0] for row in FILES if row[3]])
def test_the_stored_samples_of_each_channel_are_soundfiles(folder, name, make, channels, exact):
    path = make(folder)
    truth, _ = soundfile.read(str(path), dtype="int16", always_2d=True)
    for channel in range(1, channels + 1):
        stored, rate = zoqain.samples(path, channel=channel)
        assert rate == RATE
        np.testing.assert_array_equal(stored, truth[:, channel - 1])


def read_with_ffmpeg(path, channels):
    """ffmpeg's reading of a SPHERE file, each channel on the 16-bit scale."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-f", "nistsphere", "-i", str(path), "-f", "f64le",
                          "-c:a", "pcm_f64le", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(out, "<f8").reshape(-1, channels) * 32768.0


# sox's SPHERE files in the widths libsndfile does not read from it (sox
# names a byte order of two digits whatever the width), held to ffmpeg.
SOX_SPHERE = [
    ("sox 24-bit big-endian.sph", ("-b", "24", "-B"), False),
    ("sox 32-bit.sph", ("-b", "32"), False),
    ("sox 8-bit.sph", ("-b", "8"), True),
]


@pytest.mark.parametrize("name, coding, exact", SOX_SPHERE, ids=[row[0] for row in SOX_SPHERE])
def test_each_channel_of_soxs_sphere_reads_as_ffmpeg_reads_it(folder, name, coding, exact):
    path = written_by_sox(folder, name, 2, *coding, kind="sph")
    truth = read_with_ffmpeg(path, 2)
    n = block_samples(RATE, 20)
    for channel in (1, 2):
        scaled = np.clip(truth[:, channel - 1], -32768, 32767)
        rows = zoqain.read(path, channel=channel)
        expected = reference_blocks(np.round(scaled).astype(np.int16), n)
        np.testing.assert_allclose(rows, expected, rtol=0, atol=0 if exact else 1.01)
