// The convolution program run as a user runs it, without windows, on videos, images and image
// sequences that the tests write; results are checked against OpenCV's filter2D.
#include "gaussian_mask.h"

#include "gpu_test_support.h"
#include "program_fixtures.h"
#include "run_program.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The blur the program should produce, in 8-bit units: the Gaussian mask applied with
// replicated borders to the frame as floats in [0, 1].
cv::Mat expectedBlur(const cv::Mat& frame8, float sigma) {
    int rad = 0;
    float* mask = nullptr;
    float* display = nullptr;
    EXPECT_TRUE(buildGaussianMask(sigma, rad, mask, display));
    const std::unique_ptr<float[]> ownedMask(mask), ownedDisplay(display);
    const cv::Mat kernel(maskSide(rad), maskSide(rad), CV_32F, mask);
    cv::Mat unit;
    frame8.convertTo(unit, CV_32F, 1.0 / 255.0);
    cv::Mat blurred;
    cv::filter2D(unit, blurred, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return blurred * 255.0;
}

cv::Mat readPng(const std::string& path) { return cv::imread(path, cv::IMREAD_UNCHANGED); }

// Largest difference, in 8-bit units; a size or channel mismatch counts as infinite.
double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.channels() != b.channels())
        return 1e9;
    cv::Mat a64, b64;
    a.convertTo(a64, CV_64F);
    b.convertTo(b64, CV_64F);
    return cv::norm(a64, b64, cv::NORM_INF);
}

void expectResults(const ScratchDir& dir, const cv::Mat& lastFrame, float sigma) {
    const cv::Mat input = readPng(dir / "image_input.png");
    const cv::Mat result = readPng(dir / "image_result.png");
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(maxDifference(input, lastFrame), 0.0);
    EXPECT_LE(maxDifference(result, expectedBlur(lastFrame, sigma)), 0.51);
}

void expectNoResults(const ScratchDir& dir) {
    EXPECT_FALSE(fs::exists(dir / "image_input.png"));
    EXPECT_FALSE(fs::exists(dir / "image_result.png"));
}

std::string parameterLines(int repeats, bool gray, const std::string& sigma) {
    return "repeats: " + std::to_string(repeats) + "\ngray: " + (gray ? "1" : "0") + "\nsigma = " + sigma + "\n";
}

const std::string timeLine = "time: [0-9.e+-]+ ms\n";

std::string times(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += timeLine;
    return lines;
}

std::string escaped(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

#define EXPECT_OUTPUT(run, pattern) EXPECT_TRUE(std::regex_match((run).out, std::regex(pattern))) << (run).out

class ConvolutionProgram : public testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_GPU(); }

    ProgramRun run(std::vector<std::string> args, ProgramOptions options = {}) const {
        args.insert(args.begin(), CONVOLUTION_PROGRAM);
        options.workDir = dir.path().string();
        return runProgram(args, options);
    }

    ScratchDir dir;
};

TEST_F(ConvolutionProgram, BlursEveryFrameOfAnImageSequence) {
    const std::vector<cv::Mat> frames = randomFrames(4, 23, 13);
    const std::string pattern = writeSequence(dir / "frames", frames);
    const ProgramRun r = run({"-video", pattern, "-nogui", "-sigma", "1", "-repeats", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(2, false, "1") + "image: 23 x 13\n") + times(4));
    expectResults(dir, frames.back(), 1.0f);
}

TEST_F(ConvolutionProgram, BlursTheLastFrameOfAVideoClip) {
    const std::string clip = dir / "clip.avi";
    {
        cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (const cv::Mat& frame : randomFrames(6, 64, 48))
            writer.write(frame);
    }
    cv::Mat lastFrame;
    int frameCount = 0;
    cv::VideoCapture reader(clip);
    for (cv::Mat frame; reader.read(frame); ++frameCount)
        lastFrame = frame.clone();
    ASSERT_EQ(frameCount, 6);

    const ProgramRun r = run({"-video", clip, "-nogui"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "0.5") + "image: 64 x 48\n") + times(6));
    expectResults(dir, lastFrame, 0.5f);
}

TEST_F(ConvolutionProgram, ASingleImageIsAOneFrameVideo) {
    const cv::Mat image = randomFrame(30, 20, CV_8UC3, 7);
    ASSERT_TRUE(cv::imwrite(dir / "photo.png", image));
    const ProgramRun r = run({"-nogui", "-sigma", "2", "-video", dir / "photo.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "2") + "image: 30 x 20\n") + times(1));
    expectResults(dir, image, 2.0f);
}

TEST_F(ConvolutionProgram, GrayBlursOneChannel) {
    const std::vector<cv::Mat> frames = randomFrames(2, 19, 11);
    const ProgramRun r = run({"-video", writeSequence(dir / "frames", frames), "-nogui", "-gray"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(1, true, "0.5") + "image: 19 x 11\n") + times(2));
    cv::Mat gray;
    cv::cvtColor(frames.back(), gray, cv::COLOR_BGR2GRAY);
    expectResults(dir, gray, 0.5f);
}

TEST_F(ConvolutionProgram, AFrameOfAnotherSizeOrChannelCountGetsNewBuffers) {
    std::vector<cv::Mat> frames = randomFrames(2, 40, 30);
    frames.push_back(randomFrame(12, 7, CV_8UC3, 3));
    frames.push_back(randomFrame(12, 7, CV_8UC1, 5));
    frames.push_back(randomFrame(50, 33, CV_8UC3, 4));
    const ProgramRun r = run({"-video", writeSequence(dir / "frames", frames), "-nogui", "-sigma", "1.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "1.5") + "image: 40 x 30\n") + times(2) + "image: 12 x 7\n" +
                         timeLine + "image: 12 x 7\n" + timeLine + "image: 50 x 33\n" + timeLine);
    expectResults(dir, frames.back(), 1.5f);
}

TEST_F(ConvolutionProgram, RepeatsBelowOneGiveABlackResult) {
    const std::vector<cv::Mat> frames = randomFrames(2, 17, 5);
    for (const std::string repeats : {"0", "-3"}) {
        const ProgramRun r = run({"-video", writeSequence(dir / "frames", frames), "-nogui", "-repeats", repeats});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_OUTPUT(r, escaped(parameterLines(std::stoi(repeats), false, "0.5") + "image: 17 x 5\n") + times(2));
        EXPECT_EQ(maxDifference(readPng(dir / "image_input.png"), frames.back()), 0.0);
        const cv::Mat result = readPng(dir / "image_result.png");
        ASSERT_EQ(result.size(), cv::Size(17, 5));
        EXPECT_EQ(cv::countNonZero(result.reshape(1)), 0);
    }
}

TEST_F(ConvolutionProgram, UnusableSigmasAreRefusedBeforeTheCameraIsOpened) {
    // Without -video this would be the camera run; the refusal must come first.
    for (const std::string sigma : {"0", "-1", "1e-25", "100.001", "5000", "40000"}) {
        const ProgramRun r = run({"-nogui", "-sigma", sigma});
        EXPECT_EQ(r.status, 1) << sigma;
        EXPECT_OUTPUT(r, escaped(parameterLines(1, false, sigma)));
        EXPECT_EQ(r.err.rfind("ERROR: Unusable sigma " + sigma + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("at most 100\n"), std::string::npos) << r.err;
    }
    expectNoResults(dir);
}

TEST_F(ConvolutionProgram, BadOptionValuesAreRefused) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-repeats", "abc"}, "", "ERROR: Invalid value \"abc\" for option -repeats\n"},
        {{"-repeats", "2.5"}, "", "ERROR: Invalid value \"2.5\" for option -repeats\n"},
        {{"-gray", "2"}, "repeats: 1\n", "ERROR: Invalid value \"2\" for option -gray\n"},
        {{"-sigma", "nan"}, "repeats: 1\ngray: 0\n", "ERROR: Invalid value \"nan\" for option -sigma\n"},
        {{"-sigma", "1e99"}, "repeats: 1\ngray: 0\n", "ERROR: Invalid value \"1e99\" for option -sigma\n"},
        {{"-nogui", "yes"}, parameterLines(1, false, "0.5"), "ERROR: Invalid value \"yes\" for option -nogui\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(ConvolutionProgram, WithoutACameraItSaysSo) {
    const ProgramRun r = run({"-nogui"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
    EXPECT_NE(r.err.find("ERROR: Could not open camera\n"), std::string::npos) << r.err;
    expectNoResults(dir);
}

TEST_F(ConvolutionProgram, AVideoThatCannotBeOpenedIsNamed) {
    for (const std::string path : {"missing.avi", "my missing clip.avi", "frames/%03d.png"}) {
        const ProgramRun r = run({"-nogui", "-video", path});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
        EXPECT_NE(r.err.find("ERROR: Could not open video " + path + "\n"), std::string::npos) << r.err;
    }
    expectNoResults(dir);
}

TEST_F(ConvolutionProgram, AVideoWithoutFramesIsAnError) {
    // The decoders open an image file by its name but cannot decode this one.
    std::FILE* file = std::fopen((dir / "broken.png").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not an image", file);
    std::fclose(file);
    const ProgramRun r = run({"-nogui", "-video", "broken.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
    EXPECT_NE(r.err.find("ERROR: Could not read a frame\n"), std::string::npos) << r.err;
    expectNoResults(dir);
}

TEST_F(ConvolutionProgram, WindowsNeedADisplayOrNogui) {
    ProgramOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    const ProgramRun r = run({"-video", "missing.avi"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
    EXPECT_EQ(r.err.rfind("ERROR: No display", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("-nogui"), std::string::npos) << r.err;
}

TEST_F(ConvolutionProgram, AFailedWriteIsReportedAndTheOtherFileStillWritten) {
    const std::vector<cv::Mat> frames = randomFrames(1, 9, 9);
    const std::string pattern = writeSequence(dir / "frames", frames);
    fs::create_directory(dir / "image_result.png");  // a directory cannot be written as a file
    const ProgramRun r = run({"-video", pattern, "-nogui"});
    EXPECT_EQ(r.status, 1);
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "0.5") + "image: 9 x 9\n") + times(1));
    EXPECT_NE(r.err.find("ERROR: Could not write image_result.png\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("image_input.png"), std::string::npos) << r.err;
    EXPECT_EQ(maxDifference(readPng(dir / "image_input.png"), frames.back()), 0.0);
}

// Starts the program, waits for its first "time: " line, sends the signal and collects the rest.
ProgramRun interruptAfterFirstFrame(const std::vector<std::string>& argv, const std::string& workDir, int sig) {
    int outPipe[2];
    if (pipe(outPipe) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, outPipe[1]);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    ProgramRun run;
    if (spawnError != 0) {
        close(outPipe[0]);
        return run;
    }
    bool signalled = false;
    char buffer[4096];
    for (ssize_t n; (n = read(outPipe[0], buffer, sizeof buffer)) > 0;) {
        run.out.append(buffer, std::size_t(n));
        if (!signalled && run.out.find("time: ") != std::string::npos) {
            kill(pid, sig);
            signalled = true;
        }
    }
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

TEST_F(ConvolutionProgram, CtrlCOrSigtermFinishesTheFrameAndWritesTheFiles) {
    const int frameCount = 150;
    const std::string pattern = writeSequence(dir / "frames", randomFrames(frameCount, 64, 48));
    for (const int sig : {SIGINT, SIGTERM}) {
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        // Slow frames (a wide mask, several repeats) leave the signal time to arrive mid-run.
        const ProgramRun r = interruptAfterFirstFrame(
            {CONVOLUTION_PROGRAM, "-video", pattern, "-nogui", "-sigma", "8", "-repeats", "4"}, dir.path(), sig);
        EXPECT_EQ(r.status, 0) << "signal " << sig;
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(escaped(parameterLines(4, false, "8") + "image: 64 x 48\n") +
                                                       "(" + timeLine + ")+")))
            << r.out;
        const auto processed = std::count(r.out.begin(), r.out.end(), '\n') - 4;
        EXPECT_LT(processed, frameCount);
        // The result is the blur of the very frame that was written beside it.
        const cv::Mat input = readPng(dir / "image_input.png");
        ASSERT_FALSE(input.empty());
        EXPECT_LE(maxDifference(readPng(dir / "image_result.png"), expectedBlur(input, 8.0f)), 0.51);
    }
}

// ---- GPU errors: each is reported with the check that last passed, and no file is written.

const std::string startupReport = "\nconvolution/main\\.cu, line [0-9]+: [^\n]+ \\([0-9]+\\)\n";

bool standIn() { return std::string(GPU_BACKEND_NAME) == "cpu"; }

TEST(ConvolutionStartup, AGpuThatCannotStartEndsTheRunBeforeAnyOutput) {
    ProgramOptions options;
    if (standIn())
        options = withEnv("CPU_RUNTIME_FAIL", "synchronize:1");
    else if (gpuUsable())
        GTEST_SKIP() << "the GPU of this machine starts";
    const ProgramRun r = runProgram({CONVOLUTION_PROGRAM, "-nogui", "-video", "missing.avi"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::regex_match(r.out, std::regex(startupReport))) << r.out;
    if (standIn()) {
        EXPECT_NE(r.out.find(": no CUDA-capable device is detected (100)\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, "");
}

struct GpuFault {
    std::string fault;  // CPU_RUNTIME_FAIL
    int framesDone;     // frames processed before the failing one
    std::string file;   // the check that reports it
    int code;
    std::string previousFile;
};

void PrintTo(const GpuFault& f, std::ostream* os) { *os << f.fault; }

class ConvolutionGpuFault : public ConvolutionProgram, public testing::WithParamInterface<GpuFault> {};

TEST_P(ConvolutionGpuFault, IsReportedAndEndsTheRun) {
    if (!standIn())
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";
    const GpuFault& f = GetParam();
    const std::string pattern = writeSequence(dir / "frames", randomFrames(3, 21, 6));
    const ProgramRun r = run({"-video", pattern, "-nogui"}, withEnv("CPU_RUNTIME_FAIL", f.fault));
    EXPECT_EQ(r.status, 1);
    const std::string report = "\n" + escaped(f.file) + ", line [0-9]+: [^\n]+ \\(" + std::to_string(f.code) +
                               "\\)\nPrevious CUDA call:\n" + escaped(f.previousFile) + ", line [0-9]+\n";
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "0.5") + "image: 21 x 6\n") + times(f.framesDone) + report);
    expectNoResults(dir);
}

const std::string pass = "convolution/convolution_pass.cu";
const std::string driver = "convolution/main.cu";

// A pass allocates input, output and mask, uploads input and mask, launches and downloads;
// a failure leaves later steps to fail too, and the last error is the one reported.
INSTANTIATE_TEST_SUITE_P(Faults, ConvolutionGpuFault,
                         testing::Values(GpuFault{"malloc:1", 0, pass, 700, driver},   // input: launch on null
                                         GpuFault{"malloc:2", 0, pass, 1, driver},     // output: download from null
                                         GpuFault{"malloc:3", 0, pass, 700, driver},   // mask: launch on null
                                         GpuFault{"memcpy:1", 0, pass, 1, driver},     // input upload
                                         GpuFault{"memcpy:2", 0, pass, 1, driver},     // mask upload
                                         GpuFault{"memcpy:3", 0, pass, 1, driver},     // download
                                         GpuFault{"launch:1", 0, pass, 701, driver},   // too many resources
                                         GpuFault{"synchronize:2", 0, driver, 100, pass},  // the timer's wait
                                         GpuFault{"malloc:4", 1, pass, 700, driver},   // second frame
                                         GpuFault{"launch:3", 2, pass, 701, driver}));  // third frame

}  // namespace
