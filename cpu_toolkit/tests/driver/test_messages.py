"""What nvcc says: diagnostics at the user's line and column, in a kernel and at a launch, with either
host compiler; an option it does not know, a header the toolkit does not provide, and clusters on
a kernel template's declaration, which has no instance to tell the runtime of, named; nothing
about a warning option that only g++ knows, also when warnings are errors; the version that build
systems read, with the host compiler and whether blocks whose threads meet run on fibers (with g++
and under ThreadSanitizer always)."""
import os
import re
import tempfile
import unittest

from toolkit_tree import DEFAULT_HOST_COMPILER, PASS_PLUGIN, PROGRAMS, nvcc

DIAGNOSTICS = os.path.join(PROGRAMS, "diagnostics.cu")
LEGACY_CALLS = os.path.join(PROGRAMS, "legacy_calls.cu")
VECTOR_ADD = os.path.join(PROGRAMS, "vector_add.cu")


class Nvcc(unittest.TestCase):
    def says(self, args, status, pattern):
        """nvcc ends with `status` (None: any but 0) and its output matches `pattern`."""
        done = nvcc(*args)
        output = done.stdout + done.stderr
        if "Could not run 'clang++-19'" in output:
            self.skipTest("clang++-19 is not installed")
        if status is None:
            self.assertNotEqual(done.returncode, 0, output)
        else:
            self.assertEqual(done.returncode, status, output)
        self.assertRegex(output, re.compile(pattern, re.S))

    def test_reports_errors_at_the_users_line_and_column_with_gcc(self):
        self.says(["-ccbin", "g++", "-c", DIAGNOSTICS, "-o", os.devnull], None,
                  r"diagnostics.cu:3:26: error: [^\n]*undeclaredInKernel[^\n]* was not declared"
                  r".*diagnostics.cu:8:11: error: invalid conversion from [^\n]*const char")

    def test_reports_errors_at_the_users_line_and_column_with_clang(self):
        self.says(["-ccbin", "clang++-19", "-c", DIAGNOSTICS, "-o", os.devnull], None,
                  r"diagnostics.cu:3:26: error: use of undeclared identifier 'undeclaredInKernel'"
                  r".*diagnostics.cu:8:5: error: no matching function for call to 'kernel'"
                  r".*no known conversion from 'const char \*const' to 'int' for 2nd argument")

    def test_refuses_an_unknown_option_by_name(self):
        self.says(["--no-such-option", VECTOR_ADD], 1, r"^nvcc fatal   : Unknown option '--no-such-option'\n$")

    def test_stops_at_a_header_it_does_not_provide(self):
        self.says(["-x", "cu", "-E", "-include", "cuda_fp8.h", os.devnull], None,
                  r"<cuda_fp8.h> is not provided by the CPU stand-in")

    def test_refuses_cluster_dims_on_a_kernel_templates_declaration_at_its_line(self):
        source = ("template <int N>\n"
                  "__global__ void __cluster_dims__(2, 1, 1) fill(int* out);\n"
                  "int main() { fill<3><<<2, 1>>>(nullptr); }\n")
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "templated.cu")
            with open(path, "w") as f:
                f.write(source)
            for compiler in ("g++", "clang++-19"):
                with self.subTest(compiler=compiler):
                    self.says(["-ccbin", compiler, "-c", path, "-o", os.devnull], None,
                              r"templated.cu:2:[0-9]+: error: __cluster_dims__ on the declaration of a kernel "
                              r"template belongs to its definition here, where the CPU toolkit tells each "
                              r"instance's clusters")

    def test_passes_over_a_warning_option_only_gcc_knows(self):
        self.says(["-Werror", "all-warnings", "-Xcompiler=-Wno-maybe-uninitialized", "-c", VECTOR_ADD,
                   "-o", os.devnull], 0, r"^$")

    def test_says_it_is_the_cpu_stand_in(self):
        meetings = "loops or coroutines where the pass plugin" if os.path.exists(PASS_PLUGIN) else "fibers"
        self.says(["--version"], 0,
                  r"nvcc: NVIDIA \(R\) Cuda compiler driver.*CPU stand-in.*release 13.0, V13.0"
                  r".*Host compiler: %s .*run as %s" % (re.escape(DEFAULT_HOST_COMPILER), meetings))

    def test_runs_blocks_on_fibers_with_gcc(self):
        self.says(["-ccbin", "g++", "--version"], 0, r"Host compiler: g\+\+ .*run as fibers")

    def test_runs_blocks_on_fibers_under_thread_sanitizer(self):
        self.says(["-Xcompiler=-fsanitize=thread", "--version"], 0, r"run as fibers\n$")

    def test_warns_once_at_each_call_cuda_13_removed(self):
        """Each warning names its replacement, in the order of the calls in the program."""
        removed = [("cudaThreadSetLimit", "cudaDeviceSetLimit()"), ("cudaThreadGetLimit", "cudaDeviceGetLimit()"),
                   ("cudaThreadSetCacheConfig", "cudaDeviceSetCacheConfig()"),
                   ("cudaThreadGetCacheConfig", "cudaDeviceGetCacheConfig()"),
                   ("cudaMemPrefetchAsync", "cudaMemPrefetchAsync(devPtr, count, cudaMemLocation, flags, stream)"),
                   ("cudaThreadSynchronize", "cudaDeviceSynchronize()"), ("cudaThreadExit", "cudaDeviceReset()")]
        done = nvcc("-c", LEGACY_CALLS, "-o", os.devnull)
        self.assertEqual(done.returncode, 0, done.stderr)
        warned = [line for line in done.stderr.splitlines() if "is deprecated" in line]
        self.assertEqual(len(warned), len(removed), done.stderr)
        for line, (call, replacement) in zip(warned, removed):
            self.assertRegex(line, r"legacy_calls.cu:[0-9]+:.*'%s' is deprecated: removed in CUDA 13. use %s "
                             % (call, re.escape(replacement)))


if __name__ == "__main__":
    unittest.main()
