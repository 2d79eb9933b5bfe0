// The gradient program with its windows, on a private X server.
#include "display.h"
#include "gpu_test_support.h"
#include "run_program.h"

#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;

namespace {

// Presses the key in the window until the run ends; false when it never does. The library
// may replace a window's X window while it sets it up, so each press looks it up anew.
bool pressKeyUntilDone(const VirtualDisplay& display, const std::string& title, std::future<ProgramRun>& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        display.pressKey(display.findWindow(title, 1), "space");
        if (run.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
            return true;
    }
    return false;
}

TEST(GradientWindows, ShowInputAndOutputSideBySideUntilAKeyIsPressed) {
    SKIP_WITHOUT_GPU();
    VirtualDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";

    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const int w = 123, h = 77;
    // Each column rises by 2 steps in channel 0: a known gradient where the rest is constant.
    cv::Mat ramp(h, w, CV_8UC3, cv::Scalar(0, 90, 180));
    for (int x = 0; x < w; ++x)
        ramp.col(x).setTo(cv::Scalar(2 * x, 90, 180));
    ASSERT_TRUE(cv::imwrite((dir / "ramp.png").string(), ramp));

    ProgramOptions options = withEnv("DISPLAY", display.name());
    options.workDir = dir.string();
    options.timeoutSeconds = 120;
    std::future<ProgramRun> running = std::async(std::launch::async, [&] {
        return runProgram({GRADIENT_PROGRAM, "-i", (dir / "ramp.png").string()}, options);
    });

    ASSERT_FALSE(display.findWindow("Input").empty());
    ASSERT_FALSE(display.findWindow("Output").empty());
    const WindowGeometry inputPlace{100, 100, w, h};
    const WindowGeometry outputPlace{w + 140, 100, w, h};
    EXPECT_EQ(display.settledGeometry("Input", inputPlace), inputPlace) << "Input";
    EXPECT_EQ(display.settledGeometry("Output", outputPlace), outputPlace) << "Output";
    // The program waits for the key with both windows open and no file written yet.
    EXPECT_FALSE(fs::exists(dir / "image_result.png"));

    ASSERT_TRUE(pressKeyUntilDone(display, "Output", running)) << "the key did not end the run";
    const ProgramRun r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("repeats: 1\ngray: 0\nimage: 123 x 77\ntime: ", 0), 0u) << r.out;

    EXPECT_EQ(cv::norm(cv::imread((dir / "image_input.png").string(), cv::IMREAD_UNCHANGED), ramp, cv::NORM_INF),
              0);
    cv::Mat expected(h, w, CV_8UC1, cv::Scalar(2));  // 2/255 per column, written times 255
    expected.col(w - 1).setTo(0);
    EXPECT_EQ(cv::norm(cv::imread((dir / "image_result.png").string(), cv::IMREAD_UNCHANGED), expected, cv::NORM_INF),
              0);
}

// Closing either window ends the wait as a key does, and both files are written.
TEST(GradientWindows, ClosingAWindowEndsTheWait) {
    SKIP_WITHOUT_GPU();
    VirtualDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";
    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
    cv::Mat image(60, 90, CV_8UC1);
    cv::randu(image, 0, 256);
    ASSERT_TRUE(cv::imwrite((dir / "in.png").string(), image));
    ProgramOptions options = withEnv("DISPLAY", display.name());
    options.workDir = dir.string();
    for (const std::string title : {"Input", "Output"}) {
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        std::future<ProgramRun> running = std::async(std::launch::async, [&] {
            return runProgram({GRADIENT_PROGRAM, "-i", (dir / "in.png").string()}, options);
        });
        ASSERT_FALSE(display.findWindow(title).empty()) << title;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (running.wait_for(std::chrono::seconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            display.closeWindow(display.findWindow(title, 1));
        ASSERT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "closing " << title << " did not end the wait";
        const ProgramRun r = running.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cv::norm(cv::imread((dir / "image_input.png").string(), cv::IMREAD_UNCHANGED), image, cv::NORM_INF), 0)
            << title;
        EXPECT_TRUE(fs::exists(dir / "image_result.png")) << title;
    }
}

}  // namespace
