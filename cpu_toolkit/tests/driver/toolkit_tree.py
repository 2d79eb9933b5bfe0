"""The toolkit tree under test, CPU_TOOLKIT_DIR (as ctest gives it), with its nvcc modules
importable, and nvcc run as users run it."""
import os
import re
import shlex
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
TOOLKIT = os.environ["CPU_TOOLKIT_DIR"]
BIN = os.path.join(TOOLKIT, "bin")
NVCC = os.path.join(BIN, "nvcc")
PASS_PLUGIN = os.path.join(TOOLKIT, "lib64", "cpu_runtime_split.so")
PROGRAMS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "programs")
sys.path.insert(0, BIN)

with open(os.path.join(BIN, "host_compiler")) as f:
    DEFAULT_HOST_COMPILER = f.read().strip()

# A line of -v and --dryrun output that is a setting (NAME=...) or a remark (": ..."), not a command.
NOT_A_COMMAND = re.compile(r"^(?:[A-Z_]+=|: )")


def nvcc(*args, cwd=None):
    return subprocess.run([NVCC, *args], cwd=cwd, capture_output=True, text=True)


def shown_steps(stderr):
    """The commands that -v or --dryrun showed, each split into its words."""
    lines = [line[3:] for line in stderr.splitlines() if line.startswith("#$ ")]
    return [shlex.split(line) for line in lines if not NOT_A_COMMAND.match(line)]


def dry_run(*args, cwd=None):
    done = nvcc("--dryrun", *args, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError("nvcc --dryrun %s failed: %s" % (" ".join(args), done.stderr))
    return shown_steps(done.stderr)


def is_checking_pass(step):
    """Whether a step is nvcc's checking pass, clang's CUDA front end (refusals.py)."""
    return step[1:3] == ["-x", "cuda"]


def host_compiler_steps(*args, cwd=None):
    """The steps of a dry run that the host compiler takes, without the checking pass."""
    return [step for step in dry_run(*args, cwd=cwd) if not is_checking_pass(step)]


def nvidia_nvcc():
    """NVIDIA's nvcc where it is installed (on PATH or in /usr/local/cuda), else None."""
    for candidate in (shutil.which("nvcc"), "/usr/local/cuda/bin/nvcc"):
        if candidate and os.path.exists(candidate):
            version = subprocess.run([candidate, "--version"], capture_output=True, text=True).stdout
            if "NVIDIA" in version and "CPU stand-in" not in version:
                return candidate
    return None
