# Tests of the gradient program.
add_gtest(gradient_pass_test kernels gradient_pass_test.cpp)
target_link_libraries(gradient_pass_test PRIVATE gradient_pass)

add_gtest(gradient_cli_test programs gradient_cli_test.cpp)
target_link_libraries(gradient_cli_test PRIVATE driver_support opencv_imgcodecs)
target_compile_definitions(gradient_cli_test PRIVATE
  GRADIENT_PROGRAM="$<TARGET_FILE:gradient>" SOURCE_DIR="${CMAKE_SOURCE_DIR}" GPU_BACKEND_NAME="${GPU_BACKEND}")
add_dependencies(gradient_cli_test gradient)

add_gtest(gradient_gui_test gui gradient_gui_test.cpp)
target_link_libraries(gradient_gui_test PRIVATE opencv_imgcodecs)
target_compile_definitions(gradient_gui_test PRIVATE GRADIENT_PROGRAM="$<TARGET_FILE:gradient>")
add_dependencies(gradient_gui_test gradient)
