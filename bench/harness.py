#!/usr/bin/env python3
"""Times the whole program on generated raw index files, against `wc -l`
and `LC_ALL=C sort` on the same files as floors, and checks the speed and
memory targets.

Usage: bench/harness.py [BUILD_DIR] [--runs N] [--lines N ...] [--base BINARY]

For each size the files come from bench/gen_index.py (kept in
BUILD_DIR/bench-data, made once per size and generator version). Every
program runs once to warm up, then the programs take turns for the runs, so
that a slow moment of the machine falls on all of them alike. The table
shows medians: wall time, CPU time (user and system) and peak resident
memory of the process (from the warm-up run, through GNU time where it is
installed). With --base, another build of the program (say, of the main
branch) takes its turns beside this one, each collation as "base -z ...".
"""
import argparse
import hashlib
import os
import random
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_index.py")
COLLATIONS = ["pinyin", "stroke", "radical", "zhuyin"]
SIZES = [1000, 10000, 100000, 1000000, 10000000]
# The targets: at 100,000 and a million lines at most this share of
# `LC_ALL=C sort`'s wall time, peak memory at most this many times the
# file, and ten times the lines in at most this many times the time.
SORT_SHARE = 0.8
PEAK_PER_FILE = 2
GROWTH = {(10000, 100000): 12, (100000, 1000000): 12, (1000000, 10000000): 11}


def runs_for(lines):
    """More runs where a run is short and noise is large; one (after the
    warm-up) at ten million lines, where a run takes seconds."""
    return 21 if lines <= 10000 else 11 if lines <= 100000 else 5 if lines <= 1000000 else 1


def generated(data_dir, lines):
    """The file of `lines` lines, made unless this generator made it."""
    with open(GENERATOR, "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest()[:12]
    path = os.path.join(data_dir, "index-%d-%s.idx" % (lines, version))
    if not os.path.exists(path):
        subprocess.run([sys.executable, GENERATOR, str(lines), path + ".part"], check=True)
        os.replace(path + ".part", path)
    return path


# GNU time forks the program from a small process of its own. Our children
# would report at least this interpreter's resident size as their peak: the
# kernel counts the memory of the process that a child was spawned from.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


class Program:
    def __init__(self, name, argv, env=None, stdout=None):
        self.name = name
        self.argv = argv
        self.env = env
        self.stdout = stdout  # a file name, or None for /dev/null
        self.wall = []
        self.cpu = []
        self.peak_kib = 0

    def run(self, argv=None):
        """One run: wall seconds, CPU seconds, peak KiB."""
        argv = argv or self.argv
        out = os.open(self.stdout or os.devnull, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
        null = os.open(os.devnull, os.O_RDWR)
        try:
            actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1),
                       (os.POSIX_SPAWN_DUP2, null, 2)]
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, self.env or os.environ, file_actions=actions)
            _, status, usage = os.wait4(pid, 0)
            wall = time.perf_counter() - start
        finally:
            os.close(out)
            os.close(null)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("harness: %s failed with status %d" % (" ".join(argv), os.waitstatus_to_exitcode(status)))
        return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss

    def warm_up(self, scratch):
        """The first run, which also measures the peak memory."""
        if not GNU_TIME:
            self.peak_kib = self.run()[2]
            return
        self.run([GNU_TIME, "-f", "%M", "-o", scratch] + self.argv)
        with open(scratch) as f:
            self.peak_kib = int(f.read().split()[-1])

    def measure(self):
        wall, cpu, _ = self.run()
        self.wall.append(wall)
        self.cpu.append(cpu)

    def median_wall(self):
        return statistics.median(self.wall)


def which(name):
    for d in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep):
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    sys.exit("harness: %s not found" % name)


def bench_size(binary, data_dir, lines, runs, base=None):
    idx = generated(data_dir, lines)
    work = os.path.join(data_dir, "out-%d" % lines)
    c_env = dict(os.environ, LC_ALL="C")
    programs = [
        Program("wc -l", [which("wc"), "-l", idx]),
        Program("LC_ALL=C sort", [which("sort"), idx], env=c_env, stdout=work + ".sorted"),
    ]
    for z in COLLATIONS:
        programs.append(Program("hanzisorter -z " + z,
                                [binary, "-z", z, "-o", "%s-%s.ind" % (work, z), "-t", "%s-%s.ilg" % (work, z), idx]))
        if base:
            programs.append(Program("base -z " + z, [base, "-z", z, "-o", "%s-base-%s.ind" % (work, z), "-t",
                                                     "%s-base-%s.ilg" % (work, z), idx]))
    for p in programs:  # warm-up: page cache, binaries, the CPU's clock
        p.warm_up(work + ".time")
    # Each round runs the programs in another order, so that none always runs
    # right after the same one: a run right after sort's is slower (its
    # threads warm and heat the machine, and it has just freed much memory),
    # and merely rotating one order keeps the same neighbours.
    shuffle = random.Random(lines)
    for _ in range(runs):
        order = list(programs)
        shuffle.shuffle(order)
        for p in order:
            p.measure()
    with open("%s-%s.ilg" % (work, COLLATIONS[0]), encoding="utf-8") as f:
        m = re.search(r"合并后共 (\d+) 项", f.read())
    entries = int(m.group(1)) if m else -1
    return {"lines": lines, "bytes": os.path.getsize(idx), "entries": entries, "runs": runs,
            "programs": {p.name: p for p in programs}}


def print_table(results):
    print("%9s %8s %8s %4s  %-22s %9s %9s %8s %7s %7s" %
          ("lines", "MB", "entries", "runs", "program", "wall ms", "cpu ms", "peak MB", "/sort", "/size"))
    for r in results:
        mb = r["bytes"] / 1e6
        sort_wall = r["programs"]["LC_ALL=C sort"].median_wall()
        for name, p in r["programs"].items():
            wall = p.median_wall()
            peak = p.peak_kib / 1024
            print("%9d %8.2f %8d %4d  %-22s %9.2f %9.2f %8.1f %7.2f %7.2f" %
                  (r["lines"], mb, r["entries"], r["runs"], name, wall * 1e3, statistics.median(p.cpu) * 1e3,
                   peak, wall / sort_wall, peak / (r["bytes"] / 2**20)))
        print()


def check_targets(results):
    """Prints one line per target; returns whether all are met."""
    by_lines = {r["lines"]: r for r in results}
    ok = True

    def verdict(passed, text):
        nonlocal ok
        ok = ok and passed
        print("  %-4s %s" % ("ok" if passed else "FAIL", text))

    print("targets")
    for z in COLLATIONS:
        name = "hanzisorter -z " + z
        for lines in (1000000, 100000):
            if lines not in by_lines:
                continue
            r = by_lines[lines]
            wall = r["programs"][name].median_wall()
            sort_wall = r["programs"]["LC_ALL=C sort"].median_wall()
            verdict(wall <= SORT_SHARE * sort_wall, "%d lines, %s: wall %.1f ms <= %.1f x sort %.1f ms" %
                    (lines, z, wall * 1e3, SORT_SHARE, sort_wall * 1e3))
        for lines in (1000000, 10000000):
            if lines not in by_lines:
                continue
            r = by_lines[lines]
            peak = r["programs"][name].peak_kib * 1024
            verdict(peak <= PEAK_PER_FILE * r["bytes"], "%d lines, %s: peak %.1f MB <= %d x file %.1f MB" %
                    (lines, z, peak / 2**20, PEAK_PER_FILE, PEAK_PER_FILE * r["bytes"] / 2**20))
        if 1000 in by_lines:
            r = by_lines[1000]
            wall = r["programs"][name].median_wall()
            wc = r["programs"]["wc -l"].median_wall()
            verdict(wall <= 3 * wc + 0.003, "1000 lines, %s: wall %.2f ms <= 3 x wc %.2f ms + 3 ms" %
                    (z, wall * 1e3, wc * 1e3))
        if z == "zhuyin":
            # The zhuyin order reads the same tables as pinyin and some more.
            for lines in (1000000, 100000):
                if lines not in by_lines:
                    continue
                r = by_lines[lines]
                wall = r["programs"][name].median_wall()
                pinyin = r["programs"]["hanzisorter -z pinyin"].median_wall()
                verdict(wall <= 1.1 * pinyin, "%d lines, zhuyin: wall %.1f ms <= 1.1 x pinyin %.1f ms" %
                        (lines, wall * 1e3, pinyin * 1e3))
        for (small, large), most in GROWTH.items():
            if small in by_lines and large in by_lines:
                ratio = by_lines[large]["programs"][name].median_wall() / by_lines[small]["programs"][name].median_wall()
                verdict(ratio <= most, "%d -> %d lines, %s: %.1f times the wall time <= %d" %
                        (small, large, z, ratio, most))
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, help="runs per program (default: by size)")
    parser.add_argument("--lines", type=int, action="append", help="sizes to run (default: %s)" % SIZES)
    parser.add_argument("--base", help="another build of the program, run beside this one")
    args = parser.parse_args()
    base = os.path.abspath(args.base) if args.base else None
    binary = os.path.abspath(os.path.join(args.build, "hanzisorter"))
    data_dir = os.path.join(os.path.abspath(args.build), "bench-data")
    os.makedirs(data_dir, exist_ok=True)
    results = []
    for lines in args.lines or SIZES:
        results.append(bench_size(binary, data_dir, lines, args.runs or runs_for(lines), base))
    print_table(results)
    check_targets(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
