// The gradient program run from the command line: its lines, statuses and files.
#include "check_lines.h"
#include "gpu_test_support.h"
#include "images.h"
#include "program_fixtures.h"
#include "run.h"
#include "run_program.h"

#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <random>
#include <regex>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = GRADIENT_PROGRAM;

bool isCpuBackend() {
    return std::string(GPU_BACKEND_NAME) == "cpu";
}

cv::Mat randomImage(int w, int h, int type, double maxValue, unsigned seed) {
    cv::Mat m(h, w, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0.0, maxValue);
    return m;
}

// The gradient magnitude of an interleaved float image with plain loops: forward
// differences to the right and downwards where that neighbour exists, summed over channels.
cv::Mat referenceGradient(const cv::Mat& image) {
    const int nc = image.channels();
    cv::Mat out(image.rows, image.cols, CV_32FC1);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const float* here = image.ptr<float>(y) + x * nc;
            float sum = 0.0f;
            for (int c = 0; c < nc; ++c) {
                const float dx = x + 1 < image.cols ? here[c + nc] - here[c] : 0.0f;
                const float dy = y + 1 < image.rows ? image.ptr<float>(y + 1)[x * nc + c] - here[c] : 0.0f;
                sum += dx * dx + dy * dy;
            }
            out.at<float>(y, x) = std::sqrt(sum);
        }
    return out;
}

// How the result of a [0, 1] float image looks in an 8-bit PNG file.
cv::Mat as8Bit(const cv::Mat& unitFloat) {
    cv::Mat result;
    unitFloat.convertTo(result, CV_8U, 255.0);
    return result;
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type())
        return 1e9;
    return cv::norm(a, b, cv::NORM_INF);
}

class GradientProgram : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch / name; }

    std::string writeFixture(const std::string& name, const cv::Mat& image) const {
        EXPECT_TRUE(cv::imwrite(path(name), image));
        return path(name);
    }

    // Runs the program in the test's directory, headless unless `options` says otherwise.
    ProgramRun run(std::vector<std::string> args, ProgramOptions options = {}) const {
        args.insert(args.begin(), program);
        options.workDir = dir;
        if (options.setEnv.empty())
            options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        return runProgram(args, options);
    }

    bool wrote(const std::string& name) const { return fs::exists(path(name)); }
    cv::Mat written(const std::string& name) const { return cv::imread(path(name), cv::IMREAD_UNCHANGED); }

    void expectNoFiles() const {
        EXPECT_FALSE(wrote("image_input.png"));
        EXPECT_FALSE(wrote("image_result.png"));
    }

    ScratchDir scratch;
    const std::string dir = scratch.path().string();
};

const std::regex timeLines("time: [0-9.e+-]+ ms\nwall time: [0-9.e+-]+ ms\n");

// The lines of a complete run, with the time left open.
void expectCompleteRun(const ProgramRun& r, const std::string& head, int w, int h) {
    const std::string start = head + "image: " + std::to_string(w) + " x " + std::to_string(h) + "\n";
    ASSERT_EQ(r.out.substr(0, start.size()), start) << r.out << r.err;
    EXPECT_TRUE(std::regex_match(r.out.substr(start.size()), timeLines)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(GradientProgram, WithoutArgumentsPrintsTheUsage) {
    SKIP_WITHOUT_GPU();
    const ProgramRun r = run({});
    EXPECT_EQ(r.err, "ERROR: no image specified\n");
    EXPECT_EQ(r.out, "Usage: " + program + " -i <image> [-repeats <repeats>] [-gray] [-nogui]\n");
    EXPECT_EQ(r.status, 1);
    expectNoFiles();
}

// Without a usable -i the run ends with that error: going on would only add misleading ones
// (no display, an empty path).
TEST_F(GradientProgram, WithoutAnImageOptionTheRunEndsWithThatError) {
    SKIP_WITHOUT_GPU();
    const std::string noValue = "WARNING: Ignoring option -i, which has no value after it\n";
    for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-repeats", "3"}, ""}, {{"-repeats", "3", "-nogui", "-i"}, noValue}}) {
        const ProgramRun r = run(args);
        EXPECT_EQ(r.err, err + "ERROR: no image specified\n") << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    expectNoFiles();
}

TEST_F(GradientProgram, AFileThatCannotBeLoadedIsReported) {
    SKIP_WITHOUT_GPU();
    std::ofstream(path("garbage.png")) << "this is no image";
    writeFixture("whole.png", randomImage(64, 64, CV_8UC3, 256, 1));
    fs::resize_file(path("whole.png"), 400);  // the header survives, the pixels do not
    fs::create_directory(path("folder.png"));
    for (const std::string name : {"missing.png", "garbage.png", "whole.png", "folder.png"}) {
        const ProgramRun r = run({"-i", path(name), "-nogui"});
        // The decoders' own complaints are kept off standard error.
        EXPECT_EQ(r.err, "ERROR: Could not load image " + path(name) + "\n") << name;
        EXPECT_EQ(r.out, "repeats: 1\ngray: 0\n") << name;
        EXPECT_EQ(r.status, 1) << name << " " << r.signal;
    }
    expectNoFiles();
}

TEST_F(GradientProgram, APathWithABlankIsLoadedWhole) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("my photo.png", randomImage(7, 5, CV_8UC3, 256, 2));
    expectCompleteRun(run({"-i", image, "-nogui"}), "repeats: 1\ngray: 0\n", 7, 5);
}

TEST_F(GradientProgram, RefusesOptionValuesThatAreNotOfTheirType) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("in.png", randomImage(8, 8, CV_8UC1, 256, 3));
    const struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-repeats", "abc"}, "", "ERROR: Invalid value \"abc\" for option -repeats\n"},
        {{"-repeats", "1e99"}, "", "ERROR: Invalid value \"1e99\" for option -repeats\n"},
        {{"-repeats", "99999999999"}, "", "ERROR: Invalid value \"99999999999\" for option -repeats\n"},
        {{"-repeats", "2.5"}, "", "ERROR: Invalid value \"2.5\" for option -repeats\n"},
        // A result needs one pass.
        {{"-repeats", "0"}, "", "ERROR: Invalid value \"0\" for option -repeats\n"},
        {{"-repeats", "-3"}, "", "ERROR: Invalid value \"-3\" for option -repeats\n"},
        {{"-gray", "yes"}, "repeats: 1\n", "ERROR: Invalid value \"yes\" for option -gray\n"},
        {{"-gray", "2"}, "repeats: 1\n", "ERROR: Invalid value \"2\" for option -gray\n"},
        {{"-nogui", "x"}, "repeats: 1\ngray: 0\n", "ERROR: Invalid value \"x\" for option -nogui\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-i", image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = run(args);
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(r.status, 1) << c.args[1];
    }
    expectNoFiles();
}

TEST_F(GradientProgram, WithoutADisplayAsksForNoguiBeforeAnyPass) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("in.png", randomImage(8, 8, CV_8UC1, 256, 4));
    const ProgramRun r = run({"-i", image});
    EXPECT_EQ(r.out, "repeats: 1\ngray: 0\n");
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("-nogui"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.status, 1);
    expectNoFiles();
}

// The result file holds the magnitude of the image as loaded, the input file the image.
TEST_F(GradientProgram, WritesTheInputAndItsGradientMagnitude) {
    SKIP_WITHOUT_GPU();
    const cv::Mat colour = randomImage(45, 30, CV_8UC3, 256, 5);
    const std::string image = writeFixture("in.png", colour);
    expectCompleteRun(run({"-i", image, "-nogui", "-repeats", "3"}), "repeats: 3\ngray: 0\n", 45, 30);
    cv::Mat unit;
    colour.convertTo(unit, CV_32F, 1.0 / 255);
    EXPECT_EQ(maxDifference(written("image_input.png"), colour), 0);
    EXPECT_LE(maxDifference(written("image_result.png"), as8Bit(referenceGradient(unit))), 1);
}

TEST_F(GradientProgram, GrayLoadsOneChannel) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("in.png", randomImage(20, 12, CV_8UC3, 256, 6));
    expectCompleteRun(run({"-i", image, "-gray", "-nogui"}), "repeats: 1\ngray: 1\n", 20, 12);
    const cv::Mat gray = cv::imread(image, cv::IMREAD_GRAYSCALE);
    cv::Mat unit;
    gray.convertTo(unit, CV_32F, 1.0 / 255);
    EXPECT_EQ(maxDifference(written("image_input.png"), gray), 0);
    EXPECT_LE(maxDifference(written("image_result.png"), as8Bit(referenceGradient(unit))), 1);
}

// A 16-bit file is scaled by its own range, so it gives what its 8-bit version gives.
TEST_F(GradientProgram, ASixteenBitImageLooksLikeItsEightBitVersion) {
    SKIP_WITHOUT_GPU();
    const cv::Mat eight = randomImage(16, 16, CV_8UC3, 256, 7);
    cv::Mat sixteen;
    eight.convertTo(sixteen, CV_16U, 257.0);
    writeFixture("eight.png", eight);
    const std::string image = writeFixture("sixteen.png", sixteen);
    expectCompleteRun(run({"-i", image, "-nogui"}), "repeats: 1\ngray: 0\n", 16, 16);
    cv::Mat unit;
    eight.convertTo(unit, CV_32F, 1.0 / 255);
    EXPECT_EQ(maxDifference(written("image_input.png"), eight), 0);
    EXPECT_LE(maxDifference(written("image_result.png"), as8Bit(referenceGradient(unit))), 1);
}

// All four channels, alpha included, go into the magnitude.
TEST_F(GradientProgram, AnAlphaChannelIsPartOfTheGradient) {
    SKIP_WITHOUT_GPU();
    cv::Mat rgba(10, 10, CV_8UC4, cv::Scalar(40, 80, 120, 0));
    for (int x = 0; x < 10; ++x)
        rgba.col(x).setTo(cv::Scalar(40, 80, 120, 20 * x));  // only the alpha changes
    const std::string image = writeFixture("alpha.png", rgba);
    expectCompleteRun(run({"-i", image, "-nogui"}), "repeats: 1\ngray: 0\n", 10, 10);
    EXPECT_EQ(maxDifference(written("image_input.png"), rgba), 0);
    cv::Mat expected(10, 10, CV_8UC1, cv::Scalar(20));
    expected.col(9).setTo(0);
    EXPECT_LE(maxDifference(written("image_result.png"), expected), 0);
}

// A PNG file of grey and alpha (which the decoder widens to four channels) has two: an opaque
// one gives the gradient of the same picture stored as grey, where its grey counted three times
// would give sqrt(3) times as much.
TEST_F(GradientProgram, AGrayImageWithAlphaCountsItsGrayOnce) {
    SKIP_WITHOUT_GPU();
    const cv::Mat gray = randomImage(20, 14, CV_8UC1, 256, 16);
    writeGrayAlphaPng(path("gray_alpha.png"), gray, cv::Mat(gray.size(), CV_8UC1, cv::Scalar(255)));
    writeFixture("gray.png", gray);
    std::string result[2];
    for (const std::string name : {"gray.png", "gray_alpha.png"}) {
        expectCompleteRun(run({"-i", path(name), "-nogui"}), "repeats: 1\ngray: 0\n", 20, 14);
        result[name == "gray_alpha.png"] = fileBytes(path("image_result.png"));
        cv::Mat expected = gray;
        if (name == "gray_alpha.png")
            cv::cvtColor(gray, expected, cv::COLOR_GRAY2BGRA);  // the file holds the grey as BGRA
        EXPECT_EQ(maxDifference(written("image_input.png"), expected), 0) << name;
    }
    EXPECT_EQ(result[1], result[0]);
}

// -gray gives one grey channel at every depth: floating-point files keep their samples (EXR and
// PFM used to come out black, HDR and PFM in colour), 16-bit ones their precision.
TEST_F(GradientProgram, GrayGivesOneGreyChannelAtEveryDepth) {
    SKIP_WITHOUT_GPU();
    const cv::Mat colour = randomImage(16, 12, CV_32FC3, 1.0, 17);
    cv::Mat expectedGray;
    cv::cvtColor(colour, expectedGray, cv::COLOR_BGR2GRAY);
    cv::Mat sixteen;
    colour.convertTo(sixteen, CV_16U, 65535.0);
    writeFixture("sixteen.png", sixteen);
    for (const std::string name : {"colour.exr", "colour.pfm", "colour.hdr", "colour.tiff", "sixteen.png"}) {
        if (name != "sixteen.png")
            writeFixture(name, colour);
        expectCompleteRun(run({"-i", path(name), "-nogui", "-gray"}), "repeats: 1\ngray: 1\n", 16, 12);
        const cv::Mat input = written("image_input.png");
        ASSERT_EQ(input.channels(), 1) << name;
        // HDR keeps about 8 bits of each channel's mantissa.
        EXPECT_LE(maxDifference(input, as8Bit(expectedGray)), name == "colour.hdr" ? 3 : 1) << name;
    }
}

// The 8-bit files saturate: +infinity is white like 2.0, -infinity black like -1; NaN is black.
TEST_F(GradientProgram, InfiniteAndNanSamplesAreWrittenAsTheReadmeSays) {
    SKIP_WITHOUT_GPU();
    const float inf = std::numeric_limits<float>::infinity();
    const cv::Mat samples = (cv::Mat_<float>(1, 6) << inf, 2.0f, std::nanf(""), -inf, -1.0f, 0.5f);
    const std::string image = writeFixture("special.tiff", samples);
    expectCompleteRun(run({"-i", image, "-nogui"}), "repeats: 1\ngray: 0\n", 6, 1);
    const cv::Mat expected = (cv::Mat_<uchar>(1, 6) << 255, 255, 0, 0, 0, 128);
    EXPECT_EQ(maxDifference(written("image_input.png"), expected), 0) << written("image_input.png");
}

// A name taken by a directory cannot be written; the other file still is.
TEST_F(GradientProgram, AFailedWriteIsReportedAndTheOtherFileStillWritten) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("in.png", randomImage(6, 6, CV_8UC1, 256, 9));
    const std::vector<std::string> names = {"image_input.png", "image_result.png"};
    for (const std::vector<bool>& blocked : {std::vector<bool>{true, false}, {false, true}, {true, true}}) {
        std::string expectedErr;
        for (std::size_t i = 0; i < names.size(); ++i) {
            fs::remove_all(path(names[i]));
            if (blocked[i]) {
                fs::create_directory(path(names[i]));
                expectedErr += "ERROR: Could not write " + names[i] + "\n";
            }
        }
        const ProgramRun r = run({"-i", image, "-nogui"});
        EXPECT_EQ(r.err, expectedErr);
        EXPECT_EQ(r.status, 1);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(written(names[i]).empty(), bool(blocked[i])) << names[i];
    }
}

// Holds a flock of a directory while it lives.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        locked_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
    }
    ~DirectoryLock() { release(); }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool locked() const { return locked_; }
    void release() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool locked_ = false;
};

// Whether /proc/locks shows a process waiting for a flock of the file with this inode.
bool someoneWaitsToLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string file = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(file) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".tmp")
            names.push_back(entry.path().filename().string());
    return names;
}

// Both files are written beside their names first and renamed into place under an exclusive
// flock of the working directory, so that two runs there never leave the input of one beside
// the result of the other: while the lock is held elsewhere, the run waits with both written
// and neither renamed.
TEST_F(GradientProgram, BothFilesAreRenamedIntoPlaceTogetherUnderALockOfTheDirectory) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("in.png", randomImage(6, 6, CV_8UC1, 256, 14));
    struct stat directory = {};
    ASSERT_EQ(stat(dir.c_str(), &directory), 0);
    DirectoryLock lock(dir);
    ASSERT_TRUE(lock.locked());
    std::future<ProgramRun> running = std::async(std::launch::async, [&] { return run({"-i", image, "-nogui"}); });
    bool waits = false;
    for (int i = 0; i < 600 && !(waits = someoneWaitsToLock(directory.st_ino)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(waits) << "the run took no lock of its directory";
    expectNoFiles();
    EXPECT_EQ(temporaries(dir).size(), 2u);
    lock.release();
    expectCompleteRun(running.get(), "repeats: 1\ngray: 0\n", 6, 6);
    EXPECT_TRUE(wrote("image_input.png"));
    EXPECT_TRUE(wrote("image_result.png"));
    EXPECT_TRUE(temporaries(dir).empty());
}

// A reader that goes away (`| head -1`) closes standard output early; the run still writes its
// files and ends as it would have.
TEST_F(GradientProgram, StandardOutputClosedEarlyStillGetsTheFilesWritten) {
    SKIP_WITHOUT_GPU();
    const std::string image = writeFixture("in.png", randomImage(20, 15, CV_8UC3, 256, 13));
    ProgramOptions options;
    options.workDir = dir;
    // The reader has gone before the program starts.
    const ProgramRun r = runProgram(
        {"/bin/sh", "-c", "{ sleep 1; \"$0\" -i \"$1\" -nogui; echo \"status $?\" >&2; } | true", program, image},
        options);
    EXPECT_EQ(r.err, "status 0\n");
    EXPECT_FALSE(written("image_input.png").empty());
    EXPECT_FALSE(written("image_result.png").empty());
}

// The files are written beside their names and renamed into place: a symlink of that name
// is replaced, not followed, and nothing else is left behind.
TEST_F(GradientProgram, AFileNameThatIsASymlinkIsReplacedNotFollowed) {
    SKIP_WITHOUT_GPU();
    const cv::Mat input = randomImage(6, 6, CV_8UC1, 256, 12);
    const std::string image = writeFixture("in.png", input);
    std::ofstream(path("elsewhere.txt")) << "keep";
    fs::create_symlink("elsewhere.txt", path("image_input.png"));
    fs::create_symlink("nowhere/missing.png", path("image_result.png"));
    const ProgramRun r = run({"-i", image, "-nogui"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(path("image_input.png")));
    EXPECT_FALSE(fs::is_symlink(path("image_result.png")));
    EXPECT_EQ(maxDifference(written("image_input.png"), input), 0);
    std::ifstream kept(path("elsewhere.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.txt", "image_input.png", "image_result.png", "in.png"}));
}

// A result kept by taking its write permission away stays as it is, for a user who may not write
// it (root may); a replaced file keeps its permission bits.
TEST_F(GradientProgram, AFileTheUserMayNotWriteIsKeptAndAReplacedOneKeepsItsMode) {
    SKIP_WITHOUT_GPU();
    if (geteuid() != 0)
        GTEST_SKIP() << "running the program as another user needs root";
    const std::string image = writeFixture("in.png", randomImage(6, 6, CV_8UC1, 256, 18));
    std::ofstream(path("image_input.png")) << "kept";
    std::ofstream(path("image_result.png")) << "replaced";
    fs::permissions(path("image_input.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(path("image_result.png"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir, fs::perms::all);
    ProgramOptions options;
    options.asUser = nobody;
    ASSERT_EQ(chown(path("image_result.png").c_str(), nobody, nobody), 0);
    const ProgramRun r = run({"-i", image, "-nogui"}, options);
    EXPECT_EQ(r.err, "ERROR: Could not write image_input.png\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fileBytes(path("image_input.png")), "kept");
    EXPECT_FALSE(written("image_result.png").empty());
    EXPECT_EQ(fs::status(path("image_result.png")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A JPEG file whose EXIF block tells how to turn the stored image, as cameras write it.
std::string withOrientation(const std::string& jpeg, int orientation, bool littleEndian) {
    const auto bytes = [&](std::uint32_t value, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += char(value >> (8 * (littleEndian ? i : count - 1 - i)));
        return out;
    };
    // TIFF header, then one directory of one entry: Orientation, type SHORT, one value.
    const std::string tiff = std::string(littleEndian ? "II" : "MM") + bytes(42, 2) + bytes(8, 4) + bytes(1, 2) +
                             bytes(0x0112, 2) + bytes(3, 2) + bytes(1, 4) + bytes(std::uint32_t(orientation), 2) +
                             bytes(0, 2) + bytes(0, 4);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    const std::string segment = "\xFF\xE1" + std::string{char((exif.size() + 2) >> 8), char((exif.size() + 2) & 0xff)} + exif;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Colour and grey loads both turn the photo as its EXIF tag says, as the library's colour and
// grey loads do.
TEST_F(GradientProgram, AnExifOrientationTurnsTheImageWithAndWithoutGray) {
    SKIP_WITHOUT_GPU();
    std::vector<uchar> stored;
    ASSERT_TRUE(cv::imencode(".jpg", randomImage(30, 20, CV_8UC3, 256, 13), stored));
    const std::string jpeg(stored.begin(), stored.end());
    const struct {
        int orientation;
        bool littleEndian;
        int w, h;
    } cases[] = {{1, true, 30, 20}, {3, false, 30, 20}, {6, true, 20, 30}, {7, false, 20, 30}, {8, true, 20, 30}};
    for (const auto& c : cases) {
        std::ofstream(path("photo.jpg"), std::ios::binary) << withOrientation(jpeg, c.orientation, c.littleEndian);
        for (const bool gray : {false, true}) {
            std::vector<std::string> args = {"-i", path("photo.jpg"), "-nogui"};
            if (gray)
                args.push_back("-gray");
            const ProgramRun r = run(args);
            expectCompleteRun(r, std::string("repeats: 1\ngray: ") + (gray ? "1" : "0") + "\n", c.w, c.h);
            const cv::Mat expected = cv::imread(path("photo.jpg"), gray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
            EXPECT_EQ(maxDifference(written("image_input.png"), expected), 0) << c.orientation << " " << gray;
        }
    }
}

// Ctrl-C or SIGTERM during the repeats: the pass under way finishes, the time lines cover
// the repeats done, and both files are written.
TEST_F(GradientProgram, CtrlCOrSigtermEndsTheRepeatsAndWritesTheFiles) {
    SKIP_UNDER_RACE_CHECK();
    SKIP_WITHOUT_GPU();
    const cv::Mat colour = randomImage(64, 48, CV_8UC3, 256, 14);
    const std::string image = writeFixture("in.png", colour);
    cv::Mat unit;
    colour.convertTo(unit, CV_32F, 1.0 / 255);
    for (const int sig : {SIGINT, SIGTERM}) {
        ProgramOptions options;
        options.signalAfter = "image: ";
        options.signals = {sig};
        options.timeoutSeconds = 60;
        // These repeats would take weeks.
        const ProgramRun r = run({"-i", image, "-nogui", "-repeats", "2000000000"}, options);
        EXPECT_FALSE(r.timedOut);
        expectCompleteRun(r, "repeats: 2000000000\ngray: 0\n", 64, 48);
        EXPECT_EQ(maxDifference(written("image_input.png"), colour), 0);
        EXPECT_LE(maxDifference(written("image_result.png"), as8Bit(referenceGradient(unit))), 1);
    }
}

// GNU timeout, asked to stop its command (by its own alarm or, as here, by a signal it relays),
// sends SIGTERM to the program and then to its process group: one request, which finishes the
// run with its time lines and files, where two would end it at once without them.
TEST_F(GradientProgram, ATimeoutsStopIsOneRequest) {
    SKIP_UNDER_RACE_CHECK();
    SKIP_WITHOUT_GPU();
    const cv::Mat colour = randomImage(64, 48, CV_8UC3, 256, 15);
    const std::string image = writeFixture("in.png", colour);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ProgramOptions options;
        options.workDir = dir;
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        options.signalAfter = "image: ";
        options.signals = {SIGTERM};
        options.timeoutSeconds = 60;
        const ProgramRun r = runProgram({"/usr/bin/timeout", "--preserve-status", "600", program, "-i", image, "-nogui",
                                         "-repeats", "2147483647"},
                                        options);
        EXPECT_FALSE(r.timedOut);
        expectCompleteRun(r, "repeats: 2147483647\ngray: 0\n", 64, 48);
        EXPECT_EQ(maxDifference(written("image_input.png"), colour), 0);
    }
}

// Help comes before the GPU check and needs no display; a "-h" that is the value of -i is a path.
TEST_F(GradientProgram, HelpPrintsTheUsageAndWhatEachOptionDoes) {
    ProgramOptions noGpu;
    if (isCpuBackend())
        noGpu = withEnv("CPU_RUNTIME_FAIL", "synchronize:1");
    noGpu.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    for (const std::string help : {"-h", "--help", "-help"}) {
        const ProgramRun r = run({"-repeats", "3", help}, noGpu);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.err, "");
        const std::regex text("Usage: " + program + " -i <image> \\[-repeats <repeats>\\] \\[-gray\\] \\[-nogui\\]\n"
                              "  -i <image> +[^\n]+\n  -repeats <repeats> +[^\n]+\n  -gray +[^\n]+\n  -nogui +[^\n]+\n");
        EXPECT_TRUE(std::regex_match(r.out, text)) << r.out;
    }
    expectNoFiles();
    SKIP_WITHOUT_GPU();
    const ProgramRun r = run({"-nogui", "-i", "-h"});
    EXPECT_EQ(r.err, "ERROR: Could not load image -h\n");
    EXPECT_EQ(r.status, 1);
}

// Each GPU call of the pass fails once; the report names the check that catches it and the
// one before it, at their lines in the source.
TEST_F(GradientProgram, AGpuErrorIsReportedWithThePreviousCheck) {
    if (!isCpuBackend())
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";
    const std::string image = writeFixture("in.png", randomImage(40, 20, CV_8UC3, 256, 10));
    const std::string pass = "gradient/gradient_pass.cu";
    const std::string driver = "gradient/main.cu";
    const std::pair<std::string, int> startupCheck = {driver, checkLine(driver, "start-up")};
    const std::pair<std::string, int> timerCheck = {driver, checkLine(driver, "timer")};
    const std::pair<std::string, int> allocationCheck = {pass, checkLine(pass, "allocation")};
    const std::pair<std::string, int> passCheck = {pass, checkLine(pass, "pass")};
    const std::string outOfMemory = "out of memory";
    const std::string invalid = "invalid argument";
    const std::string tooMany = "too many resources requested for launch";
    const struct {
        std::string fault, repeats;
        std::pair<std::string, int> failingCheck;
        std::string text;
        int code;
        std::pair<std::string, int> previousCheck;
    } cases[] = {
        // The four allocations: input, the two differences and the output.
        {"malloc:1", "1", allocationCheck, outOfMemory, 2, startupCheck},
        {"malloc:2", "1", allocationCheck, outOfMemory, 2, startupCheck},
        {"malloc:3", "1", allocationCheck, outOfMemory, 2, startupCheck},
        {"malloc:4", "1", allocationCheck, outOfMemory, 2, startupCheck},
        {"memcpy:1", "1", passCheck, invalid, 1, allocationCheck},
        {"memcpy:2", "1", passCheck, invalid, 1, allocationCheck},
        {"launch:1", "1", passCheck, tooMany, 701, allocationCheck},
        {"malloc:5", "2", allocationCheck, outOfMemory, 2, passCheck},
        {"launch:2", "2", passCheck, tooMany, 701, allocationCheck},
        {"synchronize:2", "2", timerCheck, "no CUDA-capable device is detected", 100, passCheck},
    };
    for (const auto& c : cases) {
        ProgramOptions options = withEnv("CPU_RUNTIME_FAIL", c.fault);
        options.timeoutSeconds = 60;
        const ProgramRun r = run({"-i", image, "-repeats", c.repeats, "-nogui"}, options);
        const std::string expected = "repeats: " + c.repeats + "\ngray: 0\nimage: 40 x 20\n" +
                                     cudaReport(c.failingCheck.first, c.failingCheck.second, c.text, c.code) +
                                     "Previous CUDA call:\n" + c.previousCheck.first + ", line " +
                                     std::to_string(c.previousCheck.second) + "\n";
        EXPECT_EQ(r.out, expected) << c.fault;
        EXPECT_EQ(r.err, "") << c.fault;
        EXPECT_EQ(r.status, 1) << c.fault;
        expectNoFiles();
    }
}

// The first thing the program does is the GPU check: without a GPU nothing else is printed.
TEST_F(GradientProgram, WithoutAGpuTheStartupCheckEndsTheRun) {
    ProgramOptions options;
    if (isCpuBackend())
        options = withEnv("CPU_RUNTIME_FAIL", "synchronize:1");
    else if (gpuUsable())
        GTEST_SKIP() << "this machine has a usable GPU";
    const std::string image = writeFixture("in.png", randomImage(8, 8, CV_8UC1, 256, 11));
    const ProgramRun r = run({"-i", image, "-repeats", "2", "-nogui"}, options);
    const std::regex report("\ngradient/main\\.cu, line " + std::to_string(checkLine("gradient/main.cu", "start-up")) +
                            ": [^\n]+ \\([0-9]+\\)\n");
    EXPECT_TRUE(std::regex_match(r.out, report)) << r.out;
    if (!isCpuBackend()) {
        EXPECT_NE(r.out.find("(35)"), std::string::npos) << r.out;  // driver too old or absent
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    expectNoFiles();
}

// The GPU code indexes with signed 32 bits and covers a limited number of rows; such images
// are too large to build in a test, so the limits are checked where the driver asks for them.
// Exhausted host memory and the system errors it causes end the run with a message.
TEST(Driver, ExhaustedMemoryEndsTheRunWithAMessage) {
    const struct {
        int (*driver)(int, char**);
        std::string err;
    } cases[] = {
        {[](int, char**) -> int { throw std::bad_alloc(); }, "ERROR: Out of memory\n"},
        {[](int, char**) -> int { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
         "ERROR: thread: " + std::generic_category().message(EAGAIN) + "\n"},
        {[](int, char**) -> int { throw cv::Exception(cv::Error::StsNoMem, "no room", "f", "file", 1); },
         "ERROR: Out of memory\n"},
        {[](int, char**) { return 7; }, ""},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const int status = runDriver(c.driver, 0, nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.err.empty() ? 7 : 1);
    }
}

TEST(ImageSizeLimit, RefusesImagesWithTwoToTheThirtyOneValuesOrTooManyRows) {
    const int anyRows = 2147483647;
    const struct {
        int w, h, nc, maxRows;
        bool fits;
    } cases[] = {{46340, 46340, 1, anyRows, true},   {46341, 46341, 1, anyRows, false},
                 {32768, 16384, 4, anyRows, false},  {32768, 16384, 3, anyRows, true},
                 {2147483647, 1, 1, anyRows, true},  {2147483647, 1, 2, anyRows, false},
                 {65536, 65536, 4, anyRows, false},  {1, 524280, 3, 524280, true},
                 {1, 524281, 3, 524280, false},      {4000, 262141, 1, 262140, false}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const bool fits = checkImageSize(c.w, c.h, c.nc, c.maxRows);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fits, c.fits) << c.w << " x " << c.h << " x " << c.nc;
        EXPECT_EQ(err.empty(), c.fits) << err;
        if (!c.fits) {
            EXPECT_EQ(err.rfind("ERROR: The image of " + std::to_string(c.w) + " x " + std::to_string(c.h) + " pixels", 0), 0u) << err;
        }
    }
}

}  // namespace
