// The toolkit's nvcc decides per launch whether the GPU threads of a block run without fibers, and
// says so with -Rpass=cpu-runtime-split and -Rpass-missed=cpu-runtime-split: each launch of
// split_decisions.cu gets the verdict its line names, at its kernel's definition and with the
// launch's line, also with debug or line information, and nothing is split in unoptimised code.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a launch line of the source expects: the verdict's regular expression, the lines of the
// launch and of the kernel's definition.
struct Expected {
    std::string verdict;
    int launchLine;
    int definitionLine;
};

// The kernel launched on each line of the source that names a verdict, by <<<...>>> or by
// cudaLaunchKernel, as the launch names it.
std::map<std::string, Expected> expectedVerdicts() {
    std::ifstream source(DECISIONS_SOURCE);
    const std::regex verdictLine(R"(^void launch\w+\(.*\{ (?:.*cudaLaunchKernel\()?([\w<>]+?)(?:<<<|,).*// verdict: (.*)$)");
    const std::regex definition(R"(^__global__ void (\w+)\()");
    std::map<std::string, int> definitions;
    std::map<std::string, Expected> verdicts;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        std::smatch m;
        if (std::regex_search(line, m, definition))
            definitions[m[1]] = number;
        else if (std::regex_match(line, m, verdictLine))
            verdicts[m[1]] = {m[2], number, definitions[std::string(m[1]).substr(0, m[1].str().find('<'))]};
    }
    return verdicts;
}

// What a compile's remark said of a kernel: "run without fibers" or "run on fibers: <why>", the
// line it points at and the launch's line it names.
struct Remark {
    std::string verdict;
    int line;
    int launchLine;
};

std::map<std::string, Remark> remarkedVerdicts(const std::string& output) {
    const std::regex remark(R"(split_decisions\.cu:(\d+):\d+: remark: GPU threads of kernel (\S+) (run (without|on) )"
                            R"(fibers.*?)(?: \((?:launch at|launched by its address, named at) \S*split_decisions\.cu:)"
                            R"((\d+)\))? \[-Rpass)");
    std::map<std::string, Remark> verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, remark))
            verdicts[m[2]] = {m[3], std::stoi(m[1]), m[5].matched ? std::stoi(m[5]) : 0};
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
    const std::map<std::string, Expected> expected = expectedVerdicts();
    ASSERT_GE(expected.size(), 15u) << "the verdict lines of " << DECISIONS_SOURCE;
    struct Form {
        const char* name;
        std::vector<std::string> flags;
        bool splits;
    } forms[] = {
        {"optimised", {"-O2"}, true},
        {"optimised, with debug information", {"-O2", "-g"}, true},
        {"optimised, with line information", {"-O3", "-lineinfo"}, true},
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
        const std::map<std::string, Remark> remarked = remarkedVerdicts(run.err);
        if (!form.splits) {
            EXPECT_EQ(run.err.find("run without fibers"), std::string::npos) << form.name << ": " << run.err;
            continue;
        }
        for (const auto& [kernel, want] : expected) {
            const auto said = remarked.find(kernel);
            if (said == remarked.end()) {
                ADD_FAILURE() << form.name << ": no remark for " << kernel;
                continue;
            }
            EXPECT_TRUE(std::regex_search(said->second.verdict, std::regex("^" + want.verdict)))
                << form.name << ", " << kernel << ": " << said->second.verdict << "; expected " << want.verdict;
            EXPECT_EQ(said->second.line, want.definitionLine) << form.name << ", " << kernel << ": the definition";
            EXPECT_EQ(said->second.launchLine, want.launchLine) << form.name << ", " << kernel << ": the launch";
        }
    }
}

}  // namespace
