// Every form of every compiler gives a kernel the same outcome: compiler_forms.cu built by the
// toolkit's nvcc with its default host compiler and with g++, at -O0 to -O3, ends each case as a GPU
// would. The compilers' optimisations otherwise drop a store through null as undefined behaviour
// (clang from -O1), copy a barrier onto paths that only some threads take (g++'s loop unswitching
// and path splitting at -O3) or make one of two barriers (g++'s tail merging at -O2). Lanes of a
// warp meet at two calls of one warp function, and threads that return count as arrived at
// barriers, in every form.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Form {
    const char* name;
    std::vector<std::string> flags;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class CompilerForms : public testing::TestWithParam<Form> {};

TEST_P(CompilerForms, GiveEachKernelTheOutcomeItHasOnAGpu) {
    char directory[] = "/tmp/compiler_forms_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string program = std::string(directory) + "/compiler_forms";
    std::vector<std::string> build{NVCC};
    build.insert(build.end(), GetParam().flags.begin(), GetParam().flags.end());
    build.insert(build.end(), {"-o", program, FORMS_SOURCE});
    const ProgramRun built = runProgram(build);
    if (built.err.find("Could not run 'clang++-19'") != std::string::npos)
        GTEST_SKIP() << "clang++-19, nvcc's default host compiler, is gone";
    ASSERT_EQ(built.status, 0) << built.err;
    struct Case {
        const char* name;
        const char* outcome;  // the launch's error, and whether the results match the reference
        const char* line;     // what standard error says, if anything
    } cases[] = {
        {"null", "cudaErrorIllegalAddress", "ERROR: kernel storeThroughNull, block \\(0,0,0\\), thread \\(0,0,0\\): "},
        {"invariant", "cudaSuccess right", "^$"},
        {"join", "cudaSuccess right", "^$"},
        {"warp-apart", "cudaSuccess right", "^$"},
        {"past-the-end", "cudaSuccess right", "^$"},
        {"one-line", "cudaErrorLaunchFailure",
         "ERROR: kernel barriersOnOneLine, block \\(0,0,0\\): thread \\(0,0,0\\) waits at __syncthreads\\(\\) in "
         ".*compiler_forms.cu:[0-9]+, but thread \\(1,0,0\\) waits at __syncthreads\\(\\) in .*compiler_forms.cu"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram({program, c.name});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out.rfind(c.outcome, 0), 0u) << c.name << ": " << run.out;
        EXPECT_TRUE(testing::internal::RE::PartialMatch(run.err, testing::internal::RE(c.line)))
            << c.name << ": " << run.err;
    }
    std::filesystem::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(, CompilerForms,
                         testing::Values(Form{"DefaultO0", {"-O0"}}, Form{"DefaultO1", {"-O1"}},
                                         Form{"DefaultO2", {"-O2"}}, Form{"DefaultO3", {"-O3"}},
                                         Form{"GccO0", {"-ccbin", "g++", "-O0"}}, Form{"GccO1", {"-ccbin", "g++", "-O1"}},
                                         Form{"GccO2", {"-ccbin", "g++", "-O2"}}, Form{"GccO3", {"-ccbin", "g++", "-O3"}}),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
