# The CPU backend: the toolkit, a project of its own (cpu_toolkit/CMakeLists.txt), is configured and
# built into <build>/toolkit before enable_language(CUDA), because CMake's check of the CUDA
# compiler compiles, links and runs a program with it. The target `cpu_toolkit` then builds it again
# with each build, so that edits of the runtime, its headers or nvcc reach the programs.
set(CPU_TOOLKIT_DIR ${CMAKE_BINARY_DIR}/toolkit)
set(CPU_TOOLKIT_DRIVER ${CPU_TOOLKIT_DIR}/bin/nvcc ${CPU_TOOLKIT_DIR}/bin/nvcc_options.py
                       ${CPU_TOOLKIT_DIR}/bin/nvcc_steps.py ${CPU_TOOLKIT_DIR}/bin/cuda_source.py
                       ${CPU_TOOLKIT_DIR}/bin/host-link ${CPU_TOOLKIT_DIR}/bin/link_flags.py
                       ${CPU_TOOLKIT_DIR}/bin/architectures.py ${CPU_TOOLKIT_DIR}/bin/device_resources.py
                       ${CPU_TOOLKIT_DIR}/bin/device_text.py
                       ${CPU_TOOLKIT_DIR}/bin/refusals.py)
set(toolkit_build ${CMAKE_BINARY_DIR}/cpu_toolkit_build)
# A build of its own, not a part of the caller's make, whose job slots it cannot share.
set(toolkit_build_command ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
                          ${CMAKE_COMMAND} --build ${toolkit_build} --parallel 4)

# The runtime is built for any x86-64, as the programs are, and never instrumented: no flags of the
# caller's, nor those an earlier configure cached.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${toolkit_build} -G ${CMAKE_GENERATOR}
                        -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= -DTOOLKIT_DIR=${CPU_TOOLKIT_DIR}
                        -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                OUTPUT_VARIABLE toolkit_log ERROR_VARIABLE toolkit_log RESULT_VARIABLE toolkit_failed)
if(NOT toolkit_failed)
  execute_process(COMMAND ${toolkit_build_command}
                  OUTPUT_VARIABLE toolkit_log ERROR_VARIABLE toolkit_log RESULT_VARIABLE toolkit_failed)
endif()
if(toolkit_failed)
  message(FATAL_ERROR "The CPU toolkit did not build:\n${toolkit_log}")
endif()

# .cu files are compiled by nvcc's default host compiler (clang++-19 where installed, else g++)
# unless CMAKE_CUDA_HOST_COMPILER names one, which CMake gives nvcc as -ccbin.
set(CMAKE_CUDA_COMPILER ${CPU_TOOLKIT_DIR}/bin/nvcc)

# The pass plugin, where LLVM's development files let the toolkit build one: it shapes every .cu
# file's object, which is compiled again when it changes (gpu_sources).
set(CPU_TOOLKIT_PLUGIN "")
if(EXISTS ${CPU_TOOLKIT_DIR}/lib64/cpu_runtime_split.so)
  set(CPU_TOOLKIT_PLUGIN ${CPU_TOOLKIT_DIR}/lib64/cpu_runtime_split.so)
endif()

# Its headers are named too, so that a build that changes one compiles what includes it.
file(GLOB_RECURSE toolkit_headers RELATIVE ${CMAKE_CURRENT_LIST_DIR}/include CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/include/*.h)
list(TRANSFORM toolkit_headers PREPEND ${CPU_TOOLKIT_DIR}/include/)
add_custom_target(cpu_toolkit ALL COMMAND ${toolkit_build_command}
                  BYPRODUCTS ${CPU_TOOLKIT_DRIVER} ${CPU_TOOLKIT_DIR}/lib64/libcudart.a ${CPU_TOOLKIT_DIR}/lib64/libcuda.a
                             ${CPU_TOOLKIT_DIR}/lib64/libcudart_static.a ${CPU_TOOLKIT_PLUGIN} ${toolkit_headers}
                  COMMENT "Building the CPU toolkit" USES_TERMINAL)
# What links the runtime waits for the toolkit, and links again when its library changes.
add_library(gpu_runtime INTERFACE)
target_link_libraries(gpu_runtime INTERFACE CUDA::cudart)
add_dependencies(gpu_runtime cpu_toolkit)
set(GPU_RUNTIME gpu_runtime)

install(DIRECTORY ${CPU_TOOLKIT_DIR}/ DESTINATION . USE_SOURCE_PERMISSIONS)
