#!/usr/bin/env python3
"""Compile time of the CPU toolkit's nvcc against NVIDIA's, side by side on the same .cu files: the
programs' own and the toolkit's test programs, each compiled (-c -O2, as the build does) by one
nvcc and then the other, REPEATS times (3 by default) in turns, so that a busy moment of the
machine weighs on both. Prints each file's median wall time with each, and the ratio of the sums.

    bench/compile_time.py [build directory of the CPU backend, default build/cpu] [repeats]
"""
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NVIDIAS = "/usr/local/cuda/bin/nvcc"


def sources():
    programs = [os.path.join(ROOT, d, "*.cu") for d in ("gradient", "convolution")]
    toolkit_programs = [os.path.join(ROOT, "cpu_toolkit", "tests", "programs", "*.cu")]
    return sorted(f for pattern in programs + toolkit_programs for f in glob.glob(pattern))


def seconds(nvcc, source, flags, output):
    start = time.perf_counter()
    done = subprocess.run([nvcc, "-c", "-O2", source, "-o", output] + flags, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    return elapsed if done.returncode == 0 else None


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "cpu"))
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    ours = os.path.join(build, "toolkit", "bin", "nvcc")
    if not os.path.exists(NVIDIAS):
        sys.exit("NVIDIA's nvcc is not installed at %s" % NVIDIAS)
    flags = ["-I" + d for d in (ROOT, os.path.join(ROOT, "aux"), os.path.join(build, "convolution"),
                                "/usr/include/opencv4")]
    output = os.path.join(tempfile.mkdtemp(), "x.o")
    totals = {"ours": 0.0, "nvidia": 0.0}
    print("%-40s %10s %10s" % ("file", "ours s", "NVIDIA's s"))
    for source in sources():
        times = {"ours": [], "nvidia": []}
        for _ in range(repeats):
            for name, nvcc in (("ours", ours), ("nvidia", NVIDIAS)):
                times[name].append(seconds(nvcc, source, flags, output))
        if None in times["ours"] + times["nvidia"]:
            print("%-40s (does not compile with both)" % os.path.relpath(source, ROOT))
            continue
        medians = {name: statistics.median(t) for name, t in times.items()}
        for name in totals:
            totals[name] += medians[name]
        print("%-40s %10.2f %10.2f" % (os.path.relpath(source, ROOT), medians["ours"], medians["nvidia"]))
    print("%-40s %10.2f %10.2f   ours / NVIDIA's: %.2f" % ("sum", totals["ours"], totals["nvidia"],
                                                          totals["ours"] / totals["nvidia"]))


if __name__ == "__main__":
    main()
