// The convolution program with its windows, on a private X server.
#include "gaussian_mask.h"

#include "gpu_test_support.h"
#include "display.h"
#include "run_program.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ConvolutionWindows, ShowKernelInputAndOutputUntilAKeyIsPressed) {
    SKIP_WITHOUT_GPU();
    VirtualDisplay display;
    ASSERT_TRUE(display.running()) << "Xvfb did not start";

    // More frames than the run gets through before the key; windows of the toolkit are at
    // least about 70 pixels wide, so the frames and the mask (sigma 14: 85 x 85) are larger.
    ScratchDir dir;
    const int w = 150, h = 110, frameCount = 400;
    fs::create_directory(dir / "frames");
    for (int i = 0; i < frameCount; ++i) {
        cv::Mat frame(h, w, CV_8UC3, cv::Scalar(40 + i % 200, 90, 180));
        char name[32];
        std::snprintf(name, sizeof name, "frames/%03d.png", i);
        ASSERT_TRUE(cv::imwrite(dir / name, frame));
    }
    const int side = maskSide(42);

    ProgramOptions options = withEnv("DISPLAY", display.name());
    options.workDir = dir.path().string();
    std::future<ProgramRun> running = std::async(std::launch::async, [&] {
        return runProgram({CONVOLUTION_PROGRAM, "-video", "frames/%03d.png", "-sigma", "14"}, options);
    });

    const WindowGeometry kernelPlace{100, 10, side, side};
    const WindowGeometry inputPlace{100, 100, w, h};
    const WindowGeometry outputPlace{w + 140, 100, w, h};
    EXPECT_EQ(display.settledGeometry("Kernel", kernelPlace, 30), kernelPlace) << "Kernel";
    EXPECT_EQ(display.settledGeometry("Input", inputPlace, 30), inputPlace) << "Input";
    EXPECT_EQ(display.settledGeometry("Output", outputPlace, 30), outputPlace) << "Output";
    EXPECT_FALSE(fs::exists(dir / "image_result.png"));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running.wait_for(std::chrono::seconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        display.pressKey(display.findWindow("Output", 1), "space");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the key did not end the run";
    const ProgramRun r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("repeats: 1\ngray: 0\nsigma = 14\nimage: 150 x 110\ntime: ", 0), 0u) << r.out;
    const auto processed = std::count(r.out.begin(), r.out.end(), '\n') - 4;
    EXPECT_LT(processed, frameCount) << "the video ended before the key";

    // Each frame is one colour, so its blur is the same colour.
    const cv::Mat input = cv::imread(dir / "image_input.png", cv::IMREAD_UNCHANGED);
    const cv::Mat result = cv::imread(dir / "image_result.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(input.size(), cv::Size(w, h));
    ASSERT_EQ(result.size(), cv::Size(w, h));
    EXPECT_LE(cv::norm(input, result, cv::NORM_INF), 1.0);
}

}  // namespace
