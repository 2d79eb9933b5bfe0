// Every bad input and fault that either program can meet, in one table: the arguments and
// environment of each run, the lines it must print, its status and the PNG files it leaves.
#include "check_lines.h"
#include "gpu_test_support.h"
#include "program_fixtures.h"
#include "run_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Decides which executable a row starts; the tables for the two programs are built separately and
// joined in allRows.
enum class Program { gradient, convolution };

// Root may write into any directory whatever its mode, so a 0555 directory would not fail.
// Nobody can create files in the root of /proc, so it stands in for a working directory
// where nothing can be written.
const std::string unwritableDir = "/proc";

// One run of one program and what must come of it. The tables fill it by position, so the order of
// the fields matters; a new one belongs at the end with a default, like the last three, or every
// row has to be changed.
struct Row {
    std::string name;
    Program program;
    // IsHandled expands the names through BadInput::resolve just before the run, since the fixture
    // directory does not exist yet when the table is built.
    std::vector<std::string> args;  // "@name" stands for the fixture file "name"
    // IsHandled looks at the first entry alone to recognise an injected fault, so CPU_RUNTIME_FAIL
    // has to come first.
    std::vector<std::pair<std::string, std::string>> env;
    // In a fresh directory the test also checks that nothing but the two PNG files is left; a
    // directory named here is not searched.
    std::string workDir;            // empty: a fresh directory
    // Compared line by line, in number and order. Unlike err, these lines are not resolved, so
    // "@name" has no meaning here.
    std::vector<std::string> out;   // all of standard output; "time: # ms" stands for any time
    std::vector<std::string> err;   // the "ERROR: " and "WARNING: " lines of standard error, in order
    // The exit status: 1 in the rows that expect an "ERROR: " line or a GPU report, 0 where there
    // are at most warnings.
    int status;
    // An empty size is a demand, not a gap: the file must then not exist at all.
    cv::Size input;   // size of "image_input.png"; empty: not written
    cv::Size result;  // likewise for "image_result.png"
    std::string stdinFile = "";              // "@name": standard input reads that fixture
    std::vector<std::string> limits = {};    // prlimit's options for the run
    std::string heldOpenPipe = "";           // "@name": a named pipe that has a writer during the run
};

// GoogleTest finds this overload by the type of its argument and uses it to name a row in
// messages; without it the parameter would appear as a dump of bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---- Fixtures

// A valid PNG header that claims an 8-bit image of w x h pixels (colour type 0 grey, 2 colour),
// and the first byte of its pixel data (a row's filter byte): a few bytes that make the decoder allocate the
// whole image before it finds the data cut short.
void writePngHeader(const std::string& path, std::uint32_t w, std::uint32_t h, char colourType) {
    // The 13 bytes of the header chunk: width and height with four bytes each, then bit depth 8,
    // the colour type, and zeros for compression, filter and interlace method. The braces build
    // the string from single characters, so the zeros stay in; a plain literal would end at the
    // first one.
    const std::string header = bigEndian(w) + bigEndian(h) + std::string{8, colourType, 0, 0, 0};
    // The signature holds no zero byte, so streaming it as a C string writes all eight bytes. The
    // filter byte is itself zero and therefore needs the string built with an explicit length of
    // 1.
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n" << pngChunk("IHDR", header)
                                          << pngChunk("IDAT", storedZlib(std::string(1, '\0'))) << pngChunk("IEND", "");
}

// Writes the files that the rows refer to as "@name". They are made once and shared by the whole
// suite, so no run may change them. The function returns nothing because the ASSERT macros leave
// it with a bare return; such a failure ends this function, not its caller.
void makeFixtures(const fs::path& dir) {
    const auto at = [&](const std::string& name) { return (dir / name).string(); };
    // Has an image's extension but is a directory, so a check of the name or of mere existence
    // would let it through.
    fs::create_directory(at("folder.png"));
    std::ofstream(at("empty.png")).close();
    std::ofstream(at("garbage.png")) << "this is no image";
    ASSERT_TRUE(cv::imwrite(at("truncated.png"), randomFrame(64, 64, CV_8UC3, 1)));
    fs::resize_file(at("truncated.png"), 400);  // the header survives, the pixels do not
    // 40000 x 40000 is 1600000000 pixels, above the limit of 1073741824. The next file has
    // 900000000, passes that check, and so gets as far as the allocation that memoryLimit makes
    // fail.
    writePngHeader(at("huge.png"), 40000, 40000, 2);  // beyond the decoder's limit of 2^30 pixels
    writePngHeader(at("big.png"), 30000, 30000, 0);   // within it, but 900 MB
    ASSERT_TRUE(cv::imwrite(at("1x1.png"), randomFrame(1, 1, CV_8UC3, 2)));
    ASSERT_TRUE(cv::imwrite(at("1x9.png"), randomFrame(1, 9, CV_8UC3, 3)));
    ASSERT_TRUE(cv::imwrite(at("9x1.png"), randomFrame(9, 1, CV_8UC3, 4)));
    // Each also as a one-image sequence, which the convolution program reads at its own depth.
    cv::Mat sixteen, floating;
    // The factor 257 stretches 8 bits over the full 16-bit range: 255 * 257 = 65535. The float
    // image below is scaled to between 0 and 1 instead.
    randomFrame(11, 7, CV_8UC3, 5).convertTo(sixteen, CV_16U, 257.0);
    randomFrame(11, 7, CV_8UC3, 7).convertTo(floating, CV_32F, 1.0 / 255.0);
    const std::pair<std::string, cv::Mat> deepImages[] = {
        {"sixteen.png", sixteen}, {"alpha.png", randomFrame(11, 7, CV_8UC4, 6)}, {"float.tiff", floating}};
    // "sixteen.png" is written under its own name and again as "sixteen/000.png", which the
    // pattern "@sixteen/%03d.png" finds as a sequence of one frame.
    for (const auto& [name, image] : deepImages) {
        const fs::path file(name);
        fs::create_directory(at(file.stem()));
        ASSERT_TRUE(cv::imwrite(at(name), image));
        ASSERT_TRUE(cv::imwrite(at((file.stem() / "000").string() + file.extension().string()), image));
    }
    ASSERT_TRUE(cv::imwrite(at("in.png"), randomFrame(12, 8, CV_8UC3, 8)));
    // Its PNG files fit in one buffer of the C library's streams, which would write them only when closed.
    ASSERT_TRUE(cv::imwrite(at("noise.png"), randomFrame(24, 24, CV_8UC3, 9)));
    // Keeps the premise of the row DeviceFullWhileWriting true. The raw pixels are 24 x 24 x 3 =
    // 1728 bytes, more than the limit of 1024 but less than one 4096-byte buffer, so the write
    // error can come as late as the closing of the file.
    ASSERT_LT(fs::file_size(at("noise.png")), 4096u);
    writeSequence(at("frames"), randomFrames(2, 12, 8));
    writeSequence(at("broken"), randomFrames(3, 12, 8));
    // Spoils the middle one of three frames: the run must process frame 0, warn about frame 1 and
    // not go on to frame 2.
    std::ofstream(at("broken/001.png")) << "this is no image";
    writeSequence(at("gap"), randomFrames(4, 12, 8));
    // Leaves 000, 001 and 003, so two frames are processed and the warning can name both the
    // missing frame and the later one left out.
    fs::remove(at("gap/002.png"));
    writeSequence(at("badfirst"), randomFrames(2, 12, 8));
    std::ofstream(at("badfirst/000.png")) << "this is no image";
    {
        // The writer completes its file when the enclosing block ends, which has to happen before
        // the copies below are taken.
        cv::VideoWriter clip(at("clip.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(12, 8));
        for (const cv::Mat& frame : randomFrames(2, 12, 8))
            clip.write(frame);
    }
    // Both names are traps for a video library: text before a colon can be read as a protocol and
    // "%d" as the pattern of a sequence. The rows expect the existing file to be opened.
    fs::copy_file(at("clip.avi"), at("10:00.avi"));
    fs::copy_file(at("clip.avi"), at("clip%d.avi"));
    // A stream of two frames of 12 x 8 pixels and then one of 20 x 10: MPEG transport streams
    // may be joined end to end.
    std::ofstream changing(at("changing.ts"), std::ios::binary);
    for (const auto& [name, size, count] : {std::tuple{"first.ts", cv::Size(12, 8), 2}, std::tuple{"second.ts", cv::Size(20, 10), 1}}) {
        {
            // Lives in a block of its own, so the part is complete on disk before the stream below
            // reads it. FFmpeg is asked for by name so that no other backend is chosen for the
            // file.
            cv::VideoWriter part(at(name), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 25, size);
            for (int i = 0; i < count; ++i)
                part.write(randomFrame(size.width, size.height, CV_8UC3, 10 + i));
        }
        std::ifstream in(at(name), std::ios::binary);
        // Appends the whole part. The joined stream is closed when this function returns, which is
        // before the first row runs.
        changing << in.rdbuf();
    }
    // Opening a named pipe for reading normally waits for a writer, so a program that did not
    // check the type of the file first would hang on this one until the time limit.
    ASSERT_EQ(mkfifo(at("pipe.png").c_str(), 0600), 0);
    // The tallest images each pass covers in one launch, and one row more.
    for (const int rows : {524280, 524281, 262140, 262141})
        ASSERT_TRUE(cv::imwrite(at("1x" + std::to_string(rows) + ".png"), cv::Mat::zeros(rows, 1, CV_8UC1)));
    // Opened and closed without a frame written: a video that ends before it begins.
    cv::VideoWriter(at("noframes.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(12, 8)).release();
}

// ---- Expected output

const std::string anyTime = "time: # ms";
// A placeholder like anyTime: matchesLine recognises it by comparing the whole text, so a row has
// to use the constant unchanged.
const std::string anyWallTime = "wall time: # ms";
// What a run prints for one processed image or frame. Objects at namespace scope in one source
// file are initialised in the order of their definitions, so this has to stay below the two
// strings it copies.
const std::vector<std::string> timeLines = {anyTime, anyWallTime};

// The lines printed once the options are accepted and before the image is loaded. Rows with a bad
// -repeats value expect none of them, rows with an unloadable file expect both.
std::vector<std::string> gradientHead(const std::string& repeats = "1") {
    return {"repeats: " + repeats, "gray: 0"};
}

// Sigma is given as the program prints it, not as it was typed: the argument "1e6" comes back as
// "1e+06".
std::vector<std::string> convolutionHead(const std::string& repeats = "1", const std::string& sigma = "0.5") {
    return {"repeats: " + repeats, "gray: 0", "sigma = " + sigma};
}

// Lets a row state its output as a sum of stages, such as head, image size and times. The first
// operand is taken by value, so the shared constants stay unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> image(int w, int h) { return {"image: " + std::to_string(w) + " x " + std::to_string(h)}; }

// The value is quoted, so an empty one stays visible: KernelEmpty expects "" in the message.
std::string invalid(const std::string& value, const std::string& option) {
    return "ERROR: Invalid value \"" + value + "\" for option -" + option;
}

// For a sigma that is a readable number but out of range. "nan" and "inf" are refused earlier, as
// invalid values, before the sigma line is printed.
std::string unusableSigma(const std::string& sigma) {
    return "ERROR: Unusable sigma " + sigma +
           ": give a number above 0 (at least about 2.2e-20, for finite weights) and at most 100";
}

// In the order of the attempts. That both lines are expected means a failed first write must not
// keep the program from trying the second.
const std::vector<std::string> writeFailures = {"ERROR: Could not write image_input.png",
                                                "ERROR: Could not write image_result.png"};

// cuda_check's report: an empty line, the failing check, and the check that last passed.
std::vector<std::string> gpuReport(const std::string& file, int line, const std::string& text, int code,
                                   const std::string& previousFile, int previousLine) {
    // The report begins with a line break, which lines() turns into an empty first element. A
    // failed allocation then reads like "gradient/gradient_pass.cu, line N: out of memory (2)",
    // with N taken from checkLine.
    std::vector<std::string> lines = {"", file + ", line " + std::to_string(line) + ": " + text + " (" +
                                              std::to_string(code) + ")"};
    if (previousLine > 0)
        lines = lines + std::vector<std::string>{"Previous CUDA call:", previousFile + ", line " + std::to_string(previousLine)};
    return lines;
}

// This and the next three strings are the runtime's own texts for the codes 2, 1, 701 and 100,
// which the fault rows pass along with them.
const std::string outOfMemory = "out of memory";
const std::string invalidArgument = "invalid argument";
const std::string tooManyResources = "too many resources requested for launch";
const std::string noDevice = "no CUDA-capable device is detected";

// One injected failure with the error it must lead to; text and code have to belong together,
// since the report prints both.
struct Fault {
    // The kind of call and which one of that kind fails: "memcpy:2" lets the first copy pass and
    // fails the second.
    std::string fault;  // CPU_RUNTIME_FAIL
    std::string text;
    int code;
};

// Expected after the head and without an image line, so the display is checked before the image is
// loaded or any GPU pass is launched.
const std::string noDisplay =
    "ERROR: No display to open windows on; run with -nogui to compute and write the PNG files without windows";
// A display number on which no server listens.
const std::string silentDisplay = ":65000";

// The limit comes from the grid's y extent of at most 65535 blocks: 65535 * 8 = 524280 rows for
// the gradient and 65535 * 4 = 262140 for the convolution. The tables use exactly these heights
// and one row more.
std::string tooTall(int w, int h, int maxRows) {
    return "ERROR: The image of " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels is too tall: the GPU code covers at most " + std::to_string(maxRows) + " rows";
}

// A warning and not an error: the run goes on, and UnknownOptions still expects status 0 and both
// files.
std::string unknown(const std::string& option) { return "WARNING: Ignoring unknown option " + option; }

// The option then counts as not given at that place: a trailing "-repeats" leaves "repeats: 1",
// and a trailing "-kernel" leaves the "tiled" given before it.
std::string noValue(const std::string& option) { return "WARNING: Ignoring option " + option + ", which has no value after it"; }

// Only the warning comes from the stray argument itself. The run then fails, or turns to the
// camera, because the option that should have named the file is absent.
std::string stray(const std::string& argument) { return "WARNING: Ignoring argument " + argument + ", which follows no option"; }

// Expected with memoryLimit, which is 256 << 20 = 268435456 bytes against the 900000000 that the
// pixels of "big.png" need. The failed allocation has to end in this line and status 1, not in a
// crash.
const std::string hostOutOfMemory = "ERROR: Out of memory";

// Below the size of the PNG files that "noise.png" gives in colour.
const std::string fileSizeLimit = "--fsize=1024";
// Room for the program and its libraries (about 16 MB), not for "big.png" as well.
const std::string memoryLimit = "--data=" + std::to_string(256 << 20);

// ---- The table

const cv::Size none;

// The fixed rows come first, then the rows with a GPU fault, whose expected text needs line
// numbers looked up at run time. Names are unique within this table only; allRows adds the
// program's name.
std::vector<Row> gradientRows() {
    // The size of "in.png"; the output images must have the size of the input.
    const cv::Size small(12, 8);
    const std::string missing = "@missing.png";
    // Keeps the "@" in the path; the expected error lines are resolved just as the arguments are,
    // so both name the same file.
    const auto notLoaded = [](const std::string& path) { return "ERROR: Could not load image " + path; };
    // The expected output shows how far a run gets. Bad options end it before anything is printed,
    // a missing display or an unloadable image after the head, and an image that is too tall after
    // its size line. Moving a check in the program therefore changes these rows.
    std::vector<Row> rows = {
        {"MissingFile", Program::gradient, {"-i", missing, "-nogui"}, {}, "", gradientHead(), {notLoaded(missing)}, 1, none, none},
        {"Directory", Program::gradient, {"-i", "@folder.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@folder.png")}, 1, none, none},
        {"EmptyFile", Program::gradient, {"-i", "@empty.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@empty.png")}, 1, none, none},
        {"TruncatedPng", Program::gradient, {"-i", "@truncated.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@truncated.png")}, 1, none, none},
        {"NoImage", Program::gradient, {"-i", "@garbage.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@garbage.png")}, 1, none, none},
        {"BeyondThePixelLimit", Program::gradient, {"-i", "@huge.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@huge.png")}, 1, none, none},
        {"OneByOne", Program::gradient, {"-i", "@1x1.png", "-nogui"}, {}, "", gradientHead() + image(1, 1) + timeLines, {}, 0, {1, 1}, {1, 1}},
        {"OneByN", Program::gradient, {"-i", "@1x9.png", "-nogui"}, {}, "", gradientHead() + image(1, 9) + timeLines, {}, 0, {1, 9}, {1, 9}},
        {"NByOne", Program::gradient, {"-i", "@9x1.png", "-nogui"}, {}, "", gradientHead() + image(9, 1) + timeLines, {}, 0, {9, 1}, {9, 1}},
        {"SixteenBit", Program::gradient, {"-i", "@sixteen.png", "-nogui"}, {}, "", gradientHead() + image(11, 7) + timeLines, {}, 0, {11, 7}, {11, 7}},
        {"Alpha", Program::gradient, {"-i", "@alpha.png", "-nogui"}, {}, "", gradientHead() + image(11, 7) + timeLines, {}, 0, {11, 7}, {11, 7}},
        {"FloatTiff", Program::gradient, {"-i", "@float.tiff", "-nogui"}, {}, "", gradientHead() + image(11, 7) + timeLines, {}, 0, {11, 7}, {11, 7}},
        {"RepeatsAbc", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "abc"}, {}, "", {}, {invalid("abc", "repeats")}, 1, none, none},
        {"RepeatsMinusOne", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "-1"}, {}, "", {}, {invalid("-1", "repeats")}, 1, none, none},
        {"RepeatsZero", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "0"}, {}, "", {}, {invalid("0", "repeats")}, 1, none, none},
        {"RepeatsHuge", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "99999999999"}, {}, "", {}, {invalid("99999999999", "repeats")}, 1, none, none},
        {"ImageOptionLast", Program::gradient, {"-nogui", "-i"}, {}, "", {}, {noValue("-i"), "ERROR: no image specified"}, 1, none, none},
        // The first error ends the run: no second one about the display, the path or a value.
        {"NoImageWithoutADisplay", Program::gradient, {"-repeats", "3"}, {}, "", {}, {"ERROR: no image specified"}, 1, none, none},
        {"NoImageAndABadValue", Program::gradient, {"-repeats", "3", "-nogui", "x"}, {}, "", {}, {"ERROR: no image specified"}, 1, none, none},
        {"RepeatsOptionLast", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats"}, {}, "", gradientHead() + image(12, 8) + timeLines, {noValue("-repeats")}, 0, small, small},
        {"ImageOptionTwiceTheLaterCounts", Program::gradient, {"-i", missing, "-i", "@in.png", "-nogui"}, {}, "", gradientHead() + image(12, 8) + timeLines, {}, 0, small, small},
        {"NoDisplay", Program::gradient, {"-i", "@in.png"}, {}, "", gradientHead(), {noDisplay}, 1, none, none},
        {"DisplayWithoutAServer", Program::gradient, {"-i", "@in.png"}, {{"DISPLAY", silentDisplay}}, "", gradientHead(), {noDisplay}, 1, none, none},
        {"WaylandOnly", Program::gradient, {"-i", "@in.png"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, "", gradientHead(), {noDisplay}, 1, none, none},
        {"UnwritableWorkingDirectory", Program::gradient, {"-i", "@in.png", "-nogui"}, {}, unwritableDir, gradientHead() + image(12, 8) + timeLines, writeFailures, 1, none, none},
        // The one-channel result of this input fits below the limit.
        {"DeviceFullWhileWriting", Program::gradient, {"-i", "@noise.png", "-nogui"}, {}, "", gradientHead() + image(24, 24) + timeLines, {writeFailures[0]}, 1, none, {24, 24}, "", {fileSizeLimit}},
        {"NamedPipe", Program::gradient, {"-i", "@pipe.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@pipe.png")}, 1, none, none},
        {"NamedPipeWithAWriter", Program::gradient, {"-i", "@pipe.png", "-nogui"}, {}, "", gradientHead(), {notLoaded("@pipe.png")}, 1, none, none, "", {}, "@pipe.png"},
        {"CharacterDevice", Program::gradient, {"-i", "/dev/zero", "-nogui"}, {}, "", gradientHead(), {notLoaded("/dev/zero")}, 1, none, none},
        {"StandardInputFromAFile", Program::gradient, {"-i", "/dev/stdin", "-nogui"}, {}, "", gradientHead() + image(12, 8) + timeLines, {}, 0, small, small, "@in.png"},
        {"TallestImage", Program::gradient, {"-i", "@1x524280.png", "-nogui"}, {}, "", gradientHead() + image(1, 524280) + timeLines, {}, 0, {1, 524280}, {1, 524280}},
        {"TooTall", Program::gradient, {"-i", "@1x524281.png", "-nogui"}, {}, "", gradientHead() + image(1, 524281), {tooTall(1, 524281, 524280)}, 1, none, none},
        {"OutOfHostMemory", Program::gradient, {"-i", "@big.png", "-nogui"}, {}, "", gradientHead(), {hostOutOfMemory}, 1, none, none, "", {memoryLimit}},
        {"UnknownOptions", Program::gradient, {"-i", "@in.png", "-nogui", "-repeat", "5", "-sigma=3", "-Gray", "-"}, {}, "", gradientHead() + image(12, 8) + timeLines,
         {unknown("-repeat"), unknown("-sigma=3"), unknown("-Gray"), unknown("-")}, 0, small, small},
        {"ImageWithoutItsOption", Program::gradient, {"@in.png", "-nogui"}, {}, "", {},
         {stray("@in.png"), "ERROR: no image specified"}, 1, none, none},
        // "-1" is the value of -repeats, refused as such, and "-x" no value of the flag -gray.
        {"ValuesThatLookLikeOptions", Program::gradient, {"-i", "@in.png", "-nogui", "-repeats", "-1", "-gray", "-x"}, {}, "", {},
         {unknown("-x"), invalid("-1", "repeats")}, 1, none, none},
    };

    // Both the name that the report prints and the name under which checkLine looks for a labelled
    // check.
    const std::string pass = "gradient/gradient_pass.cu";
    const std::string driver = "gradient/main.cu";
    // Looked up by label, so that editing the source above a check does not break the expected
    // reports. One check follows the four allocations, so a failure of any of them gives the same
    // line, with the start-up check as the last that passed.
    const int allocationCheck = checkLine(pass, "allocation");
    const int passCheck = checkLine(pass, "pass");
    const int startupCheck = checkLine(driver, "start-up");
    const int timerCheck = checkLine(driver, "timer");
    // The pass allocates input, two differences and output, checks, uploads, launches and downloads.
    for (const std::string fault : {"malloc:1", "malloc:2", "malloc:3", "malloc:4"})
        rows.push_back({"Gpu_" + fault, Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", fault}}, "",
                        gradientHead() + image(12, 8) + gpuReport(pass, allocationCheck, outOfMemory, 2, driver, startupCheck),
                        {}, 1, none, none});
    // Uploading, launching and downloading share the check at the end of the pass. All three
    // faults therefore report passCheck and name the allocation check as the last that passed; the
    // first copy is the upload, the second the download.
    for (const Fault& f : {Fault{"memcpy:1", invalidArgument, 1}, Fault{"memcpy:2", invalidArgument, 1},
                           Fault{"launch:1", tooManyResources, 701}})
        rows.push_back({"Gpu_" + f.fault, Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", f.fault}}, "",
                        gradientHead() + image(12, 8) + gpuReport(pass, passCheck, f.text, f.code, pass, allocationCheck),
                        {}, 1, none, none});
    // The first synchronisation belongs to the start-up check, before the options are printed, so
    // the report is the whole output and names no earlier check.
    rows.push_back({"Gpu_synchronize:1", Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:1"}}, "",
                    gpuReport(driver, startupCheck, noDevice, 100, "", 0), {}, 1, none, none});
    // The second one comes after the pass, at the timer's check. The image size is already printed
    // but no time is, and the last check that passed is the one at the end of the pass.
    rows.push_back({"Gpu_synchronize:2", Program::gradient, {"-i", "@in.png", "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:2"}}, "",
                    gradientHead() + image(12, 8) + gpuReport(driver, timerCheck, noDevice, 100, pass, passCheck), {}, 1, none, none});
    return rows;
}

// Follows the plan of gradientRows. The differences come from the input: a path can be a video, a
// pattern for a sequence or a single image, and without -video the program turns to the camera.
std::vector<Row> convolutionRows() {
    const cv::Size small(12, 8);
    // The pattern goes to the program as it stands; resolve replaces only the "@" and leaves
    // "%03d" alone.
    const std::string frames = "@frames/%03d.png";
    // The size is printed once for consecutive frames of the same size, the times for each frame.
    // In VideoWhoseFrameSizeChanges a second size line follows when the frames grow to 20 x 10.
    const std::vector<std::string> twoFrames = image(12, 8) + timeLines + timeLines;
    const auto oneFrame = [](int w, int h) { return image(w, h) + timeLines; };
    const auto notOpened = [](const std::string& path) { return "ERROR: Could not open video " + path; };
    // Separates a source that opens but yields no picture from one that cannot be opened:
    // "garbage.png" gives this line, "empty.png" the one from notOpened.
    const std::string noFrame = "ERROR: Could not read a frame";
    // The head without its sigma line, for values refused while the option is being read.
    const std::vector<std::string> beforeSigma = {"repeats: 1", "gray: 0"};
    // Unlike the gradient program, this one refuses an image that is too tall before printing its
    // size, so TooTall expects the head alone. In TiledSigmaTooLarge the mask's size follows from
    // radius 51: it has 2 * 51 + 1 = 103 entries a side, and 103 * 103 * 4 = 42436 bytes.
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
        // A single image is loaded as the gradient program loads it.
        {"SixteenBitImage", Program::convolution, {"-video", "@sixteen.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(11, 7), {}, 0, {11, 7}, {11, 7}},
        {"AlphaImage", Program::convolution, {"-video", "@alpha.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(11, 7), {}, 0, {11, 7}, {11, 7}},
        {"FloatTiffImage", Program::convolution, {"-video", "@float.tiff", "-nogui"}, {}, "", convolutionHead() + oneFrame(11, 7), {}, 0, {11, 7}, {11, 7}},
        {"VideoOptionLast", Program::convolution, {"-nogui", "-video"}, {}, "", convolutionHead(), {noValue("-video"), "ERROR: no video specified after -video"}, 1, none, none},
        {"SigmaOptionLast", Program::convolution, {"-video", frames, "-nogui", "-sigma"}, {}, "", convolutionHead() + twoFrames, {noValue("-sigma")}, 0, small, small},
        // A -video argument is a path: an existing file is that file whatever its name, and no
        // name is taken for one of FFmpeg's protocols.
        {"VideoNamedLikeAProtocol", Program::convolution, {"-video", "@10:00.avi", "-nogui"}, {}, "", convolutionHead() + twoFrames, {}, 0, small, small},
        {"VideoNamedLikeAPattern", Program::convolution, {"-video", "@clip%d.avi", "-nogui"}, {}, "", convolutionHead() + twoFrames, {}, 0, small, small},
        // Only a regular file is read: a named pipe, with or without a writer, or a device is refused at once.
        {"NamedPipe", Program::convolution, {"-video", "@pipe.png", "-nogui"}, {}, "", convolutionHead(), {notOpened("@pipe.png")}, 1, none, none},
        {"NamedPipeWithAWriter", Program::convolution, {"-video", "@pipe.png", "-nogui"}, {}, "", convolutionHead(), {notOpened("@pipe.png")}, 1, none, none, "", {}, "@pipe.png"},
        {"CharacterDevice", Program::convolution, {"-video", "/dev/zero", "-nogui"}, {}, "", convolutionHead(), {notOpened("/dev/zero")}, 1, none, none},
        {"StandardInputFromAFile", Program::convolution, {"-video", "/dev/stdin", "-nogui"}, {}, "", convolutionHead() + twoFrames, {}, 0, small, small, "@clip.avi"},
        {"StandardInputAsAPipeProtocol", Program::convolution, {"-video", "pipe:0", "-nogui"}, {}, "", convolutionHead(), {notOpened("pipe:0")}, 1, none, none, "@clip.avi"},
        {"ConcatProtocol", Program::convolution, {"-video", "concat:@clip.avi|@clip.avi", "-nogui"}, {}, "", convolutionHead(), {notOpened("concat:@clip.avi|@clip.avi")}, 1, none, none},
        {"HttpProtocol", Program::convolution, {"-video", "http://127.0.0.1:9/clip.avi", "-nogui"}, {}, "", convolutionHead(), {notOpened("http://127.0.0.1:9/clip.avi")}, 1, none, none},
        // Each frame at its own size, also where the size changes within one stream.
        {"VideoWhoseFrameSizeChanges", Program::convolution, {"-video", "@changing.ts", "-nogui"}, {}, "", convolutionHead() + twoFrames + image(20, 10) + timeLines, {}, 0, {20, 10}, {20, 10}},
        {"SequenceWithAGap", Program::convolution, {"-video", "@gap/%03d.png", "-nogui"}, {}, "", convolutionHead() + twoFrames,
         {"WARNING: The sequence has no frame @gap/002.png; the run ends with the frame before it, leaving out the frames from @gap/003.png on"}, 0, small, small},
        {"SequenceWithAnUnreadableFirstFrame", Program::convolution, {"-video", "@badfirst/%03d.png", "-nogui"}, {}, "", convolutionHead(),
         {"ERROR: Could not read the frame @badfirst/000.png"}, 1, none, none},
        {"SequenceWithAnUnreadableFrame", Program::convolution, {"-video", "@broken/%03d.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(12, 8),
         {"WARNING: Could not read the frame @broken/001.png; the run ends with the frame before it"}, 0, small, small},
        {"RepeatsAbc", Program::convolution, {"-video", frames, "-nogui", "-repeats", "abc"}, {}, "", {}, {invalid("abc", "repeats")}, 1, none, none},
        {"RepeatsMinusOne", Program::convolution, {"-video", frames, "-nogui", "-repeats", "-1"}, {}, "", {}, {invalid("-1", "repeats")}, 1, none, none},
        {"RepeatsZero", Program::convolution, {"-video", frames, "-nogui", "-repeats", "0"}, {}, "", {}, {invalid("0", "repeats")}, 1, none, none},
        {"RepeatsHuge", Program::convolution, {"-video", frames, "-nogui", "-repeats", "99999999999"}, {}, "", {}, {invalid("99999999999", "repeats")}, 1, none, none},
        {"SigmaNan", Program::convolution, {"-video", frames, "-nogui", "-sigma", "nan"}, {}, "", beforeSigma, {invalid("nan", "sigma")}, 1, none, none},
        {"SigmaInf", Program::convolution, {"-video", frames, "-nogui", "-sigma", "inf"}, {}, "", beforeSigma, {invalid("inf", "sigma")}, 1, none, none},
        {"SigmaMinusOne", Program::convolution, {"-video", frames, "-nogui", "-sigma", "-1"}, {}, "", convolutionHead("1", "-1"), {unusableSigma("-1")}, 1, none, none},
        {"SigmaZero", Program::convolution, {"-video", frames, "-nogui", "-sigma", "0"}, {}, "", convolutionHead("1", "0"), {unusableSigma("0")}, 1, none, none},
        {"SigmaTiny", Program::convolution, {"-video", frames, "-nogui", "-sigma", "1e-30"}, {}, "", convolutionHead("1", "1e-30"), {unusableSigma("1e-30")}, 1, none, none},
        {"SigmaMillion", Program::convolution, {"-video", frames, "-nogui", "-sigma", "1e6"}, {}, "", convolutionHead("1", "1e+06"), {unusableSigma("1e+06")}, 1, none, none},
        {"KernelUnknown", Program::convolution, {"-video", frames, "-nogui", "-kernel", "shared"}, {}, "", convolutionHead(), {invalid("shared", "kernel")}, 1, none, none},
        {"KernelOptionLast", Program::convolution, {"-video", frames, "-nogui", "-kernel", "tiled", "-kernel"}, {}, "", convolutionHead() + twoFrames, {noValue("-kernel")}, 0, small, small},
        {"KernelEmpty", Program::convolution, {"-video", frames, "-nogui", "-kernel", ""}, {}, "", convolutionHead(), {invalid("", "kernel")}, 1, none, none},
        {"KernelTwiceTheLaterCounts", Program::convolution, {"-video", frames, "-nogui", "-kernel", "shared", "-kernel", "tiled"}, {}, "", convolutionHead() + twoFrames, {}, 0, small, small},
        // Radius 50 is the largest whose tile fits a block's shared memory: 16.666666 gives it, the
        // next float, 16.666668, gives 51. The sigma the refusal names is the largest accepted.
        {"TiledAtTheLargestSigma", Program::convolution, {"-video", frames, "-nogui", "-kernel", "tiled", "-sigma", "16.666666"}, {}, "", convolutionHead("1", "16.666666") + twoFrames, {}, 0, small, small},
        {"TiledSigmaTooLarge", Program::convolution, {"-video", frames, "-nogui", "-kernel", "tiled", "-sigma", "16.666668"}, {}, "", convolutionHead("1", "16.666668"),
         {"ERROR: Sigma 16.666668 is too large for -kernel tiled: its tile needs 50032 bytes of shared memory (a block has 49152) "
          "and its mask 42436 bytes of constant memory (there are 65536); sigma at most 16.666666 fits, or use -kernel global"}, 1, none, none},
        {"NoDisplay", Program::convolution, {"-video", frames}, {}, "", convolutionHead(), {noDisplay}, 1, none, none},
        {"DisplayWithoutAServer", Program::convolution, {"-video", frames}, {{"DISPLAY", silentDisplay}}, "", convolutionHead(), {noDisplay}, 1, none, none},
        {"DeviceFullWhileWriting", Program::convolution, {"-video", "@noise.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(24, 24), writeFailures, 1, none, none, "", {fileSizeLimit}},
        {"TallestImage", Program::convolution, {"-video", "@1x262140.png", "-nogui"}, {}, "", convolutionHead() + oneFrame(1, 262140), {}, 0, {1, 262140}, {1, 262140}},
        {"TooTall", Program::convolution, {"-video", "@1x262141.png", "-nogui"}, {}, "", convolutionHead(), {tooTall(1, 262141, 262140)}, 1, none, none},
        {"OutOfHostMemory", Program::convolution, {"-video", "@big.png", "-nogui"}, {}, "", convolutionHead(), {hostOutOfMemory}, 1, none, none, "", {memoryLimit}},
        {"UnknownOptions", Program::convolution, {"-video", frames, "-nogui", "--sigma", "2", "-Repeats", "3"}, {}, "", convolutionHead() + twoFrames,
         {unknown("--sigma"), unknown("-Repeats")}, 0, small, small},
        {"NoCamera", Program::convolution, {"-nogui"}, {}, "", convolutionHead(), {"ERROR: Could not open camera"}, 1, none, none},
        {"VideoWithoutItsOption", Program::convolution, {frames, "-nogui", "-gray", "0"}, {}, "", convolutionHead(), {stray(frames), "ERROR: Could not open camera"}, 1, none, none},
        {"UnwritableWorkingDirectory", Program::convolution, {"-video", frames, "-nogui"}, {}, unwritableDir, convolutionHead() + twoFrames, writeFailures, 1, none, none},
        {"VideoWithoutFrames", Program::convolution, {"-video", "@noframes.avi", "-nogui"}, {}, "", convolutionHead(), {noFrame}, 1, none, none},
        {"PatternMatchingNoFile", Program::convolution, {"-video", "@frames/%03d.jpg", "-nogui"}, {}, "", convolutionHead(), {notOpened("@frames/%03d.jpg")}, 1, none, none},
    };

    const std::string pass = "convolution/convolution_pass.cu";
    const std::string driver = "convolution/main.cu";
    // Stands for the three allocations of this pass, which are checked together as in the gradient
    // pass.
    const int allocationCheck = checkLine(pass, "allocation");
    const int passCheck = checkLine(pass, "pass");
    const int timerCheck = checkLine(driver, "timer");
    const int startupCheck = checkLine(driver, "start-up");
    // The pass allocates input, output and mask, checks, uploads input and mask, launches and downloads.
    for (const std::string fault : {"malloc:1", "malloc:2", "malloc:3"})
        rows.push_back({"Gpu_" + fault, Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", fault}}, "",
                        convolutionHead() + image(12, 8) + gpuReport(pass, allocationCheck, outOfMemory, 2, driver, startupCheck),
                        {}, 1, none, none});
    // Three copies here, as the mask is uploaded too: the first two faults hit the uploads of
    // input and mask, the third the download. All are found by the check at the end of the pass.
    for (const Fault& f : {Fault{"memcpy:1", invalidArgument, 1}, Fault{"memcpy:2", invalidArgument, 1},
                           Fault{"memcpy:3", invalidArgument, 1}, Fault{"launch:1", tooManyResources, 701}})
        rows.push_back({"Gpu_" + f.fault, Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", f.fault}}, "",
                        convolutionHead() + image(12, 8) + gpuReport(pass, passCheck, f.text, f.code, pass, allocationCheck),
                        {}, 1, none, none});
    rows.push_back({"Gpu_synchronize:1", Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:1"}}, "",
                    gpuReport(driver, startupCheck, noDevice, 100, "", 0), {}, 1, none, none});
    // The fault strikes while the first of the two frames is timed, so one size line is expected,
    // no times and nothing of the second frame.
    rows.push_back({"Gpu_synchronize:2", Program::convolution, {"-video", frames, "-nogui"}, {{"CPU_RUNTIME_FAIL", "synchronize:2"}}, "",
                    convolutionHead() + image(12, 8) + gpuReport(driver, timerCheck, noDevice, 100, pass, passCheck), {}, 1, none, none});
    return rows;
}

// Both tables use names such as MissingFile, and GoogleTest requires unique names within a suite,
// so each gets its program as a prefix. The loops take rows by value in order to change the name.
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
    // A final line break does not add an empty line, but a leading one does: "\na\n" becomes an
    // empty line and "a". A missing line break at the very end goes unnoticed.
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// A number of milliseconds as a stream prints a float: "12", "0.25", "1.5e+06".
const std::string milliseconds = "[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)? ms";

// The expected side may be a placeholder, the actual side is always literal text. The expression
// has to match the whole line, so "time: 0.25 ms" passes, while a negative time, "nan" or trailing
// text does not.
bool matchesLine(const std::string& expected, const std::string& actual) {
    if (expected == anyTime)
        return std::regex_match(actual, std::regex("time: " + milliseconds));
    if (expected == anyWallTime)
        return std::regex_match(actual, std::regex("wall time: " + milliseconds));
    return expected == actual;
}

bool matches(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    // Comparing the sizes first reports missing or extra lines and keeps the index below within
    // both vectors.
    if (expected.size() != actual.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!matchesLine(expected[i], actual[i]))
            return false;
    return true;
}

// Holds one fixture directory for the whole suite: made before the first row, shared by all rows
// and removed after the last. Making the files anew for each row would repeat the video encoding
// and the very tall images.
class BadInput : public testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() {
        // An array and not a pointer to a literal, because mkdtemp writes the directory's name
        // over the X characters.
        char pattern[] = "/tmp/bad_inputs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fixtures = pattern;
        makeFixtures(fixtures);
    }
    // Takes the rows' fresh working directories along, since they are created inside the fixture
    // directory.
    static void TearDownTestSuite() { fs::remove_all(fixtures); }

    // The text with each "@name" (up to a blank, a ';', a '|' or the end) replaced by the path
    // of that fixture.
    static std::string resolve(const std::string& text) {
        // Replaces the first name and calls itself on the rest. In "concat:@clip.avi|@clip.avi"
        // the "@" is at 7 and the "|" at 16, so the name is "clip.avi"; the call on "|@clip.avi"
        // handles the second one. A colon does not end a name, which "@10:00.avi" depends on.
        const std::size_t at = text.find('@');
        if (at == std::string::npos)
            return text;
        // Without a delimiter the search gives npos, the largest value, which min brings down to
        // the end of the text.
        const std::size_t end = std::min(text.find_first_of(" ;|", at), text.size());
        return text.substr(0, at) + (fixtures / text.substr(at + 1, end - at - 1)).string() + resolve(text.substr(end));
    }

    static fs::path fixtures;
};

// The static member needs this one definition outside the class; its value is set in
// SetUpTestSuite.
fs::path BadInput::fixtures;

void expectFile(const fs::path& file, cv::Size size) {
    if (size.empty()) {
        // Also fails for a partly written file, so after a failed write the program must have
        // removed what it began.
        EXPECT_FALSE(fs::exists(file)) << file;
        return;
    }
    // Read back unchanged, so the file is decoded as it was stored. An unreadable file gives an
    // empty matrix, and the size check after it then fails too instead of crashing.
    const cv::Mat png = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    EXPECT_FALSE(png.empty()) << file << " is no readable PNG";
    EXPECT_EQ(png.size(), size) << file;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros when building with the address or thread sanitizer. A constant instead
// of conditional code lets the test body compile the same way in each build.
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif

// Whether the row limits memory, which the sanitizers' own reservations would not fit.
bool limitsMemory(const Row& row) {
    // rfind with position 0 tests for a prefix: "--data=268435456" counts, "--fsize=1024" does
    // not.
    return std::any_of(row.limits.begin(), row.limits.end(), [](const std::string& l) { return l.rfind("--data", 0) == 0; });
}

// Whether the row's image has so many pixels that a launch over it, with every GPU thread a
// fiber of its own, takes minutes.
bool launchesHugeGrids(const Row& row) { return row.input.area() > 100000; }

// Holds a named pipe open for writing while it lives, as a writer that sends nothing.
class PipeWriter {
public:
    // Opened for reading and writing, because on Linux that succeeds at once on a named pipe,
    // while opening for writing alone would wait for a reader. An empty path gives -1, so rows
    // without a pipe can create the object as well.
    explicit PipeWriter(const std::string& path) : fd_(path.empty() ? -1 : open(path.c_str(), O_RDWR)) {}
    ~PipeWriter() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after it had been reused.
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

private:
    int fd_;
};

// Runs one row: the cases that this build cannot judge are skipped first, then arguments and
// surroundings are set up, the program runs, and its status, output and files are compared. The
// comparisons use EXPECT, so one failing run shows all its differences at once.
TEST_P(BadInput, IsHandled) {
    SKIP_WITHOUT_GPU();
    const Row& row = GetParam();
    const bool injectsFault = !row.env.empty() && row.env[0].first == "CPU_RUNTIME_FAIL";
    if (injectsFault && std::string(GPU_BACKEND_NAME) != "cpu")
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";
    // With the limit in place such a build would fail at its own reservations and say nothing
    // about how the program treats "big.png".
    if (underSanitizer && limitsMemory(row))
        GTEST_SKIP() << "the sanitizer reserves more memory than the limit";
    // Decided by the expected input size: TallestImage is skipped, while TooTall expects no files,
    // has an area of 0 and still runs, as it is refused before any launch.
    if (underRaceCheck && launchesHugeGrids(row))
        GTEST_SKIP() << "too many GPU threads to race-check in reasonable time";

    std::vector<std::string> argv = {row.program == Program::gradient ? GRADIENT_PROGRAM : CONVOLUTION_PROGRAM};
    for (const std::string& arg : row.args)
        argv.push_back(resolve(arg));
    ProgramOptions options;
    options.setEnv = row.env;
    // The display rows set one of these again through setEnv, which reaches the program only if
    // the removal comes first.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};  // no row may open a window
    // Turns a program that waits, for instance on a named pipe, into a failure of its row instead
    // of a test run that does not end.
    options.timeoutSeconds = 60;
    // Row names are unique, so no two rows share a directory, and the files found afterwards can
    // only come from this run.
    const fs::path workDir = row.workDir.empty() ? fixtures / ("run." + row.name) : fs::path(row.workDir);
    fs::create_directories(workDir);
    options.workDir = workDir.string();
    if (!row.stdinFile.empty())
        options.stdinPath = resolve(row.stdinFile);
    options.limits = row.limits;
    // A named object, so that the pipe stays open until the test body ends; a temporary would
    // close it before the program starts.
    const PipeWriter writer(row.heldOpenPipe.empty() ? "" : resolve(row.heldOpenPipe));
    const ProgramRun r = runProgram(argv, options);

    EXPECT_FALSE(r.timedOut);
    // A write beyond the file-size limit raises SIGXFSZ, which by default ends the process. The
    // rows with that limit therefore also require that the program survives the signal and reports
    // the failure itself.
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, row.status) << r.err;
    std::vector<std::string> err;
    // The program prints real paths, so the "@name" in the expected messages has to become the
    // same path that went into the arguments.
    for (const std::string& line : row.err)
        err.push_back(resolve(line));
    EXPECT_TRUE(matches(row.out, lines(r.out))) << r.out;
    // Every line on standard error is the program's own: the libraries are kept quiet.
    EXPECT_EQ(lines(r.err), err) << r.err;
    // The comparison above would already fail on such a report; this check names the cause.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << "a sanitizer's report: " << r.err;
    expectFile(workDir / "image_input.png", row.input);
    expectFile(workDir / "image_result.png", row.result);
    // Only a directory made for this row can be searched: /proc is full of entries that have
    // nothing to do with the run.
    if (row.workDir.empty()) {
        for (const fs::directory_entry& entry : fs::directory_iterator(workDir)) {
            const std::string name = entry.path().filename().string();
            // Finds temporary or partly written files under other names, which expectFile does not
            // look for.
            EXPECT_TRUE(name == "image_input.png" || name == "image_result.png") << "left behind: " << name;
        }
    }
}

// Makes one test of each row, named after it, so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(allRows()), [](const testing::TestParamInfo<Row>& info) {
    std::string name = info.param.name;
    // GoogleTest allows only letters, digits and underscores in these names, so
    // "Gradient_Gpu_malloc:1" becomes "Gradient_Gpu_malloc_1". The copy is changed, and the row
    // keeps its colon in messages and in its directory's name.
    for (char& c : name)
        if (c == ':')
            c = '_';
    return name;
});

}  // namespace
