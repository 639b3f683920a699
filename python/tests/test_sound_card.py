"""Live input, recording and playback on the virtual sound card."""

import itertools
import os
import signal
import subprocess
import sys
import textwrap
import threading
import wave

import numpy as np
import pytest

import zoqain
from conftest import SAMPLES, on_a_thread, reference_blocks, stored_samples, wave_samples

SPEECH = SAMPLES / "speech-8k.wav"


def speech_blocks(n=160):
    samples, _ = wave_samples(SPEECH)
    return reference_blocks(samples, n)


def test_live_blocks_are_the_microphones_samples(virtual_card):
    expected = speech_blocks()
    with zoqain.listen(rate=8000, ms=20) as live:
        got = np.stack(list(itertools.islice(live, 100)))
    assert live.closed
    assert np.array_equal(got.view(np.uint32), expected[:100].view(np.uint32))


def test_a_recording_holds_every_block_written(virtual_card, tmp_path):
    target = tmp_path / "take.wav"
    written = []
    with zoqain.record(target, rate=8000, ms=20) as take:
        for index, block in enumerate(itertools.islice(take, 60)):
            if index % 3 != 2:      # the program chooses what to keep
                take.write(block)
                written.append(block)
    samples, rate = wave_samples(target)
    assert rate == 8000
    assert np.array_equal(samples, stored_samples(np.concatenate(written)))
    kept = [row for i, row in enumerate(speech_blocks()[:60]) if i % 3 != 2]
    assert np.array_equal(np.stack(written), np.stack(kept))


def test_playback_gives_each_block_after_it_played(virtual_card):
    expected = speech_blocks(80)
    played = list(zoqain.play(SPEECH, ms=10))
    assert np.array_equal(np.stack(played).view(np.uint32), expected.view(np.uint32))
    speaker, rate = wave_samples(virtual_card)
    original, _ = wave_samples(SPEECH)
    assert rate == 8000
    assert np.array_equal(speaker[: len(original)], original)
    assert not speaker[len(original):].any()


def test_breaking_out_closes_the_card_for_the_next_stream(virtual_card, tmp_path):
    for _ in range(3):
        for block in zoqain.listen():
            break
        del block
        with zoqain.record(tmp_path / "again.wav") as take:
            take.write(next(take))
    assert wave_samples(tmp_path / "again.wav")[0].size == 160


def test_devices_name_the_driver_and_its_rates(virtual_card, monkeypatch):
    # The microphone's 8 kHz file opens at its own rate only.
    # The microphone's 8 kHz file opens at its own rate only, and says why not at the others.
    devices = zoqain.devices()
    assert devices.input_rates == (8000,)
    assert devices.input_error.startswith("11025 Hz: virtual card: input file ")
    assert devices.input_error.endswith("is at 8000 Hz, the card runs at 11025 Hz")
    assert devices.output_error is None
    monkeypatch.delenv("ZOQAIN_VIRTUAL_INPUT")
    wide = (8000, 11025, 16000, 22050, 32000, 44100, 48000)
    assert zoqain.devices() == ("virtual", "virtual", wide, wide, None, None)
    monkeypatch.setenv("ZOQAIN_WAVE_RATES", "16000,96000")
    assert zoqain.devices() == ("virtual", "virtual", (16000, 96000), (16000, 96000), None, None)


@pytest.mark.parametrize("driver, device, reason", [
    ("alsa", "nosuch", "alsa: cannot open nosuch: "),
    ("bogus", "", "unknown wave driver 'bogus' in ZOQAIN_WAVE_DRIVER; it takes alsa or virtual"),
])
def test_devices_that_cannot_open_carry_the_drivers_reason(monkeypatch, driver, device, reason):
    monkeypatch.setenv("ZOQAIN_WAVE_DRIVER", driver)
    monkeypatch.setenv("ZOQAIN_ALSA_DEVICE", device)
    devices = zoqain.devices()
    assert devices.input_rates == devices.output_rates == ()
    assert devices.input_error.startswith(reason)
    assert devices.output_error.startswith(reason)


def test_sixteen_kilohertz_speech_plays_and_records_at_its_own_rate(virtual_card, monkeypatch, tmp_path):
    timit = SAMPLES / "speech-16k.sph"
    played = list(zoqain.play(timit))
    assert len(played) == len(list(zoqain.blocks(timit)))
    speaker, rate = wave_samples(virtual_card)
    original, _ = wave_samples(SAMPLES / "speech-16k.wav")
    assert rate == 16000
    assert np.array_equal(speaker[: len(original)], original)

    monkeypatch.setenv("ZOQAIN_VIRTUAL_INPUT", str(SAMPLES / "speech-16k.wav"))
    with zoqain.record(tmp_path / "16k.wav", rate=16000) as take:
        take.write(next(take))
    assert wave_samples(tmp_path / "16k.wav")[1] == 16000


def test_a_microphone_file_of_another_rate_is_refused(virtual_card, monkeypatch):
    monkeypatch.setenv("ZOQAIN_VIRTUAL_INPUT", str(SAMPLES / "speech-16k.wav"))
    with pytest.raises(zoqain.Error, match="speech-16k.wav is at 16000 Hz, the card runs at 8000 Hz"):
        next(zoqain.listen(rate=8000))


CHILD = textwrap.dedent("""
    import sys, zoqain
    written = 0
    try:
        with zoqain.record(sys.argv[1]) as take:
            for block in take:
                take.write(block)
                written += 1
                if written == 5:
                    print("recording", flush=True)
    except KeyboardInterrupt:
        print("interrupted", written, take.closed, flush=True)
        raise
""")


@pytest.mark.parametrize("pace", ["realtime", "fast"])
def test_ctrl_c_stops_the_card_and_leaves_a_complete_recording(tmp_path, pace):
    target = tmp_path / "interrupted.wav"
    environment = dict(os.environ, ZOQAIN_WAVE_DRIVER="virtual", ZOQAIN_VIRTUAL_PACE=pace,
                       ZOQAIN_VIRTUAL_INPUT=str(SPEECH))
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(target)], env=environment,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "recording\n"
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert child.returncode != 0 and "KeyboardInterrupt" in err
    word, written, closed = out.split()
    assert (word, closed) == ("interrupted", "True")
    # The signal may land between a write and the count that follows it.
    with wave.open(str(target)) as file:
        kept = file.getnframes() // 160
        assert file.getnframes() == 160 * kept and kept in (int(written), int(written) + 1)
    # At the fast pace a loaded machine lets the recording run past the
    # microphone's file, which then starts again at its first sample.
    samples, _ = wave_samples(target)
    microphone, _ = wave_samples(SPEECH)
    heard = reference_blocks(np.resize(microphone, 160 * kept), 160)
    assert np.array_equal(samples, stored_samples(heard.ravel()))


def test_a_recording_left_by_a_thread_that_ended_is_completed_for_the_next(virtual_card, tmp_path):
    def record_without_closing():
        take = zoqain.record(tmp_path / "left.wav", rate=8000, ms=20)
        written = list(itertools.islice(take, 5))
        for block in written:
            take.write(block)
        return take, written

    left, written = on_a_thread(record_without_closing)   # still referenced here
    assert not left.closed
    with zoqain.record(tmp_path / "again.wav", rate=8000, ms=20) as again:
        again.write(next(again))
    samples, rate = wave_samples(tmp_path / "left.wav")    # a complete WAVE file
    assert rate == 8000
    assert np.array_equal(samples, stored_samples(np.concatenate(written)))
    assert wave_samples(tmp_path / "again.wav")[0].size == 160
    left.close()
    assert left.closed
    assert len(list(itertools.islice(zoqain.listen(), 3))) == 3


def test_listen_closed_from_another_thread(virtual_card):
    opened, closed = threading.Event(), threading.Event()
    seen = {}

    def listen_until_closed():
        stream = zoqain.listen(rate=8000, ms=20)
        seen["stream"] = stream
        next(stream)
        opened.set()
        assert closed.wait(30)                      # alive, and not listening
        seen["after"] = list(stream)                # closed: no more blocks
        with zoqain.listen(rate=8000, ms=20) as again:   # its own thread is not locked out
            seen["again"] = len(list(itertools.islice(again, 3)))

    worker = threading.Thread(target=listen_until_closed)
    worker.start()
    assert opened.wait(30)
    seen["stream"].close()                          # from this thread
    assert seen["stream"].closed
    closed.set()
    worker.join(30)
    assert not worker.is_alive()
    assert seen["after"] == [] and seen["again"] == 3
    assert len(list(itertools.islice(zoqain.listen(), 3))) == 3
