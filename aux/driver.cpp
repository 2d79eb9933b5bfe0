#include "driver.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdlib>
#include <iostream>

void reportBadValue(const std::string& name, const std::string& value) {
    std::cerr << "ERROR: Invalid value \"" << value << "\" for option -" << name << std::endl;
}

namespace {

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool checkDisplay(bool nogui) {
    if (nogui || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    std::cerr << "ERROR: No display to open windows on; run with -nogui to compute and write the PNG files "
                 "without windows"
              << std::endl;
    return false;
}

void convertToUnitFloat(cv::Mat& m) {
    double fullRange = 1.0;
    switch (m.depth()) {
    case CV_8U: fullRange = 255.0; break;
    case CV_8S: fullRange = 127.0; break;
    case CV_16U: fullRange = 65535.0; break;
    case CV_16S: fullRange = 32767.0; break;
    case CV_32S: fullRange = 2147483647.0; break;
    default: break;  // floating-point samples are taken as stored
    }
    m.convertTo(m, CV_32F, 1.0 / fullRange);
}

bool checkImageSize(int w, int h, int nc) {
    if (std::int64_t(w) * h * nc < (std::int64_t(1) << 31))
        return true;
    std::cerr << "ERROR: The image of " << w << " x " << h << " pixels with " << nc
              << " channels is too large: the GPU code indexes at most 2147483647 values" << std::endl;
    return false;
}

namespace {

bool writePng(const std::string& file, const cv::Mat& image) {
    bool written = false;
    try {
        written = cv::imwrite(file, image * 255.0);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written)
        std::cerr << "ERROR: Could not write " << file << std::endl;
    return written;
}

}  // namespace

bool writeResults(const cv::Mat& input, const cv::Mat& result) {
    const bool inputWritten = writePng("image_input.png", input);
    const bool resultWritten = writePng("image_result.png", result);
    return inputWritten && resultWritten;
}
