#!/usr/bin/env python3
"""Runs the cycle benchmarks that bound the targets at one round-trip time, with their
repetitions in random order, and prints the medians and the ratios read against the targets.

    TMPDIR=/dev/shm nice -n -15 python3 bench/cycle/ratios.py [--binary B] [--repetitions N]

Ratios are read within one run only: this machine's speed changes from minute to minute.
"""
import argparse
import json
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# name in the output -> benchmark (SQLite, HTTPS, 20 ms)
BENCHMARKS = {
    "cycle": "BM_CycleOverLink/20/1/0",
    "bare": "BM_BareCurlLoop/20/1/1",
    "loop": "BM_SqlFloorAfterExchange/20/1/0/0",
    "loop_tx": "BM_SqlFloorAfterExchange/20/1/1/0",
    "floor": "BM_SqlFloor/0/300/0",
    "floor_tx": "BM_SqlFloor/0/300/1",
    "paced": "BM_SqlFloorPaced/20/0",
}


def run(binary, repetitions):
    pattern = "|".join("^" + name + "/" for name in BENCHMARKS.values())
    out = subprocess.run(
        [binary, "--benchmark_filter=" + pattern,
         "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    samples = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        base = b["run_name"].split("/iterations:")[0]
        samples.setdefault(base, []).append(
            (b["requests_per_s"], b["cpu_ms_per_request"]))
    medians = {}
    for key, name in BENCHMARKS.items():
        if name not in samples:
            sys.exit("ratios.py: no result for " + name)
        medians[key] = (statistics.median(s[0] for s in samples[name]),
                        statistics.median(s[1] for s in samples[name]))
    return medians


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=str(ROOT / "build/bench/cycle/bench_cycle"))
    parser.add_argument("--repetitions", type=int, default=7)
    args = parser.parse_args()
    m = run(args.binary, args.repetitions)

    print("| benchmark | requests/s | CPU per request (ms) |")
    print("|---|---|---|")
    for key, name in BENCHMARKS.items():
        print("| `%s` | %.1f | %.3f |" % (name, m[key][0], m[key][1]))

    def rate(key):
        return m[key][0]

    def cpu(key):
        return m[key][1]

    print()
    print("| ratio | cycle | loop, no service code | loop, one transaction per request |")
    print("|---|---|---|---|")
    print("| requests/s against the bare loop (target >= 95%%) | %.1f%% | %.1f%% | %.1f%% |" % (
        100 * rate("cycle") / rate("bare"), 100 * rate("loop") / rate("bare"),
        100 * rate("loop_tx") / rate("bare")))
    print("| CPU against bare + flat floor (target <= 1.5) | %.2f | %.2f | %.2f |" % (
        cpu("cycle") / (cpu("bare") + cpu("floor")), cpu("loop") / (cpu("bare") + cpu("floor")),
        cpu("loop_tx") / (cpu("bare") + cpu("floor_tx"))))
    print("| CPU against bare + paced floor | %.2f | %.2f | - |" % (
        cpu("cycle") / (cpu("bare") + cpu("paced")), cpu("loop") / (cpu("bare") + cpu("paced"))))
    print()
    print("cycle against the loop with no service code: %.1f%% of its rate, %.2f times its CPU" % (
        100 * rate("cycle") / rate("loop"), cpu("cycle") / cpu("loop")))


if __name__ == "__main__":
    main()
