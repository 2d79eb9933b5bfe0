#!/usr/bin/env python3
"""Prints the benchmark results of scripts/bench.sh as ratios, per thread count: the passes, the
device functions per operation, the kernels with barriers and warp operations as built beside
the same with every block on fibers (the results in fibers/), the passes and matrix multiplies
beside the same with every loop over GPU threads one thread at a time (scalar/), and, from the
remarks that the build saved (*.opt.yaml beside its objects), which kernels' loops over their
threads run in vectors.

A run whose filter matched none of its benchmarks leaves an empty file; its rows are left
out, and a figure whose benchmark did not run shows as "-"."""
import json
import pathlib
import re
import sys


def load(path, counter=None):
    """Maps (benchmark, args) to its real time in milliseconds, or to the value of `counter`: the
    median of the repetitions where there were several."""
    text = path.read_text() if path.exists() else ""
    if not text.strip():
        return {}
    times = {}
    for b in json.loads(text)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if counter and counter not in b:
            continue
        name, _, args = b["run_name"].partition("/")
        args = re.sub(r"/?real_time", "", args)
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        times[(name, args)] = b[counter] if counter else b["real_time"] * scale
    return times


def ms(t):
    return f"{t:.2f}" if t else "-"


def ratio(a, b):
    return f"{a / b:6.2f}" if a and b else "     -"


def numbers(args):
    """Orders argument strings by their values: w:640 before w:1920."""
    return [int(n) for n in re.findall(r"\d+", args)]


def size(args):
    return "640x480x3" if re.match(r"w:640\b", args) else "1920x1080x3"


def table(threads, times):
    print(f"\n## {threads} thread(s)\n")
    convolutions = sorted((args for name, args in times if name == "ConvolutionPass"), key=numbers)
    if convolutions:
        print("| pass | image | sigma | pass ms | tiled ms | tiled/pass | limit ms | pass/limit | filter2D ms | "
              "pass/filter2D | GaussianBlur ms |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
    for args in convolutions:
        t = times[("ConvolutionPass", args)]
        sigma = int(re.search(r"sigma10:(\d+)", args).group(1)) / 10
        tiled = times.get(("ConvolutionTiledPass", args))
        limit = times.get(("ConvolutionLimit", args))
        cv = times.get(("Filter2D", args))
        blur = times.get(("GaussianBlur", args))
        print(f"| convolution | {size(args)} | {sigma:g} | {ms(t)} | {ms(tiled)} | {ratio(tiled, t)} | "
              f"{ms(limit)} | {ratio(t, limit)} | "
              f"{ms(cv)} | {ratio(t, cv)} | {ms(blur)} |")
    gradients = sorted((args for name, args in times if name == "GradientPass"), key=numbers)
    if gradients:
        if convolutions:
            print()
        print("| pass | image | pass ms | limit ms | pass/limit | OpenCV ms | pass/OpenCV |")
        print("|---|---|---|---|---|---|---|")
    for args in gradients:
        t = times[("GradientPass", args)]
        limit = times.get(("GradientLimit", args))
        cv = times.get(("GradientOpenCv", args))
        print(f"| gradient | {size(args)} | {ms(t)} | {ms(limit)} | {ratio(t, limit)} | {ms(cv)} | {ratio(t, cv)} |")
    if not convolutions and not gradients:
        print("No pass was benchmarked in this run.")


DEVICE_FUNCTIONS = ["AtomicAddOwnElement", "AtomicAddOneCounter", "FloatAtomicAddOneCounter", "AtomicAddSharedCounter"]


def device_table(threads, per_operation):
    """The device functions' cost per GPU thread and operation, beside a plain add's."""
    plain = per_operation.get(("PlainAdd", ""))
    rows = [(name, per_operation[(name, "")]) for name in DEVICE_FUNCTIONS if (name, "") in per_operation]
    if not rows:
        return
    print(f"\n| device function, {threads} thread(s) | ns per operation | /plain add |")
    print("|---|---|---|")
    for name, seconds in rows:
        print(f"| {name} | {seconds * 1e9:.2f} | {ratio(seconds, plain)} |")


def meeting_rows(passes, warp, multiply):
    """The figures of kernels whose threads meet, from one run's results: (figure, value, goal)."""
    rows = []
    for args in sorted((args for name, args in passes if name == "ConvolutionTiledPass"), key=numbers):
        sigma = int(re.search(r"sigma10:(\d+)", args).group(1)) / 10
        rows.append((f"convolution tiled/global, {size(args)}, sigma {sigma:g}",
                     (passes[("ConvolutionTiledPass", args)], passes.get(("ConvolutionPass", args))), "<= 1"))
    for name, args in multiply:
        if name == "MatrixMultiplyTiled":
            side = numbers(args)[0]
            rows.append((f"matrix multiply tiled/naive, {side}x{side}",
                         (multiply[(name, args)], multiply.get(("MatrixMultiplyNaive", args))), "<= 1"))
        checked = re.fullmatch(r"MatrixMultiply(\w+)AlignmentChecked", name)
        if checked:
            side = numbers(args)[0]
            rows.append((f"matrix multiply {checked.group(1).lower()}, alignment checked/unchecked, {side}x{side}",
                         (multiply[(name, args)], multiply.get(("MatrixMultiply" + checked.group(1), args))),
                         "the check's cost"))
    rows.append(("block sum by shuffles/by shared memory",
                 # Items per second: the times' ratio is the rates' inverse one.
                 (warp.get(("BlockSumBySharedMemory", "")), warp.get(("BlockSumByShuffles", ""))), "<= 1"))
    for figure, name in [("ns per barrier per thread", "BarrierPerThread"),
                         ("ns per barrier per thread, in a loop", "BarrierInALoopPerThread"),
                         ("ns per shuffle per lane", "ShufflePerThread")]:
        rate = warp.get((name, ""))
        rows.append((figure, 1e9 / rate if rate else None, "< 10"))
    return rows


def meeting_value(value):
    if isinstance(value, tuple):
        return ratio(*value).strip()
    return f"{value:.2f}" if value else "-"


def meetings_table(threads, split, fibers):
    """The figures as built (blocks split at their meetings where the toolkit could) and on fibers."""
    values = {}
    for column, results in enumerate([split, fibers]):
        for figure, value, goal in meeting_rows(*results):
            values.setdefault(figure, ["-", "-", goal])[column] = meeting_value(value)
    rows = [(figure, *row) for figure, row in values.items() if row[:2] != ["-", "-"]]
    if not rows:
        return
    print(f"\n| barriers and warp operations, {threads} thread(s) | split | fibers | goal |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def runs(results, prefix):
    """The result files of one benchmark program, by thread count."""
    paths = sorted(results.glob(f"{prefix}-*.json"), key=lambda p: int(re.findall(r"\d+", p.name)[0]))
    return [(re.findall(r"\d+", path.name)[0], path) for path in paths]


def meeting_results(results, threads):
    """What one run measured of the kernels whose threads meet: passes, warp and matrix multiply."""
    return (load(results / f"passes-{threads}.json"), load(results / f"warp-{threads}.json", "items_per_second"),
            load(results / f"matrix_multiply-{threads}.json"))


def scalar_table(threads, vectors, scalar):
    """Each kernel as built (its loops over GPU threads in vectors where the compiler could) beside
    the same with every such loop one thread at a time."""
    rows = [(name, args) for name, args in sorted(scalar) if (name, args) in vectors]
    if not rows:
        return
    print(f"\n| kernel, {threads} thread(s) | as built ms | scalar ms | scalar/as built |")
    print("|---|---|---|---|")
    for name, args in rows:
        print(f"| {name} {args} | {ms(vectors[(name, args)])} | {ms(scalar[(name, args)])} | "
              f"{ratio(scalar[(name, args)], vectors[(name, args)]).strip()} |")


def remarks(build):
    """The split plugin's remarks that the build saved: (kind, remark name, text)."""
    found = []
    for path in sorted(build.glob("**/*.opt.yaml")):
        for document in path.read_text().split("\n--- !")[0:]:
            kind = re.match(r"(?:--- !)?(\w+)", document)
            name = re.search(r"^Name:\s+(\w+)", document, re.M)
            if not kind or not name or not re.search(r"^Pass:\s+cpu-runtime-split$", document, re.M):
                continue
            pieces = [re.sub(r"^'(.*)'$", r"\1", p).replace("''", "'")
                      for p in re.findall(r"^\s+- String:\s+(.*)$", document, re.M)]
            found.append((kind.group(1), name.group(1), "".join(pieces)))
    return found


def vectors_table(build):
    """Per kernel, from the build's remarks: how many of its loops over threads run in vectors."""
    rows = {}
    for kind, name, text in remarks(build):
        said = re.match(r"GPU threads of kernel (\S+) run (.*?)(?: \((?:launch at|launched by).*)?$", text)
        if not said or name not in ("Vectorised", "NotVectorised"):
            continue
        row = rows.setdefault(said.group(1), ["-", "-"])
        row[0 if name == "Vectorised" else 1] = said.group(2)
    if not rows:
        return
    print("\n| kernel | in vectors | one thread at a time |")
    print("|---|---|---|")
    for kernel, (vectorised, scalar) in sorted(rows.items()):
        print(f"| {kernel} | {vectorised} | {scalar} |")


def large_multiply_table(threads, path):
    """The tiled matrix multiply of a course's exercise, in GFLOP/s beside the processor's peak,
    measured in the same run with as many threads (bench/processor_peak.h)."""
    multiply = load(path)
    peak = load(path, "GFLOP/s").get(("MachinePeak", "iterations:1"))
    for (name, args), t in sorted(multiply.items()):
        if name != "MatrixMultiplyTiled":
            continue
        side = numbers(args)[0]
        rate = 2 * side ** 3 / (t / 1000) / 1e9
        print(f"\n| tiled matrix multiply, {side}x{side}, {threads} thread(s) | ms | GFLOP/s | "
              "processor's peak GFLOP/s | share of the peak |")
        print("|---|---|---|---|---|")
        peak_rate, share = (f"{peak:.2f}", f"{100 * rate / peak:.1f} %") if peak else ("-", "-")
        print(f"| 32x32 tiles | {ms(t)} | {rate:.2f} | {peak_rate} | {share} |")


def curand_table(path):
    """cuRAND's curandGenerateUniform of 16M floats beside a plain loop of the same generator's
    device-API state on one processor thread: the library's gain."""
    times = load(path)
    rows = [(m.group(1), t) for (name, _), t in times.items() if (m := re.match(r"GenerateUniform<CURAND_RNG_PSEUDO_(\w+)>", name))]
    if not rows:
        return
    states = {"XORWOW": "curandStateXORWOW_t", "PHILOX4_32_10": "curandStatePhilox4_32_10_t",
              "MRG32K3A": "curandStateMRG32k3a_t"}
    print("\n| cuRAND, 16M uniform floats | curandGenerateUniform ms | plain loop ms | loop / library |")
    print("|---|---|---|---|")
    for generator, t in rows:
        loop = times.get((f"PlainLoop<{states[generator]}>", ""))
        print(f"| {generator} | {ms(t)} | {ms(loop)} | {ratio(loop, t)} |")


def main():
    results = pathlib.Path(sys.argv[1])
    vectors_table(results.parent)
    for threads, path in runs(results, "passes"):
        table(threads, load(path))
    for threads, path in runs(results, "device_functions"):
        device_table(threads, load(path, "per_operation"))
    meeting_threads = {threads for prefix in ["passes", "warp", "matrix_multiply"]
                       for threads, _ in runs(results, prefix)}
    for threads in sorted(meeting_threads, key=int):
        meetings_table(threads, meeting_results(results, threads), meeting_results(results / "fibers", threads))
    for threads in sorted(meeting_threads, key=int):
        scalar = {**load(results / "scalar" / f"passes-{threads}.json"),
                  **load(results / "scalar" / f"matrix_multiply-{threads}.json")}
        vectors = {**load(results / f"passes-{threads}.json"), **load(results / f"matrix_multiply-{threads}.json")}
        scalar_table(threads, vectors, scalar)
    for threads, path in runs(results, "matrix_multiply_large"):
        large_multiply_table(threads, path)
    curand_table(results / "curand.json")
    launch = load(results / "launch.json").get(("EmptyLaunch", ""))
    if launch:
        print(f"\nEmpty one-block launch: {launch * 1000:.2f} us")


main()
