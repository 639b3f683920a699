"""File output: what is written, read back with Python's wave module."""

import os
import warnings
import wave

import numpy as np
import pytest
import soundfile

import zoqain
from conftest import SAMPLES, block_samples, stored_samples, wave_samples


def edge_values(n):
    values = np.linspace(-50000, 50000, 4 * n, dtype=np.float64)
    values[:8] = [1.9, -1.9, 40000, -40000, -32768, 32767.9, np.inf, -np.inf]
    values[8:10] = np.nan
    return values.reshape(4, n)


@pytest.mark.parametrize("rate, ms", [(8000, 20), (16000, 10), (11025, 33), (44100, 1)])
def test_written_blocks_read_back_clipped_and_truncated(tmp_path, rate, ms):
    n = block_samples(rate, ms)
    rows = edge_values(n)
    for name, blocks in [("array", rows), ("list", list(rows)), ("generator", (row for row in rows))]:
        target = tmp_path / f"{name}.wav"
        assert zoqain.write(target, blocks, rate, ms=ms) == 4
        samples, stored_rate = wave_samples(target)
        assert stored_rate == rate
        assert np.array_equal(samples, stored_samples(rows.ravel()))
    assert samples[:8].tolist() == [1, -1, 32767, -32767, -32767, 32767, 32767, -32767]
    assert samples[8:10].tolist() == [0, 0]


def test_blocks_written_back_keep_their_mean_removed_samples(tmp_path):
    source = SAMPLES / "speech-8k.wav"
    blocks = zoqain.read(source)
    zoqain.write(tmp_path / "copy.wav", blocks, 8000)
    samples, _ = wave_samples(tmp_path / "copy.wav")
    assert np.array_equal(samples, stored_samples(blocks.ravel()))
    assert zoqain.info(tmp_path / "copy.wav") == ("WAVE", 8000, 2 * blocks.size, 2, blocks.size / 8000, 1,
                                                  "16-bit PCM", 16, 2 * blocks.size, "", blocks.size)


@pytest.mark.parametrize("existing", [None, b"mine"])
def test_a_write_that_fails_leaves_the_path_as_it_was(tmp_path, existing):
    # A block of the wrong size, a source that fails, Ctrl-C in the source.
    good = np.full(160, 7.0)

    def failing(error):
        yield good
        yield good
        raise error

    for blocks, error in [([good, good, np.zeros(159), good], ValueError), (failing(KeyError("source gone")), KeyError),
                          (failing(KeyboardInterrupt()), KeyboardInterrupt)]:
        target = tmp_path / "out.wav"
        if existing is not None:
            target.write_bytes(existing)
        with pytest.raises(error):
            zoqain.write(target, blocks, 8000)
        if existing is None:
            assert not target.exists()
        else:
            assert target.read_bytes() == existing
        assert sorted(os.listdir(tmp_path)) == (["out.wav"] if existing else [])
        target.unlink(missing_ok=True)


def test_a_stream_left_by_an_exception_abandons_its_file(tmp_path):
    target = tmp_path / "out.wav"
    with pytest.raises(RuntimeError):
        with zoqain.Stream(zoqain.MODE_FILE_OUTPUT, 8000, 20, str(target), 0, 0) as stream:
            stream.write(np.ones(160, dtype=np.float32))
            raise RuntimeError("the caller failed")
    assert not target.exists()
    with zoqain.Stream(zoqain.MODE_FILE_OUTPUT, 8000, 20, str(target), 0, 0) as stream:
        stream.write(np.ones(160, dtype=np.float32))
    assert wave_samples(target)[0].tolist() == [1] * 160


def test_a_file_that_was_there_is_replaced_only_by_samples(tmp_path, virtual_card):
    # Until its first sample a new file grows beside the old one, which stays.
    target = tmp_path / "kept.wav"
    link = tmp_path / "link.wav"
    link.symlink_to("kept.wav")
    for path in (target, link):
        target.write_bytes(b"mine")
        with pytest.raises(ValueError):
            zoqain.write(path, [np.zeros(159)], 8000)
        assert zoqain.write(path, [], 8000) == 0
        with zoqain.record(path):
            pass
        assert target.read_bytes() == b"mine"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.wav", "link.wav"]
    target.chmod(0o604)
    assert zoqain.write(link, [np.full(160, 7.0)], 8000) == 1
    assert link.is_symlink()
    assert (target.stat().st_mode & 0o777) == 0o604
    assert wave_samples(target)[0].tolist() == [7] * 160


def test_nothing_written_leaves_no_file(tmp_path):
    # A recording that got no sample leaves its path as it was.
    assert zoqain.write(tmp_path / "empty.wav", [], 8000) == 0
    assert zoqain.write(tmp_path / "empty.wav", np.zeros((0, 160)), 8000) == 0
    assert not (tmp_path / "empty.wav").exists()


def test_a_file_that_cannot_be_made_is_named_for_arrays_and_iterables(tmp_path):
    target = tmp_path / "no" / "such" / "folder.wav"
    rows = np.zeros((2, block_samples(8000, 20)), dtype=np.float32)
    for blocks in (rows, list(rows)):
        with pytest.raises(zoqain.Error) as raised:
            zoqain.write(target, blocks, 8000)
        assert raised.value.filename == str(target)


@pytest.mark.parametrize("source", ["speech-8k.wav", "speech-16k.sph"])
def test_one_file_is_written_from_the_blocks_of_another(tmp_path, source):
    # The one-liner: a block-by-block filter from one file into another.
    path = SAMPLES / source
    rate = zoqain.info(path).rate
    target = tmp_path / "gain.wav"
    written = zoqain.write(target, (b * 0.5 for b in zoqain.blocks(path)), rate)
    halved = zoqain.read(path) * np.float32(0.5)
    assert written == len(halved)
    samples, stored_rate = wave_samples(target)
    assert stored_rate == rate
    assert np.array_equal(samples, stored_samples(halved.ravel()))


def test_a_one_dimensional_signal_is_written_with_exactly_its_samples(tmp_path):
    signal = np.linspace(-20000, 20000, 1000)
    assert zoqain.write(tmp_path / "signal.wav", signal, 8000) == 7   # six blocks and a part
    samples, _ = wave_samples(tmp_path / "signal.wav")
    assert np.array_equal(samples, stored_samples(signal))
    assert zoqain.write(tmp_path / "none.wav", np.zeros(0), 8000) == 0
    assert not (tmp_path / "none.wav").exists()


@pytest.mark.parametrize("blocks, warned", [
    (np.linspace(-1, 1, 500), True),                          # python-soundfile's scale
    (np.linspace(-0.5, 0.5, 320).reshape(2, 160), True),
    ([np.full(160, 0.25), np.full(160, -0.75)], True),        # warned once, at the end
    (np.zeros(400), False),                                   # silence is no mistake of scale
    (np.linspace(-2, 2, 500), False),
    ([np.full(160, 0.25), np.full(160, 300.0)], False),
])
def test_a_signal_within_one_warns_once_of_the_scale(tmp_path, recwarn, blocks, warned):
    zoqain.write(tmp_path / "scaled.wav", blocks, 8000)
    scale = [w for w in recwarn if issubclass(w.category, zoqain.ScaleWarning)]
    assert len(scale) == (1 if warned else 0)
    if warned:
        assert "16-bit scale" in str(scale[0].message)
        assert scale[0].filename == __file__


def test_the_docstring_states_the_scale():
    assert "16-bit scale" in zoqain.write.__doc__ and "32767" in zoqain.write.__doc__


@pytest.fixture(scope="module")
def copy_sources(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    cut = folder / "cut.wav"
    cut.write_bytes((SAMPLES / "speech-8k.wav").read_bytes()[:-1001])  # 500 samples and a byte short
    return [SAMPLES / "speech-8k.wav", SAMPLES / "speech-16k.sph", SAMPLES / "speech-16k.wav", cut]


@pytest.mark.parametrize("index", range(4), ids=["wave", "sphere", "wave-16k", "truncated"])
def test_a_block_by_block_copy_with_frames_is_as_long_as_its_input(tmp_path, copy_sources, index):
    source = copy_sources[index]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zoqain.TruncatedWarning)
        facts = zoqain.info(source)
        assert facts.frames == soundfile.info(str(source)).frames
        rows = zoqain.read(source)
        target = tmp_path / "copy.wav"
        written = zoqain.write(target, zoqain.blocks(source), facts.rate, frames=facts.frames)
    samples, _ = wave_samples(target)
    assert written == len(rows)
    assert len(samples) == facts.frames
    assert np.array_equal(samples, stored_samples(rows.ravel()[:facts.frames]))


@pytest.mark.parametrize("frames, written", [(0, 0), (1, 1), (159, 1), (160, 1), (161, 2), (480, 3), (10**6, 3)])
def test_frames_writes_exactly_the_first_samples_of_any_form(tmp_path, frames, written):
    rows = np.arange(480, dtype=np.float32).reshape(3, 160) - 240
    for form in (rows, rows.ravel(), list(rows), iter(list(rows))):
        target = tmp_path / "part.wav"
        assert zoqain.write(target, form, 8000, frames=frames) == written
        if frames == 0:
            assert not target.exists()
            continue
        samples, _ = wave_samples(target)
        assert np.array_equal(samples, stored_samples(rows.ravel()[:frames]))
        target.unlink()
