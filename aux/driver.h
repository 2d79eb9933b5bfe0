// Steps that both programs' drivers share: checked options, the display check, the
// conversion of loaded samples to floats, the size limit of the GPU code and checked writes.
#pragma once

#include "aux.h"

#include <sstream>
#include <string>
#include <type_traits>

// Prints "ERROR: Invalid value ... for option -name".
void reportBadValue(const std::string& name, const std::string& value);

// Whether the whole text reads as one T, trailing blanks allowed.
template <typename T>
bool isWholeValue(const std::string& text) {
    std::istringstream stream(text);
    T value{};
    stream >> value;
    return !stream.fail() && (stream >> std::ws).eof();
}

// getParam for the drivers' int, float and bool options, but a value that is not wholly of
// the option's type is refused with a message and false. An absent option keeps the
// variable's default.
template <typename T>
bool readParam(const std::string& name, T& var, int argc, char** argv) {
    static_assert(std::is_arithmetic_v<T>, "string options take their whole argument");
    constexpr bool isFlag = std::is_same_v<T, bool>;
    const int at = findOption(name, argc, argv, !isFlag);
    if (at == 0)
        return true;
    const bool hasValue = at + 1 < argc && !(isFlag && argv[at + 1][0] == '-');
    T value = var;
    if (getParam(name, value, argc, argv) && (!hasValue || isWholeValue<T>(argv[at + 1]))) {
        var = value;
        return true;
    }
    reportBadValue(name, hasValue ? argv[at + 1] : "");
    return false;
}

// True with -nogui or when there is a display for the windows; otherwise says to use -nogui
// and returns false (the GUI library would abort the process).
bool checkDisplay(bool nogui);

// Opens (or reuses) a window of the image's own size, places it at (x, y) and shows the image.
// Its own library links the GUI, which only the programs need.
void showImage(std::string title, const cv::Mat& mat, int x, int y);

// Converts loaded samples in place to 32-bit floats scaled by the full range of their depth:
// 8-bit by 1/255, 16-bit by 1/65535, floating point as stored.
void convertToUnitFloat(cv::Mat& m);

// The GPU code indexes with signed 32 bits: refuses, with a message, an image whose
// w * h * nc values do not fit.
bool checkImageSize(int w, int h, int nc);

// Writes the [0, 1] float images as 8-bit "image_input.png" and "image_result.png". Tries
// both, reports each failure and returns whether both were written.
bool writeResults(const cv::Mat& input, const cv::Mat& result);
