"""examples/python/corpus_levels.py: the same table on Dask worker processes as serially."""

import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import SOURCE_DIR, write_shorten, write_timit, write_wave

SCRIPT = SOURCE_DIR / "examples" / "python" / "corpus_levels.py"


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    folder = tmp_path_factory.mktemp("corpus")
    (folder / "dr1" / "speaker").mkdir(parents=True)
    (folder / "wsj").mkdir()
    rng = np.random.default_rng(5)
    for index in range(6):
        speech = (rng.normal(0, 3000 + 500 * index, 4000 + 800 * index)).clip(-32767, 32767)
        pause = rng.normal(0, 5, 2000 + 300 * index)
        samples = np.concatenate([pause, speech, pause]).astype(np.int16)
        if index % 3 == 2:
            write_timit(folder / "dr1" / "speaker" / f"sx{index}.WAV", samples, 16000)
        else:
            write_wave(folder / "dr1" / f"take{index}.wav", samples, 8000 * (1 + index % 2))
    # WSJ's names: .wv1 the close-talking microphone, .wv2 the other.
    for index, suffix in enumerate([".wv1", ".WV2"]):
        speech = rng.normal(0, 2000, 6000 + 700 * index).clip(-32767, 32767).astype(np.int16)
        write_shorten(folder / "wsj" / f"011c020{index}{suffix}", speech, 16000)
    subprocess.run(["espeak-ng", "-w", str(folder / "spoken.wav"), "Levels of a small corpus."], check=True)
    (folder / "broken.wav").write_bytes(b"not a sound file")
    (folder / "notes.txt").write_text("not listed")
    return folder


def run(*arguments):
    result = subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)], capture_output=True,
                            text=True, timeout=240, env=dict(os.environ))
    assert result.returncode == 1, result.stderr   # the broken file
    assert "1 of 10 files could not be read" in result.stderr
    return result.stdout


def test_two_worker_processes_give_the_serial_table(corpus):
    serial = run(corpus, "--serial")
    lines = serial.splitlines()
    assert len(lines) == 11 and lines[0].split()[0] == "file"
    assert lines[1].split(None, 1) == ["broken.wav", "error: CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."]
    assert "dr1/speaker/sx2.WAV" in serial and "TIMIT" in serial
    assert run(corpus, "--workers", "2") == serial


def test_an_existing_cluster_gives_the_serial_table(corpus):
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        assert run(corpus, "--scheduler", cluster.scheduler_address) == run(corpus, "--serial")
