// The header that programs written for surface references include; surface objects are all there is.
#pragma once

#include "surface_types.h"
