"""The end of a file's data: every whole sample it holds, as libsndfile or
ffmpeg read it, and nothing past it, through Python, zoqain blocks and (in the
C++ tests) the session alike."""

import os
import struct
import subprocess

import numpy as np
import pytest
import soundfile

import zoqain
from conftest import block_samples, reference_blocks, write_shorten

RATE = 8000
BLOCK = block_samples(RATE, 20)  # 160 samples


def voice(n, seed=5):
    return np.random.default_rng(seed).integers(-9000, 9000, n).astype("<i2")


def wave_bytes(samples, data_size=None, riff_size=None, tail=b""):
    """A mono 16-bit WAVE file; data_size and riff_size as a writer states
    them (0xFFFFFFFF for a stream), tail the bytes after the samples."""
    payload = np.asarray(samples, dtype="<i2").tobytes() + tail
    fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, RATE, 2 * RATE, 2, 16)
    data = struct.pack("<4sI", b"data", len(payload) if data_size is None else data_size) + payload
    body = b"WAVE" + fmt + data
    return struct.pack("<4sI", b"RIFF", len(body) if riff_size is None else riff_size) + body


def sphere_bytes(samples, count, order="01", by_name=False):
    """A SPHERE file of 16-bit samples whose sample_count says count: in
    TIMIT's layout, or with its fields in sox's order (read by name)."""
    samples = np.asarray(samples, dtype="<i2" if order == "01" else ">i2")
    if by_name:
        lines = ["sample_rate -i 8000", "channel_count -i 1", f"sample_count -i {count}", "sample_n_bytes -i 2",
                 f"sample_byte_format -s2 {order}"]
    else:
        lines = ["database_id -s5 TIMIT", "database_version -s3 1.0", "utterance_id -s8 test_sx1",
                 "channel_count -i 1", f"sample_count -i {count}", f"sample_rate -i {RATE}", "sample_min -i -9000",
                 "sample_max -i 9000", "sample_n_bytes -i 2", f"sample_byte_format -s2 {order}",
                 "sample_sig_bits -i 16"]
    text = "\n".join(["NIST_1A", "   1024", *lines, "end_head"]) + "\n"
    return text.encode("ascii").ljust(1024, b" ") + samples.tobytes()


def peer_samples(path):
    """The samples libsndfile reads; ffmpeg's where libsndfile cannot read the file."""
    try:
        return soundfile.read(str(path), dtype="int16")[0]
    except soundfile.LibsndfileError:
        out = subprocess.run(["ffmpeg", "-v", "quiet", "-i", str(path), "-f", "s16le", "-"], capture_output=True,
                             check=True).stdout
        return np.frombuffer(out[: len(out) // 2 * 2], dtype="<i2")


def program_blocks(path, tmp_path):
    """The floats zoqain blocks delivers, with its exit status."""
    program = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(zoqain.__file__))), "zoqain")
    if not os.path.exists(program):
        pytest.skip("no zoqain program beside the package")
    raw = tmp_path / "blocks.raw"
    run = subprocess.run([program, "blocks", str(path), "--summary", "--raw", str(raw)], capture_output=True,
                         text=True)
    floats = np.fromfile(raw, dtype="<f4") if raw.exists() else np.zeros(0, dtype="<f4")
    return floats.reshape(-1, BLOCK), run


K = 3 * BLOCK
CUT = [
    # name, file bytes
    ("streamed at k blocks", wave_bytes(voice(K), 0xFFFFFFFF, 0xFFFFFFFF)),
    ("streamed one short of k blocks", wave_bytes(voice(K - 1), 0xFFFFFFFF, 0xFFFFFFFF)),
    ("streamed one past k blocks", wave_bytes(voice(K + 1), 0xFFFFFFFF, 0xFFFFFFFF)),
    ("WAVE cut inside a sample", wave_bytes(voice(K + 7), data_size=2 * (K + 50))[:-1]),
    ("WAVE with an odd data size", wave_bytes(voice(K + 7), data_size=2 * (K + 7) + 1, tail=b"\x07")),
    ("TIMIT cut at k blocks", sphere_bytes(voice(K), K + 90)),
    ("TIMIT cut at k blocks and 70", sphere_bytes(voice(K + 70), K + 90)),
    ("TIMIT cut inside a sample", sphere_bytes(voice(K + 70), K + 90)[:-1]),
    ("TIMIT big-endian cut at k blocks", sphere_bytes(voice(K), K + 90, "10")),
    ("TIMIT big-endian cut at k blocks and 70", sphere_bytes(voice(K + 70), K + 90, "10")),
    ("by name cut at k blocks", sphere_bytes(voice(K), K + 90, by_name=True)),
    ("by name cut at k blocks and 70", sphere_bytes(voice(K + 70), K + 90, by_name=True)),
    ("by name big-endian cut at k blocks and 70", sphere_bytes(voice(K + 70), K + 90, "10", by_name=True)),
    ("by name big-endian cut inside a sample", sphere_bytes(voice(K + 70), K + 90, "10", by_name=True)[:-1]),
]


@pytest.mark.parametrize("name, content", CUT, ids=[name for name, _ in CUT])
def test_every_whole_sample_the_file_holds_and_nothing_past_it(tmp_path, name, content):
    path = tmp_path / ("f.wav" if content.startswith(b"RIFF") else "f.sph")
    path.write_bytes(content)
    expected = reference_blocks(peer_samples(path), BLOCK)
    with pytest.warns() if "cut" in name else _no_warning():
        rows = zoqain.read(path)
    assert rows.shape == expected.shape
    assert np.array_equal(rows.view(np.uint32), expected.view(np.uint32))
    floats, run = program_blocks(path, tmp_path)
    assert run.returncode == 0, run.stderr
    assert np.array_equal(floats.view(np.uint32), expected.view(np.uint32))


class _no_warning:
    def __enter__(self):
        import warnings
        self._catch = warnings.catch_warnings()
        self._catch.__enter__()
        warnings.simplefilter("error")

    def __exit__(self, *exc):
        return self._catch.__exit__(*exc)


def test_the_truncation_warning_names_the_whole_samples_read(tmp_path):
    path = tmp_path / "cut.sph"
    path.write_bytes(sphere_bytes(voice(K + 70), K + 90)[:-1])
    with pytest.warns(zoqain.TruncatedWarning, match=f"the header says {2 * (K + 90)} data bytes, the file holds "
                                                     f"{2 * (K + 70) - 1}; reading {2 * (K + 69)} bytes"):
        rows = zoqain.read(path)
    assert rows.shape == (4, BLOCK)


def test_a_pipe_written_by_ffmpeg_gives_its_blocks_and_no_more(tmp_path):
    # 0.06 s at 8 kHz: three whole blocks, RIFF and data sizes all ones.
    path = tmp_path / "piped.wav"
    with open(path, "wb") as out:
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"sine=f=440:r={RATE}", "-t", "0.06",
                        "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", "-"], stdout=out, check=True)
    assert path.read_bytes()[4:8] == b"\xff\xff\xff\xff"
    expected = reference_blocks(peer_samples(path), BLOCK)
    assert expected.shape == (3, BLOCK)
    assert np.array_equal(zoqain.read(path).view(np.uint32), expected.view(np.uint32))


def test_a_shorten_stream_gives_every_sample_to_its_quit_command(tmp_path):
    # Its other endings fail the read with their causes (the C++ tests).
    samples = voice(K + 70, seed=9)
    path = write_shorten(tmp_path / "whole.wv1", samples, RATE)
    expected = reference_blocks(peer_samples(path), BLOCK)
    assert np.array_equal(reference_blocks(samples, BLOCK), expected)
    assert np.array_equal(zoqain.read(path).view(np.uint32), expected.view(np.uint32))
    floats, run = program_blocks(path, tmp_path)
    assert run.returncode == 0, run.stderr
    assert np.array_equal(floats.view(np.uint32), expected.view(np.uint32))
