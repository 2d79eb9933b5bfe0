"""nvcc's two passes: what device code sees (__CUDA_ARCH__ in kernels, __device__ functions and the
device form of __host__ __device__ functions, never in host code), what nvcc refuses, refused in
NVIDIA's words at the user's file, line and column, and what it takes, built and run; each table
held against NVIDIA's nvcc where it is installed."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from toolkit_tree import nvcc, nvidia_nvcc

# What nvcc refuses: (case, source, nvcc's flags, its front end's errors as (line, column, nvcc's words),
# or the lines of ptxas's).
REFUSED = [
    ("a __device__ function called from host code",
     "__device__ int twice(int x) { return 2 * x; }\n"
     "int main() { return twice(1); }\n", [],
     [(2, 21, 'calling a __device__ function("twice(int)") from a __host__ function("main") is not allowed')]),
    ("a host function used in a kernel",
     "int plusOne(int x, const int* unused) { return x + 1; }\n"
     "__global__ void k(int* p) { *p = plusOne(*p, p); }\n", [],
     [(2, 34, 'calling a __host__ function("plusOne(int, const int *)") from a __global__ function("k") '
              'is not allowed')]),
    ("a host variable used in a kernel",
     "int counter;\n"
     "__global__ void k(int* p) { *p = counter; }\n", [],
     [(2, 34, 'identifier "counter" is undefined in device code')]),
    ("a non-void __global__ function",
     "__global__ int k(int* p) { return *p; }\n", [],
     [(1, 12, "a __global__ function must have a void return type")]),
    ("a kernel called without <<<>>>",
     "__global__ void k(int* p) { *p = 1; }\n"
     "int main() { k(nullptr); }\n", [],
     [(2, 14, "a __global__ function call must be configured")]),
    ("std::vector in a kernel",
     "#include <vector>\n"
     "__global__ void k(int* p) {\n"
     "    std::vector<int> v(4);\n"
     "    *p = int(v.size());\n"
     "}\n", [],
     [(3, 22, 'calling a __host__ function("std::vector<int>::vector") from a __global__ function("k") '
              'is not allowed'),
      (4, 16, 'calling a __host__ function("size") from a __global__ function("k") is not allowed')]),
    ("a __shared__ variable with an initializer",
     "__global__ void k(int* p) {\n"
     "    __shared__ int s = 3;\n"
     "    *p = s;\n"
     "}\n", [],
     [(2, 20, "initializer not allowed for __shared__ variable ")]),
    ("a __global__ member function",
     "struct S {\n"
     "    __global__ void k(int* p) { *p = 1; }\n"
     "};\n", [],
     [(2, 5, "A __global__ function or function template cannot be a member function")]),
    ("throw and try in device code",
     "__device__ int f(int* p) { try { return *p; } catch (...) { return 0; } }\n"
     "__global__ void k(int* p) { if (!p) throw 1; *p = f(p); }\n", [],
     [(1, 28, "device code does not support exception handling"),
      (2, 37, "device code does not support exception handling")]),
    ("a __device__ lambda without --extended-lambda",
     "template <class F> __global__ void apply(F f, int* p) { *p = f(*p); }\n"
     "int main() {\n"
     "    auto f = [] __device__ (int x) { return x + 1; };\n"
     "    apply<<<1, 1>>>(f, nullptr);\n"
     "}\n", [],
     [(3, 28, "__host__ or __device__ annotation on lambda requires --extended-lambda nvcc flag")]),
    ("a kernel that launches a kernel without -rdc=true",
     "__global__ void child(int* p) { *p = 1; }\n"
     "__global__ void parent(int* p) { child<<<1, 1>>>(p); }\n", [],
     [(2, 34, "kernel launch from __device__ or __global__ functions requires separate compilation mode")]),
    # What ptxas refuses, in its words (nvcc's own for the parameters, at the kernel's line).
    ("a __device__ function of another file without -rdc=true",
     "__device__ int elsewhere(int x);\n"
     "__global__ void k(int* p) { *p = elsewhere(*p); }\n", [],
     ["ptxas fatal   : Unresolved extern function '_Z9elsewherei'"]),
    ("80 KB of static __shared__ memory",
     "__global__ void k(float* p) {\n"
     "    __shared__ float s[20480];\n"
     "    s[threadIdx.x] = 1;\n"
     "    __syncthreads();\n"
     "    p[threadIdx.x] = s[threadIdx.x + 1];\n"
     "}\n", [],
     ["ptxas error   : Entry function '_Z1kPf' uses too much shared data (0x14000 bytes, 0xc000 max)"]),
    ("80 KB of __constant__ memory",
     "__constant__ float table[20480];\n"
     "__global__ void k(float* p) { p[threadIdx.x] = table[threadIdx.x]; }\n", [],
     ["ptxas error   : File uses too much global constant data (0x14000 bytes, 0x10000 max)"]),
    ("a 40,000-byte kernel argument",
     "struct Big { char bytes[40000]; };\n"
     "__global__ void k(Big b, char* p) { *p = b.bytes[0]; }\n", [],
     ["x.cu:2:17: error: Formal parameter space overflowed (40008 bytes required, max 32764 bytes allowed) "
      "in function _Z1k3BigPc"]),
]
# What NVIDIA's nvcc prints of one of ours: the words after "error: " at its file(line), or the line.
NVIDIAS_PLACE = re.compile(r"^x\.cu:(\d+):\d+: error: ")
# Where NVIDIA's nvcc names a function of the C++ library otherwise: "std::vector<int, ...>::vector(...)".
NAMED_OTHERWISE = {"std::vector in a kernel"}

# What nvcc takes, and what the program it builds prints.
TAKEN = [
    ("__host__ __device__ functions, constexpr ones too, and a template kernel",
     "#include <cstdio>\n"
     "__host__ __device__ int square(int x) { return x * x; }\n"
     "__host__ __device__ constexpr int cube(int x) { return x * x * x; }\n"
     "template <typename T> __global__ void k(T* p) { p[0] = T(square(3) + cube(2)); }\n"
     "int main() {\n"
     "    float* p;\n"
     "    cudaMallocManaged(&p, sizeof(float));\n"
     "    k<<<1, 1>>>(p);\n"
     "    cudaDeviceSynchronize();\n"
     "    printf(\"%g %d\\n\", p[0], square(4));\n"
     "}\n", [], "17 16\n"),
    ("constexpr functions, the standard library's too, with --expt-relaxed-constexpr",
     "#include <algorithm>\n"
     "#include <cstdio>\n"
     "constexpr int twice(int x) { return 2 * x; }\n"
     "__global__ void k(int* p) { p[0] = std::max(p[1], twice(p[2])); }\n"
     "int main() {\n"
     "    int* p;\n"
     "    cudaMallocManaged(&p, 3 * sizeof(int));\n"
     "    p[1] = 4, p[2] = 9;\n"
     "    k<<<1, 1>>>(p);\n"
     "    cudaDeviceSynchronize();\n"
     "    printf(\"%d\\n\", p[0]);\n"
     "}\n", ["--expt-relaxed-constexpr"], "18\n"),
    ("a __device__ lambda with --extended-lambda",
     "#include <cstdio>\n"
     "template <class F> __global__ void apply(F f, int* p) { *p = f(*p); }\n"
     "int main() {\n"
     "    int* p;\n"
     "    cudaMallocManaged(&p, sizeof(int));\n"
     "    *p = 41;\n"
     "    apply<<<1, 1>>>([] __device__ (int x) { return x + 1; }, p);\n"
     "    cudaDeviceSynchronize();\n"
     "    printf(\"%d\\n\", *p);\n"
     "}\n", ["--extended-lambda"], "42\n"),
    ("printf and assert in kernels, __device__ and __managed__ variables",
     "#include <cassert>\n"
     "#include <cstdio>\n"
     "__device__ int base = 5;\n"
     "__managed__ int result;\n"
     "__global__ void k() {\n"
     "    assert(base == 5);\n"
     "    printf(\"thread %d\\n\", int(threadIdx.x));\n"
     "    result = base + 1;\n"
     "}\n"
     "int main() {\n"
     "    k<<<1, 1>>>();\n"
     "    cudaDeviceSynchronize();\n"
     "    printf(\"%d\\n\", result);\n"
     "}\n", [], "thread 0\n6\n"),
    ("cudaFuncGetAttributes: a kernel's static shared memory, its file's constant memory, its local arrays",
     "#include <cstdio>\n"
     "__constant__ float weights[64];\n"
     "__global__ void k(float* p, int n) {\n"
     "    __shared__ float tile[256];\n"
     "    float local[32];\n"
     "    for (int i = 0; i < n; ++i) local[i % 32] = p[i] * weights[i % 64];\n"
     "    tile[threadIdx.x] = local[threadIdx.x % 32];\n"
     "    __syncthreads();\n"
     "    p[threadIdx.x] = tile[(threadIdx.x + 1) % 256];\n"
     "}\n"
     "__global__ void plain(float* p) { p[0] = 1; }\n"
     "int main() {\n"
     "    cudaFuncAttributes a;\n"
     "    cudaFuncGetAttributes(&a, k);\n"
     "    printf(\"%zu %zu %zu\\n\", a.sharedSizeBytes, a.constSizeBytes, a.localSizeBytes);\n"
     "    cudaFuncGetAttributes(&a, plain);\n"
     "    printf(\"%zu %zu %zu\\n\", a.sharedSizeBytes, a.constSizeBytes, a.localSizeBytes);\n"
     "}\n", [], "1024 256 128\n0 256 0\n"),
]

# Which form of a function runs where, and the __CUDA_ARCH__ that device code sees.
ARCH_PROGRAM = r"""#include <cstdio>
#include <nv/target>
__host__ __device__ int form() {
#ifdef __CUDA_ARCH__
    return __CUDA_ARCH__;
#else
    return -1;
#endif
}
__host__ __device__ const char* side() {
    NV_IF_ELSE_TARGET(NV_IS_DEVICE, (return "device";), (return "host";))
}
__device__ int deviceOnly() { return __CUDA_ARCH__ + 1; }
__global__ void k(int* out, const char** sides) {
#if __CUDA_ARCH__ >= 750
    out[0] = form();
    out[1] = deviceOnly();
#endif
    sides[0] = side();
    NV_IF_ELSE_TARGET(NV_PROVIDES_SM_80, (sides[1] = "sm_80";), (sides[1] = "sm_75";))
}
int main() {
    int* out;
    cudaMallocManaged(&out, 2 * sizeof(int));
    const char** sides;
    cudaMallocManaged(&sides, 2 * sizeof(const char*));
    out[0] = out[1] = 0;
    k<<<1, 1>>>(out, sides);
    cudaDeviceSynchronize();
#ifdef __CUDA_ARCH__
    printf("host code sees __CUDA_ARCH__\n");
#endif
    printf("%d %d %d %s %s %s\n", out[0], out[1], form(), sides[0], sides[1], side());
}
"""


class TwoPasses(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.directory)

    def source(self, text, name="x.cu"):
        path = os.path.join(self.directory, name)
        with open(path, "w") as f:
            f.write(text)
        return name

    def ours(self, *args):
        return nvcc(*args, cwd=self.directory)

    def built_and_run(self, text, flags, *host_compiler):
        program = os.path.join(self.directory, "program")
        done = self.ours("-o", program, self.source(text), *flags, *host_compiler)
        self.assertEqual(done.returncode, 0, done.stderr)
        return subprocess.run([program], capture_output=True, text=True).stdout

    def test_nvcc_refuses_each_case_in_nvidias_words_at_the_users_line_and_column(self):
        if not shutil.which("clang++-19"):
            self.skipTest("clang++-19 is not installed: device code is not checked")
        for case, text, flags, errors in REFUSED:
            with self.subTest(case):
                done = self.ours("-c", self.source(text), *flags)
                front_end = [e for e in errors if isinstance(e, tuple)]
                self.assertEqual(done.returncode, 2 if front_end else 255, done.stderr)
                expected = ["x.cu:%d:%d: error: %s" % error for error in front_end]
                if front_end:
                    count = len(front_end)
                    expected.append('%d error%s detected in the compilation of "x.cu".' % (count, "s" * (count > 1)))
                self.assertEqual(done.stderr.split("\n")[:-1], expected or errors)
                self.assertFalse(os.path.exists(os.path.join(self.directory, "x.o")))

    def test_nvidias_nvcc_refuses_each_case_alike(self):
        nvidias = nvidia_nvcc()
        if nvidias is None:
            self.skipTest("NVIDIA's nvcc is not installed")
        for case, text, flags, errors in REFUSED:
            with self.subTest(case):
                done = subprocess.run([nvidias, "-c", self.source(text), *flags], capture_output=True, text=True,
                                      cwd=self.directory)
                self.assertNotEqual(done.returncode, 0)
                for error in errors:
                    self.assertRegex(done.stderr, self.nvidias_words(case, error))

    @staticmethod
    def nvidias_words(case, error):
        """A pattern of what NVIDIA's nvcc prints for one of our errors."""
        if isinstance(error, str):
            place = NVIDIAS_PLACE.match(error)
            return re.escape(NVIDIAS_PLACE.sub("", error) if place else error)
        line, _, words = error
        if case in NAMED_OTHERWISE:
            words = re.sub(r'function\("[^"]*"\) from', 'function("CALLEE") from', words, count=1)
        return re.escape("x.cu(%d): error: %s" % (line, words)).replace("CALLEE", ".*")

    def test_nvcc_takes_valid_device_code_and_its_program_runs_with_either_host_compiler(self):
        for case, text, flags, printed in TAKEN:
            for host_compiler in ([], ["-ccbin", "g++"]):
                with self.subTest(case, host_compiler=host_compiler):
                    self.assertEqual(self.built_and_run(text, flags, *host_compiler), printed)

    def test_nvidias_nvcc_takes_them_too(self):
        nvidias = nvidia_nvcc()
        if nvidias is None:
            self.skipTest("NVIDIA's nvcc is not installed")
        for case, text, flags, _ in TAKEN:
            with self.subTest(case):
                done = subprocess.run([nvidias, "-c", self.source(text), *flags, "-o", os.devnull],
                                      capture_output=True, text=True, cwd=self.directory)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_separate_compilation_takes_device_functions_and_launches_of_other_files(self):
        self.source("__device__ int twice(int x) { return 2 * x; }\n", "twice.cu")
        self.source("#include <cstdio>\n"
                    "__device__ int twice(int x);\n"
                    "__global__ void child(int* p) { *p = twice(*p); }\n"
                    "__global__ void parent(int* p) { child<<<1, 1>>>(p); }\n"
                    "int main() {\n"
                    "    int* p;\n"
                    "    cudaMallocManaged(&p, sizeof(int));\n"
                    "    *p = 21;\n"
                    "    parent<<<1, 1>>>(p);\n"
                    "    cudaDeviceSynchronize();\n"
                    "    printf(\"%d\\n\", *p);\n"
                    "}\n", "main.cu")
        program = os.path.join(self.directory, "program")
        done = self.ours("-rdc=true", "-o", program, "main.cu", "twice.cu")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(subprocess.run([program], capture_output=True, text=True).stdout, "42\n")

    def test_device_code_sees_cuda_arch_of_the_lowest_architecture_asked_for_and_host_code_none(self):
        """And libcu++'s target macros choose by it: the device's branch in device code."""
        cases = [([], "750 751 -1 device sm_75 host\n"), (["-arch=sm_86"], "860 861 -1 device sm_80 host\n"),
                 (["-gencode", "arch=compute_90,code=[sm_90,sm_100]", "-gencode", "arch=compute_80,code=sm_80"],
                  "800 801 -1 device sm_80 host\n"),
                 (["-arch=native"], "750 751 -1 device sm_75 host\n")]
        for flags, printed in cases:
            for host_compiler in ([], ["-ccbin", "g++"]):
                with self.subTest(flags=flags, host_compiler=host_compiler):
                    self.assertEqual(self.built_and_run(ARCH_PROGRAM, flags, *host_compiler), printed)


if __name__ == "__main__":
    unittest.main()
