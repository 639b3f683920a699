"""Fixture files made with sox, espeak-ng, Python's wave module and a TIMIT
header of our own, and the block arithmetic computed with numpy alone."""

import os
import pathlib
import subprocess
import threading
import wave

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZOQ_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLES = SOURCE_DIR / "samples"


def block_samples(rate, ms):
    """trunc(ms x rate x 0.001 + 0.001), the millisecond factor in single precision."""
    return int(ms * rate * float(np.float32(0.001)) + 0.001)


def reference_blocks(samples, n):
    """The blocks of 16-bit samples: zero-padded to whole blocks, each block's
    exact sum, the offset -(sum / n) rounded to single precision, added in
    single precision."""
    samples = np.asarray(samples, dtype=np.int16)
    count = -(-len(samples) // n)
    padded = np.zeros(count * n, dtype=np.int16)
    padded[: len(samples)] = samples
    rows = padded.reshape(count, n)
    sums = rows.astype(np.int64).sum(axis=1)
    offsets = (-(sums.astype(np.float64) / n)).astype(np.float32)
    return rows.astype(np.float32) + offsets[:, None]


def stored_samples(values):
    """What WriteBuffer stores: truncated toward zero, clipped to +-32767, NaN as 0."""
    values = np.asarray(values, dtype=np.float32).astype(np.float64)
    values = np.where(np.isnan(values), 0.0, values)
    return np.trunc(np.clip(values, -32767.0, 32767.0)).astype(np.int16)


def wave_samples(path):
    with wave.open(str(path), "rb") as file:
        assert (file.getnchannels(), file.getsampwidth()) == (1, 2)
        return np.frombuffer(file.readframes(file.getnframes()), dtype="<i2"), file.getframerate()


def on_a_thread(work):
    """Runs work on a thread of its own to its end; gives what it returned."""
    result = []
    worker = threading.Thread(target=lambda: result.append(work()))
    worker.start()
    worker.join(30)
    assert not worker.is_alive()
    return result[0]


def write_wave(path, samples, rate):
    with wave.open(str(path), "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(np.asarray(samples, dtype="<i2").tobytes())
    return path


def write_timit(path, samples, rate):
    """A TIMIT-style file: a 1024-byte NIST_1A header with the corpus's
    fields in the corpus's order, then the raw samples."""
    samples = np.asarray(samples, dtype="<i2")
    lines = [
        "NIST_1A", "   1024", "database_id -s5 TIMIT", "database_version -s3 1.0",
        "utterance_id -s8 test_sx1", "channel_count -i 1", f"sample_count -i {len(samples)}",
        f"sample_rate -i {rate}", f"sample_min -i {samples.min()}", f"sample_max -i {samples.max()}",
        "sample_n_bytes -i 2", "sample_byte_format -s2 01", "sample_sig_bits -i 16", "end_head",
    ]
    header = ("\n".join(lines) + "\n").encode("ascii").ljust(1024, b" ")
    pathlib.Path(path).write_bytes(header + samples.tobytes())
    return path


def write_shorten(path, samples, rate):
    """A WSJ-style file: the TIMIT fields, sample_coding
    pcm,embedded-shorten-v2.00, then the samples shorten-compressed by the
    tests' encoder (ZOQ_MAKE_SHORTEN)."""
    source = pathlib.Path(str(path) + ".source.wav")
    write_wave(source, samples, rate)
    subprocess.run([os.environ["ZOQ_MAKE_SHORTEN"], str(source), str(path)], check=True)
    source.unlink()
    return path


class SoundFiles:
    """Real files of several makers, each with the samples it holds."""

    def __init__(self, folder):
        self.folder = folder
        self.samples = {}
        self.rates = {}

    def add(self, name, path, samples=None, rate=None):
        if samples is not None:
            self.samples[name], self.rates[name] = np.asarray(samples, dtype="<i2"), rate
        elif str(path).endswith(".sph"):
            raw = pathlib.Path(path).read_bytes()
            self.samples[name] = np.frombuffer(raw[1024:], dtype="<i2")
            self.rates[name] = int(next(line.split()[-1] for line in raw[:1024].decode().splitlines()
                                        if line.startswith("sample_rate")))
        else:
            self.samples[name], self.rates[name] = wave_samples(path)
        return path


@pytest.fixture(scope="session")
def sound_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sounds")
    files = SoundFiles(folder)
    paths = {}
    sox = folder / "sox-11k.wav"
    subprocess.run(["sox", "-n", "-r", "11025", "-b", "16", "-c", "1", str(sox),
                    "synth", "1.3", "sine", "300", "synth", "1.3", "pinknoise", "amod", "0.9"],
                   check=True, capture_output=True)
    paths["sox"] = files.add("sox", sox)
    # sox's SPHERE fields stand in its own order: read by their names.
    sox_sphere = folder / "sox-11k.sph"
    subprocess.run(["sox", str(sox), str(sox_sphere)], check=True, capture_output=True)
    paths["sox_sphere"] = files.add("sox_sphere", sox_sphere, *wave_samples(sox))
    spoken = folder / "espeak.wav"
    subprocess.run(["espeak-ng", "-w", str(spoken), "Blocks of speech, exactly."],
                   check=True, capture_output=True)
    paths["espeak"] = files.add("espeak", spoken)
    rng = np.random.default_rng(11)
    extremes = np.concatenate([[32767, -32768, 32767, -32768], rng.integers(-32768, 32768, 8003)])
    paths["wave"] = files.add("wave", write_wave(folder / "python-8k.wav", extremes, 8000))
    paths["timit"] = files.add("timit", write_timit(folder / "timit-16k.sph", rng.integers(-9000, 9000, 5000), 16000))
    paths["sample"] = files.add("sample", SAMPLES / "speech-8k.wav")
    wsj = rng.integers(-12000, 12000, 7001)
    paths["shorten"] = files.add("shorten", write_shorten(folder / "wsj-16k.wv1", wsj, 16000), wsj, 16000)
    files.paths = paths
    return files


@pytest.fixture
def virtual_card(monkeypatch, tmp_path):
    """The virtual sound card at full speed, its microphone playing the 8 kHz sample."""
    monkeypatch.setenv("ZOQAIN_WAVE_DRIVER", "virtual")
    monkeypatch.setenv("ZOQAIN_VIRTUAL_PACE", "fast")
    monkeypatch.setenv("ZOQAIN_VIRTUAL_INPUT", str(SAMPLES / "speech-8k.wav"))
    monkeypatch.setenv("ZOQAIN_VIRTUAL_OUTPUT", str(tmp_path / "speaker.wav"))
    return tmp_path / "speaker.wav"
