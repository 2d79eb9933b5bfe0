// Steps that both programs' drivers share: options, help and warnings, the display check, the
// window wait, stop requests, loading images, the size limits of the GPU code, the time lines,
// checked writes and the top-level handling of exhausted memory.
#pragma once

#include "aux.h"

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// ---- Options

// An option of a program: its name without the "-", the placeholder of its value (empty for a
// flag) and what it does.
struct OptionSpec {
    std::string name;
    std::string value;
    std::string help;
    bool required = false;
};

// "Usage: <program>" and the options, those that are not required in brackets.
std::string usageLine(const std::string& program, const std::vector<OptionSpec>& options);

// With -help, --help or -h among the arguments, prints the usage line and one line per option
// on standard output and returns true.
bool printHelpIfAsked(const std::vector<OptionSpec>& options, int argc, char** argv);

// Prints "WARNING: Ignoring unknown option <arg>" for every argument that starts with "-" and
// is neither an option of the program nor the value of the option before it, and "WARNING:
// Ignoring argument <arg>, which follows no option" for one that is no option and follows none
// (a path given without its -i or -video).
void warnOfUnknownOptions(const std::vector<OptionSpec>& options, int argc, char** argv);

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

// ---- The run

// Runs a driver's main. Exhausted host memory, a system call failing under it and the image
// library's errors end the run with an "ERROR: " line and status 1 instead of an abort; a write
// beyond a file size limit fails and is reported instead of killing the process, and one to a
// standard output closed early (`| head -1`) fails quietly, so that the files are still written.
int runDriver(int (*driver)(int, char**), int argc, char** argv);

// From here on Ctrl-C and SIGTERM ask the run to stop: it finishes the current pass, reports
// and writes its files. A second one, of either kind, ends the process at once. Installed once
// there is a result to finish: before, while a source opens or a first frame is awaited, the
// first one ends the process.
void installStopRequest();
bool stopRequested();

// Whether repeat `r` of `repeats` runs: after a stop request no further one but the first, so
// that a result always belongs to its input.
bool runsRepeat(int r, int repeats);

// Prints the "time: " line (processor time of all threads) and the "wall time: " line
// (elapsed time) of the timer's interval, in milliseconds.
void printTimes(Timer& timer);

// ---- Windows

// True with -nogui or when the X display can be opened; otherwise says to use -nogui and
// returns false (the GUI library would abort the process).
bool checkDisplay(bool nogui);

// Opens (or reuses) a window of the image's own size, places it at (x, y) and shows the image.
void showImage(std::string title, const cv::Mat& mat, int x, int y);

// Handles window events for up to `ms` milliseconds; true when a key was pressed, one of the
// windows was closed or a stop was requested.
bool userEnded(const std::vector<std::string>& windows, int ms);

// Waits without a time limit until a key, a closed window or a stop request.
void waitForUser(const std::vector<std::string>& windows);

// ---- Images

// Loads an image file with channels and depth as stored, or as one 8-bit grey channel with
// `gray`, turned upright by its EXIF orientation either way. Only a regular file is read, so
// that a named pipe or a device cannot block the run. Empty when it cannot be loaded.
cv::Mat loadImage(const std::string& path, bool gray);

// Converts loaded samples in place to 32-bit floats scaled by the full range of their depth:
// 8-bit by 1/255, 16-bit by 1/65535, floating point as stored.
void convertToUnitFloat(cv::Mat& m);

// The GPU code indexes with signed 32 bits and covers at most `maxRows` rows in one launch:
// refuses, with a message, an image beyond either limit.
bool checkImageSize(int w, int h, int nc, int maxRows);

// Writes the [0, 1] float images as 8-bit "image_input.png" and "image_result.png". Tries
// both, reports each failure and returns whether both were written. Each file is replaced
// whole or not at all.
bool writeResults(const cv::Mat& input, const cv::Mat& result);
