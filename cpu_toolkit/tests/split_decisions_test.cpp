// The toolkit's nvcc decides per launch whether the GPU threads of a block run without fibers, and
// says so with -Rpass=cpu-runtime-split and -Rpass-missed=cpu-runtime-split: each launch of
// split_decisions.cu gets the verdict its line names, also with debug information, and nothing is
// split in unoptimised code.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The kernel launched on each line of the source that names a verdict, as the launch names it, with
// the verdict's regular expression.
std::map<std::string, std::string> expectedVerdicts() {
    std::ifstream source(DECISIONS_SOURCE);
    const std::regex verdictLine(R"(^void launch\w+\(.*\{ (\S+)<<<.*// verdict: (.*)$)");
    std::map<std::string, std::string> verdicts;
    for (std::string line; std::getline(source, line);) {
        std::smatch m;
        if (std::regex_match(line, m, verdictLine))
            verdicts[m[1]] = m[2];
    }
    return verdicts;
}

// What a compile's remarks said of each kernel: "run without fibers" or "run on fibers: <why>".
std::map<std::string, std::string> remarkedVerdicts(const std::string& output) {
    const std::regex remark(R"(remark: GPU threads of kernel (\S+) (run (without|on) fibers.*) \[-Rpass)");
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, remark))
            verdicts[m[1]] = m[2];
    }
    return verdicts;
}

// The lines of a compile's output that say what failed.
std::string errorLines(const std::string& output) {
    std::istringstream lines(output);
    std::string errors;
    for (std::string line; std::getline(lines, line);)
        if (line.find("error") != std::string::npos || line.find("PLEASE") != std::string::npos)
            errors += line + "\n";
    return errors;
}

TEST(SplitDecisions, EachLaunchGetsTheVerdictOfItsForm) {
    if (!std::ifstream(PASS_PLUGIN))
        GTEST_SKIP() << "the toolkit has no pass plugin (it needs clang++-19 and llvm-19-dev): blocks whose "
                        "threads meet run on fibers";
    const std::map<std::string, std::string> expected = expectedVerdicts();
    ASSERT_GE(expected.size(), 15u) << "the verdict lines of " << DECISIONS_SOURCE;
    struct Form {
        const char* name;
        std::vector<std::string> flags;
        bool splits;
    } forms[] = {
        {"optimised", {"-O2"}, true},
        {"optimised, with debug information", {"-O2", "-g"}, true},
        {"unoptimised", {"-O0"}, false},
    };
    for (const Form& form : forms) {
        std::vector<std::string> command{NVCC};
        command.insert(command.end(), form.flags.begin(), form.flags.end());
        command.insert(command.end(), {"-rdc=true", "-Xcompiler=-Rpass=cpu-runtime-split",
                                       "-Xcompiler=-Rpass-missed=cpu-runtime-split", "-c", DECISIONS_SOURCE, "-o",
                                       "/dev/null"});
        const ProgramRun run = runProgram(command);
        if (run.err.find("Could not run 'clang++-19'") != std::string::npos)
            GTEST_SKIP() << "clang++-19, the plugin's compiler, is gone";
        EXPECT_EQ(run.status, 0) << form.name << ": " << errorLines(run.err);
        const std::map<std::string, std::string> remarked = remarkedVerdicts(run.err);
        if (!form.splits) {
            EXPECT_EQ(run.err.find("run without fibers"), std::string::npos) << form.name << ": " << run.err;
            continue;
        }
        for (const auto& [kernel, verdict] : expected) {
            const auto said = remarked.find(kernel);
            if (said == remarked.end())
                ADD_FAILURE() << form.name << ": no remark for " << kernel;
            else
                EXPECT_TRUE(std::regex_search(said->second, std::regex("^" + verdict)))
                    << form.name << ", " << kernel << ": " << said->second << "; expected " << verdict;
        }
    }
}

}  // namespace
