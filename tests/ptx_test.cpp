// The CUDA build's PTX rounds every single-precision add, sub, mul, fma, div and sqrt to
// nearest and uses no approximate or flush-to-zero form, so ptxas can fuse nothing and the
// GPU gives the bits the CPU stand-in gives.
#include "gpu_test_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether one PTX line breaks the rule: an instruction (after an optional predicate) whose
// dot-separated modifiers include approx or ftz, or one of the six operations on f32 (or the
// f32x2 pairs) without rn.
bool breaksRounding(const std::string& line) {
    static const std::regex instruction(R"(^\s*(@!?%\w+\s+)?([a-z][a-z0-9_]*)((\.[a-z0-9_]+)*)(\s|;|$))");
    std::smatch match;
    const std::string code = line.substr(0, line.find("//"));
    if (!std::regex_search(code, match, instruction))
        return false;
    const std::string opcode = match[2];
    const std::string modifiers = match[3].str() + ".";
    const auto has = [&](const std::string& m) { return modifiers.find("." + m + ".") != std::string::npos; };
    if (has("approx") || has("ftz"))
        return true;
    const bool rounded = opcode == "add" || opcode == "sub" || opcode == "mul" || opcode == "fma" ||
                         opcode == "div" || opcode == "sqrt";
    return rounded && (has("f32") || has("f32x2")) && !has("rn");
}

std::vector<std::string> offendingLines(const std::string& ptx) {
    std::vector<std::string> result;
    std::istringstream stream(ptx);
    for (std::string line; std::getline(stream, line);)
        if (breaksRounding(line))
            result.push_back(line);
    return result;
}

struct LineCase {
    const char* line;
    bool breaks;
};

TEST(PtxRounding, TellsRoundedFromUnroundedAndApproximateForms) {
    const LineCase cases[] = {
        {"\tadd.rn.f32 \t%f3, %f1, %f2;", false},
        {"\tsub.rn.f32 \t%f3, %f1, %f2;", false},
        {"\tmul.rn.f32 \t%f3, %f1, %f2;", false},
        {"\tfma.rn.f32 \t%f4, %f1, %f2, %f3;", false},
        {"\tdiv.rn.f32 \t%f3, %f1, %f2;", false},
        {"\tsqrt.rn.f32 \t%f2, %f1;", false},
        {"\tadd.rn.sat.f32 \t%f3, %f1, %f2;", false},
        {"\tadd.rn.f32x2 \t%rd3, %rd1, %rd2;", false},
        {"\tadd.f32 \t%f3, %f1, %f2;", true},
        {"\tsub.f32 \t%f3, %f1, %f2;", true},
        {"\t@%p1 mul.f32 \t%f3, %f1, %f2;", true},
        {"\t@!%p2 sub.f32 \t%f3, %f1, %f2;", true},
        {"\tadd.f32x2 \t%rd3, %rd1, %rd2;", true},
        {"\tmul.rz.f32 \t%f3, %f1, %f2;", true},
        {"\tdiv.full.f32 \t%f3, %f1, %f2;", true},
        {"\tdiv.approx.f32 \t%f3, %f1, %f2;", true},
        {"\tsqrt.approx.f32 \t%f2, %f1;", true},
        {"\tsqrt.approx.ftz.f32 \t%f2, %f1;", true},
        {"\tfma.rn.ftz.f32 \t%f4, %f1, %f2, %f3;", true},
        {"\trsqrt.approx.f32 \t%f2, %f1;", true},
        {"\tex2.approx.ftz.f32 \t%f2, %f1;", true},
        {"\tmax.ftz.f32 \t%f3, %f1, %f2;", true},
        // Other types and other operations are no concern of the rule.
        {"\tadd.f64 \t%fd3, %fd1, %fd2;", false},
        {"\tadd.s32 \t%r3, %r1, %r2;", false},
        {"\tmul.wide.s32 \t%rd1, %r1, 4;", false},
        {"\tmul.lo.s32 \t%r3, %r1, %r2;", false},
        {"\tld.global.f32 \t%f1, [%rd1];", false},
        {"\tcvt.rn.f32.s32 \t%f1, %r1;", false},
        {"\tsetp.lt.f32 \t%p1, %f1, %f2;", false},
        {"\tmax.f32 \t%f3, %f1, %f2;", false},
        {"\t// sub.f32 in a comment", false},
        {".visible .entry _ZN18gradient_magnitude10callKernelEPfS0_S0_S0_iii(", false},
        {"", false},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(breaksRounding(c.line), c.breaks) << c.line;
}

// The PTX files that the build made from every GPU source, one list per architecture.
std::vector<std::string> projectPtxFiles() {
    std::vector<std::string> files;
    std::ifstream list(PTX_LIST);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            files.push_back(line);
    return files;
}

TEST(PtxRounding, EveryKernelOfTheBuildRoundsToNearest) {
    const std::vector<std::string> files = projectPtxFiles();
    ASSERT_FALSE(files.empty()) << PTX_LIST;
    for (const std::string& file : files) {
        const std::string ptx = readFile(file);
        ASSERT_NE(ptx.find(".version"), std::string::npos) << file << " is no PTX";
        for (const std::string& line : offendingLines(ptx))
            ADD_FAILURE() << file << ":" << line;
    }
}

// Guards the check above against PTX that lost the kernels: both passes' kernels are there,
// for every architecture.
TEST(PtxRounding, ThePassesKernelsAreAmongTheChecked) {
    // Each kernel is callKernel in its own namespace.
    const std::string kernels[] = {"18gradient_magnitude10callKernelE", "18global_convolution10callKernelE",
                                   "17tiled_convolution10callKernelE"};
    int found[std::size(kernels)] = {};
    int architectures = 0;
    for (const std::string& file : projectPtxFiles()) {
        const std::string ptx = readFile(file);
        for (std::size_t k = 0; k < std::size(kernels); ++k)
            found[k] += ptx.find(".entry _ZN" + kernels[k]) != std::string::npos;
        architectures += file.find("gradient_pass") != std::string::npos;
    }
    EXPECT_GT(architectures, 0);
    for (std::size_t k = 0; k < std::size(kernels); ++k)
        EXPECT_EQ(found[k], architectures) << kernels[k];
}

// A small kernel through nvcc with the given flags; its PTX, or a failure.
std::string samplePtx(const std::vector<std::string>& flags) {
    ScratchDir dir;
    std::vector<std::string> argv = {NVCC, "-ptx", PTX_SAMPLE, "-o", dir / "sample.ptx", SAMPLE_ARCHITECTURE};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const ProgramRun run = runProgram(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return readFile(dir / "sample.ptx");
}

bool anyLineHas(const std::vector<std::string>& found, const std::string& text) {
    for (const std::string& line : found)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(PtxRounding, CatchesWhatNvccEmitsWithoutTheBuildsFlag) {
    // nvcc's defaults leave the subtraction unrounded, free for ptxas to fuse.
    const std::vector<std::string> byDefault = offendingLines(samplePtx({}));
    EXPECT_TRUE(anyLineHas(byDefault, "sub.f32")) << testing::PrintToString(byDefault);
    const std::vector<std::string> fastMath = offendingLines(samplePtx({"-use_fast_math"}));
    EXPECT_TRUE(anyLineHas(fastMath, ".approx")) << testing::PrintToString(fastMath);
    EXPECT_TRUE(anyLineHas(fastMath, ".ftz")) << testing::PrintToString(fastMath);
    EXPECT_EQ(offendingLines(samplePtx({"-fmad=false"})), std::vector<std::string>{});
}

}  // namespace
