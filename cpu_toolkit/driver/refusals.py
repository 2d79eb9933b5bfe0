"""nvcc's refusals of CUDA C++ that the compile for the processor would take: the checking pass.

clang++-19's CUDA front end reads the .cu file as it is written, on the device side of this
processor's target (-fcuda-is-device, so that the toolkit's headers read as in the compile), with
the toolkit's headers, which declare the qualifiers as clang's CUDA attributes, and __CUDA_ARCH__;
it turns the device side alone, unoptimised, into LLVM IR, which device_resources.py holds against
what ptxas checks. Its diagnostics that nvcc gives too are reported in nvcc's words (the table
REFUSALS) at the user's file, line and column, and the compile stops there; its other diagnostics
are left to the compile, which reports them as before. Where clang++-19 is not installed, nothing is
checked.
"""
import os
import re
import shutil
from dataclasses import dataclass

import cuda_source

CLANG = "clang++-19"
TOOLKIT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIAGNOSTIC = re.compile(r"^(?P<where>(?P<file>[^:\n]+):(?P<line>\d+):(?P<column>\d+)): "
                        r"(?P<kind>error|note): (?P<text>.*)$", re.M)
# Where no user's code lies: the toolkit's headers, the C++ library, clang's wrappers.
SYSTEM_DIRECTORIES = ("/usr/include/", "/usr/lib/", "/usr/local/include/")
TEXT = {"encoding": "utf-8", "errors": "surrogateescape"}


@dataclass(frozen=True)
class Refusal:
    clang: str                   # clang's error, a regular expression
    nvcc: str                    # nvcc's words, with {callee}, {caller} and clang's named groups
    because: str = None          # a note that must go with the error, a regular expression
    unless_rdc: bool = False     # nvcc takes the code with -rdc=true
    at_callee: bool = False      # nvcc points at the function called, clang at the call's `(`


SIDE = r"__(?P<{}>host|device|global)__"
CALL_ACROSS = ("calling a __{callee_side}__ function(\"{callee}\") from a __{caller_side}__ function(\"{caller}\") "
               "is not allowed")
REFUSALS = (
    Refusal(r"no matching (?:function for call to|constructor for initialization of) '(?P<name>[^']+)'",
            CALL_ACROSS, r"call to %s function from %s function" % (SIDE.format("callee_side"),
                                                                     SIDE.format("caller_side"))),
    Refusal(r"reference to __host__ function '(?P<name>[^']+)' in %s function" % SIDE.format("caller_side"),
            CALL_ACROSS.replace("{callee_side}", "host")),
    Refusal(r"reference to __host__ variable '(?P<name>[^']+)' in __(?:device|global)__ function",
            "identifier \"{name}\" is undefined in device code"),
    Refusal(r"kernel function type '.*' must have void return type",
            "a __global__ function must have a void return type"),
    Refusal(r"call to global function '.*' not configured", "a __global__ function call must be configured",
            at_callee=True),
    Refusal(r"kernel function '.*' must be a free function or static member function",
            "A __global__ function or function template cannot be a member function"),
    Refusal(r"initialization is not supported for __shared__ variables",
            "initializer not allowed for __shared__ variable "),
    Refusal(r"cannot use '(?:throw|try)' in __(?:device|global|host__ __device)__ function",
            "device code does not support exception handling"),
    Refusal(r"reference to __global__ function '.*' in __(?:device|global)__ function",
            "kernel launch from __device__ or __global__ functions requires separate compilation mode",
            unless_rdc=True),
)


def clang():
    return shutil.which(CLANG)


def command(preprocess_flags, cuda_arch, dialect, source, ir):
    """The checking pass's command for a .cu file, given the preprocessing flags of its compile; it
    writes the device side's LLVM IR, with line tables, to `ir`. The CUDA installation it is given
    is the toolkit itself, so that it reads nothing of another."""
    return [CLANG, "-x", "cuda", "--cuda-host-only", "-Xclang", "-fcuda-is-device", "-nocudainc", "-nocudalib",
            "--cuda-path=" + TOOLKIT, "-S", "-emit-llvm", "-O0", "-gline-tables-only", "-o", ir,
            "-ferror-limit=0", "-fno-caret-diagnostics", "-fno-color-diagnostics", "-w"] + dialect + \
        preprocess_flags + ["-U__CUDA_ARCH__", "-D__CUDA_ARCH__=%d" % cuda_arch, source]


def in_users_code(path):
    return not os.path.abspath(path).startswith((os.path.join(TOOLKIT, "include") + os.sep,) + SYSTEM_DIRECTORIES)


def diagnostics(output):
    """clang's errors, each with the notes that follow it."""
    found = []
    for m in DIAGNOSTIC.finditer(output):
        if m.group("kind") == "error":
            found.append((m, []))
        elif found:
            found[-1][1].append(m)
    return found


def refused(output, rdc):
    """nvcc's errors, as `file:line:column: error: text` lines, for clang's output."""
    lines = []
    for error, notes in diagnostics(output):
        if not in_users_code(error.group("file")):
            continue
        for refusal in REFUSALS:
            text = nvcc_words(refusal, error, notes, rdc)
            if text is not None:
                lines.append("%s: error: %s" % (place(refusal, error), text))
                break
    return lines


def place(refusal, error):
    """file:line:column where nvcc points."""
    if refusal.at_callee:
        text, toks, i = source_tokens(error.group("file"), int(error.group("line")), int(error.group("column")))
        if 0 < i < len(toks):
            start = toks[i - 1].start
            line = text.count("\n", 0, start) + 1
            return "%s:%d:%d" % (error.group("file"), line, start - text.rfind("\n", 0, start))
    return error.group("where")


def nvcc_words(refusal, error, notes, rdc):
    m = re.fullmatch(refusal.clang, error.group("text"))
    if m is None or (refusal.unless_rdc and rdc):
        return None
    names = m.groupdict()
    if refusal.because:
        because = [(n, re.search(refusal.because, n.group("text"))) for n in notes]
        because = [(n, b) for n, b in because if b]
        if not because:
            return None
        note, b = because[0]
        names.update(b.groupdict())
        names["callee"] = callee(names["name"], note)
    elif "name" in names:
        names["callee"] = names["name"]
    names["caller"] = enclosing_function(error.group("file"), int(error.group("line")), int(error.group("column")))
    return refusal.nvcc.format(**names)


def callee(name, note):
    """The function a note points at, as nvcc names it: `twice(int)`; a constructor by its class,
    `std::vector<int>::vector`."""
    if "constructor" in note.group("text"):
        return "%s::%s" % (name, re.sub(r"<.*", "", name.rpartition("::")[2]))
    if not in_users_code(note.group("file")):
        return name
    parameters = declared_parameters(note.group("file"), int(note.group("line")), int(note.group("column")))
    return name if parameters is None else "%s(%s)" % (name, parameters)


def source_tokens(path, line, column):
    """The file's text, its tokens, and the index of the first token at or after (line, column)."""
    try:
        with open(path, **TEXT) as f:
            text = f.read()
    except OSError:
        return "", [], 0
    lines = text.split("\n")
    offset = sum(len(k) + 1 for k in lines[:line - 1]) + column - 1
    toks = cuda_source.tokens(text)
    index = next((i for i, t in enumerate(toks) if t.start >= offset), len(toks))
    return text, toks, index


def declared_parameters(path, line, column):
    """The parameter types of the function declared at (line, column), without their names."""
    _, toks, i = source_tokens(path, line, column)
    if i + 1 >= len(toks) or toks[i + 1].text != "(":
        return None
    pieces, depth = [[]], 0
    for t in toks[i + 2:]:
        depth += t.text in ("(", "[", "<")
        if t.text in (")", "]", ">"):
            if depth == 0:
                break
            depth -= 1
        if depth == 0 and t.text == ",":
            pieces.append([])
        else:
            pieces[-1].append(t)
    types = []
    for piece in (p for p in pieces if p):
        piece = piece[:next((k for k, t in enumerate(piece) if t.text == "="), len(piece))]
        if len(piece) > 1 and piece[-1].kind == "word" and piece[-2].text != "::":
            piece = piece[:-1]
        types.append(" ".join(t.text for t in piece))
    return ", ".join(types)


NOT_FUNCTIONS = cuda_source.KEYWORDS | {"catch", "__attribute__", "decltype", "alignas", "noexcept"}


def enclosing_function(path, line, column):
    """The name of the function whose body holds (line, column), as nvcc names a caller."""
    _, toks, i = source_tokens(path, line, column)
    depth = 0
    for j in range(i - 1, -1, -1):
        text = toks[j].text
        if text == "}":
            depth += 1
        elif text == "{":
            if depth > 0:
                depth -= 1
                continue
            name = function_before_body(toks, j)
            if name:
                return name
    return ""


def function_before_body(toks, brace):
    """The function's name if the `{` at toks[brace] opens a function's body."""
    j = brace - 1
    while j >= 0 and toks[j].kind == "word" and toks[j].text in ("const", "noexcept", "override", "final"):
        j -= 1
    if j < 0 or toks[j].text != ")":
        return None
    j = cuda_source.matching_open(toks, j) - 1
    if j < 0 or toks[j].kind != "word" or toks[j].text in NOT_FUNCTIONS:
        return None
    return toks[j].text

