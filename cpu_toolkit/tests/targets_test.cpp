// The kernels that the pass plugin compiles for each processor target (x86-64, x86-64-v3 with
// AVX2 and FMA, x86-64-v4 with AVX-512) run the copy of the best target the processor has, or of
// the best up to the one CPU_RUNTIME_TARGET names: target_probe's kernels of each form give the
// bits of the operations as written on every target, with blocks split or on fibers, and a * b + c,
// which nvcc's default -fmad=true lets the compiler fuse, is fused exactly where the copy that ran
// has FMA instructions, which shows which copy ran.
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Cap {
    const char* name;
    bool runsFma;  // whether the copy that runs has FMA instructions, on this processor
};

const Cap caps[] = {{"x86-64", false},
                    {"x86-64-v3", __builtin_cpu_supports("x86-64-v3") != 0},
                    {"x86-64-v4", __builtin_cpu_supports("x86-64-v3") != 0}};

std::string expectedOutput(bool fused) {
    std::string out;
    for (const char* kernel : {"oneAfterAnother", "inLoops", "asCoroutines"})
        out += std::string(kernel) + ": rounded as written, a * b + c " + (fused ? "fused" : "unfused") + "\n";
    return out;
}

TEST(Targets, EachFormRoundsAsWrittenOnEveryTargetAndFusesWhereTheTargetHasFma) {
    for (const Cap& cap : caps)
        for (const char* fibers : {"", "1"}) {
            ProgramOptions options = withEnv("CPU_RUNTIME_TARGET", cap.name);
            options.setEnv.emplace_back("CPU_RUNTIME_FIBERS", fibers);
            const ProgramRun run = runProgram({TARGET_PROBE}, options);
            EXPECT_EQ(run.out, expectedOutput(cap.runsFma)) << cap.name << (*fibers ? " on fibers" : "");
            EXPECT_EQ(run.err, "") << cap.name;
            EXPECT_EQ(run.status, 0) << cap.name;
        }
}

TEST(Targets, WithoutTheSettingTheBestTargetRuns) {
    ProgramOptions options;
    options.unsetEnv.push_back("CPU_RUNTIME_TARGET");
    const ProgramRun run = runProgram({TARGET_PROBE}, options);
    EXPECT_EQ(run.out, expectedOutput(__builtin_cpu_supports("x86-64-v3") != 0));
    EXPECT_EQ(run.status, 0);
}

TEST(Targets, ATargetOfAnotherNameIsRefused) {
    for (const char* name : {"x86-64-v2", "native", "X86-64", "x86-64 "}) {
        const ProgramRun run = runProgram({TARGET_PROBE}, withEnv("CPU_RUNTIME_TARGET", name));
        EXPECT_EQ(run.err, std::string("ERROR: CPU_RUNTIME_TARGET=") + name +
                               " is not x86-64, x86-64-v3 or x86-64-v4\n");
        EXPECT_EQ(run.out, "") << name << ": refused before the first launch";
        EXPECT_EQ(run.status, 1) << name;
    }
}

}  // namespace
