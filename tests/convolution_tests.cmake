# Tests of the convolution program.
add_gtest(gaussian_mask_test gaussian_mask_test.cpp)
target_link_libraries(gaussian_mask_test PRIVATE convolution_pass)

add_gtest(convolution_pass_test convolution_pass_test.cpp)
target_link_libraries(convolution_pass_test PRIVATE convolution_pass)
