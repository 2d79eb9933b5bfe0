// The convolution program: blurs the frames of camera 0 or of a video with a Gaussian on the
// GPU, shows the mask, each frame and its result, and writes the last frame and its result as
// "image_input.png" and "image_result.png" when a key, the end of the video or Ctrl-C ends it.
#include "convolution_pass.h"
#include "gaussian_mask.h"

#include "aux.h"
#include "driver.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

namespace {

// Set by Ctrl-C or SIGTERM: the run ends after the current frame and still writes its files.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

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
};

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
    s.fromVideo = findOption("video", argc, argv, true) != 0;
    getParam("video", s.video, argc, argv);
    return readParam("nogui", s.nogui, argc, argv);
}

bool openSource(cv::VideoCapture& capture, const Settings& s) {
    if (s.fromVideo) {
        // OpenCV's own reader takes an image sequence image by image, each at its own size,
        // channel count and depth; the video decoders would scale all to the first image.
        const bool isSequence = s.video.find('%') != std::string::npos;
        capture.open(s.video, isSequence ? cv::CAP_IMAGES : cv::CAP_ANY);
        if (!capture.isOpened()) {
            std::cerr << "ERROR: Could not open video " << s.video << std::endl;
            return false;
        }
        return true;
    }
    capture.open(0);
    if (!capture.isOpened()) {
        std::cerr << "ERROR: Could not open camera" << std::endl;
        return false;
    }
    capture.set(cv::CAP_PROP_FRAME_WIDTH, 640);
    capture.set(cv::CAP_PROP_FRAME_HEIGHT, 480);
    return true;
}

// Reads the next frame, turned into one grey channel if asked, as floats in [0, 1].
bool readFrame(cv::VideoCapture& capture, int attempts, bool gray, cv::Mat& frame) {
    for (int attempt = 0; !(capture.read(frame) && !frame.empty()); ++attempt) {
        if (attempt + 1 >= attempts)
            return false;
        std::this_thread::sleep_for(cameraRetryDelay);
    }
    if (gray && frame.channels() > 1)
        cv::cvtColor(frame, frame, frame.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    convertToUnitFloat(frame);
    return true;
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
    if (!checkImageSize(w, h, nc))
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

// Blurs the frame `repeats` times, timing the passes, and leaves the result in the matrix.
void processFrame(const cv::Mat& frame, FrameBuffers& buffers, const float* mask, int rad, int repeats) {
    convert_mat_to_layered(buffers.imgIn, frame);
    Timer timer;
    timer.start();
    for (int r = 0; r < repeats; ++r)
        runConvolutionPass(buffers.imgIn, mask, buffers.imgOut, rad, frame.cols, frame.rows, frame.channels());
    timer.end();
    cuda_check(__FILE__, __LINE__);  // an error of the timer's synchronisation
    std::cout << "time: " << timer.get() * 1000.0f << " ms" << std::endl;
    convert_layered_to_mat(buffers.result, buffers.imgOut);
}

void showFrame(const cv::Mat& frame, const FrameBuffers& buffers) {
    showImage("Input", frame, 100, 100);
    showImage("Output", buffers.result, frame.cols + 140, 100);
}

// Blurs frame after frame until a key, the end of the frames or a stop request, then writes
// the last frame and its result. Returns the exit status.
int blurFrames(const Settings& s, const float* mask, const float* maskDisplay, int rad) {
    cv::VideoCapture capture;
    if (!openSource(capture, s))
        return 1;
    const int readAttempts = s.fromVideo ? 1 : cameraReadAttempts;
    cv::Mat frame;
    if (!readFrame(capture, readAttempts, s.gray, frame)) {
        std::cerr << "ERROR: Could not read a frame" << std::endl;
        return 1;
    }
    FrameBuffers buffers;
    if (!fitBuffers(buffers, frame))
        return 1;
    if (!s.nogui)
        showMask(maskDisplay, rad);

    int status = 0;
    cv::Mat next;
    while (true) {
        processFrame(frame, buffers, mask, rad, s.repeats);
        if (!s.nogui) {
            showFrame(frame, buffers);
            if (cv::waitKey(30) >= 0)
                break;
        }
        if (stopRequested || !readFrame(capture, readAttempts, s.gray, next))
            break;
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

}  // namespace

int main(int argc, char** argv) {
    cudaDeviceSynchronize();
    cuda_check(__FILE__, __LINE__);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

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
    const int status = checkDisplay(settings.nogui) ? blurFrames(settings, mask, maskDisplay, rad) : 1;
    delete[] mask;
    delete[] maskDisplay;
    return status;
}
