"""File input: every block equals the arithmetic done with numpy alone."""

import numpy as np
import pytest

import zoqain
from conftest import SAMPLES, block_samples, reference_blocks, write_wave

MAKERS = ["sox", "espeak", "wave", "timit", "sample", "shorten", "sox_sphere"]


@pytest.mark.parametrize("maker", MAKERS)
@pytest.mark.parametrize("ms", [20, 7, 33])
def test_blocks_equal_the_reference_bit_for_bit(sound_files, maker, ms):
    path, samples, rate = sound_files.paths[maker], sound_files.samples[maker], sound_files.rates[maker]
    n = block_samples(rate, ms)
    expected = reference_blocks(samples, n)
    stream = zoqain.blocks(path, ms=ms)
    assert (stream.samples, stream.rate) == (n, rate)
    got = list(stream)
    assert stream.closed
    assert all(block.dtype == np.float32 and block.shape == (n,) for block in got)
    assert np.array_equal(np.stack(got).view(np.uint32), expected.view(np.uint32))
    assert np.array_equal(zoqain.read(path, ms=ms).view(np.uint32), expected.view(np.uint32))


def test_a_block_held_in_any_way_keeps_its_samples(sound_files):
    # Arrays let go of are given out again: none that the program can still
    # reach, through a name, a view, a buffer or a weak reference, is written.
    import weakref
    path = sound_files.paths["wave"]
    expected = zoqain.read(path)
    kept, views, buffers, weak = {}, {}, {}, {}
    previous = None
    for i, block in enumerate(zoqain.blocks(path)):
        assert block.dtype == np.float32 and block.flags.writeable and block.shape == (160,)
        assert previous is None or previous is not block
        assert all(ref() is None for j, ref in weak.items() if j <= i - 2), i
        previous = block
        hold = i % 5
        if hold == 1:
            kept[i] = block
        elif hold == 2:
            views[i] = block[3:]
        elif hold == 3:
            buffers[i] = memoryview(block)
        elif hold == 4:
            weak[i] = weakref.ref(block)
        if i == 10:
            block.dtype = np.int32
        if i == 15:
            block.flags.writeable = False
    for i, block in kept.items():
        assert np.array_equal(block.view(np.uint32), expected[i].view(np.uint32)), i
    for i, view in views.items():
        assert np.array_equal(view.view(np.uint32), expected[i][3:].view(np.uint32)), i
    for i, buffer in buffers.items():
        assert np.array_equal(np.asarray(buffer).view(np.uint32), expected[i].view(np.uint32)), i


def test_info_tells_what_the_file_holds(sound_files):
    for maker in MAKERS:
        facts = zoqain.info(sound_files.paths[maker])
        samples, rate = sound_files.samples[maker], sound_files.rates[maker]
        kind = "TIMIT" if maker in ("timit", "shorten", "sox_sphere") else "WAVE"
        assert facts[:9] == (kind, rate, 2 * len(samples), 2, len(samples) / rate, 1, "16-bit PCM", 16,
                             2 * len(samples))


@pytest.mark.parametrize("offset, count, first, last", [
    (0, None, 0, None),
    (1000, None, 1000, None),
    (1000, 320, 1000, 1320),
    (1000, 333, 1000, 1333),     # the last block is padded
    (0, 10**6, 0, None),         # more than the file holds
    (8000, None, 8000, None),    # the last samples only
    (8000, 5, 8000, 8005),
])
def test_offset_and_count_in_samples(sound_files, offset, count, first, last):
    samples = sound_files.samples["wave"][first:last]
    expected = reference_blocks(samples, 160)
    got = zoqain.read(sound_files.paths["wave"], offset=offset, count=count)
    assert got.shape == expected.shape
    assert np.array_equal(got.view(np.uint32), expected.view(np.uint32))


@pytest.mark.parametrize("offset", [8007, 9000])
def test_an_offset_past_the_data_is_refused_by_the_read_policy(sound_files, offset):
    # As zoqain refuses it: the library's one rule for a part of a file.
    with pytest.raises(ValueError, match=f"offset {2 * offset} is past its 16014 data bytes"):
        zoqain.read(sound_files.paths["wave"], offset=offset)


def test_a_file_of_whole_blocks_gives_no_padded_block(tmp_path):
    exact = write_wave(tmp_path / "two-blocks.wav", np.arange(320) - 100, 8000)
    assert zoqain.read(exact).shape == (2, 160)


def test_rows_of_several_mebibytes_are_the_blocks_bit_for_bit(tmp_path):
    # 141 s at 8 kHz: 7,050 rows of 640 bytes, which start on a page boundary
    # inside a larger buffer, and a last block padded.
    samples = (np.arange(8000 * 141 - 37) * 7919 % 60001 - 30000).astype(np.int16)
    got = zoqain.read(write_wave(tmp_path / "long.wav", samples, 8000))
    expected = reference_blocks(samples, 160)
    assert got.shape == expected.shape == (7050, 160)
    assert got.flags.c_contiguous and got.flags.writeable
    assert np.array_equal(got.view(np.uint32), expected.view(np.uint32))


def test_a_stream_takes_the_facts_the_read_policy_judged(sound_files):
    # What read_check read is not read again: a stream handed the facts of
    # the 16 kHz TIMIT file for the 8 kHz WAVE file opens at their rate.
    facts = zoqain._zoqain.read_check(str(sound_files.paths["timit"]), 20, 0, 0, 0, False, False)[1][3]
    with pytest.raises(zoqain.Error, match=r"^CZOQAudioInput::Start\(\): Samplerate mismatch\.$"):
        zoqain.Stream(zoqain.MODE_FILE_INPUT, 0, 20, str(sound_files.paths["wave"]), 0, 0, facts)
    assert zoqain.Stream(zoqain.MODE_FILE_INPUT, 0, 20, str(sound_files.paths["wave"]), 0, 0).rate == 8000


def test_rate_given_must_match_the_file(sound_files):
    assert zoqain.read(sound_files.paths["wave"], rate=8000).shape[0] == 51
    with pytest.raises(zoqain.Error, match=r"^CZOQAudioInput::Start\(\): Samplerate mismatch\.$"):
        zoqain.blocks(sound_files.paths["wave"], rate=16000)


def test_a_stream_left_early_frees_the_file(sound_files):
    path = sound_files.paths["sample"]
    with zoqain.blocks(path) as stream:
        next(stream)
    assert stream.closed
    for block in zoqain.blocks(path):
        break
    del block
    assert zoqain.read(path).shape == (386, 160)


def test_read_into_fills_the_callers_array_or_refuses_it():
    path = str(SAMPLES / "speech-8k.wav")
    n = block_samples(8000, 20)
    with zoqain.blocks(path) as stream:
        rows = np.zeros((3, n), dtype=np.float32)
        assert stream.read_into(rows) == 3
        assert np.any(rows != 0)
        # A copy made to convert would be filled instead of the caller's array.
        for other in (np.zeros((3, n), dtype=np.float32, order="F"), np.zeros((3, 2 * n), np.float32)[:, ::2],
                      np.zeros((3, n), dtype=np.float16)):
            with pytest.raises(TypeError):
                stream.read_into(other)
