// The support library: options, layout conversions, the stopwatch, cuda_check and the noise.
#include "aux.h"
#include "gpu_test_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- getParam

// Holds an argument vector as the program's entry point receives it.
struct Args {
    // The pointers are taken only after the words have moved into the member, because a short
    // string may keep its characters inside the object itself and a pointer into the parameter
    // would dangle. For the same reason a copy of an Args would still point into the original's
    // strings, so build it in place and pass its parts on.
    explicit Args(std::vector<std::string> words) : strings(std::move(words)) {
        for (std::string& s : strings)
            pointers.push_back(s.data());
        // A program's argument vector ends with a null pointer that argc leaves out: {"prog",
        // "-gray"} gives an argc() of 2 and three pointers.
        pointers.push_back(nullptr);
    }
    int argc() const { return int(strings.size()); }
    char** argv() { return pointers.data(); }

    // Owns the characters that the pointers refer to, so it must not grow or be reassigned after
    // construction.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// Picks the type of the variable, and with it the getParam overload, that readAs uses for a row.
enum class Type { Int, Float, String, Bool };

struct ParamCase {
    // Passed on word by word with no shell in between, so a row can hold empty or blank arguments.
    std::vector<std::string> argv;  // with the program name first
    std::string option;
    Type type;
    bool found;         // getParam's result
    std::string value;  // the variable afterwards, printed; the initial values are 7, 7.5, "start", false
};

// Presets a variable of the row's type, lets getParam change it and prints what is left, so one
// text column can hold results of four types. The found flag goes back through the reference.
std::string readAs(const ParamCase& c, bool& found) {
    Args args(c.argv);
    std::ostringstream printed;
    switch (c.type) {
    case Type::Int: {
        // Not 0, because a failed number extraction stores 0: an untouched variable prints "7" and
        // an unreadable value "0", and the table tells the two apart.
        int v = 7;
        found = getParam(c.option, v, args.argc(), args.argv());
        printed << v;
        break;
    }
    case Type::Float: {
        float v = 7.5f;
        found = getParam(c.option, v, args.argc(), args.argv());
        printed << v;
        break;
    }
    case Type::String: {
        std::string v = "start";
        found = getParam(c.option, v, args.argc(), args.argv());
        printed << v;
        break;
    }
    case Type::Bool: {
        bool v = false;
        found = getParam(c.option, v, args.argc(), args.argv());
        // A stream prints a bool as 1 or 0 by default, which is why the Bool rows expect "1" and
        // "0".
        printed << v;
        break;
    }
    }
    return printed.str();
}

// Result and value are separate expectations. With "-repeats 5 -repeats abc" the later value
// decides, its extraction fails and stores 0, so the row expects false and "0", not 5. With "-gray
// 2" extraction of a bool stores true and still fails, hence false and "1", while "image.png"
// holds no number and leaves "0". An empty or blank value ends the input before a number is tried,
// so the 7 stays.
const ParamCase paramCases[] = {
    // absent, and names that only look alike
    {{"prog"}, "repeats", Type::Int, false, "7"},
    {{"prog", "--repeats", "3"}, "repeats", Type::Int, false, "7"},
    {{"prog", "-repeats=3"}, "repeats", Type::Int, false, "7"},
    {{"prog", "-Repeats", "3"}, "repeats", Type::Int, false, "7"},
    {{"-repeats", "3"}, "repeats", Type::Int, false, "7"},  // the program name is never an option
    // the last occurrence with a value wins, and decides even when it cannot be read
    {{"prog", "-repeats", "3"}, "repeats", Type::Int, true, "3"},
    {{"prog", "-repeats", "3", "-repeats", "5"}, "repeats", Type::Int, true, "5"},
    {{"prog", "-repeats", "5", "-repeats"}, "repeats", Type::Int, true, "5"},
    {{"prog", "-repeats", "5", "-repeats", "abc"}, "repeats", Type::Int, false, "0"},
    {{"prog", "-repeats"}, "repeats", Type::Int, false, "7"},
    // formatted extraction stops at the first character that cannot continue the number
    {{"prog", "-repeats", "12abc"}, "repeats", Type::Int, true, "12"},
    {{"prog", "-repeats", "2.5"}, "repeats", Type::Int, true, "2"},
    {{"prog", "-repeats", " 4"}, "repeats", Type::Int, true, "4"},
    {{"prog", "-repeats", ""}, "repeats", Type::Int, false, "7"},
    {{"prog", "-repeats", "  "}, "repeats", Type::Int, false, "7"},
    {{"prog", "-sigma", "-2.5"}, "sigma", Type::Float, true, "-2.5"},
    {{"prog", "-sigma", "1e-1"}, "sigma", Type::Float, true, "0.1"},
    {{"prog", "-sigma", "x"}, "sigma", Type::Float, false, "0"},
    // a string takes its whole argument, whatever it looks like
    {{"prog", "-i", "my photo.png"}, "i", Type::String, true, "my photo.png"},
    {{"prog", "-i", "-gray"}, "i", Type::String, true, "-gray"},
    {{"prog", "-i", "a.png", "-i"}, "i", Type::String, true, "a.png"},
    {{"prog", "-i"}, "i", Type::String, false, "start"},
    {{"prog", "-i", ""}, "i", Type::String, false, "start"},
    {{"prog", "-i", " "}, "i", Type::String, false, "start"},
    // bool: alone, last or before another option means true; otherwise 0 or 1
    {{"prog", "-gray"}, "gray", Type::Bool, true, "1"},
    {{"prog", "-i", "-gray"}, "gray", Type::Bool, true, "1"},
    {{"prog", "-gray", "-repeats", "4"}, "gray", Type::Bool, true, "1"},
    {{"prog", "-gray", "-repeats", "4"}, "repeats", Type::Int, true, "4"},
    {{"prog", "-gray", "0"}, "gray", Type::Bool, true, "0"},
    {{"prog", "-gray", "1"}, "gray", Type::Bool, true, "1"},
    {{"prog", "-gray", "2"}, "gray", Type::Bool, false, "1"},
    {{"prog", "-gray", "image.png"}, "gray", Type::Bool, false, "0"},
    {{"prog", "-gray", "1", "-gray", "0"}, "gray", Type::Bool, true, "0"},
};

// Failure messages show the arguments in brackets, as in [prog][-repeats][ ], so that an empty or
// blank one can be seen.
TEST(GetParam, ReadsOptionsAsTheCommandLineGivesThem) {
    for (const ParamCase& c : paramCases) {
        std::string words;
        for (const std::string& w : c.argv)
            words += "[" + w + "]";
        bool found = false;
        const std::string value = readAs(c, found);
        EXPECT_EQ(found, c.found) << words << " option " << c.option;
        EXPECT_EQ(value, c.value) << words << " option " << c.option;
    }
}

// Comparing the strings would reveal characters changed in place; reading through argv() would
// reveal pointers that were moved or replaced.
TEST(GetParam, LeavesTheArgumentsAsTheyWere) {
    Args args({"prog", "-repeats", "3"});
    int repeats = 0;
    getParam("repeats", repeats, args.argc(), args.argv());
    EXPECT_EQ(args.strings, (std::vector<std::string>{"prog", "-repeats", "3"}));
    EXPECT_STREQ(args.argv()[1], "-repeats");
}

// ---- Layout conversions

std::vector<float> ramp(std::size_t n) {
    // Element i holds i + 1, so the values differ from one another and from the -1 that the
    // conversion tests use as filling.
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 1.0f);
    return v;
}

// A round trip alone would also pass if both conversions made matching mistakes. The one-channel
// case, where both layouts are the same, and the matrix test after this one pin the layout itself.
TEST(Conversions, RoundTripForOneToFourChannels) {
    // Width and height differ, so that exchanging them changes the result.
    const int w = 5, h = 3;
    for (int nc = 1; nc <= 4; ++nc) {
        const std::vector<float> interleaved = ramp(std::size_t(w) * h * nc);
        std::vector<float> layered(interleaved.size(), -1.0f);
        std::vector<float> back(interleaved.size(), -1.0f);
        convert_interleaved_to_layered(layered.data(), interleaved.data(), w, h, nc);
        convert_layered_to_interleaved(back.data(), layered.data(), w, h, nc);
        EXPECT_EQ(back, interleaved) << "nc " << nc;
        if (nc == 1) {
            EXPECT_EQ(layered, interleaved) << "one channel is a plain copy";
        }
    }
}

// Each value spells out its place: the hundreds give the channel, the tens the row and the units
// the column. The pixel at y = 1, x = 2 is (112, 212, 312) in blue, green, red order; its index is
// 2 + 3 * 1 = 5, so the planes must hold 312 at 5, 212 at 11 and 112 at 17.
TEST(Conversions, PlanesHoldRedGreenBlueOfABlueGreenRedMatrix) {
    cv::Mat bgr(2, 3, CV_32FC3);  // h = 2, w = 3
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bgr.at<cv::Vec3f>(y, x) = cv::Vec3f(100.0f + x + 10 * y, 200.0f + x + 10 * y, 300.0f + x + 10 * y);
    std::vector<float> layered(2 * 3 * 3);
    convert_mat_to_layered(layered.data(), bgr);
    const int plane = 3 * 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const int i = x + 3 * y;
            EXPECT_EQ(layered[i], 300.0f + x + 10 * y) << "red in plane 0";
            EXPECT_EQ(layered[i + plane], 200.0f + x + 10 * y) << "green in plane 1";
            EXPECT_EQ(layered[i + 2 * plane], 100.0f + x + 10 * y) << "blue in plane 2";
        }
    cv::Mat back(2, 3, CV_32FC3, cv::Scalar::all(0));
    convert_layered_to_mat(back, layered.data());
    // The norm is the largest absolute difference over all channels. The matrix started as zeros
    // and the source values are at least 100, so a pixel left out would show.
    EXPECT_EQ(cv::norm(back, bgr, cv::NORM_INF), 0.0);
}

// The zero is tried as the width and as the height, since a loop over the other dimension could
// still run and write. Source and destination differ in value, so a single copied element would
// show.
TEST(Conversions, AnEmptyImageWritesNothing) {
    for (int nc : {1, 3})
        for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
            const std::vector<float> source(16, 1.0f);
            std::vector<float> destination(16, -1.0f);
            convert_interleaved_to_layered(destination.data(), source.data(), w, h, nc);
            convert_layered_to_interleaved(destination.data(), source.data(), w, h, nc);
            EXPECT_EQ(destination, std::vector<float>(16, -1.0f)) << w << " x " << h << " x " << nc;
        }
}

// ---- Timer

void burnProcessorTime(std::chrono::milliseconds duration) {
    // Waits on the processor clock and not on elapsed time, so the interval holds the requested
    // load even on a busy machine. With 1000000 clock ticks per second, 50 ms become 50 * 1000 =
    // 50000 ticks.
    const std::clock_t until = std::clock() + std::clock_t(duration.count() * (CLOCKS_PER_SEC / 1000));
    // Volatile, so that the compiler has to carry out the additions.
    volatile double sink = 0;
    while (std::clock() < until)
        sink = sink + 1.0;
}

TEST(Timer, MeasuresProcessorTimeOfOneInterval) {
    Timer never;
    EXPECT_EQ(never.get(), 0.0f);

    Timer timer;
    timer.start();
    burnProcessorTime(std::chrono::milliseconds(50));
    const float first = timer.get();  // closes the running interval
    // The lower bound leaves 5 ms for the clock's granularity. The upper one would catch a result
    // in milliseconds, which would be about 50.
    EXPECT_GE(first, 0.045f);
    EXPECT_LT(first, 5.0f);
    // Had the interval stayed open, the next reading would grow by about 0.02.
    burnProcessorTime(std::chrono::milliseconds(20));
    EXPECT_EQ(timer.get(), first) << "a closed interval keeps its value";

    timer.start();
    timer.end();
    timer.end();
    // A repeated get() keeps the value, but a second end() is expected to leave exactly 0, so a
    // caller that wants the measurement must end an interval once.
    EXPECT_EQ(timer.get(), 0.0f) << "only the first end after a start keeps the measurement";
}

// The processor time leaves out a sleep; the elapsed time of the same interval holds it.
TEST(Timer, ProcessorTimeLeavesOutSleepingAndWallTimeDoesNot) {
    Timer never;
    EXPECT_EQ(never.getWall(), 0.0f);

    Timer timer;
    timer.start();
    // sleep_for may take longer than asked but not less, so the wall time can be held to the full
    // 0.3 s, while a get() that counted elapsed time would miss its bound of 0.1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    timer.end();
    EXPECT_LT(timer.get(), 0.1f);
    EXPECT_GE(timer.getWall(), 0.3f);
    // Wide enough for a loaded machine, yet a reading in milliseconds, at least 300, would fail.
    EXPECT_LT(timer.getWall(), 30.0f);

    timer.start();
    timer.end();
    timer.end();
    EXPECT_EQ(timer.getWall(), 0.0f) << "only the first end after a start keeps the measurement";
}

// ---- cuda_check

// A runtime call that fails on every backend: freeing a pointer that was never allocated.
cudaError_t raiseError() {
    static int notDeviceMemory;
    // The runtime also records the failure as its last error, which is what a later cuda_check
    // finds; the cases below ignore the returned code and rely on that.
    return cudaFree(&notDeviceMemory);
}

TEST(CudaCheck, RemembersTheLastCheckThatPassed) {
    SKIP_WITHOUT_GPU();  // without one, the real runtime's every call fails: no check could pass
    // Reads and clears an error left by an earlier call in this process; otherwise the first
    // cuda_check could report it and end the test program.
    cudaGetLastError();
    cuda_check("first.cu", 3);
    EXPECT_EQ(prev_file, "first.cu");
    EXPECT_EQ(prev_line, 3);
    cuda_check("second.cu", 9);
    EXPECT_EQ(prev_file, "second.cu");
    EXPECT_EQ(prev_line, 9);
}

TEST(CudaCheck, ReportsAnErrorAndEndsWithStatusOne) {
    // Only in children: a child of a fork() after the runtime's first call may not use it.
    const ProgramRun raised = runInChild([] {
        // Prints nothing without a usable GPU, which the parent takes as its sign to skip.
        // Otherwise the error code travels back as decimal text on standard output.
        if (gpuUsable())
            std::printf("%d", int(raiseError()));
    });
    if (raised.out.empty())
        GTEST_SKIP() << "no usable GPU in this build";
    // Taking the code from a real failure spares the test from fixing which error the backend
    // gives for this call.
    const cudaError_t error = cudaError_t(std::stoi(raised.out));
    ASSERT_NE(error, cudaSuccess);
    const std::string report = cudaReport("pass.cu", 42, cudaGetErrorString(error), int(error));

    struct Case {
        const char* name;
        std::function<void()> before;  // checks that pass before the failing one
        std::string expected;
    } cases[] = {
        {"no check passed before", [] {}, report},
        {"one passed before", [] { cuda_check("main.cu", 7); },
         report + "Previous CUDA call:\nmain.cu, line 7\n"},
        {"the latest passing check is named", [] { cuda_check("main.cu", 7); cuda_check("other.cu", 12); },
         report + "Previous CUDA call:\nother.cu, line 12\n"},
        {"a passing check with line 0 leaves no block", [] { cuda_check("main.cu", 7); cuda_check("x.cu", 0); },
         report},
    };
    for (const Case& c : cases) {
        // Each case needs a process of its own: a failing cuda_check ends the process, and the
        // remembered check would carry over to the next case.
        const ProgramRun run = runInChild([&] {
            // A forked child starts with the parent's globals, where an earlier test may have left
            // "second.cu" and 9. Clearing them makes "no check passed before" true.
            prev_file = "";
            prev_line = 0;
            c.before();
            raiseError();
            cuda_check("pass.cu", 42);
            // Reached only if cuda_check returns; the extra text then breaks the comparison with
            // the expected report.
            std::cout << "returned" << std::endl;
        });
        EXPECT_EQ(run.out, c.expected) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
    }
}

// ---- Gaussian noise

std::vector<float> samples(int n, float sigma) {
    // Reseeding here makes the result depend on the arguments alone, so a test can compute the
    // samples first and then replay the same draws through addNoise.
    std::srand(1);  // the state of an unseeded generator
    std::vector<float> v{};
    v.resize(std::size_t(n));
    for (float& s : v)
        s = noise(sigma);
    return v;
}

// The n-th value of the generator's default sequence, the one an unseeded program sees.
int nthDraw(int n) {
    // Leaves the generator just after draw n, so callers seed again before the draws they want to
    // observe.
    std::srand(1);
    int value = 0;
    for (int i = 0; i < n; ++i)
        value = std::rand();
    return value;
}

TEST(Noise, EachSampleTakesTwoDrawsAndNothingReseeds) {
    // Two samples use draws 1 to 4 and the next is the fifth; a 2 x 3 matrix uses 12 and the next
    // is the thirteenth. A noise() that kept half of a pair for its next call, or seeded again,
    // would leave the sequence elsewhere.
    const int fifth = nthDraw(5);
    const int thirteenth = nthDraw(13);
    std::srand(1);
    noise(1.0f);
    noise(1.0f);
    EXPECT_EQ(std::rand(), fifth);

    cv::Mat m(2, 3, CV_32FC1, cv::Scalar::all(0));
    std::srand(1);
    // Even with a deviation of 0 the draws must be taken, so the position in the sequence depends
    // on the number of elements and not on sigma.
    addNoise(m, 0.0f);
    EXPECT_EQ(std::rand(), thirteenth) << "six elements take twelve draws";
    EXPECT_EQ(cv::countNonZero(m), 0) << "a deviation of 0 adds zeros";
}

TEST(Noise, SamplesAreGaussianAndBounded) {
    // About 5.26 deviations, so with sigma 0.5 no sample may exceed about 2.63; the factor 1.0001
    // below absorbs rounding in float.
    const float bound = std::sqrt(-2.0f * std::log(1e-6f));  // from the clamp of the first draw
    double sum = 0, sumOfSquares = 0;
    for (float s : samples(20000, 0.5f)) {
        EXPECT_LE(std::fabs(s), bound * 0.5f * 1.0001f);
        sum += s;
        sumOfSquares += double(s) * s;
    }
    // The mean of 20000 samples with deviation 0.5 scatters by about 0.5 / sqrt(20000) = 0.0035,
    // so 0.02 is a wide margin, and the fixed seed makes the sums repeatable.
    EXPECT_NEAR(sum / 20000, 0.0, 0.02);
    EXPECT_NEAR(std::sqrt(sumOfSquares / 20000), 0.5, 0.02);
}

TEST(Noise, AddNoiseDisturbsEveryElementWithAFreshSample) {
    cv::Mat m(3, 4, CV_32FC2, cv::Scalar::all(0.5));
    // Computed before the seeding below, since samples() itself moves the generator.
    const std::vector<float> expected = samples(3 * 4 * 2, 0.1f);
    std::srand(1);
    addNoise(m, 0.1f);
    // A freshly allocated matrix is continuous, so its 24 floats can be read as one array, row by
    // row with the two channels of a pixel side by side. That is also the order in which addNoise
    // has to draw.
    const float* data = m.ptr<float>();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(data[i], 0.5f + expected[i]) << i;

    // Equal to the next draw only if addNoise took none from the new sequence.
    const int first = nthDraw(1);
    cv::Mat empty(0, 4, CV_32FC1);
    std::srand(1);
    addNoise(empty, 1.0f);
    EXPECT_EQ(std::rand(), first) << "an empty matrix draws nothing";
}

}  // namespace
