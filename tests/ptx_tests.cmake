# The PTX of every GPU source, for each architecture a release build carries and each this build
# carries (a test build may carry one), compiled with the build's own flags; ptx_test checks that
# every single-precision operation rounds to nearest.
get_property(gpu_source_files GLOBAL PROPERTY GPU_SOURCE_FILES)
set(ptx_architectures "")
foreach(architecture IN LISTS RELEASE_CUDA_ARCHITECTURES CMAKE_CUDA_ARCHITECTURES)
  if(architecture MATCHES "^([0-9]+[a-z]?)(-real|-virtual)?$" AND NOT CMAKE_MATCH_1 IN_LIST ptx_architectures)
    list(APPEND ptx_architectures ${CMAKE_MATCH_1})
  endif()
endforeach()

set(ptx_files "")
set(ptx_targets "")
foreach(architecture IN LISTS ptx_architectures)
  set(target kernels_ptx_${architecture})
  add_library(${target} OBJECT ${gpu_source_files})
  set_target_properties(${target} PROPERTIES CUDA_PTX_COMPILATION ON CUDA_ARCHITECTURES ${architecture}-virtual)
  target_link_libraries(${target} PRIVATE aux)  # for the include directories
  list(APPEND ptx_files "$<TARGET_OBJECTS:${target}>")
  list(APPEND ptx_targets ${target})
endforeach()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/kernels_ptx.txt" CONTENT "$<JOIN:${ptx_files},\n>\n")

# The checker's own test compiles a small kernel with chosen flags, for the first architecture.
list(GET ptx_architectures 0 sample_architecture)
add_gtest(ptx_test ptx ptx_test.cpp)
target_compile_definitions(ptx_test PRIVATE
  PTX_LIST="${CMAKE_CURRENT_BINARY_DIR}/kernels_ptx.txt" NVCC="${CMAKE_CUDA_COMPILER}"
  PTX_SAMPLE="${CMAKE_CURRENT_SOURCE_DIR}/ptx_sample.cu" SAMPLE_ARCHITECTURE="-arch=compute_${sample_architecture}")
add_dependencies(ptx_test ${ptx_targets})
