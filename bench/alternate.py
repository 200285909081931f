#!/usr/bin/env python3
"""Compares builds of KestrinQuery on one statement, taking turns.

This machine's speed drifts by a third from one minute to the next, so two
builds timed one after the other can differ by more than any change between
them. Here each round runs every build once, in turn, and the medians of the
wall time and of the CPU time (user + system) over the rounds are printed.

Usage: bench/alternate.py ROUNDS SQL STORAGE_FOLDER PROGRAM...
e.g.   bench/alternate.py 30 "SELECT count(*) FROM screen_text" \\
           build-bench/bench-stores/screen-text-large /tmp/KestrinQuery.old build-bench/KestrinQuery
"""
import resource
import statistics
import subprocess
import sys
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    rounds, sql, storage, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]

    def run(program):
        subprocess.run([program, "--storage", storage, "--max-rows", "-1", "--sql", sql],
                       stdout=subprocess.DEVNULL, check=True)

    for program in programs:  # a first run to warm the file cache
        run(program)
    wall = {program: [] for program in programs}
    cpu = {program: [] for program in programs}
    for _ in range(rounds):
        for program in programs:
            cpu0, wall0 = children_cpu(), time.perf_counter()
            run(program)
            wall[program].append((time.perf_counter() - wall0) * 1e3)
            cpu[program].append((children_cpu() - cpu0) * 1e3)
    for program in programs:
        print("%s: wall %.1f ms, cpu %.1f ms (medians of %d)"
              % (program, statistics.median(wall[program]), statistics.median(cpu[program]), rounds))


if __name__ == "__main__":
    main()
