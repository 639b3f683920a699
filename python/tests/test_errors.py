"""Failures carry the component's exact text; bad arguments fail before anything opens."""

import os
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

import zoqain
from conftest import SAMPLES

SPEECH = str(SAMPLES / "speech-8k.wav")
SECOND_CARD = "the library's one sound card is held on this thread by live input"


@pytest.fixture(scope="module")
def odd_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("odd")
    subprocess.run(["sox", "-n", "-r", "8000", "-b", "8", "-c", "1", str(folder / "8bit.wav"),
                    "synth", "0.1", "sine", "300"], check=True)
    (folder / "text.txt").write_bytes(b"just some text")
    (folder / "short.wav").write_bytes(b"RIF")
    (folder / "broken.wav").write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunk")
    return folder


@pytest.mark.parametrize("call, text", [
    # A file the component cannot read: the file, the cause, then the component's text.
    (lambda d: zoqain.info(d / "missing.wav"),
     "{d}/missing.wav: No such file or directory\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."),
    (lambda d: zoqain.info(d / "text.txt"),
     "{d}/text.txt: not a WAVE or TIMIT file\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."),
    (lambda d: zoqain.info(d / "short.wav"),
     "{d}/short.wav: not a WAVE or TIMIT file\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."),
    (lambda d: zoqain.info(d / "broken.wav"),
     "{d}/broken.wav: a RIFF header without a readable format and data chunk\n"
     "CZOQAudioInput::GetNumFileBytes(): m_WaveFile.OpenRead() failed."),
    # One the component would read wrongly is refused before anything is allocated.
    (lambda d: zoqain.blocks(d / "8bit.wav", channel=2), "{d}/8bit.wav: no channel 2; the file has 1"),
    (lambda d: zoqain.read(d / "8bit.wav", rate=8000, channel=2), "{d}/8bit.wav: no channel 2; the file has 1"),
    (lambda d: zoqain.blocks(SPEECH, rate=11025), "CZOQAudioInput::Start(): Samplerate mismatch."),
    # A file that cannot be written: the file and the system's cause, then the component's text.
    (lambda d: zoqain.write(d, [], 8000), "{d}: Is a directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed."),
    (lambda d: zoqain.write(d / "no" / "such.wav", np.zeros((1, 160)), 8000),
     "{d}/no/such.wav: No such file or directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed."),
])
def test_component_failures_raise_its_text(odd_files, call, text):
    with pytest.raises(zoqain.Error) as caught:
        call(odd_files)
    assert str(caught.value) == text.format(d=odd_files)
    assert isinstance(caught.value, RuntimeError)


def test_the_sound_card_refuses_a_rate(virtual_card):
    with pytest.raises(zoqain.Error) as caught:
        zoqain.listen(rate=96000)
    assert str(caught.value) == ("CZOQAudioInput::Open(): m_WaveAudio.Open() failed.\n"
                                 "CWaveAudioIO::Open(): Invalid sample rate. 96000 Hz is not in ZOQAIN_WAVE_RATES "
                                 "(8000, 11025, 16000, 22050, 32000, 44100, 48000 Hz).")


def test_writing_where_no_file_is_written(virtual_card, tmp_path):
    with zoqain.listen() as live:
        with pytest.raises(zoqain.Error, match=r"^CZOQAudioInput::WriteBuffer\(\): Invalid mode\.$"):
            live.write(next(live))
    with pytest.raises(zoqain.Error, match="^zoqain: the stream is closed.$"):
        live.write(np.zeros(160))


@pytest.mark.parametrize("call, error", [
    (lambda: zoqain.blocks(SPEECH, ms=0), ValueError),
    (lambda: zoqain.blocks(SPEECH, ms=-20), ValueError),
    (lambda: zoqain.blocks(SPEECH, ms=2**32), ValueError),
    (lambda: zoqain.blocks(SPEECH, ms="20"), TypeError),
    (lambda: zoqain.blocks(SPEECH, ms=20.0), TypeError),
    (lambda: zoqain.blocks(SPEECH, ms=True), TypeError),
    (lambda: zoqain.blocks(SPEECH, offset=-1), ValueError),
    (lambda: zoqain.blocks(SPEECH, count=0), ValueError),
    (lambda: zoqain.blocks(SPEECH, rate=0), ValueError),
    (lambda: zoqain.blocks(SAMPLES / "speech-16k.sph", offset=100), ValueError),
    (lambda: zoqain.blocks(SAMPLES / "speech-16k.sph", count=100), ValueError),
    (lambda: zoqain.blocks(SPEECH, ms=1, rate=100), ValueError),   # a block of no sample
    (lambda: zoqain.blocks(None), TypeError),
    (lambda: zoqain.blocks(""), ValueError),
    (lambda: zoqain.info(42), TypeError),
    (lambda: zoqain.listen(rate="8000"), TypeError),
    (lambda: zoqain.listen(ms=0), ValueError),
    (lambda: zoqain.play(SPEECH, ms=0), ValueError),
])
def test_bad_arguments_fail_before_anything_opens(call, error):
    with pytest.raises(error):
        call()
    # Nothing was left holding the file.
    assert zoqain.read(SPEECH).shape == (386, 160)


@pytest.mark.parametrize("blocks, error", [
    (np.zeros((3, 161)), ValueError),
    (np.zeros((2, 2, 160)), ValueError),
    (42, TypeError),
    ("blocks", TypeError),
])
def test_bad_blocks_to_write_create_no_file(tmp_path, blocks, error):
    target = tmp_path / "out.wav"
    with pytest.raises(error):
        zoqain.write(target, blocks, 8000)
    assert not target.exists()
    with pytest.raises(ValueError):
        zoqain.write(target, [], 8000, ms=0)
    assert not target.exists()


def test_one_sound_card_stream_at_a_time(virtual_card, tmp_path):
    with zoqain.listen() as first:
        next(first)
        with pytest.raises(zoqain.Error, match=SECOND_CARD):
            zoqain.listen()
        with pytest.raises(zoqain.Error, match=SECOND_CARD):
            zoqain.record(tmp_path / "take.wav")
        # Files are read beside it.
        assert len(list(zoqain.blocks(SPEECH))) == 386
        assert zoqain.info(SPEECH).rate == 8000
        next(first)
    with zoqain.blocks(SPEECH) as reading, zoqain.listen() as live:
        assert len(list(reading)) == 386
        next(live)


def test_a_stream_stays_on_its_thread():
    stream = zoqain.blocks(SPEECH)
    caught = []
    worker = threading.Thread(target=lambda: caught.append(pytest.raises(zoqain.Error, next, stream)))
    worker.start()
    worker.join()
    assert "thread that opened it" in str(caught[0].value)
    assert len(list(stream)) == 386


def test_a_read_that_fails_mid_file_raises_instead_of_ending(tmp_path):
    # The platform's fault switch, preloaded into a child interpreter: the 40th
    # read of the file fails.
    script = (
        "import zoqain\n"
        "try:\n"
        "    n = sum(1 for _ in zoqain.blocks(%r))\n"
        "    print('ended', n)\n"
        "except zoqain.Error as error:\n"
        "    print('error', error)\n" % str(SAMPLES / "speech-8k.wav"))
    env = dict(os.environ, LD_PRELOAD=os.environ["ZOQ_FAULT_SHIM"], ZOQ_FAULTS="mmioRead:40")
    result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert result.stdout == ("error %s: the read failed\n"
                             "CZOQAudioInput::ContFileInput(): m_WaveFile.ReadDataBytes() failed.\n"
                             % (SAMPLES / "speech-8k.wav"))
