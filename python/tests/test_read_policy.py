"""The library's read policy, the one zoqain asks: what Python refuses, warns
of and raises, each case of the issue with a file the test makes."""

import os
import struct
import subprocess
import threading
import traceback
import warnings

import numpy as np
import pytest

import zoqain
from conftest import SAMPLES, on_a_thread, write_wave

SPEECH = SAMPLES / "speech-8k.wav"


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(channels, rate, bits=16):
    align = channels * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * align, align, bits)


def data(size, held=None):
    return b"data" + struct.pack("<I", size) + bytes(size if held is None else held)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("policy")
    subprocess.run(["sox", "-n", "-r", "16000", "-c", "2", "-b", "16", str(folder / "st.wav"),
                    "synth", "1", "sine", "440"], check=True)
    subprocess.run(["sox", str(SPEECH), "-t", "sph", str(folder / "sox.sph")], check=True)
    subprocess.run(["sox", str(SPEECH), "-t", "sph", "-e", "u-law", str(folder / "ulaw.sph")], check=True)
    (folder / "two-channel-formats.wav").write_bytes(riff(fmt(2, 16000), fmt(1, 16000), data(32000)))
    (folder / "two-rate-formats.wav").write_bytes(riff(fmt(1, 16000), data(32000), fmt(1, 8000)))
    (folder / "absurd-rate.wav").write_bytes(riff(fmt(1, 0x7FFFFFFF), data(16000)))
    cut = SPEECH.read_bytes()
    (folder / "cut.wav").write_bytes(cut[:len(cut) * 6 // 10])
    return folder


@pytest.mark.parametrize("name, channels, seconds, cause", [
    ("st.wav", 2, 1.0, "2 channels; choose one with --channel N (Python: channel=N)"),
    ("two-channel-formats.wav", 2, 0.5,
     "a header that contradicts itself: a second format chunk says otherwise than the first"),
    ("two-rate-formats.wav", 1, 1.0,
     "a header that contradicts itself: a second format chunk says otherwise than the first"),
])
def test_a_file_the_component_would_misread_is_told_and_refused(files, virtual_card, name, channels, seconds,
                                                                 cause):
    path = str(files / name)
    facts = zoqain.info(path)
    assert facts.channels == channels
    assert round(facts.seconds, 3) == seconds
    assert facts.note.endswith("refused: " + cause)
    for call in (zoqain.blocks, zoqain.read, zoqain.play):
        with pytest.raises(zoqain.Error) as caught:
            call(path)
        assert str(caught.value) == f"{path}: {cause}"
        assert caught.value.filename == path
    # Nothing was left holding the library.
    assert zoqain.read(SPEECH).shape == (386, 160)


def test_a_sphere_header_in_another_order_is_read_by_name(files):
    facts = zoqain.info(files / "sox.sph")
    assert (facts.rate, facts.channels, facts.encoding, facts.note) == (8000, 1, "16-bit PCM", "fields read by name")
    assert np.array_equal(zoqain.read(files / "sox.sph"), zoqain.read(SPEECH))


def test_zoqain_info_csv_gives_the_same_fields(files):
    # The program of the same build: the package lies in its python folder.
    zoqain_program = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(zoqain.__file__))), "zoqain")
    if not os.path.exists(zoqain_program):
        pytest.skip("no zoqain program beside the package")
    path = str(files / "st.wav")
    row = subprocess.run([zoqain_program, "info", "--csv", path], capture_output=True, text=True,
                         check=True).stdout.splitlines()[1]
    facts = zoqain.info(path)
    assert row == (f"{path},WAVE,{facts.rate},{facts.data_bytes},{facts.bytes_per_sample},2.000,"
                   f"{facts.channels},{facts.encoding},{facts.bits_per_sample},{facts.seconds:.3f},"
                   f"{facts.bytes_held},{facts.note},{facts.frames}")


def test_a_file_that_cannot_be_opened_is_both_the_packages_error_and_the_systems(tmp_path):
    os.mkfifo(tmp_path / "pipe")
    cases = [(tmp_path / "missing.wav", FileNotFoundError, "NotFoundError", "No such file or directory"),
             (tmp_path, IsADirectoryError, "DirectoryError", "Is a directory"),
             (tmp_path / "pipe", OSError, "OpenError", "a pipe, which cannot be positioned")]
    if os.geteuid() != 0:
        locked = tmp_path / "locked.wav"
        locked.write_bytes(SPEECH.read_bytes())
        locked.chmod(0)
        cases.append((locked, PermissionError, "AccessError", "Permission denied"))
    for path, kind, name, cause in cases:
        for call in (zoqain.info, zoqain.blocks, zoqain.read):
            with pytest.raises(kind) as caught:
                call(path)
            error = caught.value
            assert isinstance(error, zoqain.Error)
            assert isinstance(error, zoqain.OpenError)
            assert error.filename == str(path)
            assert str(error).startswith(f"{path}: {cause}\nCZOQAudioInput::GetNumFileBytes(): ")
            # A traceback names the package's own public class.
            assert traceback.format_exception_only(error)[0].startswith(f"zoqain.{name}: {path}: {cause}")
            assert getattr(zoqain, name) is type(error)


def test_a_truncated_file_warns_naming_both_lengths_and_is_read(files):
    held = 123326 - (SPEECH.stat().st_size - (files / "cut.wav").stat().st_size)
    with pytest.warns(zoqain.TruncatedWarning) as caught:
        rows = zoqain.read(files / "cut.wav")
    assert f"truncated: the header says 123326 data bytes, the file holds {held}" in str(caught[0].message)
    assert len(rows) == -(-(held // 2) // 160)
    with pytest.warns(zoqain.TruncatedWarning):
        assert len(list(zoqain.blocks(files / "cut.wav"))) == len(rows)
    assert "truncated:" in zoqain.info(files / "cut.wav").note


def test_a_file_beyond_what_the_component_counts_warns(tmp_path):
    # 3 GiB of data, sparse on the disk; only its first blocks are read.
    path = tmp_path / "huge.wav"
    with open(path, "wb") as out:
        out.write(riff(fmt(1, 8000), data(0)))
        out.seek(4)
        out.write(struct.pack("<I", 0xFFFFFFFF - 8))
        out.seek(40)
        out.write(struct.pack("<I", 3 << 30))
        out.truncate(44 + (3 << 30))
    with pytest.warns(zoqain.TruncatedWarning, match="holds 3221225472 data bytes, the component counts at most "
                                                     "2147483647; reading 2147483646 bytes"):
        stream = zoqain.blocks(path)
    with stream:
        assert len(next(stream)) == 160


def test_a_part_past_the_data_or_beyond_the_limit_is_a_value_error():
    for arguments, text in [(dict(count=2**30), "byte count 2147483648 is not below the limit of 2147483648 bytes"),
                            (dict(offset=2**30), "byte offset 2147483648 is not below the limit"),
                            (dict(offset=61663), "byte offset 123326 is past its 123326 data bytes")]:
        for call in (zoqain.blocks, zoqain.read):
            with pytest.raises(ValueError, match=text):
                call(SPEECH, **arguments)
    with pytest.raises(ValueError, match="byte offset and byte count apply to WAVE files only"):
        zoqain.read(SAMPLES / "speech-16k.sph", offset=10)


def test_a_header_claiming_an_absurd_rate_is_refused_before_anything_is_allocated(files):
    path = str(files / "absurd-rate.wav")
    with pytest.raises(zoqain.Error) as caught:
        zoqain.read(path)
    assert str(caught.value) == (f"{path}: a block of 20 ms at 2147483647 Hz (85899346 bytes) is larger than "
                                 "the file's 16000 bytes of data")


def test_a_stream_of_a_thread_that_ended_locks_nobody_out():
    # Opened on a thread that ends without closing it; still referenced here.
    left = on_a_thread(lambda: zoqain.blocks(SPEECH))
    assert not left.closed
    got = on_a_thread(lambda: zoqain.read(SPEECH).shape)
    assert got == (386, 160)
    assert zoqain.read(SPEECH).shape == (386, 160)
    left.close()
    assert left.closed


def test_a_stream_is_closed_from_any_thread():
    opened = threading.Event()
    done = threading.Event()
    streams = []

    def hold():
        streams.append(zoqain.blocks(SPEECH))
        next(streams[0])
        opened.set()
        done.wait(30)   # alive, and not reading

    worker = threading.Thread(target=hold)
    worker.start()
    assert opened.wait(30)
    streams[0].close()   # from this thread: the file is closed at once
    assert streams[0].closed
    assert zoqain.read(SPEECH).shape == (386, 160)
    assert zoqain.info(SPEECH).rate == 8000
    done.set()
    worker.join(30)
