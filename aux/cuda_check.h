// GPU errors: a check after the runtime calls, with a memory of the last check that passed.
#pragma once

#include <string>

extern std::string prev_file;
extern int prev_line;

// Reports a pending CUDA error, with the last check that passed, and ends the process with
// status 1. Callers pass their source file relative to the source tree, and the line.
void cuda_check(std::string file, int line);
