// The orientation tag of a JPEG file's EXIF block, which the image decoder applies to colour and
// grey loads only.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// The EXIF orientation of a JPEG file (1 to 8); 1, upright, for other files and without a tag.
int exifOrientation(const std::vector<uchar>& file);
