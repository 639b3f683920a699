#!/usr/bin/python3
"""Prints the block path's table: the component, libsndfile doing the same job
(one block a call, and 64 Ki frames a call with the blocks cut out of the
chunks) and the machine's floor side by side, with the ratios, their spread and
the goals, from one run of build/bench/zoqain_bench (pinned to one CPU,
repetitions in random interleaving); zoqain blocks --summary against sox, and
the shorten hour against ffmpeg, as whole processes run in turn; and the peer
rows of bench/python/peers.py (Python's read against soundfile, info against
soxi, the Dask example against a process pool).

    bench/block_path_table.py [--build DIR] [--cpu N] [--repetitions N]
                              [--seconds S] [--profile] [--no-peers]

--profile adds, for each goal not met, the top of a perf profile
(perf record -e cpu-clock) of that benchmark. The audio is written into
DIR/bench/audio, not the system's temporary folder, every file in one piece
and put on the disk, as a file copied or recorded at once lies there."""
import argparse
import datetime
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "python"))

import ratios  # noqa: E402  (bench/python/ratios.py)


class BlockRow:
    """A row of the block path: the component, libsndfile one block a call with
    its own loop and with the SIMD kernel, libsndfile the careful way (64 Ki
    frames a call, or for output the same saves in one-second pieces), the
    floor, and the goal against the peer or the floor."""

    def __init__(self, path, component, one_block, careful, floor, floor_text, goal, against):
        self.path, self.component, self.one_block, self.careful = path, component, one_block, careful
        self.floor, self.floor_text, self.goal, self.against = floor, floor_text, goal, against


ROWS = [
    BlockRow("file input, 160-sample blocks (8 kHz, 20 ms), whole path",
             "BM_PathComponentWave/8000/20", "BM_PathSndfileWave/8000/20", "BM_PathSndfileWaveChunked/8000/20",
             "BM_PathFloorReadConvert/8000/20", "`read()` of 256 KiB + SIMD conversion", 1.0, "peer"),
    BlockRow("file input, 11025-sample blocks (11025 Hz, 1 s)",
             "BM_PathComponentWave/11025/1000", "BM_PathSndfileWave/11025/1000",
             "BM_PathSndfileWaveChunked/11025/1000",
             "BM_PathFloorReadConvert/11025/1000", "`read()` of 256 KiB + SIMD conversion", 1.0, "peer"),
    BlockRow("TIMIT input, 160-sample blocks (open/read at the offset/close per block)",
             "BM_PathComponentTimit/8000/20", "BM_PathSndfileTimitReopen/8000/20", None,
             "BM_PathFloorOpenPreadClose/8000/20", "`open`+`pread`+`close`", 1.25, "floor"),
    BlockRow("file output (160, the session's writer with the component's clip), put in place at its close",
             "BM_PathComponentOutput/8000/20", "BM_PathSndfileOutput/8000/20", "BM_PathSndfileOutputWhole/8000/20",
             "BM_PathFloorClipWriteWhole/8000/20",
             "the header with its final sizes, then SIMD clip + `write()` of 512 KiB, put in place at the close",
             1.0, "peer"),
]

FLOORS = [
    ("conversion in memory, scalar, 160 / 11025 samples", "BM_PathFloorConvert/0/160", "BM_PathFloorConvert/0/11025"),
    ("conversion in memory, SSE2, 160 / 11025 samples", "BM_PathFloorConvert/1/160", "BM_PathFloorConvert/1/11025"),
    ("conversion in memory, AVX2, 160 / 11025 samples", "BM_PathFloorConvert/2/160", "BM_PathFloorConvert/2/11025"),
    ("`memcpy` of the block, 160 / 11025 samples", "BM_PathFloorMemcpy/160", "BM_PathFloorMemcpy/11025"),
    ("`read()` of 256 KiB + SIMD conversion, 160 / 11025 samples",
     "BM_PathFloorReadConvert/8000/20", "BM_PathFloorReadConvert/11025/1000"),
    ("`open`+`pread`+`close`, 160 samples", "BM_PathFloorOpenPreadClose/8000/20", None),
    ("the header, then SIMD clip + `write()` of 32 KiB, no sync, 160 samples", "BM_PathFloorClipWrite/8000/20", None),
    ("the header with its final sizes, SIMD clip + `write()` of 512 KiB, put in place at the close, 160 samples",
     "BM_PathFloorClipWriteWhole/8000/20", None),
    ("saved every second instead (`write()` of each second, one `pwrite()` of both sizes), 160 samples",
     "BM_PathFloorClipWriteSaved/8000/20", None),
]

# The shorten hour that bench/ShortenBench.cpp writes into the bench's folder.
SHORTEN_HOUR = "shorten-hour-16000.wv1"


def run_name(name):
    """The benchmark's name without the decorations Google Benchmark adds."""
    return re.sub(r"/(iterations:\d+|real_time|repeats:\d+)", "", name)


def bench_runs(bench, cpu, repetitions, seconds):
    """Every repetition's ns per block, by benchmark, in the order of the repetitions."""
    env = dict(os.environ, ZOQ_BENCH_SECONDS=str(seconds))
    out = subprocess.run(
        ["taskset", "-c", str(cpu), bench, "--benchmark_filter=BM_Path|BM_Shorten",
         f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2", "--benchmark_format=json"],
        env=env, check=True, stdout=subprocess.PIPE, text=True).stdout
    runs = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("run_type") == "iteration" and "items_per_second" in entry:
            runs.setdefault(run_name(entry["run_name"]), []).append(
                (entry.get("repetition_index", 0), 1e9 / entry["items_per_second"]))
    return {name: [value for _, value in sorted(values)] for name, values in runs.items()}


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def process_seconds(command, cpu):
    """The CPU time (user and system) of one run of the whole process."""
    start = children_cpu_seconds()
    subprocess.run(["taskset", "-c", str(cpu)] + command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return children_cpu_seconds() - start


def processes_in_turn(first, second, cpu, repetitions):
    """CPU times of the two commands run in turn, the order swapped every round."""
    times = ([], [])
    for round_ in range(repetitions):
        order = (0, 1) if round_ % 2 == 0 else (1, 0)
        for which in order:
            times[which].append(process_seconds((first, second)[which], cpu))
    return times


def ns(value):
    if value is None:
        return ""
    return f"{value / 1000:,.1f} us" if value >= 10000 else f"{value:,.0f} ns"


def spread(values):
    """The median of values with the least and the most of them."""
    if values is None:
        return ""
    return f"{ns(statistics.median(values))} ({ns(min(values))}-{ns(max(values))})"


def cmake_cache(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return "?"


def machine_lines(build, cpu):
    model = "?"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    compiler = cmake_cache(build, "CMAKE_CXX_COMPILER")
    version = subprocess.run([compiler, "--version"], stdout=subprocess.PIPE, text=True).stdout.splitlines()[0]
    # The project's own default when the cache names none.
    build_type = cmake_cache(build, "CMAKE_BUILD_TYPE").strip() or "RelWithDebInfo"
    flags = cmake_cache(build, "CMAKE_CXX_FLAGS_" + build_type.upper())
    return [
        f"- date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
        f"- machine: {os.cpu_count()} cores ({model}), load average {os.getloadavg()[0]:.1f} at the start; "
        f"pinned to CPU {cpu} with taskset",
        f"- compiler: {version}; {build_type}: `{flags} -Wall -Wextra -Werror`; the AVX2 kernels alone are built "
        "for AVX2 (target attributes), chosen at run time",
    ]


def profile(bench, name, cpu, seconds):
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "perf.data")
        env = dict(os.environ, ZOQ_BENCH_SECONDS=str(seconds))
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4000", "-o", data, "--", "taskset", "-c",
                        str(cpu), bench, f"--benchmark_filter=^{name}/", "--benchmark_repetitions=3"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio", "--sort", "dso,sym"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    lines = [line.rstrip() for line in report.splitlines() if re.match(r"^\s+\d+\.\d+%", line)]
    return [re.sub(r"\s{2,}", "  ", line.strip()) for line in lines[:12]]


def print_block_rows(runs, goals_missed):
    print("| path | component | libsndfile, one block a call: its own loop / the same SIMD kernel "
          "| libsndfile, 64 Ki frames a call (output: one-second pieces, put in place at the close as the session's "
          "file is), the same SIMD kernel "
          "| the machine's floor | component / libsndfile, 64 Ki frames (spread) | component / floor (spread) "
          "| goal | met |")
    print("|---|---|---|---|---|---|---|---|---|")
    median = {name: statistics.median(values) for name, values in runs.items()}
    for row in ROWS:
        to_floor = ratios.Ratio(runs[row.component], runs[row.floor])
        to_peer = ratios.Ratio(runs[row.component], runs[row.careful]) if row.careful else None
        judged = to_peer if row.against == "peer" else to_floor
        if not judged.met(row.goal):
            goals_missed.append((row.path, row.component))
        print(f"| {row.path} | {spread(runs[row.component])} | {ns(median[row.one_block + '/0'])} / "
              f"{ns(median[row.one_block + '/1'])} | {spread(runs.get(row.careful))} "
              f"| {spread(runs[row.floor])} ({row.floor_text}) | {to_peer or ''} | {to_floor} "
              f"| <= {row.goal}x the {'libsndfile peer' if row.against == 'peer' else 'floor'} "
              f"| {'yes' if judged.met(row.goal) else 'no'} |")
    return median


def print_process_row(text, mine, theirs, peer_text, goal, goals_missed):
    ratio = ratios.Ratio(mine, theirs)
    if not ratio.met(goal):
        goals_missed.append((text, None))
    print(f"| {text} | {statistics.median(mine) * 1000:.0f} ms ({min(mine) * 1000:.0f}-{max(mine) * 1000:.0f}) "
          f"| | | {peer_text}: {statistics.median(theirs) * 1000:.0f} ms ({min(theirs) * 1000:.0f}-"
          f"{max(theirs) * 1000:.0f}) | {ratio} the peer | | <= {goal}x the peer | {'yes' if ratio.met(goal) else 'no'} |")


def print_timit_once(runs, median):
    """What the reopening that the TIMIT reader is described with costs."""
    once = median["BM_PathSndfileTimitOnce/8000/20/1"]
    reopen = ratios.Ratio(runs["BM_PathComponentTimit/8000/20"], runs["BM_PathSndfileTimitOnce/8000/20/1"])
    cost = median["BM_PathFloorOpenPreadClose/8000/20"] - median["BM_PathFloorReadConvert/8000/20"]
    print(f"TIMIT read by libsndfile opening the file once: {ns(median['BM_PathSndfileTimitOnce/8000/20/0'])} a "
          f"block with its own loop, {ns(once)} with the SIMD kernel; the component's TIMIT reader takes {reopen} "
          f"that. The reopening for every block costs {ns(cost)} a block: the floor of `open`+`pread`+`close` less "
          f"the floor of reading the file through.")


def print_rows_path(runs):
    """File input many rows a call, as zoqain.read fills its array: beside the goal rows, which are Next's."""
    parts = []
    for rate, ms in ((8000, 20), (11025, 1000)):
        rows, peer = f"BM_PathComponentWaveRows/{rate}/{ms}", f"BM_PathSndfileWaveChunked/{rate}/{ms}"
        parts.append(f"{spread(runs[rows])} a block of {rate * ms // 1000} samples, "
                     f"{ratios.Ratio(runs[rows], runs[peer])} the libsndfile peer reading 64 Ki frames a call")
    print(f"File input many rows a call (`CZOQSession::NextRowsInto`, 256 blocks a call into rows used again, "
          f"`BM_PathComponentWaveRows`): {'; '.join(parts)}.")


def print_output_split(runs):
    """File output against libsndfile saving every second, which the session's file output does not do."""
    saving = ratios.Ratio(runs["BM_PathComponentOutput/8000/20"], runs["BM_PathSndfileOutputSaved/8000/20"])
    durability = ratios.Ratio(runs["BM_PathFloorClipWriteSaved/8000/20"], runs["BM_PathFloorClipWriteWhole/8000/20"])
    print(f"The session's file output takes its place at a close that completes it and saves nothing on the way. "
          f"Against libsndfile writing the same blocks in one-second pieces with a save every second (the header's "
          f"sizes, `fdatasync` at most once a second, the file placed on the disk at its first block, "
          f"`BM_PathSndfileOutputSaved`) it takes {saving}; the floor with those saves takes {durability} the floor "
          f"put in place at the close: the kernel's cost of saving every second.")


def print_peer_rows(build, cpu, repetitions, seconds, goals_missed):
    sys.path.insert(0, os.path.join(build, "python"))
    import peers  # bench/python/peers.py

    for row in peers.measure(build, cpu, repetitions, seconds):
        if not row.ratio.met(row.goal):
            goals_missed.append((row.path, None))
        print(row.markdown())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--cpu", type=int, default=(os.cpu_count() or 1) - 1)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--seconds", type=int, default=3600, help="length of the speech files (default an hour)")
    parser.add_argument("--profile", action="store_true")
    parser.add_argument("--no-peers", action="store_true", help="leave out the Python, info and Dask rows")
    args = parser.parse_args()

    bench = os.path.join(args.build, "bench", "zoqain_bench")
    zoqain = os.path.join(args.build, "zoqain")
    if not os.access(bench, os.X_OK):
        sys.exit(f"{bench} is missing: configure with -DZOQ_BUILD_BENCH=ON and build it")

    lines = machine_lines(args.build, args.cpu)
    runs = bench_runs(bench, args.cpu, args.repetitions, args.seconds)
    audio = os.path.join(args.build, "bench", "audio")
    hour = os.path.join(audio, f"speech-{args.seconds}s-8000.wav")
    blocks_times = processes_in_turn([zoqain, "blocks", "--summary", hour], ["sox", hour, "-n", "stat"], args.cpu,
                                     args.repetitions)
    shorten = os.path.join(audio, SHORTEN_HOUR)
    shorten_times = processes_in_turn([zoqain, "blocks", "--summary", shorten],
                                      ["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-f",
                                       "nistsphere", "-i", shorten, "-f", "s16le", "-y", "/dev/null"],
                                      args.cpu, args.repetitions)

    print(f"Medians of {args.repetitions} repetitions in random interleaving, CPU time (user and system), per block "
          f"unless said otherwise; the speech files last {args.seconds} s. A ratio's spread is the least and the "
          "most of the repetitions' own ratios, the i-th of one side against the i-th of the other.")
    print()
    print("\n".join(lines))
    print()
    goals_missed = []
    median = print_block_rows(runs, goals_missed)
    print_process_row(f"`zoqain blocks --summary` on the {args.seconds} s file at 8 kHz, whole process, run in turn "
                      "with sox", *blocks_times, "`sox FILE -n stat`", 0.2, goals_missed)
    print_process_row("the shorten-compressed hour at 16 kHz decoded (`zoqain blocks --summary`), whole process, "
                      "run in turn with ffmpeg", *shorten_times, "`ffmpeg -threads 1 -f nistsphere -i FILE -f s16le`",
                      0.5, goals_missed)
    if not args.no_peers:
        print_peer_rows(args.build, args.cpu, args.repetitions, args.seconds, goals_missed)
    print()
    print_timit_once(runs, median)
    print()
    print_rows_path(runs)
    print()
    print_output_split(runs)
    print()
    print("| floor (least-most of the repetitions) | 160 samples | 11025 samples |")
    print("|---|---|---|")
    for text, small, large in FLOORS:
        print(f"| {text} | {spread(runs[small])} | {spread(runs[large]) if large else ''} |")
    print()
    print(f"The component's file input of the shorten hour (`BM_ShortenHourDecoded`): "
          f"{spread(runs['BM_ShortenHourDecoded'])} a block of 320 samples; the same hour uncompressed: "
          f"{spread(runs['BM_ShortenHourUncompressed'])}.")
    print()
    print(f"Load average at the end: {os.getloadavg()[0]:.1f}. Goals missed: "
          f"{', '.join(path for path, _ in goals_missed) if goals_missed else 'none'}.")

    if args.profile:
        for path, name in goals_missed:
            if name is None:
                continue
            print()
            print(f"Profile of {path} (`perf record -e cpu-clock`, {name}):")
            print()
            print("```")
            print("\n".join(profile(bench, name, args.cpu, args.seconds)))
            print("```")


if __name__ == "__main__":
    main()
