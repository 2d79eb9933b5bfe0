"""The command line of the CPU toolkit's nvcc: the table of the options of NVIDIA's nvcc that it takes,
one row per option with nvcc's long and short name, the value it takes and what it does to the
settings of the run, and the parse of a command line by that table.

As with NVIDIA's nvcc, an option is written -short or --long (either with any number of dashes
here), a value follows as -o x or -o=x, and the short names marked `attached` also take it as in
-DNAME or -O3.
"""
import os
import shlex
from dataclasses import dataclass
from typing import Callable

import architectures

BIN = os.path.dirname(os.path.realpath(__file__))


class Fatal(Exception):
    """An error of the command line or of a step, which nvcc reports as "nvcc fatal   : ..."."""


def recorded_host_compiler():
    """The default host compiler that the toolkit's configure wrote down; g++, nvcc's own default,
    for a driver run from outside a toolkit tree."""
    try:
        with open(os.path.join(BIN, "host_compiler")) as f:
            return f.read().strip() or "g++"
    except OSError:
        return "g++"


HOST_COMPILER = recorded_host_compiler()


class Settings:
    """What a command line asks for."""

    def __init__(self):
        self.inputs = []              # (path, language: "cu", "c++", "c" or None for link inputs)
        self.language = None          # -x
        self.output = None
        self.mode = "link"            # link, compile, dlink, preprocess, cuda, deps, lib
        self.run = False              # -run: run the program built, or the one given
        self.run_args = []
        self.query = None             # "version" or "help": print that and do nothing else
        self.rdc = False
        self.shared = False
        self.preprocess = []          # flags of the preprocessing step only
        self.host = []                # flags of every host-compiler step
        self.link = []                # libraries, library paths and linker options, in order
        self.cc = HOST_COMPILER
        self.deps = None              # "MD" or "MMD" with compile, "M" or "MM" alone
        self.dep_phony_targets = False  # -MP
        self.dep_target = None
        self.dep_file = None
        self.fmad = True
        self.fast_math = False
        self.line_info = False        # -lineinfo: line tables, so that reports name file and line
        self.cudart = "static"
        self.verbose = False
        self.dry_run = False
        self.forward_unknown = False
        self.arch = []                # -arch, -code and -gencode values, as given
        self.code = []
        self.gencode = []
        self.extended_lambda = False  # --extended-lambda: __device__ lambdas allowed


# What an option's value is: none (a flag), any text, a boolean, or one of a tuple of words.
TEXT = "text"
BOOLEAN = ("true", "false")
BOOLEAN_SPELLINGS = {"true": True, "True": True, "1": True, "false": False, "False": False, "0": False}


@dataclass(frozen=True)
class Option:
    long: str
    short: str
    value: object = None              # None, TEXT, BOOLEAN or a tuple of the words it takes
    apply: Callable = None            # (settings, value) -> None; None: accepted, no effect here
    attached: bool = False            # the short name also takes its value attached: -DNAME

    def converted(self, value):
        """The value as `apply` takes it: a bool for a boolean, else the text, checked."""
        if self.value is BOOLEAN:
            if value not in BOOLEAN_SPELLINGS:
                raise Fatal("'%s': expected true or false" % value)
            return BOOLEAN_SPELLINGS[value]
        if isinstance(self.value, tuple) and value not in self.value:
            raise Fatal("Value '%s' is not defined for option '%s'" % (value, self.long))
        return value


# What options do to the settings.
def set_mode(mode):
    def apply(s, _):
        s.mode = mode
    return apply


def store(attribute, constant=None):
    """Sets the attribute to the option's value, or to `constant` when one is given."""
    def apply(s, value):
        setattr(s, attribute, value if constant is None else constant)
    return apply


def append(attribute, *forms):
    """Appends the forms, with {} in each replaced by the option's value, to a list of flags."""
    def apply(s, value):
        getattr(s, attribute).extend(form.format(value) for form in forms)
    return apply


def device_compile(s, _):
    s.mode, s.rdc = "compile", True


def architectures_of(option):
    """Keeps an -arch, -code or -gencode value, for __CUDA_ARCH__; refuses an architecture nvcc
    does not know."""
    def apply(s, value):
        name = architectures.unsupported(option, value)
        if name is not None:
            raise Fatal("Unsupported gpu architecture '%s'" % name)
        getattr(s, option).append(value)
    return apply


def extended_lambda(s, _):
    s.extended_lambda = True
    s.preprocess.append("-D__CUDACC_EXTENDED_LAMBDA__")


def run_arguments(s, value):
    """-run-args a,b,...: each piece is one argument of the program, as it is written."""
    s.run_args.extend(value.split(","))


def dependencies(kind):
    def apply(s, _):
        if kind in ("M", "MM"):
            s.mode = "deps"
        s.deps = kind
    return apply


def host_list(value):
    """The options of -Xcompiler a,b,...: a piece that is no option belongs to the one before it,
    as in -fsanitize=address,undefined; after -Wl, -Wa or -Wp everything goes to that tool."""
    items = []
    for piece in value.split(","):
        if items and (not piece.startswith("-") or items[-1].split(",")[0] in ("-Wl", "-Wa", "-Wp")):
            items[-1] += "," + piece
        elif piece:
            items.append(piece)
    return items


def compiler_options(s, value):
    s.host.extend(host_list(value))


def linker_options(s, value):
    """-Xlinker a,b,...: each piece is an argument of the linker, as -rpath,/dir is two."""
    s.link.extend(f for piece in value.split(",") if piece for f in ("-Xlinker", piece))


# The directories the host compiler searches anyway.
DEFAULT_SYSTEM_DIRECTORIES = ("/usr/include", "/usr/local/include")


def another_toolkits_headers(directory):
    """Whether `directory` holds another CUDA toolkit's headers, as the -I$(CUDA_PATH)/include of
    many Makefiles does."""
    ours = os.path.join(os.path.dirname(BIN), "include")
    return (os.path.isfile(os.path.join(directory, "cuda_runtime_api.h"))
            and os.path.realpath(directory) != os.path.realpath(ours))


def include_path(s, directory):
    """-I of another toolkit's headers is searched last, after the toolkit's and the system's own,
    so that none of its headers stands in for one of ours."""
    s.preprocess.extend(["-idirafter", directory] if another_toolkits_headers(directory) else ["-I" + directory])


def system_include(s, directory):
    """-isystem of a directory the host compiler searches anyway is left out: given again it would
    come before the C++ library's own headers, whose #include_next then fails, and before the
    toolkit's headers. Another toolkit's headers are searched last, as with -I."""
    if os.path.normpath(directory) in DEFAULT_SYSTEM_DIRECTORIES:
        return
    s.preprocess.extend(["-idirafter" if another_toolkits_headers(directory) else "-isystem", directory])


# The toolkit's headers need C++17: code written for an older dialect compiles as C++17, in which
# it is almost always also valid.
OLDER_DIALECTS = {"c++03", "c++11", "c++14"}


def dialect(s, value):
    s.host.append("-std=" + ("c++17" if value in OLDER_DIALECTS else value))


def language(s, value):
    s.language = None if value == "none" else value


def compiler_bindir(s, value):
    s.cc = os.path.join(value, "g++") if os.path.isdir(value) else value


def warnings_as_errors(s, value):
    if "all-warnings" in value.split(","):
        s.host.append("-Werror")


def refuse(option):
    def apply(s, value):
        raise Fatal("The CPU stand-in makes no GPU code: option '-%s' is not supported" % option)
    return apply


# Every option taken, by nvcc's long and short name; accepted options of the GPU's choices have no
# effect, as there is one target, this processor.
OPTIONS = (
    # The phase
    Option("compile", "c", apply=set_mode("compile")),
    Option("device-c", "dc", apply=device_compile),
    Option("device-w", "dw", apply=set_mode("compile")),
    Option("device-link", "dlink", apply=set_mode("dlink")),
    Option("preprocess", "E", apply=set_mode("preprocess")),
    Option("cuda", "cuda", apply=set_mode("cuda")),
    Option("lib", "lib", apply=set_mode("lib")),
    Option("link", "link", apply=set_mode("link")),
    Option("run", "run", apply=store("run", True)),
    Option("run-args", "run-args", TEXT, run_arguments),
    Option("generate-dependencies", "M", apply=dependencies("M")),
    Option("generate-nonsystem-dependencies", "MM", apply=dependencies("MM")),
    Option("generate-dependencies-with-compile", "MD", apply=dependencies("MD")),
    Option("generate-nonsystem-dependencies-with-compile", "MMD", apply=dependencies("MMD")),
    Option("generate-dependency-targets", "MP", apply=store("dep_phony_targets", True)),
    Option("ptx", "ptx", apply=refuse("ptx")),
    Option("cubin", "cubin", apply=refuse("cubin")),
    Option("fatbin", "fatbin", apply=refuse("fatbin")),
    Option("version", "V", apply=store("query", "version")),
    Option("help", "h", apply=store("query", "help")),
    # Files and paths
    Option("output-file", "o", TEXT, store("output")),
    Option("x", "x", ("c", "c++", "cu", "none"), language),
    Option("pre-include", "include", TEXT, append("preprocess", "-include", "{}")),
    Option("define-macro", "D", TEXT, append("preprocess", "-D{}"), attached=True),
    Option("undefine-macro", "U", TEXT, append("preprocess", "-U{}"), attached=True),
    Option("include-path", "I", TEXT, include_path, attached=True),
    Option("system-include", "isystem", TEXT, system_include),
    Option("library-path", "L", TEXT, append("link", "-L{}"), attached=True),
    Option("library", "l", TEXT, append("link", "-l{}"), attached=True),
    Option("dependency-target-name", "MT", TEXT, store("dep_target")),
    Option("dependency-output", "MF", TEXT, store("dep_file")),
    Option("options-file", "optf", TEXT),  # read before the parse, by expand_options_files
    Option("keep-dir", "keep-dir", TEXT),
    # The host compiler and linker
    Option("compiler-bindir", "ccbin", TEXT, compiler_bindir),
    Option("compiler-options", "Xcompiler", TEXT, compiler_options),
    Option("linker-options", "Xlinker", TEXT, linker_options),
    # Seen before the parse (FORWARDING), so that they forward unknown options before them too.
    Option("forward-unknown-to-host-compiler", "forward-unknown-to-host-compiler"),
    Option("forward-unknown-opts", "forward-unknown-opts"),
    Option("forward-unknown-to-host-linker", "forward-unknown-to-host-linker"),
    Option("allow-unsupported-compiler", "allow-unsupported-compiler"),
    Option("shared", "shared", apply=store("shared", True)),
    Option("cudart", "cudart", ("none", "shared", "static"), store("cudart")),
    Option("std", "std", TEXT, dialect),
    Option("optimize", "O", TEXT, append("host", "-O{}"), attached=True),
    Option("debug", "g", apply=append("host", "-g")),
    Option("device-debug", "G", apply=append("host", "-g")),
    Option("profile", "pg", apply=append("host", "-pg")),
    Option("m64", "m64"),
    # The run of nvcc
    Option("verbose", "v", apply=store("verbose", True)),
    Option("dryrun", "dryrun", apply=store("dry_run", True)),
    Option("keep", "keep"),
    Option("save-temps", "save-temps"),
    Option("threads", "t", TEXT),
    Option("split-compile", "split-compile", TEXT),
    # The language
    Option("extended-lambda", "extended-lambda", apply=extended_lambda),
    Option("expt-extended-lambda", "expt-extended-lambda", apply=extended_lambda),
    Option("expt-relaxed-constexpr", "expt-relaxed-constexpr", apply=append("preprocess", "-D__CUDACC_RELAXED_CONSTEXPR__")),
    Option("relocatable-device-code", "rdc", BOOLEAN, store("rdc")),
    Option("default-stream", "default-stream", ("legacy", "null", "per-thread")),
    Option("restrict", "restrict"),
    Option("static-global-template-stub", "static-global-template-stub", BOOLEAN),
    # Warnings
    Option("disable-warnings", "w", apply=append("host", "-w")),
    Option("Werror", "Werror", TEXT, warnings_as_errors),
    Option("Wno-deprecated-declarations", "Wno-deprecated-declarations", apply=append("host", "-Wno-deprecated-declarations")),
    Option("Wreorder", "Wreorder", apply=append("host", "-Wreorder")),
    Option("Wno-deprecated-gpu-targets", "Wno-deprecated-gpu-targets"),
    Option("Wdefault-stream-launch", "Wdefault-stream-launch"),
    Option("Wext-lambda-captures-this", "Wext-lambda-captures-this"),
    Option("Wmissing-launch-bounds", "Wmissing-launch-bounds"),
    Option("display-error-number", "err-no"),
    Option("no-display-error-number", "no-err-no"),
    Option("diag-suppress", "diag-suppress", TEXT),
    Option("diag-warn", "diag-warn", TEXT),
    Option("diag-error", "diag-error", TEXT),
    Option("resource-usage", "res-usage"),
    # The GPU's choices
    Option("gpu-architecture", "arch", TEXT, architectures_of("arch")),
    Option("gpu-code", "code", TEXT, architectures_of("code")),
    Option("generate-code", "gencode", TEXT, architectures_of("gencode")),
    Option("generate-line-info", "lineinfo", apply=store("line_info", True)),
    Option("use_fast_math", "use_fast_math", apply=store("fast_math", True)),
    Option("fmad", "fmad", BOOLEAN, store("fmad")),
    Option("ftz", "ftz", BOOLEAN),
    Option("prec-div", "prec-div", BOOLEAN),
    Option("prec-sqrt", "prec-sqrt", BOOLEAN),
    Option("maxrregcount", "maxrregcount", TEXT),
    Option("extra-device-vectorization", "extra-device-vectorization"),
    Option("dlink-time-opt", "dlto"),
    Option("ptxas-options", "Xptxas", TEXT),
    Option("nvlink-options", "Xnvlink", TEXT),
    Option("archive-options", "Xarchive", TEXT),
    Option("fatbin-options", "Xfatbin", TEXT),
    Option("cudafe-options", "Xcudafe", TEXT),
)

BY_NAME = {name: option for option in OPTIONS for name in (option.long, option.short)}
OPTIONS_FILE = BY_NAME["options-file"]
FORWARDING = (BY_NAME["forward-unknown-to-host-compiler"], BY_NAME["forward-unknown-opts"])


def expand_options_files(args):
    """The arguments with those of --options-file (-optf) files in their place."""
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        name, eq, value = a.lstrip("-").partition("=")
        if a.startswith("-") and BY_NAME.get(name) is OPTIONS_FILE:
            if not eq:
                i += 1
                if i == len(args):
                    raise Fatal("argument expected after '%s'" % a)
                value = args[i]
            for path in value.split(","):
                try:
                    with open(path) as f:
                        out.extend(expand_options_files(shlex.split(f.read())))
                except OSError:
                    raise Fatal("Could not open options file '%s'" % path)
        else:
            out.append(a)
        i += 1
    return out


def parse(args):
    """The settings that the command line `args` asks for. A query (--version, --help) ends the
    parse: what follows it is not read."""
    s = Settings()
    args = expand_options_files(args)
    s.forward_unknown = any(a.startswith("-") and BY_NAME.get(a.lstrip("-")) in FORWARDING for a in args)
    i = 0
    while i < len(args) and not s.query:
        a = args[i]
        i += 1
        if not a.startswith("-") or a == "-":
            s.inputs.append((a, s.language))
            continue
        name, eq, value = a.lstrip("-").partition("=")
        option = BY_NAME.get(name)
        if option is None and not a.startswith("--") and len(a) > 2:
            shorter = BY_NAME.get(a[1])
            if shorter is not None and shorter.attached:
                option, eq, value = shorter, "=", a[2:]
        if option is None:
            if not s.forward_unknown:
                raise Fatal("Unknown option '%s'" % a)
            s.host.append(a)
            continue
        if option.value is None and eq:
            raise Fatal("no argument expected after '%s'" % a.partition("=")[0])
        if option.value is not None and not eq:
            if i == len(args):
                raise Fatal("argument expected after '%s'" % a)
            value = args[i]
            i += 1
        if option.apply is not None:
            option.apply(s, option.converted(value) if option.value is not None else None)
    return s
