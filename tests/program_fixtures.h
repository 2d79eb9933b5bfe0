// Fixtures that the tests of the programs share: random frames and image sequences.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline cv::Mat randomFrame(int w, int h, int type, int seed) {
    cv::Mat frame(h, w, type);
    cv::theRNG().state = std::uint64_t(seed);
    cv::randu(frame, 0, 256);
    return frame;
}

// Writes frames as <dir>/<index>.png (lossless) and returns the pattern that names them.
inline std::string writeSequence(const std::string& dir, const std::vector<cv::Mat>& frames) {
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03zu.png", i);
        EXPECT_TRUE(cv::imwrite(dir + name, frames[i]));
    }
    return dir + "/%03d.png";
}

inline std::vector<cv::Mat> randomFrames(int count, int w, int h) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(randomFrame(w, h, CV_8UC3, 100 + i));
    return frames;
}
