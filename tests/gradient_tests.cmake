# Tests of the gradient program.
