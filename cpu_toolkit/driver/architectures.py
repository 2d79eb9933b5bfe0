"""The GPU architectures that -arch, -code and -gencode name, as CUDA 13's nvcc knows them, and the
__CUDA_ARCH__ that device code sees: the lowest architecture asked for (device code is compiled once,
for this processor), 750 where none is."""
import re

# nvcc 13's --list-gpu-arch and --list-gpu-code, by number; each also with the suffix a or f.
NUMBERS = (75, 80, 86, 87, 88, 89, 90, 100, 103, 110, 120, 121)
DEFAULT = 750
# Names that stand for a set of architectures, or the machine's GPU: the stand-in's device is 7.5.
SETS = ("all", "all-major", "native")
NAME = re.compile(r"(?:sm|compute|lto)_(\d+)[af]?$")


def number(name):
    """The architecture's number (sm_86: 86), None for a set or a name nvcc does not know."""
    m = NAME.match(name)
    return int(m.group(1)) if m and int(m.group(1)) in NUMBERS else None


def unsupported(option, value):
    """The first architecture that an -arch, -code or -gencode value names and nvcc does not know."""
    names = names_of_gencode(value) if option == "gencode" else value.split(",")
    return next((n for n in names if n not in SETS and number(n) is None), None)


def names_of_gencode(value):
    """The architectures of `arch=compute_80,code=[sm_80,sm_86]`."""
    names = []
    for key, _, names_text in (part.partition("=") for part in re.split(r",(?![^\[]*\])", value)):
        if key.strip() in ("arch", "code"):
            names += [n.strip() for n in names_text.strip("[]").split(",") if n.strip()]
    return names


def cuda_arch(arch, code, gencode):
    """__CUDA_ARCH__ for the -arch, -code and -gencode values given (lists of texts)."""
    names = [n for value in arch + code for n in value.split(",")]
    names += [n for value in gencode for n in names_of_gencode(value)]
    numbers = [k for k in map(number, names) if k is not None]
    return min(numbers) * 10 if numbers else DEFAULT
