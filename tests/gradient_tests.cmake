# Tests of the gradient program.
add_gtest(gradient_pass_test gradient_pass_test.cpp)
target_link_libraries(gradient_pass_test PRIVATE gradient_pass)
