// The drivers' windows: the display check, showing an image, the wait for the user, and what
// a display lost meanwhile writes.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// True with -nogui or when the X display can be opened; otherwise says to use -nogui and
// returns false (the GUI library would abort the process).
bool checkDisplay(bool nogui);

// From here on, a display lost while windows are open (the X server ends, or closes the
// program's connection) has `input` and `result` written, as the end of the wait would, with a
// "WARNING: " line; the run then ends with the status of that end. Before a first call, it ends
// the run with an "ERROR: " line. Both must live as long as the windows.
void writeIfDisplayLost(const cv::Mat& input, const cv::Mat& result);

// Opens (or reuses) a window of the image's own size, places it at (x, y) and shows the image;
// a grey image with alpha shows its grey.
void showImage(std::string title, const cv::Mat& mat, int x, int y);

// Handles window events for up to `ms` milliseconds; true when a key was pressed, one of the
// windows was closed or a stop was requested.
bool userEnded(const std::vector<std::string>& windows, int ms);

// Waits without a time limit until a key, a closed window or a stop request.
void waitForUser(const std::vector<std::string>& windows);
