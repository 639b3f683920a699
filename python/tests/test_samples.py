"""zoqain.samples: the samples a file stores, bit for bit as libsndfile
(python-soundfile) reads them, and as ffmpeg decodes shorten, which
libsndfile cannot; the refusals with their causes."""

import os
import subprocess
import sys
import warnings
import wave

import numpy as np
import pytest
import soundfile

import zoqain


def ffmpeg_samples(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-f", "nistsphere", "-i", str(path), "-f", "s16le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2")


@pytest.mark.parametrize("name", ["sox", "sox_sphere", "espeak", "wave", "timit", "sample"])
def test_the_samples_are_those_libsndfile_reads(sound_files, name):
    path = sound_files.paths[name]
    expected, rate = soundfile.read(str(path), dtype="int16")
    stored, stored_rate = zoqain.samples(path)
    assert stored.dtype == np.int16
    assert stored_rate == rate
    np.testing.assert_array_equal(stored, expected)


def coded_files(folder):
    """(path, channels) of files in each coding that is read bit for bit, as
    libsndfile writes them, and as sox writes SPHERE."""
    rng = np.random.default_rng(27)
    signal = rng.integers(-32768, 32768, (2001, 3)).astype(np.int16)
    signal[:4] = [[32767, -32768, 0], [-32768, 32767, -1], [1, -1, 32767], [0, 0, -32768]]
    files = []
    for name, channels, kind, subtype in [("stereo.wav", 2, "WAV", "PCM_16"), ("three.wav", 3, "WAVEX", "PCM_16"),
                                          ("ulaw.wav", 2, "WAV", "ULAW"), ("alaw.wav", 1, "WAV", "ALAW"),
                                          ("u8.wav", 2, "WAV", "PCM_U8"), ("nist.sph", 2, "NIST", "PCM_16")]:
        path = folder / name
        soundfile.write(str(path), signal[:, :channels], 8000, subtype=subtype, format=kind)
        files.append((path, channels))
    for name, options in [("ulaw.sph", ["-e", "u-law"]), ("alaw.sph", ["-e", "a-law"]), ("big.sph", ["-B"])]:
        path = folder / name
        subprocess.run(["sox", str(folder / "stereo.wav")] + options + [str(path)], check=True)
        files.append((path, 2))
    return files


def test_each_channel_of_each_coding_is_what_libsndfile_reads(tmp_path):
    for path, channels in coded_files(tmp_path):
        expected = soundfile.read(str(path), dtype="int16", always_2d=True)[0]
        assert expected.shape[1] == channels
        for channel in range(1, channels + 1):
            stored, rate = zoqain.samples(path, channel=channel)
            assert rate == 8000
            np.testing.assert_array_equal(stored, expected[:, channel - 1], err_msg=f"{path.name} {channel}")
        if channels > 1:
            with pytest.raises(zoqain.Error, match="channel="):
                zoqain.samples(path)


def test_big_endian_sphere_and_shorten_are_decoded(sound_files, tmp_path):
    big = tmp_path / "big.sph"
    subprocess.run(["sox", str(sound_files.paths["wave"]), "-B", str(big)], check=True)
    np.testing.assert_array_equal(zoqain.samples(big)[0], soundfile.read(str(big), dtype="int16")[0])
    shorten = sound_files.paths["shorten"]
    stored, rate = zoqain.samples(shorten, channel=1)
    assert rate == 16000
    np.testing.assert_array_equal(stored, ffmpeg_samples(shorten))


def test_each_channel_of_shorten_is_what_ffmpeg_decodes(tmp_path):
    rng = np.random.default_rng(28)
    frames = rng.integers(-20000, 20000, (3001, 2)).astype(np.int16)
    source = tmp_path / "two.wav"
    with wave.open(str(source), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(frames.astype("<i2").tobytes())
    path = tmp_path / "two.wv1"
    subprocess.run([os.environ["ZOQ_MAKE_SHORTEN"], str(source), str(path)], check=True)
    decoded = ffmpeg_samples(path).reshape(-1, 2)
    for channel in (1, 2):
        stored, rate = zoqain.samples(path, channel=channel)
        assert rate == 8000
        np.testing.assert_array_equal(stored, decoded[:, channel - 1])
    with pytest.raises(zoqain.Error, match="channel="):
        zoqain.samples(path)


def test_a_file_whose_samples_cannot_be_given_is_refused_with_its_cause(sound_files, tmp_path):
    stereo = tmp_path / "stereo.wav"
    soundfile.write(str(stereo), np.zeros((100, 2), dtype=np.int16), 8000)
    wide = tmp_path / "24.wav"
    soundfile.write(str(wide), np.zeros(100, dtype=np.int32), 8000, subtype="PCM_24")
    floats = tmp_path / "float.wav"
    soundfile.write(str(floats), np.zeros(100, dtype=np.float32), 8000, subtype="FLOAT")
    cases = [
        (stereo, None, "2 channels"),
        (floats, None, "32-bit float, more than 16 bits a sample"),
        (wide, None, "24-bit PCM, more than 16 bits a sample, which 16-bit samples would cut"),
        (sound_files.paths["wave"], 2, "no channel 2; the file has 1"),
    ]
    for path, channel, cause in cases:
        with pytest.raises(zoqain.Error, match=cause) as raised:
            zoqain.samples(path, channel=channel)
        assert raised.value.filename == str(path)
    with pytest.raises(FileNotFoundError):
        zoqain.samples(tmp_path / "missing.wav")
    with pytest.raises(ValueError):
        zoqain.samples(stereo, channel=0)


def test_a_truncated_file_gives_what_it_holds_with_a_warning(sound_files, tmp_path):
    whole = sound_files.paths["timit"]
    cut = tmp_path / "cut.sph"
    cut.write_bytes(whole.read_bytes()[:1024 + 2 * 1000 + 1])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        stored, _ = zoqain.samples(cut)
    assert any(issubclass(w.category, zoqain.TruncatedWarning) for w in caught)
    np.testing.assert_array_equal(stored, soundfile.read(str(whole), dtype="int16")[0][:1000])


@pytest.mark.parametrize("given, count, data_size", [("signal", 4003, 2 * 4003),
                                                     ("iter(signal[:4000].reshape(-1, 160))", 4000, 0xFFFFFFFF)])
def test_a_wave_written_into_a_pipe_states_its_sizes_or_the_streamed_form(tmp_path, given, count, data_size):
    """An array's length is known before it is written; blocks of an
    iterable are not. Either form is read by sox and by zoqain."""
    signal = np.random.default_rng(5).integers(-32767, 32768, 4003).astype(np.int16)
    np.save(tmp_path / "signal.npy", signal)
    saved = tmp_path / "piped.wav"
    writer = (f"import numpy as np, zoqain; signal = np.load({str(tmp_path / 'signal.npy')!r}).astype(np.float32); "
              f"zoqain.write('/dev/stdout', {given}, 8000)")
    through_sox = subprocess.run(f"{sys.executable} -c \"{writer}\" | tee {saved} | sox -t wav - -t s16 -L - 2>/dev/null",
                                 shell=True, check=True, capture_output=True).stdout
    np.testing.assert_array_equal(np.frombuffer(through_sox, dtype="<i2"), signal[:count])
    header = saved.read_bytes()[:46]
    assert int.from_bytes(header[42:46], "little") == data_size
    np.testing.assert_array_equal(zoqain.samples(saved)[0], signal[:count])
