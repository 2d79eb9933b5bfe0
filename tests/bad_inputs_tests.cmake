# The table of bad inputs and faults, run against both programs.
add_gtest(bad_inputs_test programs bad_inputs_test.cpp)
target_link_libraries(bad_inputs_test PRIVATE driver_support opencv_imgcodecs opencv_videoio)
target_compile_definitions(bad_inputs_test PRIVATE
  GRADIENT_PROGRAM="$<TARGET_FILE:gradient>" CONVOLUTION_PROGRAM="$<TARGET_FILE:convolution>"
  SOURCE_DIR="${CMAKE_SOURCE_DIR}" GPU_BACKEND_NAME="${GPU_BACKEND}")
add_dependencies(bad_inputs_test gradient convolution)
