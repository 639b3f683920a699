#!/usr/bin/python3
"""The rows of the block path's table that compare with peers from Debian:

- `zoqain.read` of a whole file against `soundfile.read(dtype='float32')`
  (python3-soundfile, libsndfile underneath), in this process, CPU time;
- `zoqain.blocks` of the same file, a Python `for` loop over its 20 ms
  blocks, against `soundfile.blocks` of 160 frames (`dtype='int16'`, the
  last block padded with zeros), each block made `float32` and its mean
  removed in numpy, as the component does; in this process, CPU time a
  block (`blocks`);
- `zoqain info` on 1,000 small files against `soxi` (sox) on the same files,
  whole processes run in turn, CPU time: WAVE files (`info`), and TIMIT
  files, a NIST SPHERE header in TIMIT's layout (`info-sphere`);
- the Dask example (examples/python/corpus_levels.py) on 2,000 and on 5,000
  files of 2-5 s, its work phase (the batches mapped and gathered) on the
  example's own local cluster of 4 worker processes already started and
  checked, against `multiprocessing.Pool(4)`
  mapping the same function over the same files, wall time, on 4 CPUs. Each
  side lives in a process of its own, both started from this one's
  environment as it was before any cluster: a cluster's nanny sets its
  workers' environment (`distributed.nanny.pre-spawn-environ`) in the process
  that starts it, so a pool started there afterwards would inherit it.
  Every map starts 50 ms after the last one of either side ended.

Each pair runs in turn, the order swapped every round, pinned with taskset
(or the process's own affinity); the ratio is of the medians, with the
spread of the rounds' own ratios. The audio goes into BUILD/bench/audio,
every file written in one piece and put on the disk (fsync).

    PYTHONPATH=build/python /usr/bin/python3 bench/python/peers.py [--build DIR] [--cpu N]
        [--repetitions N] [--seconds S] [--rows read blocks info info-sphere corpus]

bench/block_path_table.py prints these rows under its own."""
import argparse
import os
import resource
import statistics
import struct
import subprocess
import sys
import time
import warnings
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import ratios  # noqa: E402

INFO_FILES = 1000
INFO_SECONDS = 2
CORPUS_FILES = (2000, 5000)
CORPUS_WORKERS = 4
# Each map of the corpus rows starts this long after the last one ended, on
# either side: what a map leaves running must not land in the next one's
# time. A Dask client batches its messages to the scheduler every 10 ms, so
# the keys one map releases as it returns hold back the next map's graph,
# which costs a map run straight after another of its side 8 ms at 2,000
# files, and the pool's workers go idle at their own pace.
CORPUS_SETTLE = 0.05
# This process's environment as it started, before any cluster touched it.
CLEAN_ENVIRONMENT = dict(os.environ)


class Row:
    """One row of the table: what is measured, against which peer, and the goal."""

    def __init__(self, path, mine, peer, theirs, unit, goal):
        self.path = path
        self.mine = statistics.median(mine)
        self.peer = peer
        self.theirs = statistics.median(theirs)
        self.unit = unit
        self.ratio = ratios.Ratio(mine, theirs)
        self.goal = goal

    def markdown(self):
        met = "yes" if self.ratio.met(self.goal) else "no"
        return (f"| {self.path} | {self.mine:.3g} {self.unit} | | | {self.peer}: {self.theirs:.3g} {self.unit} "
                f"| {self.ratio} the peer | | <= {self.goal}x the peer | {met} |")


def shipped_samples():
    with wave.open(os.path.join(SOURCE, "samples", "speech-8k.wav"), "rb") as shipped:
        return shipped.readframes(shipped.getnframes())


def write_whole(path, data):
    """data as the whole file, in one write, put on the disk: a file grown in
    small pieces is read back more than twice as slowly by every reader alike."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    return path


def tiled(samples, wanted):
    return (samples * (wanted // len(samples) + 1))[:wanted]


def write_speech(path, samples, seconds, rate=8000):
    """The shipped speech tiled to seconds, as a 16-bit mono WAVE file; kept once made."""
    wanted = int(seconds * rate) * 2
    if os.path.exists(path) and os.path.getsize(path) == 44 + wanted:
        return path
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + wanted, b"WAVE", b"fmt ", 16, 1, 1, rate, rate * 2, 2,
                         16, b"data", wanted)
    return write_whole(path, header + tiled(samples, wanted))


def write_timit(path, samples, seconds, rate=8000):
    """The shipped speech tiled to seconds, as a TIMIT file: a 1024-byte NIST
    SPHERE header with TIMIT's fields in TIMIT's order, then the samples; kept
    once made."""
    wanted = int(seconds * rate) * 2
    if os.path.exists(path) and os.path.getsize(path) == 1024 + wanted:
        return path
    utterance = os.path.splitext(os.path.basename(path))[0][-8:].rjust(8, "_")
    text = ("NIST_1A\n   1024\ndatabase_id -s5 TIMIT\ndatabase_version -s3 1.0\n"
            f"utterance_id -s8 {utterance}\nchannel_count -i 1\nsample_count -i {wanted // 2}\n"
            f"sample_rate -i {rate}\nsample_min -i -32768\nsample_max -i 32767\nsample_n_bytes -i 2\n"
            "sample_byte_format -s2 01\nsample_sig_bits -i 16\nend_head\n")
    return write_whole(path, text.encode("ascii").ljust(1024, b" ") + tiled(samples, wanted))


def in_turn(first, second, repetitions):
    """The times that first() and second() give, called in turn, the order swapped every round,
    after one call of each that warms the page cache and the libraries."""
    first()
    second()
    times = ([], [])
    for round_ in range(repetitions):
        for which in ((0, 1) if round_ % 2 == 0 else (1, 0)):
            times[which].append((first, second)[which]())
    return times


def cpu_seconds_of(call):
    """The CPU time of call() in this process, its threads included."""
    def timed():
        start = time.process_time()
        call()
        return time.process_time() - start
    return timed


def process_cpu_seconds(command, cpu):
    def timed():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = usage.ru_utime + usage.ru_stime
        subprocess.run(["taskset", "-c", str(cpu)] + command, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime - start
    return timed


def read_row(audio, samples, cpu, repetitions, seconds):
    import soundfile
    import zoqain

    path = write_speech(os.path.join(audio, f"peers-read-whole-{seconds}s.wav"), samples, seconds)
    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        mine, theirs = in_turn(cpu_seconds_of(lambda: zoqain.read(path)),
                               cpu_seconds_of(lambda: soundfile.read(path, dtype="float32")), repetitions)
    finally:
        os.sched_setaffinity(0, affinity)
    return Row(f"`zoqain.read` of the {seconds} s file (20 ms rows)", mine,
               "`soundfile.read(dtype='float32')`", theirs, "s", 0.8)


def blocks_row(audio, samples, cpu, repetitions, seconds, rate=8000, frames=160):
    import numpy as np
    import soundfile
    import zoqain

    path = write_speech(os.path.join(audio, f"peers-read-whole-{seconds}s.wav"), samples, seconds)
    count = -(-seconds * rate // frames)

    def through_zoqain():
        for _ in zoqain.blocks(path, ms=1000 * frames // rate):
            pass

    def through_soundfile():
        for block in soundfile.blocks(path, blocksize=frames, dtype="int16", fill_value=0):
            values = block.astype(np.float32)
            values -= np.float32(block.mean(dtype=np.float64))

    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {cpu})
    try:
        mine, theirs = in_turn(cpu_seconds_of(through_zoqain), cpu_seconds_of(through_soundfile), repetitions)
    finally:
        os.sched_setaffinity(0, affinity)
    a_block = [1e6 * t / count for t in mine], [1e6 * t / count for t in theirs]
    return Row(f"`zoqain.blocks` of the {seconds} s file, a `for` loop over its 20 ms blocks", a_block[0],
               "`soundfile.blocks(blocksize=160, dtype='int16')`, each block made float32 and its mean removed in "
               "numpy", a_block[1], "us a block", 1.0)


def info_row(build, audio, samples, cpu, repetitions, sphere=False):
    if sphere:
        folder = os.path.join(audio, "peers-info-sphere-whole")
        files = [write_timit(os.path.join(folder, f"speech-{n:04d}.sph"), samples, INFO_SECONDS)
                 for n in range(INFO_FILES)]
    else:
        folder = os.path.join(audio, "peers-info-whole")
        files = [write_speech(os.path.join(folder, f"speech-{n:04d}.wav"), samples, INFO_SECONDS)
                 for n in range(INFO_FILES)]
    mine, theirs = in_turn(process_cpu_seconds([os.path.join(build, "zoqain"), "info"] + files, cpu),
                           process_cpu_seconds(["soxi"] + files, cpu), repetitions)
    kind = "TIMIT files" if sphere else "files"
    return Row(f"`zoqain info` on {INFO_FILES:,} {kind} of {INFO_SECONDS} s, whole process", mine, "`soxi`", theirs,
               "s", 0.5 if sphere else 0.4)


def corpus_paths(audio, samples, count):
    folder = os.path.join(audio, "peers-corpus-whole")
    return [write_speech(os.path.join(folder, f"speech-{n:04d}.wav"), samples, 2 + 3 * ((n * 7919) % 500) / 499)
            for n in range(count)]


class CorpusSide:
    """One side of the corpus row in a process of its own (this script with
    --serve), started from the clean environment and pinned to the CPUs given:
    each line written to it names how many of the paths to map, and it answers
    with the wall time of that map."""

    def __init__(self, side, build, cpus, paths):
        examples = os.path.join(SOURCE, "examples", "python")
        env = dict(CLEAN_ENVIRONMENT, PYTHONPATH=os.pathsep.join(
            [examples, os.path.join(build, "python"), CLEAN_ENVIRONMENT.get("PYTHONPATH", "")]))
        self.process = subprocess.Popen(
            ["taskset", "-c", ",".join(map(str, cpus)), sys.executable, os.path.abspath(__file__), "--serve", side],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.process.stdin.write("\n".join(paths) + "\n\n")
        self.process.stdin.flush()

    def timed(self, count):
        def run():
            self.process.stdin.write(f"{count}\n")
            self.process.stdin.flush()
            answer = self.process.stdout.readline()
            if not answer:
                raise RuntimeError("a side of the corpus row stopped")
            return float(answer)
        return run

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def serve(side):
    """The --serve loop: the paths, then counts, one a line, each answered with seconds."""
    paths = []
    for line in sys.stdin:
        if not line.strip():
            break
        paths.append(line.rstrip("\n"))
    import corpus_levels

    with warnings.catch_warnings():
        # The scheduler's own web server takes another port when 8787 is taken: no news here.
        warnings.simplefilter("ignore")
        if side == "pool":
            import multiprocessing

            with multiprocessing.get_context("spawn").Pool(CORPUS_WORKERS) as pool:
                answer_counts(lambda count: pool.map(corpus_levels.file_levels, paths[:count]))
        else:
            from distributed import Client

            # The work phase: the workers are checked once, as the pool's are started once; the
            # sizes the batches are cut by are the listing's, as the example's walk finds them.
            sizes = [os.path.getsize(path) for path in paths]
            with corpus_levels.local_cluster(CORPUS_WORKERS) as cluster, Client(cluster) as client:
                threads = corpus_levels.check_workers(client)
                answer_counts(lambda count: corpus_levels.mapped_levels(client, paths[:count], sizes[:count], threads,
                                                                        20, 30.0))


def answer_counts(work):
    for line in sys.stdin:
        time.sleep(CORPUS_SETTLE)
        start = time.perf_counter()
        work(int(line))
        print(time.perf_counter() - start, flush=True)


def corpus_rows(build, audio, samples, cpu, repetitions):
    paths = corpus_paths(audio, samples, max(CORPUS_FILES))
    cpus = [max(cpu - 3, 0) + n for n in range(CORPUS_WORKERS)]
    sides = [CorpusSide(side, build, cpus, paths) for side in ("dask", "pool")]
    rows = []
    try:
        for count in CORPUS_FILES:
            mine, theirs = in_turn(sides[0].timed(count), sides[1].timed(count), repetitions)
            rows.append(Row(f"Dask example, {count:,} files of 2-5 s, map and gather, {CORPUS_WORKERS} workers "
                            "(wall time)", mine,
                            f"`multiprocessing.Pool({CORPUS_WORKERS})` mapping the same function, in a process "
                            "that never saw a cluster", theirs, "s", 1.5))
    finally:
        for side in sides:
            side.close()
    return rows


ROWS = ("read", "blocks", "info", "info-sphere", "corpus")


def measure(build, cpu, repetitions, seconds=3600, rows=ROWS):
    audio = os.path.join(build, "bench", "audio")
    samples = shipped_samples()
    makers = {"read": lambda: [read_row(audio, samples, cpu, repetitions, seconds)],
              "blocks": lambda: [blocks_row(audio, samples, cpu, repetitions, seconds)],
              "info": lambda: [info_row(build, audio, samples, cpu, repetitions)],
              "info-sphere": lambda: [info_row(build, audio, samples, cpu, repetitions, sphere=True)],
              "corpus": lambda: corpus_rows(build, audio, samples, cpu, repetitions)}
    return [made for row in ROWS if row in rows for made in makers[row]()]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--cpu", type=int, default=(os.cpu_count() or 1) - 1)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--seconds", type=int, default=3600, help="length of the file zoqain.read and zoqain.blocks read")
    parser.add_argument("--rows", nargs="+", choices=ROWS, default=list(ROWS), help="the rows to measure")
    parser.add_argument("--serve", choices=("dask", "pool"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        serve(args.serve)
        return
    for row in measure(args.build, args.cpu, args.repetitions, args.seconds, args.rows):
        print(row.markdown())


if __name__ == "__main__":
    main()
