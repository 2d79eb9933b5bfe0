// Support library of the programs, one header per subject: command-line options, conversions
// between OpenCV matrices and layered images, GPU error checks, a stopwatch and Gaussian noise.
// It needs only OpenCV's core, so the GPU passes can use it without the GUI libraries.
#pragma once

#include "cuda_check.h"
#include "get_param.h"
#include "layered_image.h"
#include "noise.h"
#include "timer.h"
