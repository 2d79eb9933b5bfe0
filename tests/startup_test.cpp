// The programs' start-up check, run for real on the backend of this build.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

// A GPU is usable when NVIDIA's tool lists one; the stand-in is always usable.
bool gpuExpected() {
    return std::string(GPU_BACKEND_NAME) == "cpu" || std::system("nvidia-smi -L >/dev/null 2>&1") == 0;
}

const std::regex startupReport("\ntests/startup_check\\.cu, line [0-9]+: [^\n]+ \\([0-9]+\\)\n");

}  // namespace

TEST(StartupCheck, ReportsTheGpuOrItsAbsence) {
    const ProgramRun run = runProgram({STARTUP_CHECK});
    if (gpuExpected()) {
        EXPECT_EQ(run.out, "GPU ready\n");
        EXPECT_EQ(run.status, 0);
    } else {
        EXPECT_TRUE(std::regex_match(run.out, startupReport)) << run.out;
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(run.err, "");
}

TEST(StartupCheck, AnInjectedFailureIsReportedWithoutAPreviousCall) {
    if (std::string(GPU_BACKEND_NAME) != "cpu")
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";
    const ProgramRun run = runProgram({STARTUP_CHECK}, withEnv("CPU_RUNTIME_FAIL", "synchronize:1"));
    EXPECT_TRUE(std::regex_match(run.out, startupReport)) << run.out;
    EXPECT_NE(run.out.find(": no CUDA-capable device is detected (100)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 1);
}
