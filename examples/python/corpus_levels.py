#!/usr/bin/python3
"""Per-file levels of a speech corpus, spread over Dask worker processes.

For every WAVE and TIMIT file under DIR (by name: .wav, .wave, .sph, .nist,
and WSJ's shorten-compressed .wv1 and .wv2, any case; TIMIT's own .WAV
files hold NIST headers and count too) prints its
kind, rate, duration, the share of speech and of pause, and its peak. A
block is a pause when its energy lies more than --pause-db below the file's
loudest block. The blocks are the component's, mean removed.

Without --scheduler a local cluster starts with one worker process per
core, each of one thread.
With --scheduler ADDRESS the same job runs on that cluster, started the
default way (dask-scheduler, then dask-worker ADDRESS on each machine, with
its default threads). Every worker needs zoqain, checked before any file is
given out, and the files must be at the same path on every worker.
--serial runs in this process, without Dask.

Every file that cannot be read, or that the package refuses, is listed with
its cause, and the exit status is then 1. A file that holds less than its
header says is read as far as it goes and marked in the table ("truncated:
holds 2.5 of 5.8 s"), on whichever worker read it, and counted in the
summary. On a terminal, standard error shows the files done of all.
"""

import argparse
import os
import pathlib
import stat
import sys
import time
import warnings

import numpy as np

import zoqain

SUFFIXES = {".wav", ".wave", ".sph", ".nist", ".wv1", ".wv2"}
COLUMNS = ("file", "kind", "rate", "seconds", "speech", "pause", "peak")
# How long the workers have to show up and to answer the import check.
WORKER_PATIENCE = 20
# Files go to the workers in batches: a task costs the scheduler about a
# millisecond and a half, a small file a fraction of one. Two batches for
# each worker's thread keep them all busy to the end; each holds at least
# MIN_BATCH_BYTES (about 20 ms of reading on one core) when the corpus has them.
BATCHES_PER_THREAD = 2
MIN_BATCH_BYTES = 8 << 20


class WorkerError(Exception):
    """A cluster that cannot run the job: no worker, or one without zoqain."""


def sound_files(folder):
    """Every sound file under folder, sorted, as (path relative to it, bytes):
    the walk looks at each file once, and the batches are cut by its size."""
    found = []
    for path in pathlib.Path(folder).rglob("*"):
        if path.suffix.lower() in SUFFIXES:
            try:
                status = path.stat()
            except OSError:  # gone, or a dangling link: not a file to list
                continue
            if stat.S_ISREG(status.st_mode):
                found.append((path.relative_to(folder), status.st_size))
    return sorted(found)


def file_levels(path, ms=20, pause_db=30.0):
    """(kind, rate, seconds, speech share, pause share, peak, note) of one file, or
    (error text,); note is "" or what the package warned of the file."""
    # What a file holds less of is in its facts, which travel back with the
    # row: a worker's own log is seen by nobody, and a worker's threads read
    # at once, which warnings.catch_warnings() does not survive.
    warnings.filterwarnings("ignore", category=zoqain.TruncatedWarning)
    try:
        facts = zoqain.info(path)
        rows = zoqain.read(path, ms=ms)
    except Exception as error:  # zoqain.Error, a refusal (ValueError), the system's OSError: listed, not raised
        return (cause(error),)
    told = [part for part in facts.note.split("; ") if part.startswith(("truncated:", "the file holds"))]
    note = shortfall(facts, told[0]) if told else ""
    if len(rows) == 0:
        return (facts.kind, facts.rate, facts.seconds, 0.0, 1.0, 0.0, note)
    energy = np.square(rows, dtype=np.float64).mean(axis=1)
    loudest = energy.max()
    speech = float(np.mean(energy > loudest * 10.0 ** (-pause_db / 10.0))) if loudest > 0 else 0.0
    return (facts.kind, facts.rate, facts.seconds, speech, 1.0 - speech, float(np.abs(rows).max()), note)


def shortfall(facts, text):
    """The read policy's shortfall as the table says it: a truncated file by
    the seconds it holds of those its header states; data beyond what the
    component counts in the policy's own words."""
    if text.startswith("truncated:") and facts.rate and facts.bytes_per_sample:
        stated = facts.data_bytes / (facts.bytes_per_sample * facts.rate)
        return f"truncated: holds {facts.seconds:.1f} of {stated:.1f} s"
    return text.split("; reading ")[0]


def cause(error):
    """An exception as one line of the table: its text, or its kind when it has none."""
    text = str(error).replace("\n", " ").strip()
    return text if text else type(error).__name__


def zoqain_version():
    """What a worker answers to the import check: the component's version."""
    import zoqain as package  # noqa: the import itself is the check

    return package.version()


class Progress:
    """"done of all files" on standard error, when it is a terminal."""

    def __init__(self, total, out=sys.stderr):
        self.total, self.done, self.out = total, 0, out
        self.shown = out.isatty()

    def step(self, files=1):
        self.done += files
        if self.shown:
            print(f"\rcorpus_levels: {self.done} of {self.total} files", end="", file=self.out, flush=True)

    def finish(self):
        if self.shown and self.done:
            print(file=self.out)


def serial_levels(paths, ms, pause_db):
    progress = Progress(len(paths))
    levels = []
    for path in paths:
        levels.append(file_levels(path, ms, pause_db))
        progress.step()
    progress.finish()
    return levels


def check_workers(client):
    """Every worker imports zoqain; raises WorkerError, within WORKER_PATIENCE seconds, when one cannot.
    Returns the workers' threads, all told."""
    deadline = time.monotonic() + WORKER_PATIENCE
    while not client.scheduler_info()["workers"]:
        if time.monotonic() > deadline:
            raise WorkerError(f"no worker joined the scheduler within {WORKER_PATIENCE} s")
        time.sleep(0.1)
    try:
        answers = client.run(zoqain_version, on_error="return")
    except Exception as error:
        raise WorkerError(f"the workers cannot be asked whether they import zoqain: {cause(error)}") from None
    missing = {worker: answer for worker, answer in answers.items() if isinstance(answer, BaseException)}
    if missing:
        lines = "\n".join(f"  {worker}: {cause(answer)}" for worker, answer in sorted(missing.items()))
        raise WorkerError(f"{len(missing)} of {len(answers)} workers cannot import zoqain:\n{lines}\n"
                          "Install the package where every worker's Python finds it.")
    return sum(client.nthreads().values())


def batches(paths, sizes, threads):
    """The paths cut, in their order, into runs of about equal bytes (sizes, one a
    path): a few for each of threads, fewer when the corpus is small, none empty."""
    wanted = min(threads * BATCHES_PER_THREAD, max(threads, -(-sum(sizes) // MIN_BATCH_BYTES)), len(paths))
    share = sum(sizes) / max(wanted, 1)
    runs, run, held = [], [], 0
    for path, size in zip(paths, sizes):
        run.append(path)
        held += size
        if held >= share * (len(runs) + 1) and len(runs) + 1 < wanted:
            runs.append(run)
            run = []
    return runs + [run] if run else runs


def batch_levels(paths, ms=20, pause_db=30.0):
    """file_levels of each path, in order: one task's work. The rows travel back
    as one object array, pickled in one piece: Dask sends a list item by item,
    a header and a pickle for each file's row."""
    levels = np.empty(len(paths), dtype=object)
    for index, path in enumerate(paths):
        levels[index] = file_levels(path, ms, pause_db)
    return levels


def cluster_levels(client, paths, sizes, ms, pause_db):
    threads = check_workers(client)
    return mapped_levels(client, paths, sizes, threads, ms, pause_db)


def mapped_levels(client, paths, sizes, threads, ms, pause_db):
    """The work itself, on workers already checked: the batches mapped, then
    gathered at once, in order."""
    from distributed import as_completed

    runs = batches(paths, sizes, max(threads, 1))
    futures = client.map(batch_levels, runs, ms=ms, pause_db=pause_db, pure=False)
    length = {future.key: len(run) for future, run in zip(futures, runs)}
    failed = {}
    progress = Progress(len(paths))
    for future in as_completed(futures):
        if future.status == "error":  # the task itself failed: a worker died, a result that cannot travel
            failed[future.key] = cause(future.exception())
        progress.step(length[future.key])
    progress.finish()
    # One gather for every batch: a round trip to the scheduler, not one a batch.
    gathered = iter(client.gather([future for future in futures if future.key not in failed]))
    levels = []
    for future in futures:
        levels.extend([(failed[future.key],)] * length[future.key] if future.key in failed else next(gathered))
    return levels


def local_cluster(workers):
    """The local cluster of workers processes of one thread each."""
    import dask
    from distributed import LocalCluster

    # The nanny would set MALLOC_TRIM_THRESHOLD_ for its workers, which pins
    # malloc's mapping threshold at 128 KiB: every file's rows, and each array
    # made from them, would be mapped and unmapped afresh, a page fault a page.
    # Without it malloc raises the threshold as the arrays come and reuses
    # their memory; the nanny's other settings stay.
    environment = {name: value for name, value in dask.config.get("distributed.nanny.pre-spawn-environ").items()
                   if name != "MALLOC_TRIM_THRESHOLD_"}
    # Loopback only, no dashboard: nothing listens beyond this machine.
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environment}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                            dashboard_address=None, silence_logs=40)


def dask_levels(paths, sizes, ms, pause_db, scheduler, workers):
    from distributed import Client

    if scheduler:
        with Client(scheduler, timeout=WORKER_PATIENCE) as client:
            return cluster_levels(client, paths, sizes, ms, pause_db)
    with local_cluster(workers) as cluster, Client(cluster) as client:
        return cluster_levels(client, paths, sizes, ms, pause_db)


def print_table(names, levels, out=sys.stdout):
    width = max([len(COLUMNS[0])] + [len(name) for name in names])
    print(f"{COLUMNS[0]:<{width}}  {'kind':<5} {'rate':>6} {'seconds':>9} {'speech':>7} {'pause':>7} {'peak':>8}",
          file=out)
    for name, row in zip(names, levels):
        if len(row) == 1:
            print(f"{name:<{width}}  error: {row[0]}", file=out)
        else:
            kind, rate, seconds, speech, pause, peak, note = row
            line = f"{name:<{width}}  {kind:<5} {rate:>6} {seconds:>9.3f} {speech:>7.1%} {pause:>7.1%} {peak:>8.1f}"
            print(f"{line}  {note}" if note else line, file=out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", metavar="DIR", help="the corpus folder, searched with its subfolders")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler (tcp://host:port)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--serial", action="store_true", help="run in this process, without Dask")
    parser.add_argument("--ms", type=int, default=20, help="block length in milliseconds (default 20)")
    parser.add_argument("--pause-db", type=float, default=30.0,
                        help="a block this many dB below the loudest block is a pause (default 30)")
    options = parser.parse_args(argv)
    if not os.path.isdir(options.folder):
        parser.error(f"{options.folder}: not a folder")
    if options.workers < 1 or options.ms < 1:
        parser.error("--workers and --ms must be at least 1")

    found = sound_files(options.folder)
    names = [name for name, _ in found]
    paths = [os.path.join(os.path.abspath(options.folder), name) for name in names]
    if options.serial:
        levels = serial_levels(paths, options.ms, options.pause_db)
    else:
        try:
            levels = dask_levels(paths, [size for _, size in found], options.ms, options.pause_db, options.scheduler,
                                 options.workers)
        except (WorkerError, OSError) as error:
            print(f"corpus_levels: {cause(error) if isinstance(error, OSError) else error}", file=sys.stderr)
            return 1
    print_table([str(name) for name in names], levels)
    failed = sum(len(row) == 1 for row in levels)
    truncated = sum(len(row) > 1 and row[-1].startswith("truncated:") for row in levels)
    if truncated:
        print(f"corpus_levels: {truncated} of {len(names)} files hold less than their headers say, "
              "read as far as they go", file=sys.stderr)
    if failed:
        print(f"corpus_levels: {failed} of {len(names)} files could not be read", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
