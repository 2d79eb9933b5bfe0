// The convolution program run as a user runs it, without windows, on videos, images and image
// sequences that the tests write; results are checked against OpenCV's filter2D.
#include "gaussian_mask.h"

#include "check_lines.h"
#include "expected_blur.h"
#include "gpu_test_support.h"
#include "program_fixtures.h"
#include "run_program.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// IMREAD_UNCHANGED keeps the stored depth and channel count, so a grey file comes back with one
// channel and cannot pass for a colour one. A file that is missing or cannot be decoded gives an
// empty Mat, not an exception.
cv::Mat readPng(const std::string& path) { return cv::imread(path, cv::IMREAD_UNCHANGED); }

// Largest difference, in 8-bit units; a size or channel mismatch counts as infinite.
double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    // cv::norm throws when sizes or channel counts differ, so this case is answered first. The
    // value lies far above the 255 that two 8-bit images can differ by, and so fails the bounds
    // used below.
    if (a.size() != b.size() || a.channels() != b.channels())
        return 1e9;
    // cv::norm also wants one type for both operands. In double an 8-bit image can be compared
    // with a matrix of another depth without rounding; a difference in depth alone therefore goes
    // unnoticed.
    cv::Mat a64, b64;
    a.convertTo(a64, CV_64F);
    b.convertTo(b64, CV_64F);
    return cv::norm(a64, b64, cv::NORM_INF);
}

// Checks both files of a finished run. A failed ASSERT returns from this helper alone, so the
// calling test goes on.
void expectResults(const ScratchDir& dir, const cv::Mat& lastFrame, float sigma) {
    const cv::Mat input = readPng(dir / "image_input.png");
    const cv::Mat result = readPng(dir / "image_result.png");
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(result.empty());
    // PNG is lossless, so the input must come back exactly. The blur is stored in whole numbers:
    // an expected 100.5 may be written as 100 or 101, half a unit off, and the bound leaves
    // another hundredth for float arithmetic.
    EXPECT_EQ(maxDifference(input, lastFrame), 0.0);
    EXPECT_LE(maxDifference(result, expectedBlur(lastFrame, sigma)), 0.51);
}

// Looks for the names alone, so in a test that loops over several runs a file left by an earlier
// pass would fail it too.
void expectNoResults(const ScratchDir& dir) {
    EXPECT_FALSE(fs::exists(dir / "image_input.png"));
    EXPECT_FALSE(fs::exists(dir / "image_result.png"));
}

// The lines printed before any frame is read. Sigma is passed as text because it must match the
// printed form: (2, false, "1") gives "repeats: 2", "gray: 0" and "sigma = 1", one to a line.
std::string parameterLines(int repeats, bool gray, const std::string& sigma) {
    return "repeats: " + std::to_string(repeats) + "\ngray: " + (gray ? "1" : "0") + "\nsigma = " + sigma + "\n";
}

// The time lines of one frame: processor time, then elapsed time.
const std::string timeLine = "time: [0-9.e+-]+ ms\nwall time: [0-9.e+-]+ ms\n";

// Returns a regular expression, not literal text, so it is joined to the result of escaped() and
// never passed through it. A count of 0 gives an empty string, which suits a run that fails in its
// first frame.
std::string times(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += timeLine;
    return lines;
}

// Puts a backslash before each character that has a meaning in a regular expression; $& in the
// replacement stands for the matched character. "0.5" becomes "0\.5", so the dot matches just a
// dot, and the brackets of "(100)" do not turn into a group.
std::string escaped(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

// True when the tests are built for the CPU backend. The CPU_RUNTIME_ environment settings are
// used in these tests only after this has been asked.
bool standIn() { return std::string(GPU_BACKEND_NAME) == "cpu"; }

// regex_match must cover the whole of standard output, so a line too many or too few fails. The
// first argument is evaluated twice: pass a finished run, not a call that starts one.
#define EXPECT_OUTPUT(run, pattern) EXPECT_TRUE(std::regex_match((run).out, std::regex(pattern))) << (run).out

class ConvolutionProgram : public testing::Test {
protected:
    // Being in SetUp, this covers the tests of the derived fault fixture as well. The help and
    // start-up tests use plain TEST because they have to run where no GPU works.
    void SetUp() override { SKIP_WITHOUT_GPU(); }

    // The arguments are taken by value so that the program's path can be put in front of them. The
    // working directory is set here, over whatever the caller's options hold: relative paths such
    // as "broken.png" resolve in the scratch directory, and the two result files land there.
    ProgramRun run(std::vector<std::string> args, ProgramOptions options = {}) const {
        args.insert(args.begin(), CONVOLUTION_PROGRAM);
        options.workDir = dir.path().string();
        return runProgram(args, options);
    }

    // GoogleTest builds a new fixture object for each test, so tests do not see each other's
    // files; runs within one test share the directory.
    ScratchDir dir;
};

TEST_F(ConvolutionProgram, BlursEveryFrameOfAnImageSequence) {
    const std::vector<cv::Mat> frames = randomFrames(4, 23, 13);
    const std::string pattern = writeSequence(dir / "frames", frames);
    const ProgramRun r = run({"-video", pattern, "-nogui", "-sigma", "1", "-repeats", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the end of the sequence is no news";
    // Two repeats still give one pair of time lines per frame: four frames, four pairs.
    EXPECT_OUTPUT(r, escaped(parameterLines(2, false, "1") + "image: 23 x 13\n") + times(4));
    expectResults(dir, frames.back(), 1.0f);
}

// The two kernels compute every value alike, so their files are the same byte for byte.
TEST_F(ConvolutionProgram, TheTiledKernelWritesTheSameFilesAsTheGlobalOne) {
    const std::string pattern = writeSequence(dir / "frames", randomFrames(2, 37, 21));
    for (const std::string gray : {"0", "1"}) {
        // Indexed by kernel, then by file: input first, result second. The bytes are read straight
        // after each run because the next run writes to the same names.
        std::string written[2][2];
        for (const int tiled : {0, 1}) {
            const ProgramRun r = run({"-video", pattern, "-nogui", "-sigma", "2.5", "-gray", gray, "-kernel",
                                      tiled ? "tiled" : "global"});
            ASSERT_EQ(r.status, 0) << r.err;
            written[tiled][0] = fileBytes(dir / "image_input.png");
            written[tiled][1] = fileBytes(dir / "image_result.png");
        }
        // Without this, two results that could not be read would compare as equal.
        EXPECT_FALSE(written[0][1].empty());
        EXPECT_EQ(written[1][0], written[0][0]) << "gray " << gray;
        EXPECT_EQ(written[1][1], written[0][1]) << "gray " << gray;
    }
}

TEST_F(ConvolutionProgram, BlursTheLastFrameOfAVideoClip) {
    const std::string clip = dir / "clip.avi";
    {
        // The enclosing block destroys the writer before the clip is opened for reading, which
        // completes the file.
        cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (const cv::Mat& frame : randomFrames(6, 64, 48))
            writer.write(frame);
    }
    // Motion JPEG is lossy, so the frames that were written cannot serve as the reference. The
    // clip is decoded again here, and the last decoded frame is what the program should have seen.
    cv::Mat lastFrame;
    int frameCount = 0;
    cv::VideoCapture reader(clip);
    // The clone gives lastFrame pixels of its own, independent of the buffer that the next read
    // may fill.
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

// A single image is loaded as the gradient program loads its image: at its own depth and
// channel count, upright, and with -gray as the image decoder's grey.
TEST_F(ConvolutionProgram, ASingleImageKeepsItsDepthChannelsAndOrientation) {
    const cv::Mat eight = randomFrame(21, 13, CV_8UC3, 11);
    cv::Mat eightGray, sixteenGray, floating;
    cv::cvtColor(eight, eightGray, cv::COLOR_BGR2GRAY);
    // 257 maps the 8-bit range exactly onto 16 bits: 255 becomes 65535 and 100 becomes 25700.
    // Scaling back loses nothing, so the input file can be compared for equality. The float image
    // below holds the same values between 0 and 1.
    eightGray.convertTo(sixteenGray, CV_16U, 257.0);
    eightGray.convertTo(floating, CV_32F, 1.0 / 255.0);  // the library stores three float channels lossily
    ASSERT_TRUE(cv::imwrite(dir / "sixteen.png", sixteenGray));
    ASSERT_TRUE(cv::imwrite(dir / "float.tiff", floating));
    ASSERT_TRUE(cv::imwrite(dir / "colour.png", eight));
    const struct {
        std::string file;
        bool gray;
        cv::Mat expected;  // the image in 8-bit units
    } cases[] = {
        {"sixteen.png", false, eightGray},
        {"float.tiff", false, eightGray},
        {"colour.png", true, cv::imread(dir / "colour.png", cv::IMREAD_GRAYSCALE)},
    };
    // The colour case takes its expected grey from imread on the same file, not from cvtColor, as
    // the two conversions may round differently and the input is compared exactly. The grey files
    // run without -gray and must still come out with one channel.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-nogui", "-sigma", "1.5", "-video", dir / c.file};
        if (c.gray)
            args.push_back("-gray");
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_OUTPUT(r, escaped(parameterLines(1, c.gray, "1.5") + "image: 21 x 13\n") + times(1));
        expectResults(dir, c.expected, 1.5f);
    }
}

// Help comes before the GPU check and needs no display.
TEST(ConvolutionHelp, PrintsTheUsageAndWhatEachOptionDoes) {
    // On the CPU backend the first synchronize call is made to fail, the same fault that stops the
    // program in the start-up test below. Exit status 0 therefore shows that help was printed
    // without getting that far.
    ProgramOptions options;
    if (standIn())
        options = withEnv("CPU_RUNTIME_FAIL", "synchronize:1");
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    for (const std::string help : {"-h", "--help", "-help"}) {
        // The help option stands last, after a valid -sigma, and must still win: no parameter
        // lines are printed.
        const ProgramRun r = runProgram({CONVOLUTION_PROGRAM, "-sigma", "2", help}, options);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.err, "");
        const std::string usage = std::string("Usage: ") + CONVOLUTION_PROGRAM +
                                  " [-video <path>] [-sigma <sigma>] [-kernel <global|tiled>] [-repeats <repeats>] [-gray] [-nogui]\n";
        // The wording of the descriptions is left open, but the options must come in this order
        // with one line each. The bar in <global|tiled> is escaped because it would otherwise
        // split the pattern into alternatives.
        EXPECT_OUTPUT(r, escaped(usage) + "  -video <path> +[^\n]+\n  -sigma <sigma> +[^\n]+\n"
                                          "  -kernel <global\\|tiled> +[^\n]+\n  -repeats <repeats> +[^\n]+\n"
                                          "  -gray +[^\n]+\n  -nogui +[^\n]+\n");
    }
}

TEST_F(ConvolutionProgram, GrayBlursOneChannel) {
    const std::vector<cv::Mat> frames = randomFrames(2, 19, 11);
    const ProgramRun r = run({"-video", writeSequence(dir / "frames", frames), "-nogui", "-gray"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(1, true, "0.5") + "image: 19 x 11\n") + times(2));
    // Each file of a sequence is loaded as the gradient program loads its image: with the decoder's grey.
    expectResults(dir, cv::imread(dir / "frames/001.png", cv::IMREAD_GRAYSCALE), 0.5f);
}

// The size line is printed again when the size or the channel count changes. The two 40 x 30
// frames share one line, while 12 x 7 appears twice because the second such frame has one channel
// instead of three. The last frame is larger than all before it, so buffers kept from an earlier
// frame would be too small.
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

// Besides zero and negative values, this covers a positive sigma that is too small and one just
// above the limit. 100 itself is accepted and used in a later test.
TEST_F(ConvolutionProgram, UnusableSigmasAreRefusedBeforeTheCameraIsOpened) {
    // Without -video this would be the camera run; the refusal must come first.
    for (const std::string sigma : {"0", "-1", "1e-25", "100.001", "5000", "40000"}) {
        const ProgramRun r = run({"-nogui", "-sigma", sigma});
        EXPECT_EQ(r.status, 1) << sigma;
        EXPECT_OUTPUT(r, escaped(parameterLines(1, false, sigma)));
        // rfind with position 0 tests for a prefix, and the next check looks for the end of the
        // message; the explanation between them is left open.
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
        // A result needs one pass.
        {{"-repeats", "0"}, "", "ERROR: Invalid value \"0\" for option -repeats\n"},
        {{"-repeats", "-3"}, "", "ERROR: Invalid value \"-3\" for option -repeats\n"},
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

// Without -video the program turns to the camera, so this expects that none can be opened on the
// machine that runs the tests.
TEST_F(ConvolutionProgram, WithoutACameraItSaysSo) {
    const ProgramRun r = run({"-nogui"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
    EXPECT_EQ(r.err, "ERROR: Could not open camera\n");
    expectNoResults(dir);
}

// The paths are relative to an empty scratch directory. The second checks that a name with spaces
// is reported whole, the third that a sequence pattern without files counts as a video that cannot
// be opened.
TEST_F(ConvolutionProgram, AVideoThatCannotBeOpenedIsNamed) {
    for (const std::string path : {"missing.avi", "my missing clip.avi", "frames/%03d.png"}) {
        const ProgramRun r = run({"-nogui", "-video", path});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
        EXPECT_EQ(r.err, "ERROR: Could not open video " + path + "\n");
    }
    expectNoResults(dir);
}

TEST_F(ConvolutionProgram, AVideoWithoutFramesIsAnError) {
    // The decoders open an image file by its name but cannot decode this one.
    std::FILE* file = std::fopen((dir / "broken.png").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not an image", file);
    std::fclose(file);
    // Opening succeeds and the first read fails, which has a message of its own, different from
    // that of a video that cannot be opened.
    const ProgramRun r = run({"-nogui", "-video", "broken.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, parameterLines(1, false, "0.5"));
    EXPECT_EQ(r.err, "ERROR: Could not read a frame\n");
    expectNoResults(dir);
}

TEST_F(ConvolutionProgram, WindowsNeedADisplayOrNogui) {
    ProgramOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    // The video does not exist, yet the display is what gets reported: the display check comes
    // before the source is opened.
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
    // One failed file is enough for exit status 1, although the other was written.
    EXPECT_EQ(r.status, 1);
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "0.5") + "image: 9 x 9\n") + times(1));
    EXPECT_NE(r.err.find("ERROR: Could not write image_result.png\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("image_input.png"), std::string::npos) << r.err;
    EXPECT_EQ(maxDifference(readPng(dir / "image_input.png"), frames.back()), 0.0);
}

// A stop request is seen between repeats: the pass under way finishes, the time lines cover
// the repeats done, and the frame and the blur of it are written.
TEST_F(ConvolutionProgram, CtrlCOrSigtermEndsTheRepeatsAndWritesTheFiles) {
    SKIP_UNDER_RACE_CHECK();
    const cv::Mat image = randomFrame(64, 48, CV_8UC3, 9);
    ASSERT_TRUE(cv::imwrite(dir / "photo.png", image));
    for (const int sig : {SIGINT, SIGTERM}) {
        // Files left by the SIGINT run would otherwise let the SIGTERM run pass without writing
        // any.
        fs::remove(dir / "image_input.png");
        fs::remove(dir / "image_result.png");
        ProgramOptions options;
        // The size line appears once the first frame is there and before its time lines, so the
        // signal arrives during the repeats.
        options.signalAfter = "image: ";
        options.signals = {sig};
        options.timeoutSeconds = 60;
        // These repeats would take days.
        const ProgramRun r = run({"-video", dir / "photo.png", "-nogui", "-sigma", "2", "-repeats", "2000000000"}, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << "signal " << sig << " " << r.err;
        // The program must exit by itself with status 0, not be killed by the signal.
        EXPECT_EQ(r.signal, 0);
        EXPECT_OUTPUT(r, escaped(parameterLines(2000000000, false, "2") + "image: 64 x 48\n") + timeLine);
        expectResults(dir, image, 2.0f);
    }
}

// Between frames too: the run ends after the frame under way, whose blur is written with it.
TEST_F(ConvolutionProgram, CtrlCBetweenFramesWritesTheLastFrameAndItsBlur) {
    SKIP_UNDER_RACE_CHECK();
    // Enough frames, each made slow by a wide mask and four repeats, that the signal sent after
    // the first pair of time lines arrives well before the last.
    const int frameCount = 150;
    const std::string pattern = writeSequence(dir / "frames", randomFrames(frameCount, 64, 48));
    ProgramOptions options;
    options.signalAfter = "wall time: ";
    options.signals = {SIGINT};
    options.signalInterval = 0;
    const ProgramRun r = run({"-video", pattern, "-nogui", "-sigma", "8", "-repeats", "4"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(4, false, "8") + "image: 64 x 48\n") + "(" + timeLine + ")+");
    // Each frame prints two lines, and the four lines ahead of them (three parameters and the
    // size) count as two frames. Ten frames give 24 newlines: 24 / 2 - 2 = 10.
    const auto processed = std::count(r.out.begin(), r.out.end(), '\n') / 2 - 2;
    EXPECT_LT(processed, frameCount);
    // Which frame was the last depends on timing, so the written input serves as the reference:
    // the test shows that the two files belong to the same frame.
    const cv::Mat input = readPng(dir / "image_input.png");
    ASSERT_FALSE(input.empty());
    EXPECT_LE(maxDifference(readPng(dir / "image_result.png"), expectedBlur(input, 8.0f)), 0.51);
}

// A second request does not wait for the pass under way: it ends the process at once. Ctrl-C is
// typed at the program's terminal, as a person presses it, twice for the first pair.
TEST_F(ConvolutionProgram, ASecondCtrlCOrSigtermEndsTheProcessAtOnce) {
    SKIP_UNDER_RACE_CHECK();
    if (!standIn())
        GTEST_SKIP() << "on a GPU no pass lasts long enough to be caught in the middle";
    const cv::Mat image = randomFrame(200, 150, CV_8UC3, 10);
    ASSERT_TRUE(cv::imwrite(dir / "photo.png", image));
    // The second request ends it, whichever kind each is.
    for (const auto& [first, second] : {std::pair{SIGINT, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}}) {
        // A single thread stretches the pass, so that the second signal still finds it running.
        ProgramOptions options = withEnv("CPU_RUNTIME_THREADS", "1");
        options.signalAfter = "image: ";
        options.signals = {first, second};
        options.ctrlCAtATerminal = true;
        options.timeoutSeconds = 60;
        // One pass with the widest mask on one thread takes far longer than the half second between the signals.
        const ProgramRun r = run({"-video", dir / "photo.png", "-nogui", "-sigma", "100"}, options);
        EXPECT_FALSE(r.timedOut);
        // The process must die of the second signal itself, so a parent sees which one ended it.
        // The output then stops at the size line, with no time lines for the unfinished pass.
        EXPECT_EQ(r.signal, second) << first << " then " << second;
        EXPECT_EQ(r.out, parameterLines(1, false, "100") + "image: 200 x 150\n");
        expectNoResults(dir);
    }
}

// One request sent twice at once, as `timeout` sends its SIGTERM to the program and then to the
// program's process group, is one request: the pass under way finishes and the files are written.
TEST_F(ConvolutionProgram, ASigtermSentTwiceAtOnceIsOneRequest) {
    SKIP_UNDER_RACE_CHECK();
    const cv::Mat image = randomFrame(64, 48, CV_8UC3, 12);
    ASSERT_TRUE(cv::imwrite(dir / "photo.png", image));
    ProgramOptions options;
    options.signalAfter = "image: ";
    options.signals = {SIGTERM, SIGTERM};
    // The lack of a gap is what sets this apart from the test above, where the same number of
    // signals ends the process.
    options.signalInterval = 0;
    options.timeoutSeconds = 60;
    const ProgramRun r = run({"-video", dir / "photo.png", "-nogui", "-sigma", "2", "-repeats", "2000000000"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_OUTPUT(r, escaped(parameterLines(2000000000, false, "2") + "image: 64 x 48\n") + timeLine);
    expectResults(dir, image, 2.0f);
}

// Holds a write lease on a file while it lives: another process's open of the file waits until
// the lease is given up, or for the system's lease-break-time (45 s by default), as a camera that
// does not answer holds the open of its device.
class WriteLease {
public:
    explicit WriteLease(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        // The kernel asks the holder to give the lease up with SIGIO, whose default ends a process.
        savedAction_ = std::signal(SIGIO, SIG_IGN);
        taken_ = fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    }
    ~WriteLease() {
        if (fd_ >= 0)
            close(fd_);
        std::signal(SIGIO, savedAction_);
    }
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    bool taken() const { return taken_; }

private:
    int fd_;
    bool taken_ = false;
    void (*savedAction_)(int) = SIG_DFL;
};

// Before there is a frame to finish, the first request ends the process: a source that never
// delivers one cannot hold the run.
TEST_F(ConvolutionProgram, CtrlCWhileWaitingForTheFirstFrameEndsTheProcess) {
    const std::string image = dir / "photo.png";
    ASSERT_TRUE(cv::imwrite(image, randomFrame(12, 8, CV_8UC3, 1)));
    const WriteLease lease(image);
    ASSERT_TRUE(lease.taken()) << "no lease on " << image;
    ProgramOptions options;
    options.signalAfter = "sigma = ";
    options.signals = {SIGTERM};
    options.timeoutSeconds = 30;
    const ProgramRun r = run({"-video", image, "-nogui"}, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, SIGTERM);
    expectNoResults(dir);
}

// ---- GPU errors: each is reported with the check that last passed, and no file is written.

const std::string pass = "convolution/convolution_pass.cu";
const std::string tiledPass = "convolution/tiled_convolution_pass.cu";
const std::string driver = "convolution/main.cu";

// A check in the source: its file and the name it is marked with.
struct Check {
    // Relative to the source tree. It serves both to find the file and as the name expected in the
    // report, so it must match what the program prints.
    std::string file;
    std::string name;
};

// These objects copy the path strings above during static initialisation, which follows the order
// of definition in the file; the strings must stay ahead of them.
const Check allocationCheck{pass, "allocation"};
const Check passCheck{pass, "pass"};
const Check tiledAllocationCheck{tiledPass, "allocation"};
const Check tiledPassCheck{tiledPass, "pass"};
const Check timerCheck{driver, "timer"};
const Check startupCheck{driver, "start-up"};

// Looks the line up when a test runs, not when the Check is built, so a missing or doubled marker
// throws inside the test that needs it.
std::string checkName(const Check& check) {
    return check.file + ", line " + std::to_string(checkLine(check.file, check.name));
}

TEST(ConvolutionStartup, AGpuThatCannotStartEndsTheRunBeforeAnyOutput) {
    ProgramOptions options;
    // The failure is injected on the CPU backend; with a real GPU the test can run only where that
    // GPU is unusable.
    if (standIn())
        options = withEnv("CPU_RUNTIME_FAIL", "synchronize:1");
    else if (gpuUsable())
        GTEST_SKIP() << "the GPU of this machine starts";
    const ProgramRun r = runProgram({CONVOLUTION_PROGRAM, "-nogui", "-video", "missing.avi"}, options);
    EXPECT_EQ(r.status, 1);
    // No parameter lines come first, and no previous call is named, since no check has passed yet.
    // The reason is left open because it varies between machines; on the CPU backend it is known
    // and checked below.
    const std::string startupReport = "\n" + escaped(checkName(startupCheck)) + ": [^\n]+ \\([0-9]+\\)\n";
    EXPECT_TRUE(std::regex_match(r.out, std::regex(startupReport))) << r.out;
    if (standIn()) {
        EXPECT_NE(r.out.find(": no CUDA-capable device is detected (100)\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, "");
}

struct GpuFault {
    std::string fault;  // CPU_RUNTIME_FAIL
    // Also the number of pairs of time lines expected ahead of the report.
    int framesDone;     // frames processed before the failing one
    Check failing;      // the check that reports it
    std::string text;
    int code;
    Check previous;     // the check that last passed
    // Last and with a default, so that entries for the global kernel can leave it out.
    std::string kernel = "global";
};

// GoogleTest finds this by argument type and uses it to print the parameter, in place of a dump of
// the object's bytes.
void PrintTo(const GpuFault& f, std::ostream* os) { *os << f.fault; }

class ConvolutionGpuFault : public ConvolutionProgram, public testing::WithParamInterface<GpuFault> {};

TEST_P(ConvolutionGpuFault, IsReportedAndEndsTheRun) {
    if (!standIn())
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";
    const GpuFault& f = GetParam();
    const std::string pattern = writeSequence(dir / "frames", randomFrames(3, 21, 6));
    const ProgramRun r = run({"-video", pattern, "-nogui", "-kernel", f.kernel}, withEnv("CPU_RUNTIME_FAIL", f.fault));
    EXPECT_EQ(r.status, 1);
    // The report is literal text and has brackets around the code, so it is escaped as a whole
    // before being matched.
    const std::string report = "\n" + checkName(f.failing) + ": " + f.text + " (" + std::to_string(f.code) +
                               ")\nPrevious CUDA call:\n" + checkName(f.previous) + "\n";
    EXPECT_OUTPUT(r, escaped(parameterLines(1, false, "0.5") + "image: 21 x 6\n") + times(f.framesDone) + escaped(report));
    // Holds even when earlier frames were completed, as with "launch:3": an error leaves the blurs
    // already computed unwritten.
    expectNoResults(dir);
}

// In the faults below the number counts calls over the whole run, not per frame. The global kernel
// allocates three times a pass, so "malloc:4" is the first allocation of the second frame: one
// frame done, and the timer check passed last. "synchronize:1" is the start-up call, so
// "synchronize:2" is the first frame's timer. One check covers the copies and the launch of a
// pass, hence the same failing check for both.
const std::string outOfMemory = "out of memory";
const std::string invalidArgument = "invalid argument";
const std::string tooManyResources = "too many resources requested for launch";

// A pass allocates input, output and mask, uploads input and mask, launches and downloads; the
// tiled kernel's pass allocates no mask, copying it into constant memory instead.
INSTANTIATE_TEST_SUITE_P(Faults, ConvolutionGpuFault,
                         testing::Values(GpuFault{"malloc:1", 0, allocationCheck, outOfMemory, 2, startupCheck},
                                         GpuFault{"malloc:2", 0, allocationCheck, outOfMemory, 2, startupCheck},
                                         GpuFault{"malloc:3", 0, allocationCheck, outOfMemory, 2, startupCheck},
                                         GpuFault{"memcpy:1", 0, passCheck, invalidArgument, 1, allocationCheck},
                                         GpuFault{"memcpy:2", 0, passCheck, invalidArgument, 1, allocationCheck},
                                         GpuFault{"memcpy:3", 0, passCheck, invalidArgument, 1, allocationCheck},
                                         GpuFault{"launch:1", 0, passCheck, tooManyResources, 701, allocationCheck},
                                         GpuFault{"synchronize:2", 0, timerCheck, "no CUDA-capable device is detected",
                                                  100, passCheck},
                                         GpuFault{"malloc:4", 1, allocationCheck, outOfMemory, 2, timerCheck},
                                         GpuFault{"launch:3", 2, passCheck, tooManyResources, 701, allocationCheck},
                                         GpuFault{"malloc:2", 0, tiledAllocationCheck, outOfMemory, 2, startupCheck, "tiled"},
                                         GpuFault{"memcpy:2", 0, tiledPassCheck, invalidArgument, 1, tiledAllocationCheck, "tiled"},
                                         GpuFault{"launch:2", 1, tiledPassCheck, tooManyResources, 701, tiledAllocationCheck, "tiled"}),
                         [](const testing::TestParamInfo<GpuFault>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // "malloc:2" is used with both kernels, so the kernel goes in front
                             // and the colon is replaced: "global_malloc_2" and "tiled_malloc_2".
                             std::string name = info.param.kernel + "_" + info.param.fault;
                             std::replace(name.begin(), name.end(), ':', '_');
                             return name;
                         });

}  // namespace
