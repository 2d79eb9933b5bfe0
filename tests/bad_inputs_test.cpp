// Every bad input and fault that either program can meet, in one table: the arguments and
// environment of each run, the lines it must print, its status and the PNG files it leaves.
#include "check_lines.h"
#include "gpu_test_support.h"
#include "driver.h"
#include "program_fixtures.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Program { gradient, convolution };

// Root may write into any directory whatever its mode, so a 0555 directory would not fail.
// Nobody can create files in the root of /proc, so it stands in for a working directory
// where nothing can be written.
const std::string unwritableDir = "/proc";

struct Row {
    std::string name;
    Program program;
    std::vector<std::string> args;  // "@name" stands for the fixture file "name"
    std::vector<std::pair<std::string, std::string>> env;
    std::string workDir;            // empty: a fresh directory
    std::vector<std::string> out;   // all of standard output; "time: # ms" stands for any time
    std::vector<std::string> err;   // the "ERROR: " lines of standard error, in order
    int status;
    cv::Size input;   // size of "image_input.png"; empty: not written
    cv::Size result;  // likewise for "image_result.png"
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---- Fixtures

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A valid PNG header that claims an 8-bit colour image of w x h pixels and holds no pixels:
// a few bytes that stand for an image beyond the decoder's limit of 2^30 pixels.
void writePngHeader(const std::string& path, std::uint32_t w, std::uint32_t h) {
    const std::string header = bigEndian(w) + bigEndian(h) + std::string{8, 2, 0, 0, 0};
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" << pngChunk("IHDR", header) << pngChunk("IEND", "");
}

void makeFixtures(const fs::path& dir) {
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    fs::create_directory(at("folder.png"));
    std::ofstream(at("empty.png")).close();
    std::ofstream(at("garbage.png")) << "this is no image";
    ASSERT_TRUE(cv::imwrite(at("truncated.png"), randomFrame(64, 64, CV_8UC3, 1)));
    fs::resize_file(at("truncated.png"), 400);  // the header survives, the pixels do not
    writePngHeader(at("huge.png"), 40000, 40000);
    ASSERT_TRUE(cv::imwrite(at("1x1.png"), randomFrame(1, 1, CV_8UC3, 2)));
    ASSERT_TRUE(cv::imwrite(at("1x9.png"), randomFrame(1, 9, CV_8UC3, 3)));
    ASSERT_TRUE(cv::imwrite(at("9x1.png"), randomFrame(9, 1, CV_8UC3, 4)));
    // Each also as a one-image sequence, which the convolution program reads at its own depth.
    cv::Mat sixteen, floating;
    randomFrame(11, 7, CV_8UC3, 5).convertTo(sixteen, CV_16U, 257.0);
    randomFrame(11, 7, CV_8UC3, 7).convertTo(floating, CV_32F, 1.0 / 255.0);
    const std::pair<std::string, cv::Mat> deepImages[] = {
        {"sixteen.png", sixteen}, {"alpha.png", randomFrame(11, 7, CV_8UC4, 6)}, {"float.tiff", floating}};
    for (const auto& [name, image] : deepImages) {
        const fs::path file(name);
        fs::create_directory(at(file.stem()));
        ASSERT_TRUE(cv::imwrite(at(name), image));
        ASSERT_TRUE(cv::imwrite(at((file.stem() / "000").string() + file.extension().string()), image));
    }
    ASSERT_TRUE(cv::imwrite(at("in.png"), randomFrame(12, 8, CV_8UC3, 8)));
    writeSequence(at("frames"), randomFrames(2, 12, 8));
    // Opened and closed without a frame written: a video that ends before it begins.
    cv::VideoWriter(at("noframes.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(12, 8)).release();
}

// ---- Expected output

const std::string anyTime = "time: # ms";

std::vector<std::string> gradientHead(const std::string& repeats = "1") {
    return {"repeats: " + repeats, "gray: 0"};
}

std::vector<std::string> convolutionHead(const std::string& repeats = "1", const std::string& sigma = "0.5") {
    return {"repeats: " + repeats, "gray: 0", "sigma = " + sigma};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> image(int w, int h) { return {"image: " + std::to_string(w) + " x " + std::to_string(h)}; }

std::string invalid(const std::string& value, const std::string& option) {
    return "ERROR: Invalid value \"" + value + "\" for option -" + option;
}

std::string unusableSigma(const std::string& sigma) {
    return "ERROR: Unusable sigma " + sigma +
           ": give a number above 0 (at least about 2.2e-20, for finite weights) and at most 100";
}

const std::vector<std::string> writeFailures = {"ERROR: Could not write image_input.png",
                                                "ERROR: Could not write image_result.png"};

// cuda_check's report: an empty line, the failing check, and the check that last passed.
std::vector<std::string> gpuReport(const std::string& file, int line, const std::string& text, int code,
                                   const std::string& previousFile, int previousLine) {
    std::vector<std::string> lines = {"", file + ", line " + std::to_string(line) + ": " + text + " (" +
                                              std::to_string(code) + ")"};
    if (previousLine > 0)
        lines = lines + std::vector<std::string>{"Previous CUDA call:", previousFile + ", line " + std::to_string(previousLine)};
    return lines;
}

const std::string illegalAccess = "an illegal memory access was encountered";
const std::string invalidArgument = "invalid argument";
const std::string tooManyResources = "too many resources requested for launch";
const std::string noDevice = "no CUDA-capable device is detected";

struct Fault {
    std::string fault;  // CPU_RUNTIME_FAIL
    std::string text;
    int code;
};

// ---- The table

const cv::Size none;

std::vector<Row> gradientRows() {
    const cv::Size small(12, 8);
    const std::string missing = "@missing.png";
    const auto notLoaded = [](const std::string& path) { return "ERROR: Could not load image " + path; };
    std::vector<Row> rows = {
        {"MissingFile", Program::gradient, {"-i", missing, "-nogui"}, {}, "", gradientHead(), {notLoaded(missing)}, 1, none, none},
        {"Directory", Program::gradient, {"-i", "@folder.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@folder.png")}, 1, none, none},
        {"EmptyFile", Program::gradient, {"-i", "@empty.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@empty.png")}, 1, none, none},
        {"TruncatedPng", Program::gradient, {"-i", "@truncated.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@truncated.png")}, 1, none, none},
        {"NoImage", Program::gradient, {"-i", "@garbage.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@garbage.png")}, 1, none, none},
        {"BeyondThePixelLimit", Program::gradient, {"-i", "@huge.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@huge.png")}, 1, none, none},
        {"OneByOne", Program::gradient, {"-i", "@1x1.png", "-nogui"}, {}, "", gradientHead() + image(1, 1) + std::vector<std::string>{anyTime}, {}, 0, {1, 1}, {1, 1}},
        {"OneByN", Program::gradient, {"-i", "@1x9.png", "-nogui"}, {}, "", gradientHead() + image(1, 9) + std::vector<std::string>{anyTime}, {}, 0, {1, 9}, {1, 9}},
        {"NByOne", Program::gradient, {"-i", "@9x1.png", "-nogui"}, {}, "", gradientHead() + image(9, 1) + std::vector<std::string>{anyTime}, {}, 0, {9, 1}, {9, 1}},
        {"SixteenBit", Program::gradient, {"-i", "@sixteen.png", "-nogui"}, {}, "", gradientHead() + image(11, 7) + std::vector<std::string>{anyTime}, {}, 0, {11, 7}, {11, 7}},
        {"Alpha", Program::gradient, {"-i", "@alpha.png", "-nogui"}, {}, "", gradientHead() + image(11, 7) + std::vector<std::string>{anyTime}, {}, 0, {11, 7}, {11, 7}},
        {"FloatTiff", Program::gradient, {"-i", "@float.tiff", "-nogui"}, {}, "", gradientHead() + image(11, 7) + std::vector<std::string>{anyTime}, {}, 0, {11, 7}, {11, 7}},
        {"RepeatsAbc", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "abc"}, {}, "", {}, {invalid("abc", "repeats")}, 1, none, none},
        {"RepeatsMinusOne", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "-1"}, {}, "", gradientHead("-1") + image(12, 8) + std::vector<std::string>{anyTime}, {}, 0, small, small},
        {"RepeatsZero", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "0"}, {}, "", gradientHead("0") + image(12, 8) + std::vector<std::string>{anyTime}, {}, 0, small, small},
        {"RepeatsHuge", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "99999999999"}, {}, "", {}, {invalid("99999999999", "repeats")}, 1, none, none},
        {"ImageOptionLast", Program::gradient, {"-nogui", "-i"}, {}, "", gradientHead(), {"ERROR: no image specified", notLoaded("")}, 1, none, none},
        {"ImageOptionTwiceTheLaterCounts", Program::gradient, {"-i", missing, "-i", "@in.png", "-nogui"}, {}, "", gradientHead() + image(12, 8) + std::vector<std::string>{anyTime}, {}, 0, small, small},
        {"NoDisplay", Program::gradient, {"-i", "@in.png"}, {}, "", gradientHead(), {"ERROR: No display to open windows on; run with -nogui to compute and write the PNG files without windows"}, 1, none, none},
        {"UnwritableWorkingDirectory", Program::gradient, {"-i", "@in.png", "-nogui"}, {}, unwritableDir, gradientHead() + image(12, 8) + std::vector<std::string>{anyTime}, writeFailures, 1, none, none},
    };

    const std::string pass = "gradient/gradient_pass.cu";
    const std::string driver = "gradient/main.cu";
    const int passCheck = checkLines(pass).at(0);
    const int startupCheck = checkLines(driver).at(0);
    const int timerCheck = checkLines(driver).at(1);
    // The pass allocates input, two differences and output, uploads, launches and downloads. A failed
    // allocation leaves a null pointer that a later call trips over, and the last error is reported.
    for (const Fault& f : {Fault{"malloc:1", illegalAccess, 700}, Fault{"malloc:2", illegalAccess, 700},
                           Fault{"malloc:3", illegalAccess, 700}, Fault{"malloc:4", invalidArgument, 1},
                           Fault{"memcpy:1", invalidArgument, 1}, Fault{"memcpy:2", invalidArgument, 1},
                           Fault{"launch:1", tooManyResources, 701}})
        rows.push_back({"Gpu_" + f.fault, Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", f.fault}}, "",
                        gradientHead() + image(12, 8) + gpuReport(pass, passCheck, f.text, f.code, driver, startupCheck),
                        {}, 1, none, none});
    rows.push_back({"Gpu_synchronize:1", Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:1"}}, "",
                    gpuReport(driver, startupCheck, noDevice, 100, "", 0), {}, 1, none, none});
    rows.push_back({"Gpu_synchronize:2", Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:2"}}, "",
                    gradientHead() + image(12, 8) + gpuReport(driver, timerCheck, noDevice, 100, pass, passCheck), {}, 1, none, none});
    return rows;
}

std::vector<Row> convolutionRows() {
    const cv::Size small(12, 8);
    const std::string frames = "@frames/%03d.png";
    const std::vector<std::string> twoFrames = image(12, 8) + std::vector<std::string>{anyTime, anyTime};
    const auto oneFrame = [](int w, int h) { return image(w, h) + std::vector<std::string>{anyTime}; };
    const auto notOpened = [](const std::string& path) { return "ERROR: Could not open video " + path; };
    const std::string noFrame = "ERROR: Could not read a frame";
    const std::vector<std::string> beforeSigma = {"repeats: 1", "gray: 0"};
    std::vector<Row> rows = {
        {"MissingFile", Program::convolution, {"-video", "@missing.png", "-nogui"}, {}, "", convolutionHead(), {notOpened("@missing.png")}, 1, none, none},
        {"Directory", Program::convolution, {"-video", "@folder.png", "-nogui"}, {}, "", convolutionHead(), {notOpened("@folder.png")}, 1, none, none},
        {"EmptyFile", Program::convolution, {"-video", "@empty.png", "-nogui"}, {}, "", convolutionHead(), {notOpened("@empty.png")}, 1, none, none},
        {"TruncatedPng", Program::convolution, {"-video", "@truncated.png", "-nogui"}, {}, "", convolutionHead(), {noFrame}, 1, none, none},
        {"NoImage", Program::convolution, {"-video", "@garbage.png", "-nogui"}, {}, "", convolutionHead(), {noFrame}, 1, none, none},
        {"BeyondThePixelLimit", Program::convolution, {"-video", "@huge.png", "-nogui"}, {}, "", convolutionHead(), {noFrame}, 1, none, none},
        {"OneByOne", Program::convolution, {"-video", "@1x1.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(1, 1), {}, 0, {1, 1}, {1, 1}},
        {"OneByN", Program::convolution, {"-video", "@1x9.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(1, 9), {}, 0, {1, 9}, {1, 9}},
        {"NByOne", Program::convolution, {"-video", "@9x1.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(9, 1), {}, 0, {9, 1}, {9, 1}},
        {"SixteenBit", Program::convolution, {"-video", "@sixteen/%03d.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(11, 7), {}, 0, {11, 7}, {11, 7}},
        {"Alpha", Program::convolution, {"-video", "@alpha/%03d.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(11, 7), {}, 0, {11, 7}, {11, 7}},
        {"FloatTiff", Program::convolution, {"-video", "@float/%03d.tiff", "-nogui"}, {}, "", convolutionHead() + oneFrame(11, 7), {}, 0, {11, 7}, {11, 7}},
        // A single file goes to the video decoders, which read no compressed floating-point TIFF.
        {"FloatTiffAsAVideo", Program::convolution, {"-video", "@float.tiff", "-nogui"}, {}, "", convolutionHead(), {noFrame}, 1, none, none},
        {"RepeatsAbc", Program::convolution, {"-video", frames, "-nogui", "-repeats", "abc"}, {}, "", {}, {invalid("abc", "repeats")}, 1, none, none},
        {"RepeatsMinusOne", Program::convolution, {"-video", frames, "-nogui", "-repeats", "-1"}, {}, "", convolutionHead("-1") + twoFrames, {}, 0, small, small},
        {"RepeatsZero", Program::convolution, {"-video", frames, "-nogui", "-repeats", "0"}, {}, "", convolutionHead("0") + twoFrames, {}, 0, small, small},
        {"RepeatsHuge", Program::convolution, {"-video", frames, "-nogui", "-repeats", "99999999999"}, {}, "", {}, {invalid("99999999999", "repeats")}, 1, none, none},
        {"SigmaNan", Program::convolution, {"-video", frames, "-nogui", "-sigma", "nan"}, {}, "", beforeSigma, {invalid("nan", "sigma")}, 1, none, none},
        {"SigmaInf", Program::convolution, {"-video", frames, "-nogui", "-sigma", "inf"}, {}, "", beforeSigma, {invalid("inf", "sigma")}, 1, none, none},
        {"SigmaMinusOne", Program::convolution, {"-video", frames, "-nogui", "-sigma", "-1"}, {}, "", convolutionHead("1", "-1"), {unusableSigma("-1")}, 1, none, none},
        {"SigmaZero", Program::convolution, {"-video", frames, "-nogui", "-sigma", "0"}, {}, "", convolutionHead("1", "0"), {unusableSigma("0")}, 1, none, none},
        {"SigmaTiny", Program::convolution, {"-video", frames, "-nogui", "-sigma", "1e-30"}, {}, "", convolutionHead("1", "1e-30"), {unusableSigma("1e-30")}, 1, none, none},
        {"SigmaMillion", Program::convolution, {"-video", frames, "-nogui", "-sigma", "1e6"}, {}, "", convolutionHead("1", "1e+06"), {unusableSigma("1e+06")}, 1, none, none},
        {"NoDisplay", Program::convolution, {"-video", frames}, {}, "", convolutionHead(), {"ERROR: No display to open windows on; run with -nogui to compute and write the PNG files without windows"}, 1, none, none},
        {"NoCamera", Program::convolution, {"-nogui"}, {}, "", convolutionHead(), {"ERROR: Could not open camera"}, 1, none, none},
        {"UnwritableWorkingDirectory", Program::convolution, {"-video", frames, "-nogui"}, {}, unwritableDir, convolutionHead() + twoFrames, writeFailures, 1, none, none},
        {"VideoWithoutFrames", Program::convolution, {"-video", "@noframes.avi", "-nogui"}, {}, "", convolutionHead(), {noFrame}, 1, none, none},
        {"PatternMatchingNoFile", Program::convolution, {"-video", "@frames/%03d.jpg", "-nogui"}, {}, "", convolutionHead(), {notOpened("@frames/%03d.jpg")}, 1, none, none},
    };

    const std::string pass = "convolution/convolution_pass.cu";
    const std::string driver = "convolution/main.cu";
    const int passCheck = checkLines(pass).at(0);
    // The frame's check after its passes comes first in the file, main's start-up check last.
    const int timerCheck = checkLines(driver).at(0);
    const int startupCheck = checkLines(driver).at(1);
    // The pass allocates input, output and mask, uploads input and mask, launches and downloads.
    for (const Fault& f : {Fault{"malloc:1", illegalAccess, 700}, Fault{"malloc:2", invalidArgument, 1},
                           Fault{"malloc:3", illegalAccess, 700}, Fault{"memcpy:1", invalidArgument, 1},
                           Fault{"memcpy:2", invalidArgument, 1}, Fault{"memcpy:3", invalidArgument, 1},
                           Fault{"launch:1", tooManyResources, 701}})
        rows.push_back({"Gpu_" + f.fault, Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", f.fault}}, "",
                        convolutionHead() + image(12, 8) + gpuReport(pass, passCheck, f.text, f.code, driver, startupCheck),
                        {}, 1, none, none});
    rows.push_back({"Gpu_synchronize:1", Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:1"}}, "",
                    gpuReport(driver, startupCheck, noDevice, 100, "", 0), {}, 1, none, none});
    rows.push_back({"Gpu_synchronize:2", Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:2"}}, "",
                    convolutionHead() + image(12, 8) + gpuReport(driver, timerCheck, noDevice, 100, pass, passCheck), {}, 1, none, none});
    return rows;
}

std::vector<Row> allRows() {
    std::vector<Row> rows;
    for (Row row : gradientRows()) {
        row.name = "Gradient_" + row.name;
        rows.push_back(row);
    }
    for (Row row : convolutionRows()) {
        row.name = "Convolution_" + row.name;
        rows.push_back(row);
    }
    return rows;
}

// ---- Running a row

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> errorLines(const std::string& text) {
    std::vector<std::string> result;
    for (const std::string& line : lines(text))
        if (line.rfind("ERROR: ", 0) == 0)
            result.push_back(line);
    return result;
}

// "time: " with a number of milliseconds, " ms".
bool isTimeLine(const std::string& line) {
    const std::string head = "time: ", tail = " ms";
    return line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
           isWholeValue<float>(line.substr(head.size(), line.size() - head.size() - tail.size()));
}

bool matches(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    if (expected.size() != actual.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] == anyTime ? !isTimeLine(actual[i]) : expected[i] != actual[i])
            return false;
    return true;
}

class BadInput : public testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/bad_inputs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fixtures = pattern;
        makeFixtures(fixtures);
    }
    static void TearDownTestSuite() { fs::remove_all(fixtures); }

    // The text with a trailing "@name" replaced by the path of that fixture.
    static std::string resolve(const std::string& text) {
        const std::size_t at = text.find('@');
        return at == std::string::npos ? text : text.substr(0, at) + (fixtures / text.substr(at + 1)).string();
    }

    static fs::path fixtures;
};

fs::path BadInput::fixtures;

void expectFile(const fs::path& file, cv::Size size) {
    if (size.empty()) {
        EXPECT_FALSE(fs::exists(file)) << file;
        return;
    }
    const cv::Mat png = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    EXPECT_FALSE(png.empty()) << file << " is no readable PNG";
    EXPECT_EQ(png.size(), size) << file;
}

TEST_P(BadInput, IsHandled) {
    SKIP_WITHOUT_GPU();
    const Row& row = GetParam();
    const bool injectsFault = !row.env.empty() && row.env[0].first == "CPU_RUNTIME_FAIL";
    if (injectsFault && std::string(GPU_BACKEND_NAME) != "cpu")
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";

    std::vector<std::string> argv = {row.program == Program::gradient ? GRADIENT_PROGRAM : CONVOLUTION_PROGRAM};
    for (const std::string& arg : row.args)
        argv.push_back(resolve(arg));
    ProgramOptions options;
    options.setEnv = row.env;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};  // no row may open a window
    options.timeoutSeconds = 60;
    const fs::path workDir = row.workDir.empty() ? fixtures / ("run." + row.name) : fs::path(row.workDir);
    fs::create_directories(workDir);
    options.workDir = workDir.string();
    const ProgramRun r = runProgram(argv, options);

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, row.status) << r.err;
    std::vector<std::string> err;
    for (const std::string& line : row.err)
        err.push_back(resolve(line));
    EXPECT_TRUE(matches(row.out, lines(r.out))) << r.out;
    EXPECT_EQ(errorLines(r.err), err) << r.err;
    expectFile(workDir / "image_input.png", row.input);
    expectFile(workDir / "image_result.png", row.result);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(allRows()), [](const testing::TestParamInfo<Row>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ':')
            c = '_';
    return name;
});

}  // namespace
