// Image files in and out: loading an image as the drivers take it, its samples as [0, 1]
// floats, one grey channel, the size limits of the GPU code, and the checked PNG writes.
#pragma once

#include <opencv2/core.hpp>

#include <string>

// Loads an image file with channels and depth as stored, or as one grey channel with `gray`,
// turned upright by its EXIF orientation either way. A grey image with alpha keeps two
// channels, grey and alpha. Only a regular file is read, so that a named pipe or a device
// cannot block the run. Empty when it cannot be loaded.
cv::Mat loadImage(const std::string& path, bool gray);

// Turns an image of 1 to 4 channels (grey, grey and alpha, BGR, BGRA) into one grey channel,
// at its own depth where the colour conversion takes it, else as [0, 1] floats.
void convertToGray(cv::Mat& m);

// Converts loaded samples in place to 32-bit floats scaled by the full range of their depth:
// 8-bit by 1/255, 16-bit by 1/65535, floating point as stored.
void convertToUnitFloat(cv::Mat& m);

// The GPU code indexes with signed 32 bits and covers at most `maxRows` rows in one launch:
// refuses, with a message, an image beyond either limit.
bool checkImageSize(int w, int h, int nc, int maxRows);

// Writes the [0, 1] float images as 8-bit "image_input.png" and "image_result.png": values
// beyond [0, 1] saturate, +infinity to white, and NaN is written as 0. Tries both, reports
// each failure and returns whether both were written. Each file is replaced whole or not at
// all, keeps its permission bits, and one the user may not write is left as it is. Both are
// written beside their names first and then renamed into place under an exclusive flock of the
// working directory, so that two runs there never leave the files of one beside those of the other.
bool writeResults(const cv::Mat& input, const cv::Mat& result);
