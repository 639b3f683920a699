#!/usr/bin/env python3
"""Prints the block path's table: the component, libsndfile doing the same job
and the machine's floor side by side, with the ratios and the goals, from one
run of build/bench/zoqain_bench (pinned to one CPU, repeated, medians), and
zoqain blocks against sox on the same hour as whole processes.

    bench/block_path_table.py [--build DIR] [--cpu N] [--repetitions N]
                              [--seconds S] [--profile]

--profile adds, for each goal not met, the top of a perf profile
(perf record -e cpu-clock) of that benchmark."""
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

# (path, component, libsndfile, floor, floor's description, goal as a ratio to the floor)
ROWS = [
    ("file input, 160-sample blocks (8 kHz, 20 ms), whole path",
     "BM_PathComponentWave/8000/20", "BM_PathSndfileWave/8000/20", "BM_PathFloorReadConvert/8000/20",
     "`read()` of 256 KiB + SIMD conversion", 2.0),
    ("file input, 11025-sample blocks (11025 Hz, 1 s)",
     "BM_PathComponentWave/11025/1000", "BM_PathSndfileWave/11025/1000", "BM_PathFloorReadConvert/11025/1000",
     "`read()` of 256 KiB + SIMD conversion", 1.15),
    ("TIMIT input, 160-sample blocks (open/read at the offset/close per block)",
     "BM_PathComponentTimit/8000/20", "BM_PathSndfileTimitReopen/8000/20", "BM_PathFloorOpenPreadClose/8000/20",
     "`open`+`pread`+`close`", 1.25),
    ("file output (`WriteBuffer`, 160)",
     "BM_PathComponentOutput/8000/20", "BM_PathSndfileOutput/8000/20", "BM_PathFloorClipWrite/8000/20",
     "SIMD clip + `write()` of 32 KiB", 1.1),
]

FLOORS = [
    ("conversion in memory, scalar, 160 / 11025 samples", "BM_PathFloorConvert/0/160", "BM_PathFloorConvert/0/11025"),
    ("conversion in memory, SSE2, 160 / 11025 samples", "BM_PathFloorConvert/1/160", "BM_PathFloorConvert/1/11025"),
    ("conversion in memory, AVX2, 160 / 11025 samples", "BM_PathFloorConvert/2/160", "BM_PathFloorConvert/2/11025"),
    ("`memcpy` of the block, 160 / 11025 samples", "BM_PathFloorMemcpy/160", "BM_PathFloorMemcpy/11025"),
    ("`read()` of 256 KiB + SIMD conversion, 160 / 11025 samples",
     "BM_PathFloorReadConvert/8000/20", "BM_PathFloorReadConvert/11025/1000"),
    ("`open`+`pread`+`close`, 160 samples", "BM_PathFloorOpenPreadClose/8000/20", None),
    ("SIMD clip + `write()` of 32 KiB, 160 samples", "BM_PathFloorClipWrite/8000/20", None),
]


def run_name(name):
    """The benchmark's name without the decorations Google Benchmark adds."""
    return re.sub(r"/(iterations:\d+|real_time|repeats:\d+)", "", name)


def bench_medians(bench, cpu, repetitions, seconds):
    env = dict(os.environ, ZOQ_BENCH_SECONDS=str(seconds))
    out = subprocess.run(
        ["taskset", "-c", str(cpu), bench, "--benchmark_filter=BM_Path", f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2", "--benchmark_format=json"],
        env=env, check=True, stdout=subprocess.PIPE, text=True).stdout
    medians = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median" and "items_per_second" in entry:
            medians[run_name(entry["run_name"])] = 1e9 / entry["items_per_second"]
    return medians


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def process_median(command, cpu, repetitions):
    """The median CPU time (user and system) of the whole process."""
    times = []
    for _ in range(repetitions):
        start = children_cpu_seconds()
        subprocess.run(["taskset", "-c", str(cpu)] + command, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        times.append(children_cpu_seconds() - start)
    return statistics.median(times)


def ns(value):
    if value is None:
        return ""
    return f"{value / 1000:,.1f} us" if value >= 10000 else f"{value:,.0f} ns"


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--cpu", type=int, default=(os.cpu_count() or 1) - 1)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--seconds", type=int, default=3600, help="length of the speech files (default an hour)")
    parser.add_argument("--profile", action="store_true")
    args = parser.parse_args()

    bench = os.path.join(args.build, "bench", "zoqain_bench")
    zoqain = os.path.join(args.build, "zoqain")
    if not os.access(bench, os.X_OK):
        sys.exit(f"{bench} is missing: configure with -DZOQ_BUILD_BENCH=ON and build it")

    lines = machine_lines(args.build, args.cpu)
    medians = bench_medians(bench, args.cpu, args.repetitions, args.seconds)
    hour = os.path.join(tempfile.gettempdir(), f"zoqain-path-{args.seconds}s-8000.wav")
    zoqain_time = process_median([zoqain, "blocks", hour], args.cpu, args.repetitions)
    sox_time = process_median(["sox", hour, "-n", "stat"], args.cpu, args.repetitions)

    print(f"Medians of {args.repetitions} runs of CPU time (user and system); per block unless said otherwise; "
          f"the speech files last {args.seconds} s.")
    print()
    print("\n".join(lines))
    print()
    print("| path | component | libsndfile doing the same | the machine's floor | component / floor | "
          "libsndfile / component | goal | met |")
    print("|---|---|---|---|---|---|---|---|")
    unmet = []
    for path, component, sndfile, floor, floor_text, goal in ROWS:
        ratio = medians[component] / medians[floor]
        met = ratio <= goal
        if not met:
            unmet.append((path, component))
        print(f"| {path} | {ns(medians[component])} | {ns(medians[sndfile])} | {ns(medians[floor])} ({floor_text}) "
              f"| {ratio:.2f}x | {medians[sndfile] / medians[component]:.2f}x | <= {goal}x the floor | "
              f"{'yes' if met else 'no'} |")
    ratio = zoqain_time / sox_time
    print(f"| `zoqain blocks` on the {args.seconds} s file at 8 kHz, whole process | {zoqain_time * 1000:.0f} ms | "
          f"| `sox FILE -n stat`: {sox_time * 1000:.0f} ms | {ratio:.2f}x sox | | <= 1x sox | "
          f"{'yes' if ratio <= 1 else 'no'} |")
    print()
    print("| floor | 160 samples | 11025 samples |")
    print("|---|---|---|")
    for text, small, large in FLOORS:
        print(f"| {text} | {ns(medians[small])} | {ns(medians.get(large)) if large else ''} |")

    if args.profile:
        for path, name in unmet:
            print()
            print(f"Profile of {path} (`perf record -e cpu-clock`, {name}):")
            print()
            print("```")
            print("\n".join(profile(bench, name, args.cpu, args.seconds)))
            print("```")


if __name__ == "__main__":
    main()
