"""examples/python/corpus_levels.py: the same table on Dask worker processes as serially,
on a cluster started the default way, and a clear failure for workers without zoqain."""

import os
import signal
import subprocess
import sys
import time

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
    # Two channels, which the component would read as one twice as long: refused.
    subprocess.run(["sox", "-n", "-r", "16000", "-c", "2", "-b", "16", str(folder / "stereo.wav"),
                    "synth", "1", "sine", "440"], check=True)
    # A rate at which a block holds no sample: the package refuses it with ValueError.
    write_wave(folder / "slow.wav", np.zeros(100, dtype=np.int16), 10)
    # 5.8 s of speech whose file was cut at 2.5 s: read as far as it goes, and told.
    cut = write_wave(folder / "cut.wav", rng.normal(0, 2000, 46400).clip(-32767, 32767).astype(np.int16), 8000)
    with open(cut, "r+b") as file:
        file.truncate(44 + 2 * 20000)
    (folder / "notes.txt").write_text("not listed")
    return folder


def run(*arguments):
    result = subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)], capture_output=True,
                            text=True, timeout=240, env=dict(os.environ))
    assert result.returncode == 1, result.stderr   # the broken and the refused files
    assert "3 of 13 files could not be read" in result.stderr
    assert "1 of 13 files hold less than their headers say, read as far as they go" in result.stderr
    assert "Traceback" not in result.stderr, result.stderr
    return result.stdout


def test_two_worker_processes_give_the_serial_table(corpus):
    serial = run(corpus, "--serial")
    lines = serial.splitlines()
    assert len(lines) == 14 and lines[0].split()[0] == "file"
    rows = dict(line.split(None, 1) for line in lines[1:])
    assert rows["cut.wav"].split()[:3] == ["WAVE", "8000", "2.500"]
    assert rows["cut.wav"].endswith("  truncated: holds 2.5 of 5.8 s")
    assert sum("truncated" in line for line in lines) == 1
    assert rows["broken.wav"] == (f"error: {corpus / 'broken.wav'}: not a WAVE or TIMIT file "
                                  "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.")
    assert rows["stereo.wav"] == f"error: {corpus / 'stereo.wav'}: 2 channels; choose one with --channel N (Python: channel=N)"
    assert rows["slow.wav"] == "error: a block of 20 ms at 10 Hz holds no sample"
    assert "dr1/speaker/sx2.WAV" in serial and "TIMIT" in serial
    assert run(corpus, "--workers", "2") == serial


def test_an_existing_cluster_gives_the_serial_table(corpus):
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        assert run(corpus, "--scheduler", cluster.scheduler_address) == run(corpus, "--serial")


def test_a_batch_whose_task_fails_lists_its_files_with_the_cause_and_keeps_the_others(corpus, monkeypatch):
    examples = str(SOURCE_DIR / "examples" / "python")
    monkeypatch.syspath_prepend(examples)
    # The workers import the example, as they would a user's module.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([examples, os.environ.get("PYTHONPATH", "")]))
    import corpus_levels
    from distributed import Client

    found = corpus_levels.sound_files(corpus)
    paths = [str(corpus / name) for name, _ in found]
    sizes = [size for _, size in found]
    lost = str(corpus / "slow.wav")

    def batch_or_failure(batch, ms, pause_db):
        if lost in batch:
            raise RuntimeError("the worker lost its batch")
        return corpus_levels.batch_levels(batch, ms, pause_db)

    batch_or_failure.__module__ = "__main__"   # sent by value: the workers cannot import this test
    serial = corpus_levels.serial_levels(paths, 20, 30.0)
    monkeypatch.setattr(corpus_levels, "batch_levels", batch_or_failure)
    with corpus_levels.local_cluster(2) as cluster, Client(cluster) as client:
        levels = corpus_levels.cluster_levels(client, paths, sizes, 20, 30.0)
    runs = corpus_levels.batches(paths, sizes, 2)
    assert len(runs) > 1
    failed = next(run for run in runs if lost in run)
    assert len(levels) == len(paths)
    for path, row, alone in zip(paths, levels, serial):
        assert tuple(row) == (("the worker lost its batch",) if path in failed else tuple(alone)), path


class Cluster:
    """A dask-scheduler and dask-worker processes started as a user starts them, ended by their pids."""

    def __init__(self, folder, env):
        self.env, self.processes = env, []
        address_file = folder / "scheduler.json"
        self.start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                    "--scheduler-file", str(address_file)])
        deadline = time.monotonic() + 60
        while not address_file.exists() or not address_file.read_text().strip():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        import json
        self.address = json.loads(address_file.read_text())["address"]

    def start(self, command):
        self.processes.append(subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True))

    def add_worker(self):
        self.start(["dask-worker", self.address])   # its default threads: one per core

    def stop(self):
        for process in reversed(self.processes):
            os.kill(process.pid, signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()


def wait_for_workers(address, count):
    from distributed import Client

    with Client(address, timeout=30) as client:
        client.wait_for_workers(count, timeout=60)
        return sum(info["nthreads"] for info in client.scheduler_info()["workers"].values())


def test_default_workers_with_several_threads_give_the_serial_table(corpus, tmp_path):
    cluster = Cluster(tmp_path, dict(os.environ))
    try:
        cluster.add_worker()
        cluster.add_worker()
        assert wait_for_workers(cluster.address, 2) > 2   # threads side by side in each process
        assert run(corpus, "--scheduler", cluster.address) == run(corpus, "--serial")
    finally:
        cluster.stop()


def test_a_worker_without_zoqain_is_named_within_thirty_seconds(corpus, tmp_path):
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    cluster = Cluster(tmp_path, env)
    try:
        cluster.add_worker()
        wait_for_workers(cluster.address, 1)
        started = time.monotonic()
        result = subprocess.run([sys.executable, str(SCRIPT), str(corpus), "--scheduler", cluster.address],
                                capture_output=True, text=True, timeout=60, env=dict(os.environ))
        assert time.monotonic() - started < 30
        assert result.returncode == 1
        assert "1 of 1 workers cannot import zoqain" in result.stderr
        assert "No module named 'zoqain'" in result.stderr
        assert "Traceback" not in result.stderr and result.stdout == ""
    finally:
        cluster.stop()


@pytest.mark.parametrize("mode", [["--serial"], ["--workers", "2"]])
def test_progress_goes_to_a_terminal_only(corpus, mode):
    import pty

    main, terminal = pty.openpty()
    try:
        result = subprocess.run([sys.executable, str(SCRIPT), str(corpus), *mode], stdout=subprocess.PIPE,
                                stderr=terminal, timeout=240, env=dict(os.environ))
        os.close(terminal)
        terminal = None
        seen = b""
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:   # the terminal's other end is closed: all was read
                break
            if not chunk:
                break
            seen += chunk
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(main)
    assert result.returncode == 1
    assert b"corpus_levels: 13 of 13 files" in seen
    assert b"Traceback" not in seen
    # Standard output, not a terminal, holds the table alone.
    assert b"of 13 files" not in result.stdout
