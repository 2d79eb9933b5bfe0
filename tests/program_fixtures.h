// Fixtures that the tests of the programs share: random frames, image sequences and PNG files
// written byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

inline std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// ---- PNG files the library cannot write

inline std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

inline std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A zlib stream holding `data` in stored (uncompressed) blocks.
inline std::string storedZlib(const std::string& data) {
    std::string stream = {0x78, 0x01};
    for (std::size_t at = 0; at == 0 || at < data.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
        const bool last = at + n >= data.size();
        stream += {char(last), char(n & 0xff), char(n >> 8), char(~n & 0xff), char((~n >> 8) & 0xff)};
        stream += data.substr(at, n);
    }
    std::uint32_t a = 1, b = 0;  // Adler-32
    for (const unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return stream + bigEndian((b << 16) | a);
}

// An 8-bit PNG file of grey and alpha (colour type 4), from two CV_8UC1 images of one size.
inline void writeGrayAlphaPng(const std::string& path, const cv::Mat& gray, const cv::Mat& alpha) {
    std::string rows;
    for (int y = 0; y < gray.rows; ++y) {
        rows += '\0';  // no filter
        for (int x = 0; x < gray.cols; ++x)
            rows += {char(gray.at<uchar>(y, x)), char(alpha.at<uchar>(y, x))};
    }
    const std::string header = bigEndian(std::uint32_t(gray.cols)) + bigEndian(std::uint32_t(gray.rows)) + std::string{8, 4, 0, 0, 0};
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" << pngChunk("IHDR", header) << pngChunk("IDAT", storedZlib(rows))
                                          << pngChunk("IEND", "");
}
