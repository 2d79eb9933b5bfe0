// The gradient program with its windows, on a private X server.
#include "window_test.h"

#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace fs = std::filesystem;

namespace {

class GradientWindows : public WindowTest {
protected:
    std::future<ProgramRun> start(const std::string& image) const {
        return launch({GRADIENT_PROGRAM, "-i", image}, dir.string());
    }

    cv::Mat written(const std::string& name) const { return cv::imread((dir / name).string(), cv::IMREAD_UNCHANGED); }

    // Each column rises by 2 steps in channel 0: a known gradient where the rest is constant.
    static cv::Mat ramp() {
        cv::Mat image(rampHeight, rampWidth, CV_8UC3, cv::Scalar(0, 90, 180));
        for (int x = 0; x < rampWidth; ++x)
            image.col(x).setTo(cv::Scalar(2 * x, 90, 180));
        return image;
    }

    std::string writeRamp() const {
        const fs::path path = dir / "ramp.png";
        EXPECT_TRUE(cv::imwrite(path.string(), ramp()));
        return path.string();
    }

    // The files hold the ramp and its gradient, 2/255 per column written times 255.
    void expectRampFiles() const {
        EXPECT_EQ(cv::norm(written("image_input.png"), ramp(), cv::NORM_INF), 0);
        cv::Mat expected(rampHeight, rampWidth, CV_8UC1, cv::Scalar(2));
        expected.col(rampWidth - 1).setTo(0);
        EXPECT_EQ(cv::norm(written("image_result.png"), expected, cv::NORM_INF), 0);
    }

    static constexpr int rampWidth = 123;
    static constexpr int rampHeight = 77;

    const ScratchDir scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(GradientWindows, ShowInputAndOutputSideBySideUntilAKeyIsPressed) {
    std::future<ProgramRun> running = start(writeRamp());

    ASSERT_TRUE(windowShows("Input", running));
    ASSERT_TRUE(windowShows("Output", running));
    const WindowGeometry inputPlace{100, 100, rampWidth, rampHeight};
    const WindowGeometry outputPlace{rampWidth + 140, 100, rampWidth, rampHeight};
    EXPECT_EQ(display.settledGeometry("Input", inputPlace), inputPlace) << "Input";
    EXPECT_EQ(display.settledGeometry("Output", outputPlace), outputPlace) << "Output";
    // The program waits for the key with both windows open and no file written yet.
    EXPECT_FALSE(fs::exists(dir / "image_result.png"));

    ASSERT_TRUE(actUntilDone("Output", running, [&](const std::string& window) { display.pressKey(window, "space"); }))
        << "the key did not end the run";
    const ProgramRun r = running.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("repeats: 1\ngray: 0\nimage: 123 x 77\ntime: ", 0), 0u) << r.out;
    expectRampFiles();
}

// A display lost while the program waits for the key (the X server closes the connection, or
// ends) gets both files written, as the key would.
TEST_F(GradientWindows, LosingTheDisplayStillWritesBothFiles) {
    const std::string ramp = writeRamp();
    // The server last: it does not come back.
    for (const DisplayLoss loss : {DisplayLoss::ConnectionClosed, DisplayLoss::ServerEnds}) {
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        std::future<ProgramRun> running = start(ramp);
        ASSERT_TRUE(loseDisplay(loss, "Output", running)) << "losing the display did not end the run";
        const ProgramRun r = running.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, lostDisplayWarning);
        expectRampFiles();
    }
}

// Closing either window ends the wait as a key does, and both files are written.
TEST_F(GradientWindows, ClosingAWindowEndsTheWait) {
    cv::Mat image(60, 90, CV_8UC1);
    cv::randu(image, 0, 256);
    ASSERT_TRUE(cv::imwrite((dir / "in.png").string(), image));
    for (const std::string title : {"Input", "Output"}) {
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        std::future<ProgramRun> running = start((dir / "in.png").string());
        ASSERT_TRUE(windowShows(title, running)) << title;
        ASSERT_TRUE(actUntilDone(title, running, [&](const std::string& window) { display.closeWindow(window); }))
            << "closing " << title << " did not end the wait";
        const ProgramRun r = running.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cv::norm(written("image_input.png"), image, cv::NORM_INF), 0) << title;
        EXPECT_FALSE(written("image_result.png").empty()) << title;
    }
}

}  // namespace
