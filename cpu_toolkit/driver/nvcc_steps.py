"""The steps of a run of the CPU toolkit's nvcc: the host-compiler commands that build what the
settings of a command line ask for (nvcc_options.py), run one after the other, or printed and not
run under --dryrun.

A .cu file goes through two host-compiler steps: `-E -fdirectives-only` (clang: `-frewrite-includes`;
includes and conditionals, with the CUDA macros defined and cuda_runtime.h included first, as nvcc
does), twice, as nvcc's host and device passes see the file, with device code's bodies from the
second (device_text.py), whose macros it reads (with clang, whose text keeps its #ifdefs, given
`-E -dM` of what the compiler and the command line define); the rewrite of the launch syntax and
of dynamic shared memory (cuda_source.py), then the compile of that text. Beside them runs the checking pass (refusals.py),
which refuses what nvcc refuses. The toolkit's headers come first, before the
compiler's own system directories, where another CUDA toolkit's headers may lie. With the clang that
the toolkit's pass plugin was built for, the compile of a .cu file loads the plugin, which runs the
threads of a block that meet at barriers and warp functions as loops or coroutines rather than
fibers; not under ThreadSanitizer, whose race checking needs a fiber per GPU thread.
"""
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import architectures
import cuda_source
import device_resources
import device_text
import libraries
import link_flags
import refusals
from nvcc_options import BIN, HOST_COMPILER, Fatal

ROOT = os.path.dirname(BIN)
LIB64 = os.path.join(ROOT, "lib64")
PASS_PLUGIN = os.path.join(LIB64, "cpu_runtime_split.so")
VERSION = (13, 0, 0)
# What CMake reads as the default architecture; kernels are built for the host processor anyway.
DEFAULT_ARCH = "compute_75"
# Libraries that nvcc's link adds, and what -cudart selects.
RUNTIMES = {"static": ["-lcudadevrt", "-lcudart_static", "-lrt", "-lpthread", "-ldl"],
            "shared": ["-lcudadevrt", "-lcudart", "-lrt", "-lpthread", "-ldl"],
            "none": []}
CUDA_EXTENSIONS = (".cu",)
CXX_EXTENSIONS = (".cpp", ".cc", ".cxx", ".c++", ".C", ".ii")
C_EXTENSIONS = (".c", ".i")
LINK_EXTENSIONS = (".o", ".obj", ".a", ".so", ".lo")
GPU_CODE_EXTENSIONS = (".ptx", ".cubin", ".fatbin", ".ltoir")


# Sources may hold bytes that are no UTF-8 (a comment in Windows-1252, say): each such byte is carried
# through the rewrite as it is, and the compiler gets the user's bytes back.
TEXT_OF_ANY_BYTES = {"encoding": "utf-8", "errors": "surrogateescape"}


def is_clang(cc):
    return "clang" in os.path.basename(cc)


def same_program(a, b):
    found = [shutil.which(name) for name in (a, b)]
    return None not in found and os.path.realpath(found[0]) == os.path.realpath(found[1])


def sanitizers(host_flags):
    return {name for f in host_flags if f.startswith("-fsanitize=") for name in f.partition("=")[2].split(",")}


def pass_plugin(s):
    """The flag that loads the pass plugin into the compile of a .cu file: for the clang that the
    plugin was built with (the recorded default, by whatever name), and not under ThreadSanitizer."""
    if (not is_clang(s.cc) or not same_program(s.cc, HOST_COMPILER) or not os.path.exists(PASS_PLUGIN)
            or "thread" in sanitizers(s.host)):
        return []
    return ["-fpass-plugin=" + PASS_PLUGIN]


def fusion(s):
    """The host compiler's contraction for -fmad=true: with the toolkit's clang, whose copies of
    kernels for targets with FMA instructions fuse, one that honours the headers' pragmas, which
    keep __fmul_rn, __fadd_rn and the like apart (older clangs know no such mode)."""
    return "fast-honor-pragmas" if is_clang(s.cc) and same_program(s.cc, HOST_COMPILER) else "fast"


def red_zones(s):
    """Whether static shared arrays get red zones: under AddressSanitizer."""
    return "address" in sanitizers(s.host)


# A GPU thread's store through a null pointer faults, so the compiler must not drop it as undefined
# behaviour (clang does from -O1).
KEEP_NULL_ACCESSES = ["-fno-delete-null-pointer-checks"]
# g++ knows no convergent calls: jump threading, path splitting and loop unswitching copy a barrier
# onto paths that only some threads take, where each copy is a barrier of its own; tail merging and
# cross-jumping make one of two barriers that the source has apart. clang is told by the headers'
# attributes.
GCC_KEEP_MEETINGS = ["-fno-thread-jumps", "-fno-split-paths", "-fno-unswitch-loops", "-fno-tree-tail-merge",
                     "-fno-crossjumping"]


def device_code_flags(s):
    """What the compile of a .cu file needs so that kernels do what they would on a GPU."""
    return KEEP_NULL_ACCESSES + ([] if is_clang(s.cc) else GCC_KEEP_MEETINGS)


def line_tables(s):
    """-lineinfo as the host compiler's line tables, before the user's flags so that a -g among
    them, which asks for more, wins: the sanitizers' reports then name the kernel's file and line."""
    if not s.line_info:
        return []
    return ["-gline-tables-only"] if is_clang(s.cc) else ["-g1"]


def diagnostics_colour():
    """Colours for diagnostics on a terminal, which the compiler sees through a pipe while the
    checking pass runs beside it."""
    return ["-fdiagnostics-color=always"] if sys.stderr.isatty() else []


def print_version(s):
    print("nvcc: NVIDIA (R) Cuda compiler driver\n"
          "The CPU stand-in for the CUDA toolkit: kernels run on this processor's threads\n"
          "Cuda compilation tools, release %d.%d, V%d.%d.%d\n"
          "Host compiler: %s (-ccbin picks another), no GPU code\n"
          "Blocks whose threads meet run as %s" % (VERSION[0], VERSION[1], *VERSION, s.cc, meetings(s)))


def meetings(s):
    """How the threads of a block that meet at barriers and warp functions run, in words."""
    if pass_plugin(s):
        return "loops or coroutines where the pass plugin %s splits the kernel, else fibers" % PASS_PLUGIN
    return "fibers"


def print_help():
    print("Usage  : nvcc [options] <inputs>\n"
          "The CPU stand-in's nvcc: compiles CUDA C++ (.cu) and C/C++ with the host compiler and\n"
          "links with the stand-in's runtime. It takes nvcc's options for compiling (-c, -dc, -o, -I,\n"
          "-D, -std, -O, -g, -Xcompiler, -ccbin, -M/-MD/-MT/-MF/-MP, --options-file, -cuda), linking\n"
          "(-L, -l, -Xlinker, -dlink, -lib, -shared, -cudart, -run) and the GPU's choices (-arch, -code,\n"
          "-gencode, -fmad, -use_fast_math, ...), which it accepts.")


class Driver:
    def __init__(self, settings):
        self.s = settings

    def host_flags(self, language="c++"):
        """Flags of every host-compiler step: the user's, nvcc's default dialect, then what -fmad
        asks of rounding. Host flags are written for g++, which passes over -Wno- options it does
        not know: clang is told to pass over unknown warning options too."""
        s = self.s
        contract = fusion(s) if s.fmad or s.fast_math else "off"
        dialect = [] if language == "c" or any(f.startswith("-std=") for f in s.host) else ["-std=c++17"]
        lenient = ["-Wno-unknown-warning-option"] if is_clang(s.cc) else []
        return lenient + line_tables(s) + s.host + dialect + ["-ffp-contract=" + contract]

    def preprocess_flags(self, language):
        s = self.s
        version = ["-D__CUDACC_VER_%s__=%d" % (part, number)
                   for part, number in zip(("MAJOR", "MINOR", "BUILD"), VERSION)]
        flags = ["-isystem", os.path.join(ROOT, "include")] + s.preprocess + ["-D__NVCC__"] + version
        if language == "cu":
            flags += ["-D__CUDACC__", "-include", "cuda_runtime.h"]
            if s.rdc:
                flags.append("-D__CUDACC_RDC__")
        if s.fast_math:
            flags.append("-D__USE_FAST_MATH__")
        return flags

    def shows_steps(self):
        return self.s.verbose or self.s.dry_run

    def note(self, line):
        """A line of -v and --dryrun output: a command, a setting, or a remark after ": "."""
        if self.shows_steps():
            print("#$ " + line, file=sys.stderr)

    def run(self, command, stdin=None, capture=False, errors_of=None, held=False):
        """Runs a step (under --dryrun only shows it, and returns empty output); ends the driver
        with its status if it fails, unless `errors_of` (a piece of its error output) says that the
        caller can do without it: then returns None. A step `held` returns what it did (its status
        and error output) for the caller to report."""
        self.note(" ".join(shlex.quote(c) for c in command))
        if self.s.dry_run:
            return None if held else ""
        stderr = subprocess.PIPE if errors_of or held else None
        try:
            done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE if capture else None,
                                  stderr=stderr, **TEXT_OF_ANY_BYTES)
        except OSError as e:
            raise Fatal("Could not run '%s': %s" % (command[0], e.strerror))
        if held:
            return done
        if done.returncode != 0 and errors_of and errors_of in done.stderr:
            return None
        if errors_of:
            sys.stderr.write(done.stderr)
        if done.returncode != 0:
            sys.exit(done.returncode)
        return done.stdout

    def dependency_flags(self, obj):
        s = self.s
        if s.deps is None:
            return []
        flags = ["-" + s.deps, "-MT", s.dep_target or obj] + self.phony_targets()
        if s.dep_file:
            flags += ["-MF", s.dep_file]
        elif s.deps in ("MD", "MMD"):
            flags += ["-MF", os.path.splitext(obj)[0] + ".d"]
        return flags

    def compile(self, source, language, obj):
        s = self.s
        cc_language = {"cu": "c++", "c++": "c++", "c": "c"}[language]
        if language != "cu":
            return self.run([s.cc, "-c", "-x", cc_language] + self.preprocess_flags(language) +
                            self.host_flags(language) + self.dependency_flags(obj) + [source, "-o", obj])
        checking = self.start_checking(source)
        text, compile_flags = self.two_passes(source, self.dependency_flags(obj))
        refused = self.lambdas_refused(text)
        host_flags = self.host_flags()
        self.note(": the launch syntax of that text rewritten (cuda_source.py), the input - of:")
        # A GPU thread's frame larger than a page probes each page, so that an overflowing stack
        # reaches the guard below it rather than memory beyond. The compile runs beside the checking
        # pass; its diagnostics wait for the check, whose refusals come first, as nvcc's would.
        compiled = self.run([s.cc, "-c", "-x", "c++", "-fstack-clash-protection"] + device_code_flags(s) +
                            pass_plugin(s) + compile_flags + host_flags + diagnostics_colour() + ["-", "-o", obj],
                            stdin=cuda_source.rewrite(text, red_zones(s)) + link_flags.record(s.cc, host_flags),
                            held=True)
        usage = self.finish_checking(checking, source, refused, obj, device_text.declared_device_functions(text))
        if compiled is not None:
            sys.stderr.write(compiled.stderr)
            if compiled.returncode != 0:
                sys.exit(compiled.returncode)
        if usage is not None:
            self.add_resource_table(usage.resources(), obj)

    def add_resource_table(self, resources, obj):
        """Links into the object the table of its kernels' resources (device_resources.py), for
        cudaFuncGetAttributes; into an ELF object only, not LLVM's (-flto, -emit-llvm), which `ld -r`
        cannot take."""
        if not resources or not is_elf_object(obj):
            return
        table = obj + ".resources.o"
        merged = obj + ".merged.o"
        try:
            self.run([self.s.cc, "-c", "-x", "c", "-O1", "-fPIC", "-", "-o", table],
                     stdin=device_resources.resource_table(resources))
            self.run(["ld", "-r", obj, table, "-o", merged])
            os.replace(merged, obj)
        finally:
            for path in (table, merged):
                if os.path.exists(path):
                    os.remove(path)

    def start_checking(self, source):
        """Starts the checking pass (refusals.py) of a .cu file, which runs beside its preprocessing
        and compile."""
        s = self.s
        if refusals.clang() is None:
            self.note(": %s is not installed: device code is not checked as nvcc checks it" % refusals.CLANG)
            return None
        dialect = [f for f in s.host if f.startswith("-std=")][-1:] or ["-std=c++17"]
        ir = os.path.join(tempfile.gettempdir(), "tmpxft_%08x_device.ll" % os.getpid())
        command = refusals.command(self.preprocess_flags("cu"), self.cuda_arch(), dialect, source, ir)
        self.note(" ".join(shlex.quote(c) for c in command))
        if s.dry_run:
            return None
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **TEXT_OF_ANY_BYTES)
        return process, ir

    def finish_checking(self, checking, source, errors, obj, declared):
        """Ends the driver with nvcc's errors, and without the object, where the checking pass or
        the driver (`errors`) found what nvcc refuses, or its IR what ptxas refuses (given the
        device functions `declared` in the file and defined elsewhere); else gives what the device
        code takes (device_resources.Usage), or None where nothing was checked."""
        beyond, usage = [], None
        if checking is not None:
            process, ir = checking
            errors = refusals.refused(process.communicate()[1], self.s.rdc) + errors
            if process.returncode == 0 and not errors:
                with open(ir, **TEXT_OF_ANY_BYTES) as f:
                    usage = device_resources.Usage(f.read())
                beyond = device_resources.refused(usage, declared, self.s.rdc)
            if os.path.exists(ir):
                os.remove(ir)
        if errors or beyond:
            for line in errors + beyond:
                print(line, file=sys.stderr)
            if errors:
                print("%d error%s detected in the compilation of \"%s\"." % (len(errors), "s" * (len(errors) > 1),
                                                                             source), file=sys.stderr)
            if os.path.exists(obj):
                os.remove(obj)
            sys.exit(2 if errors else 255)
        return usage

    def lambdas_refused(self, text):
        """nvcc's errors at __device__ and __host__ lambdas, without --extended-lambda."""
        if self.s.extended_lambda:
            return []
        return ["%s:%d:%d: error: __host__ or __device__ annotation on lambda requires --extended-lambda nvcc flag"
                % place for place in device_text.annotated_lambdas(text)]

    def two_passes(self, source, extra_flags):
        """The .cu file preprocessed as nvcc's host pass sees it, with the bodies of its device code
        as its device pass sees them (device_text.py), and the flags that compile such text."""
        arch = self.cuda_arch()
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as beside:
            # Shown in order under --dryrun and -v; otherwise they run at once.
            device_pass = None if self.shows_steps() else beside.submit(self.device_preprocessing, source, arch)
            predefining = None if self.shows_steps() else beside.submit(self.predefined_macros)
            text, compile_flags = self.preprocessed_cuda(source, extra_flags)
            device = self.device_preprocessing(source, arch) if device_pass is None else device_pass.result()
            predefined = self.predefined_macros() if predefining is None else predefining.result()
        return device_text.with_device_bodies(text, device, arch, predefined), compile_flags

    def predefined_macros(self):
        """What the compiler and the command line define before a .cu file's text: clang's text
        keeps its #ifdef and #ifndef, which device_text.py reads by them; g++'s has none left."""
        s = self.s
        if not is_clang(s.cc):
            return {}
        flags = self.preprocess_flags("cu")
        included = {i + 1 for i, flag in enumerate(flags) if flag == "-include"}
        flags = [flag for i, flag in enumerate(flags) if flag != "-include" and i not in included]
        lines = self.run([s.cc, "-E", "-dM", "-x", "c++", os.devnull] + flags + self.host_flags(), capture=True)
        return {line.split(None, 2)[1].split("(")[0]: line for line in lines.splitlines()
                if line.startswith("#define ")}

    def device_preprocessing(self, source, arch):
        self.note(": the bodies of device code taken from the same preprocessing with __CUDA_ARCH__ (device_text.py):")
        return self.preprocessed_cuda(source, ["-D__CUDA_ARCH__=%d" % arch])[0]

    def cuda_arch(self):
        s = self.s
        return architectures.cuda_arch(s.arch, s.code, s.gencode)

    def preprocessed_cuda(self, source, extra_flags):
        """The .cu file with includes and conditionals done, and the flags that compile such text.
        Macros stay as they are written, so that diagnostics in them keep their "in expansion of
        macro" notes; a header that tests __COUNTER__ in a directive, which g++ cannot do so, has
        its macros expanded instead."""
        s = self.s
        flags = self.preprocess_flags("cu")
        command = [s.cc, "-E", "-x", "c++"] + flags + self.host_flags() + extra_flags
        if is_clang(s.cc):
            # clang's form keeps the conditionals and the macros' definitions as well, and the
            # command line's macros must be given again.
            text = self.run(command + ["-frewrite-includes", source], capture=True)
            return text, [f for f in flags if f.startswith(("-D", "-U"))]
        text = self.run(command + ["-fdirectives-only", source], capture=True,
                        errors_of="__COUNTER__ expanded inside directive")
        if text is not None:
            return text, ["-fpreprocessed", "-fdirectives-only"]
        return self.run(command + [source], capture=True), ["-fpreprocessed"]

    def cuda_to_cxx(self, source, language):
        """-cuda: the .cu file as the C++ that its compile builds, preprocessed, in <name>.cpp.ii."""
        if language != "cu":
            return
        text, compile_flags = self.two_passes(source, [])
        output = self.s.output or os.path.basename(source) + ".cpp.ii"
        self.run([self.s.cc, "-E", "-x", "c++"] + compile_flags + self.host_flags() + ["-", "-o", output],
                 stdin=cuda_source.rewrite(text, red_zones(self.s)))

    def execute(self, program):
        """-run: runs the program with the -run-args, and ends with its status."""
        command = [os.path.abspath(program)] + self.s.run_args
        self.note(" ".join(shlex.quote(c) for c in command))
        if self.s.dry_run:
            return
        try:
            status = subprocess.run(command).returncode
        except OSError as e:
            raise Fatal("Could not run '%s': %s" % (program, e.strerror))
        sys.exit(status if status >= 0 else 128 - status)

    def preprocess(self, source, language):
        s = self.s
        if language == "cu":
            text = cuda_source.rewrite(self.two_passes(source, [])[0], red_zones(s))
        else:
            text = self.run([s.cc, "-E", "-x", language] + self.preprocess_flags(language) +
                            self.host_flags(language) + [source], capture=True)
        if s.dry_run:
            return
        if s.output:
            with open(s.output, "w", **TEXT_OF_ANY_BYTES) as f:
                f.write(text)
        else:
            sys.stdout.buffer.write(text.encode(**TEXT_OF_ANY_BYTES))

    def phony_targets(self):
        return ["-MP"] if self.s.dep_phony_targets else []

    def dependencies(self, source, language):
        s = self.s
        target = s.dep_target or os.path.splitext(os.path.basename(source))[0] + ".o"
        flags = ["-" + s.deps, "-MT", target] + self.phony_targets()
        flags += ["-MF", s.dep_file or s.output] if s.dep_file or s.output else []
        self.run([s.cc, "-E", "-x", {"cu": "c++"}.get(language, language)] + self.preprocess_flags(language) +
                 self.host_flags() + flags + [source])

    def link(self, objects, output):
        s = self.s
        arguments = libraries.resolved(objects + s.link + ["-L" + LIB64] + RUNTIMES[s.cudart], LIB64)
        shared = ["-shared"] if s.shared else []
        self.run([os.path.join(ROOT, "bin", "host-link"), "--host-compiler=" + s.cc] + self.host_flags() + shared +
                 arguments + ["-o", output])

    def device_link(self, output):
        """Device code is host code here, linked with the rest: the device-link object is empty."""
        self.run([self.s.cc, "-c", "-x", "c++", "/dev/null", "-o", output])

    def archive(self, objects, output):
        if os.path.exists(output) and not self.s.dry_run:
            os.remove(output)
        self.run(["ar", "rcs", output] + objects)

    def main(self):
        s = self.s
        if s.query == "version":
            return print_version(s)
        if s.query == "help":
            return print_help()
        if s.run and self.given_program():
            return self.execute(self.given_program())
        sources, link_inputs = self.classify()
        if self.shows_steps():
            self.print_environment()
        if s.mode == "dlink":
            return self.device_link(s.output or "a_dlink.o")
        if not sources and not link_inputs:
            raise Fatal("No input files specified; use option --help for more information")
        if s.mode in ("compile", "cuda") and s.output and len(sources) > 1:
            raise Fatal("A single input file is required for a non-link phase when an outputfile is specified")
        if s.mode in ("preprocess", "cuda", "deps"):
            step = {"preprocess": self.preprocess, "cuda": self.cuda_to_cxx, "deps": self.dependencies}[s.mode]
            for source, language in sources:
                step(source, language)
            return
        if s.mode == "compile":
            for source, language in sources:
                self.compile(source, language, s.output or default_object(source))
            return
        temporaries = [temporary_object(source, index) for index, (source, _) in enumerate(sources)]
        try:
            for (source, language), obj in zip(sources, temporaries):
                self.compile(source, language, obj)
            objects = temporaries + link_inputs
            if s.mode == "lib":
                self.archive(objects, s.output or "a.a")
            else:
                self.link(objects, s.output or "a.out")
                if s.run:
                    self.execute(s.output or "a.out")
        finally:
            for t in temporaries:
                if os.path.exists(t):
                    os.remove(t)

    def given_program(self):
        """The program that -run runs as it is: the one input, an executable file of no source's or
        object's name; else None."""
        if len(self.s.inputs) != 1 or self.s.inputs[0][1] is not None:
            return None
        path = self.s.inputs[0][0]
        known = CUDA_EXTENSIONS + CXX_EXTENSIONS + C_EXTENSIONS + LINK_EXTENSIONS + GPU_CODE_EXTENSIONS
        if os.path.splitext(path)[1] in known or not (os.path.isfile(path) and os.access(path, os.X_OK)):
            return None
        return path

    def classify(self):
        sources, link_inputs = [], []
        for path, language in self.s.inputs:
            ext = os.path.splitext(path)[1]
            if language is not None:
                sources.append((path, language))
            elif ext in CUDA_EXTENSIONS:
                sources.append((path, "cu"))
            elif ext in CXX_EXTENSIONS:
                sources.append((path, "c++"))
            elif ext in C_EXTENSIONS:
                sources.append((path, "c"))
            elif ext in LINK_EXTENSIONS or ".so." in os.path.basename(path):
                link_inputs.append(path)
            elif ext in GPU_CODE_EXTENSIONS:
                raise Fatal("The CPU stand-in runs no GPU code: cannot use '%s'" % path)
            else:
                raise Fatal("Don't know what to do with '%s'" % path)
        return sources, link_inputs

    def print_environment(self):
        """The lines of nvcc's -v and --dryrun output that build systems read to find the toolkit,
        quoted as the commands are (CMake splits them as a shell would)."""
        lines = ["_NVVM_BRANCH_=nvvm", "_SPACE_= ", "_CUDART_=cudart",
                 "_HERE_=" + os.path.join(ROOT, "bin"), "_THERE_=" + os.path.join(ROOT, "bin"),
                 "_TARGET_SIZE_=", "_TARGET_DIR_=", "TOP=" + ROOT,
                 "NVVMIR_LIBRARY_DIR=" + os.path.join(ROOT, "nvvm", "libdevice"),
                 "PATH=" + os.path.join(ROOT, "bin") + ":" + os.environ.get("PATH", ""),
                 "INCLUDES=" + shlex.quote("-I" + os.path.join(ROOT, "include")),
                 "LIBRARIES=  " + shlex.quote("-L" + LIB64),
                 "CUDAFE_FLAGS=", "PTXAS_FLAGS="]
        for line in lines:
            self.note(line)
        self.note(": device code is host code on the CPU stand-in, in place of -arch %s" % DEFAULT_ARCH)
        self.note(": host compiler %s; blocks whose threads meet run as %s" % (self.s.cc, meetings(self.s)))


def is_elf_object(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def default_object(source):
    return os.path.splitext(os.path.basename(source))[0] + ".o"


def temporary_object(source, index):
    base = os.path.splitext(os.path.basename(source))[0]
    return os.path.join(tempfile.gettempdir(), "tmpxft_%08x_%d_%s.o" % (os.getpid(), index, base))


