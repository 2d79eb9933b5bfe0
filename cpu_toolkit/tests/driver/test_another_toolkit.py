"""Nothing of another CUDA toolkit, which on these machines lies in LIBRARY_PATH, the compiler's and
the linker's default directories and the -I and -L of Makefiles, is used: the CUDA libraries of a link
are the CPU toolkit's however they are named, or refused in one line where it does not provide them,
and another toolkit's headers never stand in for its own."""
import glob
import os
import subprocess
import tempfile
import unittest

from toolkit_tree import BIN, PROGRAMS, TOOLKIT, dry_run, nvcc, nvidia_nvcc  # first: the tree's modules
from libraries import CUDA_LIBRARIES, cuda_library, resolved
from nvcc_options import Fatal

LIB64 = os.path.join(TOOLKIT, "lib64")
OURS = {name: os.path.join(LIB64, "lib%s.a" % name) for name in ("cudart", "cudart_static", "cudadevrt", "cuda", "curand")}


def other_toolkits_library_files(trace):
    """The files of CUDA's libraries that a linker's --trace output shows it took from elsewhere than lib64/."""
    files = [line.strip("()").split("(")[0] for line in trace.splitlines()]
    return [f for f in files if cuda_library(os.path.basename(f)) and os.path.dirname(os.path.realpath(f)) != LIB64]


def nvidias_toolkit():
    """The root of NVIDIA's toolkit where it is installed, else None."""
    found = nvidia_nvcc()
    return os.path.dirname(os.path.dirname(os.path.realpath(found))) if found else None


class AnotherToolkit(unittest.TestCase):
    def test_the_toolkits_libraries_are_ours_however_named_and_others_refused_as_written(self):
        cases = [(["-lcudart"], [OURS["cudart"]]), (["-l:libcudart_static.a"], [OURS["cudart_static"]]),
                 (["/usr/local/lib/libcudart.so.13"], [OURS["cudart"]]), (["-lcudadevrt"], [OURS["cudadevrt"]]),
                 (["-lcuda"], [OURS["cuda"]]), (["/usr/lib/x86_64-linux-gnu/libcuda.so.1"], [OURS["cuda"]]),
                 (["-lcurand"], [OURS["curand"]]), (["-lcurand_static"], [OURS["curand"]]),
                 (["/usr/local/cuda/lib64/libcurand.so.10"], [OURS["curand"]]),
                 (["-lm", "-lcudart_helpers", "libcudart.o", "-L/usr/local/cuda/lib64"],
                  ["-lm", "-lcudart_helpers", "libcudart.o", "-L/usr/local/cuda/lib64"]),
                 (["-lcublas"], "-lcublas"), (["-lnvidia-ml"], "-lnvidia-ml"), (["-lcublas_static"], "-lcublas_static"),
                 (["-l:libcufft.so"], "-l:libcufft.so"), (["/usr/lib/x86_64-linux-gnu/libnvidia-ml.so.1"],
                                                          "/usr/lib/x86_64-linux-gnu/libnvidia-ml.so.1")]
        for args, expected in cases:
            with self.subTest(args=args):
                if isinstance(expected, list):
                    self.assertEqual(resolved(args, LIB64), expected)
                else:
                    with self.assertRaises(Fatal) as refusal:
                        resolved(args, LIB64)
                    self.assertEqual(str(refusal.exception), "The CPU stand-in does not provide the library '%s'" % expected)

    def test_every_library_of_nvidias_toolkit_is_in_the_table_and_every_one_provided_is_in_lib64(self):
        for name, provided in CUDA_LIBRARIES.items():
            self.assertEqual(os.path.exists(os.path.join(LIB64, "lib%s.a" % name)), provided, name)
        if nvidias_toolkit() is None:
            self.skipTest("NVIDIA's toolkit is not installed")
        lib = os.path.join(nvidias_toolkit(), "lib64")
        files = [os.path.basename(f) for f in glob.glob(os.path.join(lib, "**", "lib*"), recursive=True)]
        self.assertGreater(len(files), 10)
        self.assertEqual([f for f in files if ".so" in f or f.endswith(".a") if cuda_library(f) is None], [])

    def test_nvcc_refuses_a_library_it_does_not_provide_in_one_line(self):
        for args in (["-lcublas"], ["-lnvrtc"], ["-L/usr/local/cuda/lib64", "-lcublas"],
                     ["/usr/local/cuda/lib64/libcufft.so"], ["-Xlinker", "-lcusparse"]):
            with self.subTest(args=args):
                done = nvcc("--dryrun", "-o", "app", "k.cu", *args)
                self.assertEqual((done.returncode, done.stderr.splitlines()[-1:]),
                                 (1, ["nvcc fatal   : The CPU stand-in does not provide the library '%s'" % args[-1]]))

    def test_a_program_links_nothing_of_another_toolkit_with_the_machines_library_path_and_its_directories(self):
        environment = dict(os.environ)
        if nvidia_nvcc() is not None:
            environment.setdefault("LIBRARY_PATH", "/usr/local/cuda/lib64/stubs")
        foreign = ["-L/usr/local/cuda/lib64", "-L/usr/local/cuda/lib64/stubs", "-L/usr/local/lib"]
        with tempfile.TemporaryDirectory() as directory:
            obj = os.path.join(directory, "vector_add.o")
            self.assertEqual(nvcc("-c", os.path.join(PROGRAMS, "vector_add.cu"), "-o", obj).returncode, 0)
            # nvcc's link, with the runtime it adds and the user's own -lcudart or -lcuda (the stubs
            # directory holds NVIDIA's libcuda.so); and host-link, as CMake links, given the names
            # that CMake's CUDA support asks for.
            links = [[os.path.join(BIN, "nvcc"), obj] + foreign + ["-lcudart", "-cudart", "shared"],
                     [os.path.join(BIN, "nvcc"), obj] + foreign,
                     [os.path.join(BIN, "nvcc"), obj] + foreign + ["-lcuda"],
                     [os.path.join(BIN, "host-link"), obj] + foreign + ["-lcudadevrt", "-lcudart_static", "-lrt",
                                                                         "-lpthread", "-ldl"]]
            for link in links:
                with self.subTest(link=link[0]):
                    program = os.path.join(directory, "app")
                    trace = "-Xlinker=--trace" if link[0].endswith("nvcc") else "-Wl,--trace"
                    done = subprocess.run(link + [trace, "-o", program], capture_output=True, text=True,
                                          env=environment)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(other_toolkits_library_files(done.stdout), [])
                    self.assertIn(OURS["cudart_static" if "shared" not in link else "cudart"], done.stdout)
                    self.assertEqual(subprocess.run([program], capture_output=True).returncode, 0)


    def test_another_toolkits_headers_are_searched_after_the_toolkits_and_the_systems(self):
        with tempfile.TemporaryDirectory() as other:
            open(os.path.join(other, "cuda_runtime_api.h"), "w").close()
            preprocess = dry_run("-c", "k.cu", "-I" + other, "-isystem", other, "-Iinc")[0]
            self.assertEqual([preprocess[i + 1] for i, word in enumerate(preprocess) if word == "-idirafter"], [other] * 2)
            self.assertIn("-Iinc", preprocess)
            self.assertNotIn("-I" + other, preprocess)
        if nvidias_toolkit() is None:
            self.skipTest("NVIDIA's toolkit is not installed")
        include = os.path.join(nvidias_toolkit(), "include")
        for args in (["-I" + include], ["-isystem", include], ["-I/usr/local/include"]):
            with self.subTest(args=args):
                done = nvcc("-M", *args, os.path.join(PROGRAMS, "source_forms.cu"))
                self.assertEqual(done.returncode, 0, done.stderr)
                headers = [os.path.realpath(word) for word in done.stdout.split() if word.endswith(".h")]
                self.assertIn(os.path.realpath(os.path.join(TOOLKIT, "include", "cuda_runtime.h")), headers)
                self.assertEqual([h for h in headers if h.startswith(os.path.realpath(nvidias_toolkit()))], [])


if __name__ == "__main__":
    unittest.main()
