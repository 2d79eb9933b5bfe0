# Tests of the convolution program.
