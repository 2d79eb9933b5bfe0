// Where the convolution program's frames come from: camera 0, a video file, an image sequence
// such as "frames/%03d.png", or a single image, which gives one frame.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The next frame, at its own size, channel count and depth; false at the end of the frames.
    // A source that ends early for a reason the user can mend says so on standard error.
    virtual bool read(cv::Mat& frame) = 0;

    // Said when the first frame cannot be read: what went wrong, for the "ERROR: " line.
    virtual std::string firstFrameFailure() const { return "Could not read a frame"; }
};

// Camera 0 without a path; with one, the path's frames: an existing regular file is opened as
// that file whatever its name (an image, else a video), and a name with "%" that names no file
// is an image sequence; a named pipe, a device or a directory is refused. Files of a sequence
// and single images are loaded as the gradient program loads its image, as one grey channel
// with `gray`. Null, with the "ERROR: " line printed, when the source cannot be opened.
std::unique_ptr<FrameSource> openFrameSource(bool fromVideo, const std::string& path, bool gray);
