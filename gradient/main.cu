// The gradient program: loads one image file, computes the magnitude of its gradient on the
// GPU `repeats` times under a stopwatch, shows the image and its result, and writes both as
// "image_input.png" and "image_result.png" when a key, a closed window or Ctrl-C ends the wait.
#include "gradient_pass.h"

#include "aux.h"
#include "images.h"
#include "options.h"
#include "run.h"
#include "window.h"

#include <opencv2/highgui.hpp>

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

namespace {

const std::vector<OptionSpec> options = {
    {"i", "image", "the image file to load", true},
    {"repeats", "repeats", "how many times the GPU pass runs inside the measurement, at least 1 (default 1)"},
    {"gray", "", "load the image as one grey channel"},
    {"nogui", "", "open no window and wait for no key: compute, print, write both PNG files and end"},
};

const std::vector<std::string> windows = {"Input", "Output"};

struct Settings {
    std::string image;
    int repeats = 1;
    bool gray = false;
    bool nogui = false;
};

// Reads the options, echoing repeats and gray; false without an image or after a refused value.
bool readSettings(int argc, char** argv, Settings& s) {
    if (!getParam("i", s.image, argc, argv)) {
        // The first error ends the run: going on with no path would only add misleading ones.
        std::cerr << "ERROR: no image specified" << std::endl;
        if (argc <= 1)
            std::cout << usageLine(argv[0], options) << std::endl;
        return false;
    }
    if (!readParam("repeats", s.repeats, argc, argv, leastRepeats))
        return false;
    std::cout << "repeats: " << s.repeats << std::endl;
    if (!readParam("gray", s.gray, argc, argv))
        return false;
    std::cout << "gray: " << s.gray << std::endl;
    return readParam("nogui", s.nogui, argc, argv);
}

// Loads the image, turned into one grey channel if asked, as floats in [0, 1]; empty, with the
// "ERROR: " line printed, when it cannot be loaded.
cv::Mat readImage(const Settings& s) {
    cv::Mat image = loadImage(s.image, s.gray);
    if (image.empty()) {
        std::cerr << "ERROR: Could not load image " << s.image << std::endl;
        return image;
    }
    convertToUnitFloat(image);
    return image;
}

// Computes the gradient magnitude of the image `repeats` times, timing the passes, into the
// one-channel result matrix. A stop request ends the repeats early; the time lines cover those done.
void processImage(const cv::Mat& image, cv::Mat& result, const Settings& s) {
    std::vector<float> imgIn(image.total() * std::size_t(image.channels()));
    std::vector<float> imgOut(result.total());
    convert_mat_to_layered(imgIn.data(), image);
    Timer timer;
    timer.start();
    for (int r = 0; runsRepeat(r, s.repeats); ++r)
        runGradientPass(imgIn.data(), imgOut.data(), image.cols, image.rows, image.channels());
    timer.end();
    cuda_check(__FILE__, __LINE__);  // timer check: its wait for the GPU may have failed
    printTimes(timer);
    convert_layered_to_mat(result, imgOut.data());
}

void showImages(const cv::Mat& image, const cv::Mat& result) {
    writeIfDisplayLost(image, result);
    showImage("Input", image, 100, 100);
    showImage("Output", result, image.cols + 140, 100);
}

// Loads the image and computes its gradient, shows both until a key, a closed window or a stop
// request, then writes them. Returns the exit status.
int differentiateImage(const Settings& s) {
    const cv::Mat image = readImage(s);
    if (image.empty())
        return 1;
    // Stop requests are taken from here on, before the line that tells a watcher the image is in.
    installStopRequest();
    std::cout << "image: " << image.cols << " x " << image.rows << std::endl;
    if (!checkImageSize(image.cols, image.rows, image.channels(), gradientMaxRows))
        return 1;

    cv::Mat result(image.rows, image.cols, CV_32FC1);
    processImage(image, result, s);
    if (!s.nogui) {
        showImages(image, result);
        waitForUser(windows);
    }
    const bool written = writeResults(image, result);
    if (!s.nogui)
        cv::destroyAllWindows();
    return written ? 0 : 1;
}

int gradient(int argc, char** argv) {
    if (printHelpIfAsked(options, argc, argv))
        return 0;
    cudaDeviceSynchronize();
    cuda_check(__FILE__, __LINE__);  // start-up check: without a usable GPU the run ends here
    warnOfIgnoredArguments(options, argc, argv);

    Settings settings;
    if (!readSettings(argc, argv, settings))
        return 1;
    return checkDisplay(settings.nogui) ? differentiateImage(settings) : 1;
}

}  // namespace

int main(int argc, char** argv) { return runDriver(gradient, argc, argv); }
