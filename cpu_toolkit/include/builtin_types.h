// The runtime's built-in types in one header, as the real toolkit gathers them.
#pragma once

#include "driver_types.h"
#include "vector_types.h"
