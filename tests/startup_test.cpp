// The programs' start-up check, run for real on the backend of this build.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A GPU is usable when NVIDIA's tool lists one; the stand-in is always usable.
bool gpuExpected() {
    return std::string(GPU_BACKEND_NAME) == "cpu" || std::system("nvidia-smi -L >/dev/null 2>&1") == 0;
}

// Whether `out` is exactly cuda_check's report for the start-up check: an empty line, then
// "tests/startup_check.cu, line N: <text> (<code>)".
bool isStartupReport(const std::string& out) {
    const std::string head = "\ntests/startup_check.cu, line ";
    const std::size_t colon = out.find(": ");
    const std::size_t open = out.rfind(" (");
    return out.rfind(head, 0) == 0 && colon != std::string::npos && open != std::string::npos && colon < open &&
           out.find('\n', head.size()) == out.size() - 1 && out.compare(out.size() - 2, 2, ")\n") == 0;
}

}  // namespace

TEST(StartupCheck, ReportsTheGpuOrItsAbsence) {
    const ProgramRun run = runProgram({STARTUP_CHECK});
    if (gpuExpected()) {
        EXPECT_EQ(run.out, "GPU ready\n");
        EXPECT_EQ(run.status, 0);
    } else {
        EXPECT_TRUE(isStartupReport(run.out)) << run.out;
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(run.err, "");
}

TEST(StartupCheck, AnInjectedFailureIsReportedWithoutAPreviousCall) {
    if (std::string(GPU_BACKEND_NAME) != "cpu")
        GTEST_SKIP() << "fault injection belongs to the CPU stand-in";
    const ProgramRun run = runProgram({STARTUP_CHECK}, withEnv("CPU_RUNTIME_FAIL", "synchronize:1"));
    EXPECT_TRUE(isStartupReport(run.out)) << run.out;
    EXPECT_NE(run.out.find(": no CUDA-capable device is detected (100)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 1);
}
