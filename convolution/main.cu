// The convolution program: blurs the frames of camera 0 or of a video with a Gaussian on the
// GPU, shows the mask, each frame and its result, and writes the last frame and its result as
// "image_input.png" and "image_result.png" when a key, the end of the video or Ctrl-C ends it.
#include "convolution_pass.h"
#include "gaussian_mask.h"

#include "aux.h"
#include "driver.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::vector<OptionSpec> options = {
    {"video", "path", "read frames from a video file, an image or an image sequence (frames/%03d.png), not camera 0"},
    {"sigma", "sigma", "standard deviation of the Gaussian in pixels, above 0 and at most 100 (default 0.5)"},
    {"kernel", "global|tiled", "the GPU kernel: global reads from device memory (default), tiled stages each block's "
                               "tile in shared memory and the mask in constant memory (sigma at most 16.67)"},
    {"repeats", "repeats", "how many times the GPU pass runs per frame inside the measurement (default 1)"},
    {"gray", "", "turn every frame into one grey channel"},
    {"nogui", "", "open no window and wait for no key: compute, print, write both PNG files and end"},
};

const std::vector<std::string> windows = {"Kernel", "Input", "Output"};

// A camera often delivers a few empty frames while it starts, or drops one; a video file
// that has no more frames is at its end.
constexpr int cameraReadAttempts = 20;
constexpr auto cameraRetryDelay = std::chrono::milliseconds(50);

struct Settings {
    int repeats = 1;
    bool gray = false;
    float sigma = 0.5f;
    bool nogui = false;
    bool fromVideo = false;  // -video given: frames from a file or pattern, not camera 0
    std::string video;
    ConvolutionPassFunction pass = runConvolutionPass;
};

// -kernel global or tiled; the last occurrence counts, and one without a value is refused.
bool readKernel(int argc, char** argv, Settings& s) {
    const int at = findOption("kernel", argc, argv, false);
    const std::string kernel = at == 0 ? "global" : at + 1 < argc ? argv[at + 1] : "";
    if (kernel != "global" && kernel != "tiled") {
        reportBadValue("kernel", kernel);
        return false;
    }
    s.pass = kernel == "tiled" ? runTiledConvolutionPass : runConvolutionPass;
    return true;
}

// Reads the options, echoing repeats, gray and sigma; false after a refused value.
bool readSettings(int argc, char** argv, Settings& s) {
    if (!readParam("repeats", s.repeats, argc, argv))
        return false;
    std::cout << "repeats: " << s.repeats << std::endl;
    if (!readParam("gray", s.gray, argc, argv))
        return false;
    std::cout << "gray: " << s.gray << std::endl;
    if (!readParam("sigma", s.sigma, argc, argv))
        return false;
    std::cout << "sigma = " << s.sigma << std::endl;
    s.fromVideo = findOption("video", argc, argv, false) != 0;
    if (s.fromVideo && !getParam("video", s.video, argc, argv)) {
        std::cerr << "ERROR: no video specified after -video" << std::endl;
        return false;
    }
    return readKernel(argc, argv, s) && readParam("nogui", s.nogui, argc, argv);
}

// The tiled kernel holds a block's tile in shared memory and the mask in constant memory: refuses,
// with a message, a radius for which either does not fit.
bool kernelTakes(const Settings& s, int rad) {
    if (s.pass != runTiledConvolutionPass || tiledKernelFits(rad))
        return true;
    std::cerr << "ERROR: Sigma " << s.sigma << " is too large for -kernel tiled: its tile needs " << tileBytes(rad)
              << " bytes of shared memory (a block has " << maxSharedBytesPerBlock << ") and its mask "
              << maskBytes(rad) << " bytes of constant memory (there are " << maxConstantBytes
              << "); sigma at most " << float(tiledMaxRad) / 3.0f << " fits, or use -kernel global" << std::endl;
    return false;
}

// Where the frames come from: camera 0, a video file, an image sequence, or a single image,
// which is loaded as the gradient program loads its image and gives one frame.
struct FrameSource {
    cv::VideoCapture capture;
    int readAttempts = 1;
    bool isStill = false;
    cv::Mat still;          // the single image, until it is handed out
    std::string sequence;   // the pattern of an image sequence, else empty
    int framesRead = 0;
};

bool isSequence(const std::string& path) { return path.find('%') != std::string::npos; }

bool isStillImage(const std::string& path) {
    std::error_code error;
    return !isSequence(path) && std::filesystem::is_regular_file(path, error) && cv::haveImageReader(path);
}

bool openSource(FrameSource& source, const Settings& s) {
    if (s.fromVideo && isStillImage(s.video)) {
        source.isStill = true;
        source.still = loadImage(s.video, s.gray);
        return true;  // an image that does not decode has no frame to read
    }
    if (s.fromVideo) {
        // OpenCV's own reader takes an image sequence image by image, each at its own size,
        // channel count and depth; the video decoders would scale all to the first image. Any
        // other path is a file for FFmpeg: left to choose, the library would also hand it to
        // GStreamer, which takes a text with "!" for a pipeline to run.
        if (isSequence(s.video))
            source.sequence = s.video;
        source.capture.open(s.video, isSequence(s.video) ? cv::CAP_IMAGES : cv::CAP_FFMPEG);
        if (!source.capture.isOpened()) {
            std::cerr << "ERROR: Could not open video " << s.video << std::endl;
            return false;
        }
        return true;
    }
    source.capture.open(0, cv::CAP_V4L2);  // the first webcam, through the kernel's video interface
    if (!source.capture.isOpened()) {
        std::cerr << "ERROR: Could not open camera" << std::endl;
        return false;
    }
    source.capture.set(cv::CAP_PROP_FRAME_WIDTH, 640);
    source.capture.set(cv::CAP_PROP_FRAME_HEIGHT, 480);
    source.readAttempts = cameraReadAttempts;
    return true;
}

bool grabFrame(FrameSource& source, cv::Mat& frame) {
    if (source.isStill) {
        frame = source.still;
        source.still = cv::Mat();
        return !frame.empty();
    }
    for (int attempt = 0; !(source.capture.read(frame) && !frame.empty()); ++attempt) {
        if (attempt + 1 >= source.readAttempts)
            return false;
        std::this_thread::sleep_for(cameraRetryDelay);
    }
    return true;
}

// Reads the next frame, turned into one grey channel if asked, as floats in [0, 1].
bool readFrame(FrameSource& source, bool gray, cv::Mat& frame) {
    if (!grabFrame(source, frame))
        return false;
    ++source.framesRead;
    if (gray && frame.channels() > 1)
        cv::cvtColor(frame, frame, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    convertToUnitFloat(frame);
    return true;
}

// The file of frame `index` of an image sequence such as "frames/%03d.png"; empty when the
// pattern holds anything but one such field.
std::string sequenceFile(const std::string& pattern, int index) {
    const std::size_t percent = pattern.find('%');
    std::size_t end = percent + 1;
    while (end < pattern.size() && end - percent <= 2 && std::isdigit(static_cast<unsigned char>(pattern[end])))
        ++end;
    if (end >= pattern.size() || pattern[end] != 'd' || pattern.find('%', end) != std::string::npos)
        return "";
    const std::size_t width = end > percent + 1 ? std::stoul(pattern.substr(percent + 1, end - percent - 1)) : 0;
    std::string number = std::to_string(index);
    if (number.size() < width)
        number.insert(0, width - number.size(), pattern[percent + 1] == '0' ? '0' : ' ');
    return pattern.substr(0, percent) + number + pattern.substr(end + 1);
}

// An image sequence whose next file exists, but could not be read, ended early: say so. The
// sequence starts at number 0 or, without that file, at 1.
void reportEarlyEnd(const FrameSource& source) {
    if (source.sequence.empty())
        return;
    const int first = std::filesystem::exists(sequenceFile(source.sequence, 0)) ? 0 : 1;
    const std::string next = sequenceFile(source.sequence, first + source.framesRead);
    if (!next.empty() && std::filesystem::exists(next))
        std::cerr << "WARNING: Could not read the frame " << next << "; the run ends with the frame before it"
                  << std::endl;
}

// Host side of the frames: the layered input and result buffers and the result matrix,
// sized for the current frame and zeroed when made; the matrix holds the size they are for.
struct FrameBuffers {
    float* imgIn = nullptr;
    float* imgOut = nullptr;
    cv::Mat result;
};

void releaseBuffers(FrameBuffers& buffers) {
    delete[] buffers.imgIn;
    delete[] buffers.imgOut;
    buffers.imgIn = nullptr;
    buffers.imgOut = nullptr;
}

// Makes the buffers anew when the frame's size or channel count differs from theirs, so that
// no frame overruns them. False, with the buffers kept, for a frame too large for the GPU code.
bool fitBuffers(FrameBuffers& buffers, const cv::Mat& frame) {
    if (frame.size() == buffers.result.size() && frame.type() == buffers.result.type())
        return true;
    const int w = frame.cols;
    const int h = frame.rows;
    const int nc = frame.channels();
    if (!checkImageSize(w, h, nc, convolutionMaxRows))
        return false;
    std::cout << "image: " << w << " x " << h << std::endl;
    releaseBuffers(buffers);
    const std::size_t n = std::size_t(w) * std::size_t(h) * std::size_t(nc);
    buffers.imgIn = new float[n]();
    buffers.imgOut = new float[n]();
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
    convert_mat_to_layered(buffers.imgIn, frame);
    Timer timer;
    timer.start();
    for (int r = 0; runsRepeat(r, s.repeats); ++r)
        s.pass(buffers.imgIn, mask, buffers.imgOut, rad, frame.cols, frame.rows, frame.channels());
    timer.end();
    cuda_check(__FILE__, __LINE__);  // an error of the timer's synchronisation
    printTimes(timer);
    convert_layered_to_mat(buffers.result, buffers.imgOut);
}

void showFrame(const cv::Mat& frame, const FrameBuffers& buffers) {
    showImage("Input", frame, 100, 100);
    showImage("Output", buffers.result, frame.cols + 140, 100);
}

// Blurs frame after frame until a key, a closed window, the end of the frames or a stop
// request, then writes the last frame and its result. With windows, the last frame of a
// source that ends stays on screen until a key or a closed window. Returns the exit status.
int blurFrames(const Settings& s, const float* mask, const float* maskDisplay, int rad) {
    FrameSource source;
    if (!openSource(source, s))
        return 1;
    cv::Mat frame;
    if (!readFrame(source, s.gray, frame)) {
        std::cerr << "ERROR: Could not read a frame" << std::endl;
        return 1;
    }
    FrameBuffers buffers;
    if (!fitBuffers(buffers, frame))
        return 1;
    installStopRequest();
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
        if (!readFrame(source, s.gray, next)) {
            reportEarlyEnd(source);
            if (!s.nogui)
                waitForUser(windows);
            break;
        }
        if (!fitBuffers(buffers, next)) {
            status = 1;  // the last frame processed and its result are still written
            break;
        }
        std::swap(frame, next);
    }

    if (!writeResults(frame, buffers.result))
        status = 1;
    releaseBuffers(buffers);
    if (!s.nogui)
        cv::destroyAllWindows();
    return status;
}

int convolution(int argc, char** argv) {
    if (printHelpIfAsked(options, argc, argv))
        return 0;
    cudaDeviceSynchronize();
    cuda_check(__FILE__, __LINE__);
    warnOfUnknownOptions(options, argc, argv);

    Settings settings;
    if (!readSettings(argc, argv, settings))
        return 1;
    int rad = 0;
    float* mask = nullptr;
    float* maskDisplay = nullptr;
    if (!buildGaussianMask(settings.sigma, rad, mask, maskDisplay)) {
        std::cerr << "ERROR: Unusable sigma " << settings.sigma << ": give a number above 0 (at least about "
                  << "2.2e-20, for finite weights) and at most " << maxSigma << std::endl;
        return 1;
    }
    const bool runs = kernelTakes(settings, rad) && checkDisplay(settings.nogui);
    const int status = runs ? blurFrames(settings, mask, maskDisplay, rad) : 1;
    delete[] mask;
    delete[] maskDisplay;
    return status;
}

}  // namespace

int main(int argc, char** argv) { return runDriver(convolution, argc, argv); }
