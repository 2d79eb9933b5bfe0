"""The CUDA toolkit's libraries in a link: each named by -lNAME, -l:FILE or the path of its file is
linked from the CPU toolkit's lib64/ where it provides the library, and refused where it does not.

Another toolkit's libraries must never stand in: NVIDIA's lie on these machines in the linker's
default directories (/usr/local/lib64, /usr/local/lib), in LIBRARY_PATH and in the -L of many
Makefiles, and would be found before or instead of ours. So a library of the toolkit is given to the
linker by the path of the CPU toolkit's file, and the directories the link searches find none of
them; other libraries are found where the user's -L and the system put them.
"""
import os
import re

from nvcc_options import Fatal

# NVIDIA's toolkit's libraries by the name that -l takes, and whether the CPU toolkit provides each,
# as lib64/lib<name>.a. A library's _static form is the same library, unless it has a row of its own.
CUDA_LIBRARIES = {
    "cudart": True, "cudart_static": True, "cudadevrt": True,
    "cuda": True,  # the driver API, over the runtime
    "nvidia-ml": False,  # the driver's management library
    "cublas": False, "cublasLt": False, "nvblas": False, "cufft": False, "cufftw": False,
    "curand": True, "cusolver": False, "cusolverMg": False, "cusparse": False, "culibos": False,
    "nvrtc": False, "nvrtc-builtins": False, "nvrtc.alt": False, "nvrtc-builtins.alt": False,
    "nvJitLink": False, "nvptxcompiler": False, "nvfatbin": False, "nvvm": False,
    "cupti": False, "nvperf_host": False, "nvperf_target": False, "pcsamplingutil": False,
    "checkpoint": False, "nvToolsExt": False, "nvtx3interop": False, "cufile": False, "cufile_rdma": False,
    "nppc": False, "nppial": False, "nppicc": False, "nppidei": False, "nppif": False, "nppig": False,
    "nppim": False, "nppist": False, "nppisu": False, "nppitc": False, "npps": False, "nvjpeg": False,
    "cudnn": False, "cudnn_adv": False, "cudnn_cnn": False, "cudnn_ops": False, "cudnn_graph": False,
    "cudnn_heuristic": False, "cudnn_engines_precompiled": False, "cudnn_engines_runtime_compiled": False,
    "nccl": False,
}
LIBRARY_FILE = re.compile(r"^lib(?P<name>[\w.+-]+?)\.(?:a|so(?:\.\d+)*)$")


def cuda_library(file_name):
    """The row of CUDA_LIBRARIES that a library's file name (libNAME.a, libNAME.so.13) is of, or None."""
    m = LIBRARY_FILE.match(file_name)
    if m is None:
        return None
    name = m.group("name")
    if name not in CUDA_LIBRARIES and name.endswith("_static"):
        name = name[:-len("_static")]
    return name if name in CUDA_LIBRARIES else None


def resolved(args, lib64):
    """The link's arguments with each of the toolkit's libraries, as -lNAME, -l:FILE or a path,
    replaced by the path of the CPU toolkit's file. Raises Fatal, naming the argument as it is
    written, for one it does not provide."""
    out = []
    for arg in args:
        if arg.startswith("-l"):
            value = arg[2:]
            name = cuda_library(value[1:] if value.startswith(":") else "lib%s.a" % value)
        else:
            name = cuda_library(os.path.basename(arg))
        if name is None:
            out.append(arg)
        elif CUDA_LIBRARIES[name]:
            out.append(os.path.join(lib64, "lib%s.a" % name))
        else:
            raise Fatal("The CPU stand-in does not provide the library '%s'" % arg)
    return out
