// Runs a program as a user would from a terminal and collects what it printed.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
};

struct ProgramOptions {
    std::vector<std::pair<std::string, std::string>> setEnv;  // variables to set
    std::vector<std::string> unsetEnv;                          // variables to remove
    std::string workDir;                                        // empty: the current one
    std::string stdinPath = "/dev/null";                        // what standard input reads
    // Resource limits in prlimit's options, such as "--fsize=1024".
    std::vector<std::string> limits;
    double timeoutSeconds = 120;                                // then it is killed
    // Once standard output holds `signalAfter`, the signals are sent one by one, the first
    // `signalInterval` seconds after it and each next one that long after the one before.
    std::string signalAfter;
    std::vector<int> signals;
    double signalInterval = 0.5;
    // The program runs in a session of its own on a pseudo-terminal, and each SIGINT of
    // `signals` is typed there as Ctrl-C: the kernel then sends it, as it does when a person
    // presses the keys, rather than this process.
    bool ctrlCAtATerminal = false;
    // The program runs as this user and group id (nobody, say) instead of the test's; -1: as the test.
    int asUser = -1;
};

// The user and group id of nobody.
constexpr int nobody = 65534;

// The null-terminated array of C strings that exec and spawn take; valid while `strings` lives.
std::vector<char*> cStrings(std::vector<std::string>& strings);

// Options that set one environment variable for the child.
ProgramOptions withEnv(const std::string& name, const std::string& value);

ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// Runs `body` in a forked copy of this process (which must have started no threads, nor called
// the CUDA runtime, which refuses every call in a child of a fork), as if it were a program's
// main: for code that ends the process.
ProgramRun runInChild(const std::function<void()>& body, double timeoutSeconds = 60);

// The expected stdout of cuda_check's report for `error` at `file`, `line`.
std::string cudaReport(const std::string& file, int line, const std::string& text, int code);
