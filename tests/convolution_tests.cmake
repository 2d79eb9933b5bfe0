# Tests of the convolution program.
add_gtest(gaussian_mask_test support gaussian_mask_test.cpp)
target_link_libraries(gaussian_mask_test PRIVATE convolution_pass)

add_gtest(convolution_pass_test kernels convolution_pass_test.cpp)
target_link_libraries(convolution_pass_test PRIVATE convolution_pass opencv_imgproc)

add_gtest(convolution_cli_test programs convolution_cli_test.cpp)
target_link_libraries(convolution_cli_test PRIVATE convolution_pass opencv_imgcodecs opencv_imgproc opencv_videoio)
target_compile_definitions(convolution_cli_test PRIVATE
  CONVOLUTION_PROGRAM="$<TARGET_FILE:convolution>" SOURCE_DIR="${CMAKE_SOURCE_DIR}" GPU_BACKEND_NAME="${GPU_BACKEND}")
add_dependencies(convolution_cli_test convolution)

add_gtest(convolution_gui_test gui convolution_gui_test.cpp)
target_link_libraries(convolution_gui_test PRIVATE convolution_pass opencv_imgcodecs)
target_compile_definitions(convolution_gui_test PRIVATE CONVOLUTION_PROGRAM="$<TARGET_FILE:convolution>")
add_dependencies(convolution_gui_test convolution)
