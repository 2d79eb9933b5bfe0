// The header that programs written for texture references include; texture objects are all there is.
#pragma once

#include "texture_types.h"
