"""Builds the generated kernels (kernel_generator.py) each way a user can, with the toolkit's nvcc,
runs each build and compares what it prints with the reference: every compile must succeed and
every run must give the reference's results. The ways: clang++ with the pass plugin at -O2 and
-O3 (blocks in loops or as coroutines, the loops over threads vectorised where they can be), the
-O3 build again with those loops in their scalar form (CPU_RUNTIME_SCALAR=1), the -O2 build again
on fibers (CPU_RUNTIME_FIBERS=1), unoptimised (-O0, fibers), and g++ as the host compiler.

Usage: run.py NVCC WORK_DIRECTORY
"""

import os
import subprocess
import sys

import kernel_generator

SEED = 24
KERNELS = 40
REMARKS = ["-Xcompiler=-Rpass=cpu-runtime-split", "-Xcompiler=-Rpass-missed=cpu-runtime-split"]

# name, nvcc's flags, the run's extra environment; a build of the same flags is run again
BUILDS = [
    ("split -O2", ["-O2"] + REMARKS, {}),
    ("split -O3", ["-O3"], {}),
    ("scalar -O3", ["-O3"], {"CPU_RUNTIME_SCALAR": "1"}),
    ("fibers -O2", ["-O2"] + REMARKS, {"CPU_RUNTIME_FIBERS": "1"}),
    ("unoptimised -O0", ["-O0"], {}),
    ("g++ -O2", ["-ccbin", "g++", "-O2"], {}),
]


def differences(expected, printed):
    lines = printed.splitlines()
    wrong = [f"  {got!r}, expected {want!r}" for want, got in zip(expected, lines) if want != got]
    if len(lines) != len(expected):
        wrong.append(f"  {len(lines)} lines, expected {len(expected)}")
    return wrong


def main(nvcc, work):
    os.makedirs(work, exist_ok=True)
    source, expected = kernel_generator.generate(SEED, KERNELS)
    path = os.path.join(work, "generated_kernels.cu")
    with open(path, "w") as f:
        f.write(source)
    failures = []
    programs = {}
    for name, flags, environment in BUILDS:
        key = tuple(flags)
        if key not in programs:
            program = os.path.join(work, "generated_" + "".join(c if c.isalnum() else "_" for c in name))
            built = subprocess.run([nvcc, *flags, path, "-o", program], capture_output=True, text=True)
            if built.returncode != 0:
                failures.append(f"{name}: the compile failed ({built.returncode}):\n{built.stderr[-4000:]}")
                continue
            programs[key] = program
            if REMARKS[0] in flags:
                forms = {verdict: built.stderr.count(verdict)
                         for verdict in ("in loops over them", "as coroutines", "run on fibers",
                                         "per vector instruction", "one at a time")}
                print(f"{name}: kernels {forms}")
        ran = subprocess.run([programs[key]], capture_output=True, text=True, timeout=240,
                             env={**os.environ, **environment})
        wrong = differences(expected, ran.stdout)
        if ran.returncode != 0 or wrong:
            failures.append(f"{name}: status {ran.returncode}, {len(wrong)} kernels differ from the reference:\n"
                            + "\n".join(wrong) + ("\n" + ran.stderr[-2000:] if ran.stderr else ""))
        else:
            print(f"{name}: {len(expected)} kernels give the reference's results")
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
