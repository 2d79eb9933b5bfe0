#!/usr/bin/env python3
"""Prints the benchmark results of scripts/bench.sh as ratios, per thread count."""
import json
import pathlib
import re
import sys


def load(path):
    """Maps (benchmark, args) to its real time in milliseconds."""
    times = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        name, _, args = b["run_name"].partition("/")
        args = re.sub(r"/?real_time", "", args)
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        times[(name, args)] = b["real_time"] * scale
    return times


def ratio(a, b):
    return f"{a / b:6.2f}" if a and b else "     -"


def table(threads, times):
    print(f"\n## {threads} thread(s)\n")
    print("| pass | image | sigma | pass ms | limit ms | pass/limit | filter2D ms | pass/filter2D | GaussianBlur ms |")
    print("|---|---|---|---|---|---|---|---|---|")
    for (name, args), t in sorted(times.items()):
        if name != "ConvolutionPass":
            continue
        w, sigma = re.match(r"w:(\d+)/sigma10:(\d+)", args).groups()
        limit = times.get(("ConvolutionLimit", args))
        cv = times.get(("Filter2D", args))
        blur = times.get(("GaussianBlur", args))
        size = "640x480x3" if w == "640" else "1920x1080x3"
        print(f"| convolution | {size} | {int(sigma) / 10:g} | {t:.2f} | {limit:.2f} | {ratio(t, limit)} | "
              f"{cv:.2f} | {ratio(t, cv)} | {blur:.2f} |")
    print()
    print("| pass | image | pass ms | limit ms | pass/limit | OpenCV ms | pass/OpenCV |")
    print("|---|---|---|---|---|---|---|")
    for (name, args), t in sorted(times.items()):
        if name != "GradientPass":
            continue
        limit = times.get(("GradientLimit", args))
        cv = times.get(("GradientOpenCv", args))
        size = "640x480x3" if "640" in args else "1920x1080x3"
        print(f"| gradient | {size} | {t:.2f} | {limit:.2f} | {ratio(t, limit)} | {cv:.2f} | {ratio(t, cv)} |")


def main():
    results = pathlib.Path(sys.argv[1])
    runs = sorted(results.glob("passes-*.json"), key=lambda p: int(re.findall(r"\d+", p.name)[0]))
    for path in runs:
        table(re.findall(r"\d+", path.name)[0], load(path))
    launch = load(results / "launch.json")
    print(f"\nEmpty one-block launch: {launch[('EmptyLaunch', '')] * 1000:.2f} us")


main()
