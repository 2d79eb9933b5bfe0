// gradient: loads one image file, computes the magnitude of its gradient on the GPU
// `repeats` times under a stopwatch, shows input and result and writes both as PNG files.
#include "aux.h"
#include "gradient_pass.h"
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
    {"repeats", "repeats", "how many times the GPU pass runs inside the measurement (default 1)"},
    {"gray", "", "load the image as one grey channel"},
    {"nogui", "", "open no window and wait for no key: compute, print, write both PNG files and end"},
};

int gradient(int argc, char** argv) {
    if (printHelpIfAsked(options, argc, argv))
        return 0;
    cudaDeviceSynchronize();
    cuda_check(__FILE__, __LINE__);  // start-up check: without a usable GPU the run ends here
    warnOfIgnoredArguments(options, argc, argv);

    std::string image = "";
    if (!getParam("i", image, argc, argv)) {
        // The first error ends the run: going on with no path would only add misleading ones.
        std::cerr << "ERROR: no image specified" << std::endl;
        if (argc <= 1)
            std::cout << usageLine(argv[0], options) << std::endl;
        return 1;
    }
    int repeats = 1;
    if (!readParam("repeats", repeats, argc, argv))
        return 1;
    std::cout << "repeats: " << repeats << std::endl;
    bool gray = false;
    if (!readParam("gray", gray, argc, argv))
        return 1;
    std::cout << "gray: " << gray << std::endl;
    bool nogui = false;
    if (!readParam("nogui", nogui, argc, argv) || !checkDisplay(nogui))
        return 1;

    cv::Mat mIn = loadImage(image, gray);
    if (mIn.empty()) {
        std::cerr << "ERROR: Could not load image " << image << std::endl;
        return 1;
    }
    convertToUnitFloat(mIn);
    const int w = mIn.cols;
    const int h = mIn.rows;
    const int nc = mIn.channels();
    // Stop requests are taken from here on, before the line that tells a watcher the image is in.
    installStopRequest();
    std::cout << "image: " << w << " x " << h << std::endl;
    if (!checkImageSize(w, h, nc, gradientMaxRows))
        return 1;

    cv::Mat mOut(h, w, CV_32FC1);
    float* imgIn = new float[std::size_t(w) * std::size_t(h) * std::size_t(nc)];
    // Zeroed, so that a run without passes shows and writes a black result.
    float* imgOut = new float[std::size_t(w) * std::size_t(h) * std::size_t(mOut.channels())]();
    convert_mat_to_layered(imgIn, mIn);

    Timer timer;
    timer.start();
    for (int r = 0; runsRepeat(r, repeats); ++r)
        runGradientPass(imgIn, imgOut, w, h, nc);
    timer.end();
    cuda_check(__FILE__, __LINE__);  // timer check: its wait for the GPU may have failed
    printTimes(timer);

    convert_layered_to_mat(mOut, imgOut);
    if (!nogui) {
        writeIfDisplayLost(mIn, mOut);
        showImage("Input", mIn, 100, 100);
        showImage("Output", mOut, w + 140, 100);
        waitForUser({"Input", "Output"});
    }
    const bool written = writeResults(mIn, mOut);

    delete[] imgIn;
    delete[] imgOut;
    if (!nogui)
        cv::destroyAllWindows();
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return runDriver(gradient, argc, argv); }
