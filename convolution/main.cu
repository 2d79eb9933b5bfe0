// The convolution program: blurs the frames of camera 0 or of a video with a Gaussian on the
// GPU, shows the mask, each frame and its result, and writes the last frame and its result as
// "image_input.png" and "image_result.png" when a key, the end of the video or Ctrl-C ends it.
#include "convolution_pass.h"
#include "frame_source.h"
#include "gaussian_mask.h"

#include "aux.h"
#include "images.h"
#include "options.h"
#include "run.h"
#include "window.h"

#include <opencv2/highgui.hpp>

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// "global|tiled": the value of -kernel is the name of one of the table's kernels.
std::string kernelChoices() {
    std::string choices;
    for (const ConvolutionKernel& kernel : convolutionKernels)
        choices += (choices.empty() ? "" : "|") + std::string(kernel.name);
    return choices;
}

// What -kernel chooses from, with each kernel's own limit where it has one.
std::string kernelHelp() {
    std::string help = "the GPU kernel:";
    for (const ConvolutionKernel& kernel : convolutionKernels) {
        help += std::string(&kernel == convolutionKernels ? " " : "; ") + kernel.name + " " + kernel.description;
        if (maxSigmaOf(kernel) < maxSigma)
            help += " (sigma at most " + exactText(maxSigmaOf(kernel)) + ")";
        if (&kernel == convolutionKernels)
            help += " (default)";
    }
    return help;
}

const std::vector<OptionSpec> options = {
    {"video", "path", "read frames from a video file, an image or an image sequence (frames/%03d.png), not camera 0"},
    {"sigma", "sigma", "standard deviation of the Gaussian in pixels, above 0 and at most " + exactText(maxSigma) +
                           " (default 0.5)"},
    {"kernel", kernelChoices(), kernelHelp()},
    {"repeats", "repeats", "how many times the GPU pass runs per frame inside the measurement, at least 1 (default 1)"},
    {"gray", "", "turn every frame into one grey channel"},
    {"nogui", "", "open no window and wait for no key: compute, print, write both PNG files and end"},
};

const std::vector<std::string> windows = {"Kernel", "Input", "Output"};

struct Settings {
    int repeats = 1;
    bool gray = false;
    float sigma = 0.5f;
    bool nogui = false;
    bool fromVideo = false;  // -video given: frames from a file or pattern, not camera 0
    std::string video;
    const ConvolutionKernel* kernel = convolutionKernels;
};

// -kernel and a name from the table; like every option that takes a value, the last occurrence
// with one counts.
bool readKernel(int argc, char** argv, Settings& s) {
    const int at = findOption("kernel", argc, argv, true);
    const std::string name = at == 0 ? s.kernel->name : argv[at + 1];
    s.kernel = findConvolutionKernel(name);
    if (s.kernel == nullptr) {
        reportBadValue("kernel", name);
        return false;
    }
    return true;
}

// Reads the options, echoing repeats, gray and sigma; false after a refused value.
bool readSettings(int argc, char** argv, Settings& s) {
    if (!readParam("repeats", s.repeats, argc, argv, leastRepeats))
        return false;
    std::cout << "repeats: " << s.repeats << std::endl;
    if (!readParam("gray", s.gray, argc, argv))
        return false;
    std::cout << "gray: " << s.gray << std::endl;
    if (!readParam("sigma", s.sigma, argc, argv))
        return false;
    std::cout << "sigma = " << exactText(s.sigma) << std::endl;
    s.fromVideo = findOption("video", argc, argv, false) != 0;
    if (s.fromVideo && !getParam("video", s.video, argc, argv)) {
        std::cerr << "ERROR: no video specified after -video" << std::endl;
        return false;
    }
    return readKernel(argc, argv, s) && readParam("nogui", s.nogui, argc, argv);
}

// Refuses, with a message, a radius beyond the chosen kernel's own limit.
bool kernelTakes(const Settings& s, int rad) {
    if (rad <= s.kernel->maxRad)
        return true;
    std::cerr << "ERROR: Sigma " << exactText(s.sigma) << " is too large for -kernel " << s.kernel->name
              << (s.kernel->needs != nullptr ? ": " + s.kernel->needs(rad) : "") << "; sigma at most "
              << exactText(maxSigmaOf(*s.kernel))
              << " fits, or use -kernel " << convolutionKernels[0].name << std::endl;
    return false;
}

// Reads the next frame, turned into one grey channel if asked, as floats in [0, 1].
bool readFrame(FrameSource& source, bool gray, cv::Mat& frame) {
    if (!source.read(frame))
        return false;
    if (gray)
        convertToGray(frame);
    convertToUnitFloat(frame);
    return true;
}

// Host side of the frames: the layered input and result buffers and the result matrix,
// sized for the current frame and zeroed when made; the matrix holds the size they are for.
struct FrameBuffers {
    std::vector<float> imgIn;
    std::vector<float> imgOut;
    cv::Mat result;
};

// Makes the buffers anew when the frame's size or channel count differs from theirs, so that
// no frame overruns them. False, with the buffers kept, for a frame too large for the GPU code.
bool fitBuffers(FrameBuffers& buffers, const cv::Mat& frame, int maxRows) {
    if (frame.size() == buffers.result.size() && frame.type() == buffers.result.type())
        return true;
    const int w = frame.cols;
    const int h = frame.rows;
    const int nc = frame.channels();
    if (!checkImageSize(w, h, nc, maxRows))
        return false;
    std::cout << "image: " << w << " x " << h << std::endl;
    const std::size_t n = std::size_t(w) * std::size_t(h) * std::size_t(nc);
    buffers.imgIn = std::vector<float>(n);
    buffers.imgOut = std::vector<float>(n);
    buffers.result = cv::Mat::zeros(h, w, frame.type());
    return true;
}

void showMask(const float* maskDisplay, int rad) {
    cv::Mat kernelImage(maskSide(rad), maskSide(rad), CV_32FC1);
    convert_layered_to_mat(kernelImage, maskDisplay);
    showImage("Kernel", kernelImage, 100, 10);
}

// Blurs the frame `repeats` times, timing the passes, and leaves the result in the matrix. A
// stop request ends the repeats early; the time lines cover those done.
void processFrame(const cv::Mat& frame, FrameBuffers& buffers, const float* mask, int rad, const Settings& s) {
    convert_mat_to_layered(buffers.imgIn.data(), frame);
    Timer timer;
    timer.start();
    for (int r = 0; runsRepeat(r, s.repeats); ++r)
        s.kernel->pass(buffers.imgIn.data(), mask, buffers.imgOut.data(), rad, frame.cols, frame.rows, frame.channels());
    timer.end();
    cuda_check(__FILE__, __LINE__);  // timer check: its wait for the GPU may have failed
    printTimes(timer);
    convert_layered_to_mat(buffers.result, buffers.imgOut.data());
}

void showFrame(const cv::Mat& frame, const FrameBuffers& buffers) {
    writeIfDisplayLost(frame, buffers.result);
    showImage("Input", frame, 100, 100);
    showImage("Output", buffers.result, frame.cols + 140, 100);
}

// Blurs frame after frame until a key, a closed window, the end of the frames or a stop
// request, then writes the last frame and its result. With windows, the last frame of a
// source that ends stays on screen until a key or a closed window. Returns the exit status.
int blurFrames(const Settings& s, const float* mask, const float* maskDisplay, int rad) {
    const std::unique_ptr<FrameSource> source = openFrameSource(s.fromVideo, s.video, s.gray);
    if (source == nullptr)
        return 1;
    cv::Mat frame;
    if (!readFrame(*source, s.gray, frame)) {
        std::cerr << "ERROR: " << source->firstFrameFailure() << std::endl;
        return 1;
    }
    // Stop requests are taken from here on, before the line that tells a watcher the frame is in.
    installStopRequest();
    FrameBuffers buffers;
    if (!fitBuffers(buffers, frame, s.kernel->maxRows))
        return 1;
    if (!s.nogui)
        showMask(maskDisplay, rad);

    int status = 0;
    cv::Mat next;
    while (true) {
        processFrame(frame, buffers, mask, rad, s);
        if (!s.nogui)
            showFrame(frame, buffers);
        if (stopRequested() || (!s.nogui && userEnded(windows, 30)))
            break;
        if (!readFrame(*source, s.gray, next)) {
            if (!s.nogui)
                waitForUser(windows);
            break;
        }
        if (!fitBuffers(buffers, next, s.kernel->maxRows)) {
            status = 1;  // the last frame processed and its result are still written
            break;
        }
        std::swap(frame, next);
    }

    if (!writeResults(frame, buffers.result))
        status = 1;
    if (!s.nogui)
        cv::destroyAllWindows();
    return status;
}

int convolution(int argc, char** argv) {
    if (printHelpIfAsked(options, argc, argv))
        return 0;
    cudaDeviceSynchronize();
    cuda_check(__FILE__, __LINE__);  // start-up check: without a usable GPU the run ends here
    warnOfIgnoredArguments(options, argc, argv);

    Settings settings;
    if (!readSettings(argc, argv, settings))
        return 1;
    int rad = 0;
    std::unique_ptr<float[]> mask;
    std::unique_ptr<float[]> maskDisplay;
    if (!buildGaussianMask(settings.sigma, rad, mask, maskDisplay)) {
        std::cerr << "ERROR: Unusable sigma " << exactText(settings.sigma) << ": give a number above 0 (at least about "
                  << "2.2e-20, for finite weights) and at most " << exactText(maxSigma) << std::endl;
        return 1;
    }
    const bool runs = kernelTakes(settings, rad) && checkDisplay(settings.nogui);
    return runs ? blurFrames(settings, mask.get(), maskDisplay.get(), rad) : 1;
}

}  // namespace

int main(int argc, char** argv) { return runDriver(convolution, argc, argv); }
