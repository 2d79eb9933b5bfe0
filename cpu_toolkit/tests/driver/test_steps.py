"""The commands that nvcc builds for each phase, as --dryrun shows them."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from toolkit_tree import (DEFAULT_HOST_COMPILER, BIN, PASS_PLUGIN, PROGRAMS, TOOLKIT, dry_run, host_compiler_steps,
                          is_checking_pass, nvcc, shown_steps)

LIB64 = os.path.join(TOOLKIT, "lib64")
RUNTIME = ["-L" + LIB64] + [os.path.join(LIB64, name) for name in ("libcudadevrt.a", "libcudart_static.a")] + \
    ["-lrt", "-lpthread", "-ldl"]


def without_process_ids(steps):
    return [[re.sub(r"tmpxft_[0-9a-f]{8}_", "tmpxft_", word) for word in step] for step in steps]


def after(words, flag):
    """The word after `flag`."""
    return words[words.index(flag) + 1]


class NvccSteps(unittest.TestCase):
    def test_a_cu_file_is_preprocessed_with_the_toolkits_headers_first_then_compiled_from_the_rewritten_text(self):
        preprocess, device_preprocess, compile_ = host_compiler_steps("-c", "k.cu", "-o", "k.o", "-Iinc", "-DX=1")
        self.assertEqual(preprocess[:4], [DEFAULT_HOST_COMPILER, "-E", "-x", "c++"])
        # nvcc's device pass sees the same text with __CUDA_ARCH__, its host pass without.
        self.assertIn("-D__CUDA_ARCH__=750", device_preprocess)
        self.assertEqual([word for word in device_preprocess if word != "-D__CUDA_ARCH__=750"], preprocess)
        self.assertNotIn("-D__CUDA_ARCH__=750", preprocess)
        self.assertEqual(preprocess[-1], "k.cu")
        self.assertEqual(after(preprocess, "-isystem"), os.path.join(TOOLKIT, "include"))
        self.assertLess(preprocess.index("-isystem"), preprocess.index("-Iinc"))
        for flag in ("-DX=1", "-D__CUDACC__", "-D__NVCC__", "-D__CUDACC_VER_MAJOR__=13"):
            self.assertIn(flag, preprocess)
        self.assertEqual(after(preprocess, "-include"), "cuda_runtime.h")
        self.assertEqual(compile_[:4], [DEFAULT_HOST_COMPILER, "-c", "-x", "c++"])
        self.assertEqual(compile_[-3:], ["-", "-o", "k.o"])
        self.assertIn("-DX=1", compile_)
        for word in preprocess + compile_:
            self.assertNotIn("/usr/local/cuda", word)

    def test_the_checking_pass_reads_the_file_as_nvccs_device_pass_does_with_the_toolkits_headers_alone(self):
        steps = dry_run("-c", "k.cu", "-Iinc", "-DX=1", "-arch=sm_86", "-std=c++20")
        checks = [step for step in steps if is_checking_pass(step)]
        if not shutil.which("clang++-19"):
            self.skipTest("clang++-19 is not installed: nothing is checked")
        self.assertEqual(steps.index(checks[0]), 0)
        check, = checks
        for flag in ("-fcuda-is-device", "-emit-llvm", "-nocudainc", "-nocudalib", "-Iinc", "-DX=1", "-std=c++20",
                     "-D__CUDA_ARCH__=860", "--cuda-path=" + TOOLKIT):
            self.assertIn(flag, check)
        self.assertEqual(after(check, "-isystem"), os.path.join(TOOLKIT, "include"))
        self.assertEqual(check[-1], "k.cu")
        for word in check:
            self.assertNotIn("/usr/local/cuda", word)

    def test_the_pass_plugin_compiles_with_the_default_clang_only_and_not_under_thread_sanitizer(self):
        plugin = "-fpass-plugin=" + PASS_PLUGIN
        by_default = os.path.exists(PASS_PLUGIN) and "clang" in os.path.basename(DEFAULT_HOST_COMPILER)
        cases = [([], by_default), (["-ccbin", "g++"], False), (["-Xcompiler", "-fsanitize=thread"], False),
                 (["-Xcompiler", "-fsanitize=address,undefined"], by_default)]
        for args, loaded in cases:
            with self.subTest(args=args):
                compile_ = dry_run("-c", "k.cu", *args)[-1]
                self.assertEqual(plugin in compile_, loaded)
                # g++ knows no convergent calls: it must not copy or merge barriers. Neither
                # compiler drops a store through null.
                for flag in ("-fno-thread-jumps", "-fno-split-paths", "-fno-unswitch-loops", "-fno-tree-tail-merge",
                             "-fno-crossjumping"):
                    self.assertEqual(flag in compile_, "g++" in args, flag)
                self.assertIn("-fno-delete-null-pointer-checks", compile_)

    def test_a_program_links_through_host_link_after_the_users_libraries_with_the_runtime_asked_for(self):
        cases = [([], RUNTIME),
                 (["-cudart", "shared"], [word.replace("cudart_static", "cudart") for word in RUNTIME]),
                 (["-cudart=none"], ["-L" + LIB64])]
        for args, runtime in cases:
            with self.subTest(args=args):
                *compiles, link = dry_run("-o", "app", "k.cu", "-L/opt/lib", "-lfoo", "extra.o", *args)
                temporary = compiles[-1][-1]
                self.assertEqual(link[:2], [os.path.join(BIN, "host-link"), "--host-compiler=" + DEFAULT_HOST_COMPILER])
                end = [temporary, "extra.o", "-L/opt/lib", "-lfoo"] + runtime + ["-o", "app"]
                self.assertEqual(link[-len(end):], end)

    def test_rounding_dialect_and_relocatable_code_reach_every_step(self):
        # The toolkit's clang honours the headers' pragmas, which keep __fmul_rn and the like apart.
        fused = "-ffp-contract=" + ("fast-honor-pragmas" if "clang" in os.path.basename(DEFAULT_HOST_COMPILER)
                                    else "fast")
        cases = [([], [fused, "-std=c++17"], ["-D__USE_FAST_MATH__", "-D__CUDACC_RDC__"]),
                 (["-fmad=false"], ["-ffp-contract=off"], [fused]),
                 (["-fmad=false", "-use_fast_math"], [fused, "-D__USE_FAST_MATH__"], []),
                 (["-ccbin", "g++"], ["-ffp-contract=fast"], []),
                 (["-std=c++14"], ["-std=c++17"], ["-std=c++14"]),
                 (["-std=c++20"], ["-std=c++20"], ["-std=c++17"]),
                 (["-dc"], ["-D__CUDACC_RDC__"], []),
                 (["-rdc=true"], ["-D__CUDACC_RDC__"], [])]
        for args, present, absent in cases:
            with self.subTest(args=args):
                for step in host_compiler_steps("-c", "k.cu", *args):
                    for flag in present:
                        self.assertEqual(step.count(flag), 1, flag)
                    for flag in absent:
                        self.assertNotIn(flag, step)

    def test_lineinfo_gives_line_tables_that_a_g_among_the_flags_still_overrides(self):
        line_tables = {"clang": "-gline-tables-only", "g++": "-g1"}
        for ccbin in ("clang++-19", "g++"):
            flag = line_tables["clang" if "clang" in ccbin else "g++"]
            for args in (["-lineinfo"], ["-lineinfo", "-g"], ["-g", "--generate-line-info"]):
                with self.subTest(ccbin=ccbin, args=args):
                    compile_ = dry_run("-c", "k.cu", "-ccbin", ccbin, *args)[-1]
                    self.assertEqual(compile_.count(flag), 1)
                    if "-g" in args:
                        self.assertGreater(compile_.index("-g"), compile_.index(flag))
            with self.subTest(ccbin=ccbin, args=[]):
                self.assertNotIn(flag, dry_run("-c", "k.cu", "-ccbin", ccbin)[-1])

    def test_dependencies_are_written_beside_the_object_or_where_asked(self):
        cases = [(["-MD", "-c", "k.cu", "-o", "obj/k.o"], ["-MD", "-MT", "obj/k.o", "-MF", "obj/k.d"]),
                 (["-MMD", "-MT", "target", "-MF", "k.deps", "-c", "k.cu"], ["-MMD", "-MT", "target", "-MF", "k.deps"]),
                 (["-M", "k.cu"], ["-M", "-MT", "k.o"]),
                 (["-MD", "-MP", "-c", "k.cu"], ["-MD", "-MT", "k.o", "-MP", "-MF", "k.d"]),
                 (["-M", "-MP", "k.cu"], ["-M", "-MT", "k.o", "-MP"])]
        for args, flags in cases:
            with self.subTest(args=args):
                first = host_compiler_steps(*args)[0]
                start = first.index(flags[0])
                self.assertEqual(first[start:start + len(flags)], flags)

    def test_other_phases_and_languages_take_their_own_commands(self):
        cc = DEFAULT_HOST_COMPILER
        archive = dry_run("-lib", "-o", "libk.a", "k.cu", "extra.o")[-1]
        self.assertEqual(archive[:3] + archive[4:], ["ar", "rcs", "libk.a", "extra.o"])
        self.assertEqual(dry_run("-dlink", "k.o", "-o", "dlink.o"), [[cc, "-c", "-x", "c++", "/dev/null", "-o", "dlink.o"]])
        c_compile, = dry_run("-c", "plain.c")
        self.assertEqual(c_compile[:4] + c_compile[-3:], [cc, "-c", "-x", "c", "plain.c", "-o", "plain.o"])
        self.assertNotIn("-std=c++17", c_compile)
        self.assertNotIn("-D__CUDACC__", c_compile)
        cxx_preprocess, = dry_run("-E", "plain.cpp")
        self.assertEqual(cxx_preprocess[:4] + cxx_preprocess[-1:], [cc, "-E", "-x", "c++", "plain.cpp"])

    def test_run_builds_then_runs_the_program_with_its_arguments_and_ends_with_its_status(self):
        with tempfile.TemporaryDirectory() as directory:
            source = os.path.join(directory, "echo.cu")
            with open(source, "w") as f:
                f.write('int main(int argc, char** argv) {\n'
                        '    for (int i = 1; i < argc; ++i) printf("[%s]", argv[i]);\n'
                        '    return 3;\n}\n')
            built = nvcc("-run", source, "-run-args", "a b,$(c)", cwd=directory)
            self.assertEqual((built.returncode, built.stdout), (3, "[a b][$(c)]"), built.stderr)
            # A program given alone is run as it is, without a shell.
            given = nvcc("-run", "a.out", "-run-args=x;y", cwd=directory)
            self.assertEqual((given.returncode, given.stdout), (3, "[x;y]"), given.stderr)

    def test_cuda_writes_the_preprocessed_cxx_that_the_host_compiler_compiles(self):
        for args in ([], ["-ccbin", "g++"]):
            with self.subTest(args=args), tempfile.TemporaryDirectory() as directory:
                done = nvcc("-cuda", *args, os.path.join(PROGRAMS, "source_forms.cu"), cwd=directory)
                self.assertEqual(done.returncode, 0, done.stderr)
                cc = args[-1] if args else DEFAULT_HOST_COMPILER
                compiled = subprocess.run([cc, "-c", "source_forms.cu.cpp.ii", "-o", os.devnull], cwd=directory,
                                          capture_output=True, text=True)
                self.assertEqual(compiled.returncode, 0, compiled.stderr)

    def test_a_dry_run_runs_nothing_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "libold.a"), "w") as f:
                f.write("kept")
            for args in (["-o", "app", "k.cu"], ["-c", "k.cu"], ["-E", "k.cu", "-o", "k.ii"],
                         ["-M", "k.cu", "-MF", "k.d"], ["-lib", "-o", "libold.a", "k.cu"], ["-dlink", "-o", "d.o"],
                         ["-cuda", "k.cu"], ["-run", "k.cu"]):
                with self.subTest(args=args):
                    done = nvcc("--dryrun", *args, cwd=directory)
                    self.assertEqual((done.returncode, done.stdout), (0, ""))
                    self.assertIn("#$ TOP=" + TOOLKIT, done.stderr)
                    for step in shown_steps(done.stderr):
                        self.assertFalse(os.path.exists(os.path.join(directory, step[-1])))
                    self.assertEqual(sorted(os.listdir(directory)), ["libold.a"])

    def test_the_steps_that_verbose_shows_are_the_dry_runs_and_build_the_object(self):
        with tempfile.TemporaryDirectory() as directory:
            source = os.path.join(directory, "vector_add.cu")
            shutil.copy(os.path.join(PROGRAMS, "vector_add.cu"), source)
            args = ["-c", source, "-o", os.path.join(directory, "vector_add.o")]
            done = nvcc("-v", *args)
            self.assertEqual(done.returncode, 0, done.stderr)
            # Temporary files are named by the process.
            self.assertEqual(without_process_ids(shown_steps(done.stderr)), without_process_ids(dry_run(*args)))
            self.assertTrue(os.path.exists(os.path.join(directory, "vector_add.o")))


if __name__ == "__main__":
    unittest.main()
