// The convolution program with its windows, on a private X server.
#include "expected_blur.h"
#include "gaussian_mask.h"

#include "program_fixtures.h"
#include "window_test.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Largest difference, in 8-bit units, between a written result and the blur of the written input.
double blurError(const ScratchDir& dir, float sigma) {
    const cv::Mat input = cv::imread(dir / "image_input.png", cv::IMREAD_UNCHANGED);
    const cv::Mat result = cv::imread(dir / "image_result.png", cv::IMREAD_UNCHANGED);
    if (input.empty() || result.size() != input.size() || result.type() != input.type())
        return 1e9;
    cv::Mat result32;
    result.convertTo(result32, CV_32F);
    return cv::norm(result32, expectedBlur(input, sigma), cv::NORM_INF);
}

class ConvolutionWindows : public WindowTest {
protected:
    std::future<ProgramRun> start(std::vector<std::string> args) const {
        args.insert(args.begin(), CONVOLUTION_PROGRAM);
        return launch(args, dir.path().string());
    }

    ScratchDir dir;
};

TEST_F(ConvolutionWindows, ShowKernelInputAndOutputUntilAKeyIsPressed) {
    // More frames than the run gets through before the key; windows of the toolkit are at
    // least about 70 pixels wide, so the frames and the mask (sigma 14: 85 x 85) are larger.
    const int w = 150, h = 110, frameCount = 400;
    writeSequence(dir / "frames", randomFrames(frameCount, w, h));
    const int side = maskSide(42);
    std::future<ProgramRun> running = start({"-video", "frames/%03d.png", "-sigma", "14"});

    const WindowGeometry kernelPlace{100, 10, side, side};
    const WindowGeometry inputPlace{100, 100, w, h};
    const WindowGeometry outputPlace{w + 140, 100, w, h};
    EXPECT_EQ(display.settledGeometry("Kernel", kernelPlace), kernelPlace) << "Kernel";
    EXPECT_EQ(display.settledGeometry("Input", inputPlace), inputPlace) << "Input";
    EXPECT_EQ(display.settledGeometry("Output", outputPlace), outputPlace) << "Output";
    EXPECT_FALSE(fs::exists(dir / "image_result.png"));

    ASSERT_TRUE(actUntilDone("Output", running, [&](const std::string& window) {
        display.pressKey(window, "space");
    })) << "the key did not end the run";
    const ProgramRun r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("repeats: 1\ngray: 0\nsigma = 14\nimage: 150 x 110\ntime: ", 0), 0u) << r.out;
    const auto processed = (std::count(r.out.begin(), r.out.end(), '\n') - 4) / 2;
    EXPECT_LT(processed, frameCount) << "the video ended before the key";
    // The textured frame shows a blur that an identity or a wrong mask would not give.
    EXPECT_LE(blurError(dir, 14.0f), 0.51);
}

// The mask's window takes the mask's size as it is shown, not once the first frame's passes are
// done: here they would take hours, and a stop request ends them.
TEST_F(ConvolutionWindows, TheKernelWindowHasTheMasksSizeWhileTheFirstFrameIsBlurred) {
    writeSequence(dir / "frames", randomFrames(1, 16, 16));
    std::future<ProgramRun> running = start({"-video", "frames/%03d.png", "-sigma", "14", "-repeats", "2000000000"});
    const WindowGeometry kernelPlace{100, 10, maskSide(42), maskSide(42)};
    EXPECT_EQ(display.settledGeometry("Kernel", kernelPlace), kernelPlace);
    const int pid = display.windowPid(display.findWindow("Kernel"));
    ASSERT_GT(pid, 0) << "the Kernel window names no process";
    kill(pid, SIGTERM);
    const ProgramRun r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "image_result.png"));
}

// Closing any of the three windows ends the run as a key does.
TEST_F(ConvolutionWindows, ClosingAWindowEndsTheRun) {
    writeSequence(dir / "frames", randomFrames(300, 90, 80));
    for (const std::string title : {"Kernel", "Input", "Output"}) {
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        std::future<ProgramRun> running = start({"-video", "frames/%03d.png", "-sigma", "3"});
        ASSERT_TRUE(windowShows(title, running)) << title;
        ASSERT_TRUE(actUntilDone(title, running, [&](const std::string& window) {
            display.closeWindow(window);
        })) << "closing " << title << " did not end the run";
        const ProgramRun r = running.get();
        EXPECT_EQ(r.status, 0) << title << " " << r.err;
        const auto processed = (std::count(r.out.begin(), r.out.end(), '\n') - 4) / 2;
        EXPECT_LT(processed, 300) << "the video ended before " << title << " was closed";
        EXPECT_LE(blurError(dir, 3.0f), 0.51) << title;
    }
}

// A source that ends leaves its last frame on screen until a key or a closed window.
TEST_F(ConvolutionWindows, TheLastFrameStaysUntilAKeyOrAClosedWindow) {
    ASSERT_TRUE(cv::imwrite(dir / "photo.png", randomFrame(100, 90, CV_8UC3, 21)));
    for (const bool byKey : {true, false}) {
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        std::future<ProgramRun> running = start({"-video", "photo.png", "-sigma", "2"});
        ASSERT_TRUE(windowShows("Output", running));
        // Long after the one frame was shown, the windows still wait.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        EXPECT_FALSE(fs::exists(dir / "image_result.png"));
        ASSERT_TRUE(actUntilDone("Output", running, [&](const std::string& window) {
            if (byKey)
                display.pressKey(window, "space");
            else
                display.closeWindow(window);
        })) << (byKey ? "the key" : "closing the window") << " did not end the run";
        const ProgramRun r = running.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
        EXPECT_LE(blurError(dir, 2.0f), 0.51);
    }
}

// A display lost while frames are blurred, or while the last frame waits for a key, gets the
// frame and its result written, as a closed window would.
TEST_F(ConvolutionWindows, LosingTheDisplayStillWritesTheFrameAndItsResult) {
    const int frameCount = 300;
    writeSequence(dir / "frames", randomFrames(frameCount, 90, 80));
    ASSERT_TRUE(cv::imwrite(dir / "photo.png", randomFrame(100, 90, CV_8UC3, 21)));
    struct Case {
        DisplayLoss loss;
        std::string video;
    };
    // The server last: it does not come back.
    const Case cases[] = {{DisplayLoss::ConnectionClosed, "frames/%03d.png"},
                          {DisplayLoss::ConnectionClosed, "photo.png"},
                          {DisplayLoss::ServerEnds, "frames/%03d.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video + (c.loss == DisplayLoss::ServerEnds ? ", the server ends" : ", the connection closed"));
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        std::future<ProgramRun> running = start({"-video", c.video, "-sigma", "3"});
        ASSERT_TRUE(loseDisplay(c.loss, "Output", running)) << "losing the display did not end the run";
        const ProgramRun r = running.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, lostDisplayWarning);
        const auto processed = (std::count(r.out.begin(), r.out.end(), '\n') - 4) / 2;
        EXPECT_LT(processed, frameCount) << "the frames ended before the display was lost";
        EXPECT_LE(blurError(dir, 3.0f), 0.51);
    }
}

}  // namespace
