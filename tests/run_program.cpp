/*
 * Starts a child process with its standard output and error on two pipes, gathers both streams and
 * reports how the child ended. runProgram spawns an executable with posix_spawn, while runInChild
 * forks and runs a callback; both hand the pid and the pipes' read ends to collect, which closes
 * those ends and reaps the child. The parent must close its own write ends before collecting,
 * because collect reads until end of file. During that loop a Signaller watches the output
 * gathered so far and decides when the next signal goes out.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace {

// Removals come before additions, so a name in both unsetEnv and setEnv ends up set. An inherited
// entry splits at its first '=', so "A=b=c" gives the name A and the value "b=c"; one without '='
// is dropped.
std::vector<std::string> childEnvironment(const ProgramOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& name : options.unsetEnv)
        env.erase(name);
    for (const auto& [name, value] : options.setEnv)
        env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    return entries;
}

using Clock = std::chrono::steady_clock;

// Sends the options' signals when their time has come; the time until the next one is due.
class Signaller {
public:
    Signaller(const ProgramOptions& options, int terminal) : options_(options), terminal_(terminal) {}

    std::chrono::milliseconds poll(pid_t pid, const std::string& out) {
        if (sent_ == options_.signals.size())
            return std::chrono::milliseconds::max();
        if (!triggered_) {
            // The whole output is searched, not just the newest chunk, since the marker may be
            // split between two reads.
            if (out.find(options_.signalAfter) == std::string::npos)
                return std::chrono::milliseconds::max();
            triggered_ = true;
            due_ = Clock::now() + interval();
        }
        if (Clock::now() >= due_) {
            const int signal = options_.signals[sent_++];
            if (signal == SIGINT && terminal_ >= 0)
                (void)!write(terminal_, "\x03", 1);  // Ctrl-C
            else
                kill(pid, signal);
            // Counted from the actual send, so a late signal delays the following ones instead of
            // bunching them. With an interval of 0.5, signals go out about 0.5 s and 1.0 s after
            // the marker is seen.
            due_ = Clock::now() + interval();
        }
        // The cast truncates: 0.4 ms left would become 0 and make the caller spin, so one
        // millisecond is added.
        return std::chrono::duration_cast<std::chrono::milliseconds>(due_ - Clock::now()) +
               std::chrono::milliseconds(1);
    }

private:
    Clock::duration interval() const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.signalInterval));
    }

    const ProgramOptions& options_;
    int terminal_;  // the pseudo-terminal's master side, or -1
    std::size_t sent_ = 0;
    bool triggered_ = false;
    Clock::time_point due_;
};

// Reads both pipes until the child closes them (or the time is up), sending the options'
// signals on the way, then reaps it.
ProgramRun collect(pid_t pid, int outFd, int errFd, const ProgramOptions& options, int terminal = -1) {
    ProgramRun run;
    const auto deadline = Clock::now() + std::chrono::duration<double>(options.timeoutSeconds);
    Signaller signaller(options, terminal);
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const auto wait = std::min(left, signaller.poll(pid, run.out));
        // A negative timeout would make poll wait forever, hence the clamp to 0. On a timeout or
        // an error the loop starts again, which rechecks the deadline and the signals.
        if (poll(fds, 2, int(std::max<std::int64_t>(wait.count(), 0))) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other pipe can still be waited for
                // alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    // The child is reaped only here, so its pid cannot be reused while signals may still be sent
    // to it.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

}  // namespace

// The pointers lead into the strings' own buffers, so `strings` must not be changed or resized
// while the result is in use.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

ProgramOptions withEnv(const std::string& name, const std::string& value) {
    ProgramOptions options;
    options.setEnv = {{name, value}};
    return options;
}

ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // Opened by the leader of a new session, a terminal becomes its controlling terminal.
    const int terminal = options.ctrlCAtATerminal ? posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (options.ctrlCAtATerminal && (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0))
        throw std::runtime_error("no pseudo-terminal");
    const std::string stdinPath = terminal >= 0 ? ptsname(terminal) : options.stdinPath;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), terminal >= 0 ? O_RDWR : O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (terminal >= 0)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // File actions run in the order added: the pipe ends are closed only after being duplicated
    // onto standard output and error.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // Added after the open of standard input, so a relative stdinPath is resolved in the caller's
    // directory, not in workDir.
    if (!options.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

    // Wrappers are put in front, innermost first. The program "p" with the limit "--fsize=1024"
    // and user 65534 becomes "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --
    // /usr/bin/prlimit --fsize=1024 -- p". Both wrappers exec what follows, so the pid stays that
    // of the program.
    std::vector<std::string> args = argv;
    if (!options.limits.empty()) {
        args.insert(args.begin(), "--");
        args.insert(args.begin(), options.limits.begin(), options.limits.end());
        args.insert(args.begin(), "/usr/bin/prlimit");
    }
    if (options.asUser >= 0) {
        const std::string id = std::to_string(options.asUser);
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    }
    std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> argp = cStrings(args);
    std::vector<char*> envp = cStrings(env);
    pid_t pid = 0;
    // No PATH search takes place, so the program must be given as a path. The error is the return
    // value, not errno.
    const int spawnError = posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawnError != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawnError));

    const ProgramRun run = collect(pid, outPipe[0], errPipe[0], options, terminal);
    // The master side stays open until the child is reaped, as closing it earlier would hang up
    // the child's terminal.
    if (terminal >= 0)
        close(terminal);
    return run;
}

ProgramRun runInChild(const std::function<void()>& body, double timeoutSeconds) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        body();
        // _exit skips the exit handlers inherited from the parent, but also the flushing of stdio,
        // so that is done by hand. A body that returns counts as status 0.
        std::fflush(nullptr);
        _exit(0);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return collect(pid, outPipe[0], errPipe[0], options);
}

std::string cudaReport(const std::string& file, int line, const std::string& text, int code) {
    return "\n" + file + ", line " + std::to_string(line) + ": " + text + " (" + std::to_string(code) + ")\n";
}
