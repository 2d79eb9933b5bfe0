// The runtime's headers and the pass plugin agree on the functions the plugin looks for
// (plugin_contract.h): a file with a launch declares every one of them, and where one is missing,
// as after a rename on one side only, the plugin fails the compile and names it.
#include "plugin_contract.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string demangled(const char* symbol) {
    int status = 0;
    char* name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    const std::string result = status == 0 ? name : symbol;
    std::free(name);
    return result;
}

// The split pass alone, on `ir`.
ProgramRun runPass(const std::string& ir) {
    return runProgram({OPT, "-load-pass-plugin=" PASS_PLUGIN, "-passes=cpu-runtime-split", "-disable-output", ir});
}

TEST(PluginContract, EveryEntryPointIsDeclaredAndEachMissingOneFailsTheCompile) {
    if (!std::ifstream(PASS_PLUGIN))
        GTEST_SKIP() << "the toolkit has no pass plugin (it needs clang++-19 and llvm-19-dev)";
    // A program with a launch, compiled unoptimised, so that the plugin has not run yet.
    // Named for this process: another build's run of this test may share the directory.
    const std::string files = testing::TempDir() + "plugin_contract_" + std::to_string(getpid());
    const std::string ir = files + ".ll";
    const ProgramRun compile =
        runProgram({NVCC, "-O0", "-Xcompiler=-emit-llvm", "-Xcompiler=-S", "-c", KERNEL_SOURCE, "-o", ir});
    if (compile.err.find("Could not run 'clang++-19'") != std::string::npos)
        GTEST_SKIP() << "clang++-19, the plugin's compiler, is gone";
    ASSERT_EQ(compile.status, 0) << compile.err;
    const ProgramRun whole = runPass(ir);
    EXPECT_EQ(whole.status, 0) << whole.err;

    const std::string text = readFile(ir);
    const std::string renamed = files + "_renamed.ll";
    for (const char* name : cpu_runtime::detail::pluginEntryPoints) {
        // As a global and as the comdat of an inline function.
        const std::regex symbol("([@$])" + std::string(name) + "\\b");
        ASSERT_TRUE(std::regex_search(text, symbol)) << name;
        writeFile(renamed, std::regex_replace(text, symbol, "$1renamed_" + std::string(name)));
        const ProgramRun run = runPass(renamed);
        EXPECT_NE(run.status, 0) << name;
        EXPECT_NE(run.err.find("error: the toolkit's pass plugin expects the runtime's " + demangled(name)),
                  std::string::npos)
            << run.err;
    }
    std::remove(ir.c_str());
    std::remove(renamed.c_str());
}

}  // namespace
