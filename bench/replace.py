#!/usr/bin/env python3
"""What replacing an existing index costs: whole runs on the million-line
file of the harness, writing over an index of the same size (written to a
new file, which a rename puts in its place) and writing to a device
(/dev/null, written as it is), taking turns. The difference is what the
file costs: its bytes copied into new pages of the system's cache, the
rename, and the freeing of the old index's pages.

Usage: bench/replace.py [BUILD_DIR] [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("--runs", type=int, default=15)
    args = p.parse_args()
    binary = os.path.join(args.build, "hanzisorter")
    data_dir = os.path.join(os.path.abspath(args.build), "bench-data")
    os.makedirs(data_dir, exist_ok=True)
    idx = harness.generated(data_dir, 1000000)
    with tempfile.TemporaryDirectory() as work:
        ind = os.path.join(work, "x.ind")
        ways = {
            "over an existing index": [binary, "-q", "-o", ind, "-t", os.path.join(work, "x.ilg"), idx],
            "to a device": [binary, "-q", "-o", "/dev/null", "-t", os.path.join(work, "y.ilg"), idx],
        }
        times = {name: [] for name in ways}
        for argv in ways.values():
            subprocess.run(argv, check=True)
        for i in range(args.runs):
            order = list(ways.items()) if i % 2 == 0 else list(reversed(ways.items()))
            for name, argv in order:
                start = time.perf_counter()
                subprocess.run(argv, check=True)
                times[name].append(time.perf_counter() - start)
        size = os.path.getsize(ind)
    med = {name: statistics.median(t) * 1000 for name, t in times.items()}
    for name, ms in med.items():
        print("%-24s %8.1f ms (median of %d)" % (name, ms, args.runs))
    print("writing and replacing an index of %.1f MB costs %.1f ms (%.1f%%)"
          % (size / 1e6, med["over an existing index"] - med["to a device"],
             100 * (med["over an existing index"] / med["to a device"] - 1)))


if __name__ == "__main__":
    main()
