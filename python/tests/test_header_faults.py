"""Headers that contradict themselves or lack what their samples need are
refused with their cause at every door; an empty WAVE file, a duration, and
fewer valid bits in 16-bit words are read as libsndfile reads them."""

import os
import struct
import subprocess
import wave

import numpy as np
import pytest
import soundfile

import zoqain
from conftest import block_samples, reference_blocks

RATE = 8000
BLOCK = block_samples(RATE, 20)
SAMPLES = (np.arange(800) * 37 % 4000 - 2000).astype("<i2")


def program(*arguments):
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(zoqain.__file__))), "zoqain")
    if not os.path.exists(path):
        pytest.skip("no zoqain program beside the package")
    return subprocess.run([path, *arguments], capture_output=True, text=True)


def wave_file(tag=1, channels=1, align=2, bits=16, avg=2 * RATE, chunks=None, samples=SAMPLES):
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, tag, channels, RATE, avg, align, bits)
    data = b"data" + struct.pack("<I", 2 * len(samples)) + samples.tobytes()
    body = b"WAVE" + b"".join(chunks if chunks is not None else [fmt, data])
    return b"RIFF" + struct.pack("<I", len(body)) + body


def sphere_file(fields, samples=SAMPLES):
    text = "\n".join(["NIST_1A", "   1024", *fields, "end_head"]) + "\n"
    return text.encode("ascii").ljust(1024, b" ") + samples.tobytes()


FMT = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, 2 * RATE, 2, 16)
DATA = b"data" + struct.pack("<I", 2 * len(SAMPLES)) + SAMPLES.tobytes()
BY_NAME = ["sample_rate -i 8000", "channel_count -i 1"]
REFUSED = [
    ("frame of 4 bytes.wav", wave_file(align=4), True,
     "a header that contradicts itself: a frame of 4 bytes is not one 16-bit sample"),
    ("data before format.wav", wave_file(chunks=[DATA, FMT]), False, "a data chunk before the format chunk"),
    ("IBM u-law.wav", wave_file(tag=0x101, bits=8, align=1), True, "IBM u-law, not a coding that is read"),
    ("IBM A-law.wav", wave_file(tag=0x102, bits=8, align=1), True, "IBM A-law, not a coding that is read"),
    ("count -1.sph", sphere_file([*BY_NAME, "sample_count -i -1", "sample_n_bytes -i 2", "sample_byte_format -s2 01"]),
     True, "a SPHERE header whose sample_count is missing, negative or not a number"),
    ("count as text.sph",
     sphere_file([*BY_NAME, "sample_count -s3 abc", "sample_n_bytes -i 2", "sample_byte_format -s2 01"]), True,
     "a SPHERE header whose sample_count is missing, negative or not a number"),
    ("no sample bytes.sph", sphere_file([*BY_NAME, "sample_count -i 800", "sample_byte_format -s2 01"]), True,
     "a SPHERE header without sample_n_bytes"),
    ("no byte format.sph", sphere_file([*BY_NAME, "sample_count -i 800", "sample_n_bytes -i 2"]), True,
     "a SPHERE header of 2-byte samples without sample_byte_format"),
]


@pytest.mark.parametrize("name, content, has_facts, cause", REFUSED, ids=[row[0] for row in REFUSED])
def test_a_header_at_odds_with_its_samples_is_refused_with_its_cause_at_every_door(tmp_path, name, content,
                                                                                    has_facts, cause):
    path = tmp_path / name
    path.write_bytes(content)
    if has_facts:
        assert zoqain.info(path).note.endswith("refused: " + cause)
    for call in (zoqain.info, zoqain.read, zoqain.blocks) if not has_facts else (zoqain.read, zoqain.blocks):
        with pytest.raises(zoqain.Error) as caught:
            call(path)
        # A file without facts has the component's text on a line of its own.
        assert str(caught.value).splitlines()[0] == f"{path}: {cause}"
    run = program("blocks", str(path))
    assert run.returncode == 1
    assert run.stderr.startswith(f"zoqain: {path}: {cause}")


def empty_waves(folder):
    """An empty WAVE file from every writer at hand."""
    paths = {"sox": folder / "sox.wav", "ffmpeg": folder / "ffmpeg.wav", "wave": folder / "wave.wav",
             "libsndfile": folder / "libsndfile.wav"}
    subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "1", str(paths["sox"]), "trim", "0", "0"],
                   check=True, capture_output=True)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"anullsrc=r={RATE}:cl=mono", "-t", "0",
                    "-c:a", "pcm_s16le", str(paths["ffmpeg"])], check=True)
    with wave.open(str(paths["wave"]), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
    soundfile.write(str(paths["libsndfile"]), np.zeros(0, dtype="int16"), RATE, subtype="PCM_16")
    return paths


def test_an_empty_wave_file_from_every_writer_is_read_as_no_block(tmp_path):
    for writer, path in empty_waves(tmp_path).items():
        assert soundfile.info(str(path)).frames == 0, writer
        facts = zoqain.info(path)
        assert (facts.data_bytes, facts.seconds, facts.note) == (0, 0.0, ""), writer
        # As an empty SPHERE file: no block, and zoqain warns of no sample data.
        assert zoqain.read(path).shape == (0, BLOCK), writer
        run = program("blocks", "--summary", str(path))
        assert run.returncode == 0, (writer, run.stderr)
        assert run.stdout.startswith("blocks: 0,"), writer
        assert "warning: no sample data" in run.stderr, writer


@pytest.mark.parametrize("avg", [12345, 0, 2 * RATE])
def test_the_duration_comes_from_the_rate_and_the_frame(tmp_path, avg):
    path = tmp_path / "rate.wav"
    path.write_bytes(wave_file(avg=avg))
    assert zoqain.info(path).seconds == pytest.approx(soundfile.info(str(path)).duration)
    assert zoqain.info(path).seconds == pytest.approx(0.1)
    run = program("info", "--csv", str(path))
    assert run.stdout.splitlines()[1].split(",")[9] == "0.100"


@pytest.mark.parametrize("bits", [9, 12, 15])
def test_fewer_valid_bits_in_16_bit_words_read_as_their_samples(tmp_path, bits):
    # The low bits are zero, as a writer of fewer valid bits leaves them.
    samples = (SAMPLES.astype(np.int32) << (16 - bits) & 0xFFFF).astype(np.uint16).view("<i2")
    path = tmp_path / f"{bits}-bit.wav"
    path.write_bytes(wave_file(bits=bits, samples=samples))
    expected = reference_blocks(soundfile.read(str(path), dtype="int16")[0], BLOCK)
    facts = zoqain.info(path)
    assert (facts.encoding, facts.note) == (f"{bits}-bit PCM", "")
    assert np.array_equal(zoqain.read(path).view(np.uint32), expected.view(np.uint32))
