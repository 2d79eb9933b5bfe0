"""nvcc's option table and the parse of command lines by it, against NVIDIA's nvcc where it is installed."""
import os
import re
import subprocess
import tempfile
import unittest

from toolkit_tree import nvidia_nvcc  # first: it puts the tree's bin/, with nvcc's modules, on the path
from nvcc_options import OPTIONS, TEXT, Fatal, parse


def outcome(args):
    """What parsing `args` gives: the settings, or the message of the refusal."""
    try:
        return vars(parse(args))
    except Fatal as e:
        return "refused: %s" % e


def run_nvidias(nvcc, *args):
    return subprocess.run([nvcc, *args], capture_output=True, text=True, cwd=tempfile.gettempdir())


def sample_value(option):
    if option.value is TEXT:
        return "value"
    return option.value[-1]


def spellings(option):
    """Every way of writing the option (and its value) that nvcc takes."""
    if option.value is None:
        return [["-" + option.short], ["--" + option.long]]
    value = sample_value(option)
    forms = [[dashes + name, value] for dashes in ("-", "--") for name in (option.short, option.long)]
    forms += [[dashes + name + "=" + value] for dashes in ("-", "--") for name in (option.short, option.long)]
    if option.attached:
        forms.append(["-" + option.short + value])
    return forms


# NVIDIA's help lists an option as "--long <value>  (-short)", with {a|b} for the values it takes.
HELP_LINE = re.compile(r"^--([\w-]+)(?: (\S+))?\s+\(-([\w+-]+)\)", re.M)


class NvccOptions(unittest.TestCase):
    def test_every_spelling_of_an_option_gives_the_same_settings(self):
        for option in OPTIONS:
            if option.long == "options-file":
                continue  # names files to read: its own case below
            forms = spellings(option)
            expected = outcome(forms[0] + ["k.cu"])
            for form in forms[1:]:
                with self.subTest(form=form):
                    self.assertEqual(outcome(form + ["k.cu"]), expected)

    def test_no_name_stands_for_two_options(self):
        names = [name for option in OPTIONS for name in {option.long, option.short}]
        self.assertEqual(sorted(n for n in set(names) if names.count(n) > 1), [])

    def test_every_option_is_nvidias_by_both_names_with_a_value_where_nvidias_has_one(self):
        nvcc = nvidia_nvcc()
        if nvcc is None:
            self.skipTest("NVIDIA's nvcc is not installed")
        listed = {m.group(1): (m.group(3), m.group(2))
                  for m in HELP_LINE.finditer(run_nvidias(nvcc, "--help").stdout)}
        for option in OPTIONS:
            with self.subTest(option=option.long):
                # Its help does not show every value (-MF's, say) nor every option: asked of nvcc.
                last = run_nvidias(nvcc, "--dryrun", "-x", "cu", "-c", os.devnull, "--" + option.long)
                self.assertEqual(option.value is not None, "argument expected after" in last.stderr)
                if option.long not in listed:
                    value = [] if option.value is None else [sample_value(option)]
                    for name in ("-" + option.short, "--" + option.long):
                        done = run_nvidias(nvcc, "--dryrun", "-x", "cu", "-c", os.devnull, name, *value)
                        self.assertEqual(done.returncode, 0, "%s: %s" % (name, done.stderr))
                    continue
                short, value = listed[option.long]
                self.assertEqual(option.short, short)
                if isinstance(option.value, tuple) and value.startswith("{"):
                    self.assertLessEqual(set(value.strip("{}").split("|")), set(option.value))

    def test_command_lines_give_the_settings_the_steps_need(self):
        cases = [
            (["-O3", "-O", "2"], "host", ["-O3", "-O2"]),
            (["-DNAME=1", "-D", "OTHER", "-UGONE", "-Iinc", "-include", "first.h"], "preprocess",
             ["-DNAME=1", "-DOTHER", "-UGONE", "-Iinc", "-include", "first.h"]),
            (["-Xcompiler", "-fsanitize=address,undefined,-g"], "host", ["-fsanitize=address,undefined", "-g"]),
            (["-Xcompiler=-O1,-Wl,-rpath,/opt/lib,-g"], "host", ["-O1", "-Wl,-rpath,/opt/lib,-g"]),
            (["-Xlinker", "-rpath,/opt/lib", "-L/opt/lib", "-lfoo"], "link",
             ["-Xlinker", "-rpath", "-Xlinker", "/opt/lib", "-L/opt/lib", "-lfoo"]),
            (["-isystem", "/usr/include", "-isystem", "/usr/local/include/", "-isystem", "/opt/include"],
             "preprocess", ["-isystem", "/opt/include"]),
            (["-std=c++11"], "host", ["-std=c++17"]),
            (["-std", "c++20"], "host", ["-std=c++20"]),
            (["-Werror", "all-warnings", "-Werror=reorder", "-g", "-w"], "host", ["-Werror", "-g", "-w"]),
            (["-x", "cu", "a.c", "-x", "none", "b.c", "c.o"], "inputs", [("a.c", "cu"), ("b.c", None), ("c.o", None)]),
            (["-ccbin", "/usr/bin"], "cc", "/usr/bin/g++"),
            (["-ccbin=clang++-19"], "cc", "clang++-19"),
            (["-dc"], "mode", "compile"),
            (["-dc"], "rdc", True),
            (["-rdc", "true", "-c"], "rdc", True),
            (["-M"], "mode", "deps"),
            (["-MD"], "mode", "link"),
            (["-MMD", "-MT", "t.o", "-MF", "t.d"], "deps", "MMD"),
            (["-fmad=false"], "fmad", False),
            (["-cudart", "shared"], "cudart", "shared"),
            (["-gencode", "arch=compute_75,code=sm_75", "-arch=sm_80", "--ftz=true"], "host", []),
            (["-host-only-flag", "-forward-unknown-to-host-compiler"], "host", ["-host-only-flag"]),
            (["--version", "--no-such-option"], "query", "version"),
            (["-h"], "query", "help"),
        ]
        for args, attribute, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(getattr(parse(args), attribute), expected)

    def test_an_options_file_is_read_in_place_also_from_another(self):
        with tempfile.TemporaryDirectory() as directory:
            inner = os.path.join(directory, "inner")
            outer = os.path.join(directory, "outer")
            with open(inner, "w") as f:
                f.write("-DFROM='the inner file'\n")
            with open(outer, "w") as f:
                f.write("-O2 --options-file %s -c\n" % inner)
            settings = parse(["-DBEFORE", "-optf", outer, "-DAFTER", "k.cu"])
        self.assertEqual(settings.preprocess, ["-DBEFORE", "-DFROM=the inner file", "-DAFTER"])
        self.assertEqual((settings.host, settings.mode, settings.inputs), (["-O2"], "compile", [("k.cu", None)]))

    # A bad command line, the message that nvcc gives for it, and whether NVIDIA's says the same.
    REFUSALS = [
        (["--no-such-option"], "Unknown option '--no-such-option'", True),
        (["-o"], "argument expected after '-o'", True),
        (["-c=1"], "no argument expected after '-c'", True),
        (["-rdc=maybe"], "'maybe': expected true or false", True),
        (["-x", "fortran"], "Value 'fortran' is not defined for option 'x'", True),
        (["-cudart=bogus"], "Value 'bogus' is not defined for option 'cudart'", True),
        (["--options-file", "/nonexistent/options"], "Could not open options file '/nonexistent/options'", True),
        (["-arch=sm_999"], "Unsupported gpu architecture 'sm_999'", True),
        (["-arch=foo"], "Unsupported gpu architecture 'foo'", True),
        (["-gencode", "arch=compute_80,code=[sm_80,sm_35]"], "Unsupported gpu architecture 'sm_35'", True),
        (["-ptx"], "The CPU stand-in makes no GPU code: option '-ptx' is not supported", False),
    ]

    def test_a_bad_command_line_is_refused_in_nvidias_words(self):
        for args, message, _ in self.REFUSALS:
            with self.subTest(args=args):
                self.assertEqual(outcome(["k.cu"] + args), "refused: " + message)

    def test_nvidias_nvcc_refuses_those_command_lines_alike(self):
        nvcc = nvidia_nvcc()
        if nvcc is None:
            self.skipTest("NVIDIA's nvcc is not installed")
        for args, message, nvidias in self.REFUSALS:
            if nvidias:
                with self.subTest(args=args):
                    done = run_nvidias(nvcc, "--dryrun", "-x", "cu", "-c", os.devnull, *args)
                    self.assertIn("nvcc fatal   : " + message, done.stderr)


if __name__ == "__main__":
    unittest.main()
