// The matrix multiply kernels with the alignment check (-Xcompiler -fsanitize=alignment, given in
// CMakeLists.txt), for matrix_multiply_bench to time beside the same kernels without it.
#define MULTIPLY_VARIANT alignment_checked
#define MULTIPLY_SUFFIX "AlignmentChecked"
#include "matrix_multiply_kernels.cuh"

extern const NamedKernel alignmentCheckedKernels[] = {alignment_checked::kernels[0], alignment_checked::kernels[1]};
