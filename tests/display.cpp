#include "display.h"
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include <X11/Xlib.h>  // last: its macros (None, Status, ...) would clash with the headers above

extern char** environ;

namespace {

// The descriptor on which Xvfb announces its display number.
constexpr int announceFd = 3;

std::vector<std::string> environmentWithDisplay(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    return env;
}

// A pipe whose ends no child inherits unless it is handed over explicitly: a test may run a
// long-lived program at the same time, which must not keep our pipe open.
bool privatePipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

// Starts `argv` with `out` as its standard output (or /dev/null with -1) and `extra` as
// descriptor `announceFd` when it is not -1; returns its pid or -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out, int extra) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (extra >= 0)
        posix_spawn_file_actions_adddup2(&actions, extra, announceFd);
    std::vector<char*> argp = cStrings(argv);
    std::vector<char*> envp = cStrings(env);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Reads from `fd` until end of file or until `stopAt` is seen; false on timeout.
bool readUntil(int fd, std::string& text, double timeoutSeconds, char stopAt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return true;
        text.append(buffer, std::size_t(n));
        if (stopAt != '\0' && text.find(stopAt) != std::string::npos)
            return true;
    }
}

// Runs xdotool on `display`; its standard output when it succeeds.
std::optional<std::string> xdotool(const std::string& display, std::vector<std::string> args) {
    int fds[2];
    if (!privatePipe(fds))
        return std::nullopt;
    args.insert(args.begin(), "xdotool");
    const pid_t pid = spawn(args, environmentWithDisplay(display), fds[1], -1);
    close(fds[1]);
    std::string out;
    const bool finished = pid > 0 && readUntil(fds[0], out, 10, '\0');
    close(fds[0]);
    if (pid <= 0)
        return std::nullopt;
    if (!finished)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// xdotool matches names as regular expressions; this one matches `title` only.
std::string exactName(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (!privatePipe(fds))
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The write end must not already be the descriptor it is handed over as.
    const int announce = fcntl(fds[1], F_DUPFD_CLOEXEC, announceFd + 1);
    close(fds[1]);
    // -noreset: by default the server resets whenever its last client leaves (a test's xdotool
    // call, say), and refuses connections while it does.
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(announceFd), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                 environmentWithDisplay(""), -1, announce);
    close(announce);
    std::string number;
    const bool announced = pid_ > 0 && readUntil(fds[0], number, 30, '\n');
    close(fds[0]);
    if (announced && !number.empty() && number.find_first_not_of("0123456789\n") == std::string::npos)
        name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    name_.clear();
}

std::string VirtualDisplay::findWindow(const std::string& title, double timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    do {
        const std::optional<std::string> found =
            xdotool(name_, {"search", "--onlyvisible", "--name", exactName(title)});
        if (found && !found->empty())
            return found->substr(0, found->find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

std::optional<WindowGeometry> VirtualDisplay::geometry(const std::string& window) const {
    const std::optional<std::string> shell = xdotool(name_, {"getwindowgeometry", "--shell", window});
    if (!shell)
        return std::nullopt;
    WindowGeometry g;
    int fieldsRead = 0;
    std::istringstream lines(*shell);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        int* field = key == "X" ? &g.x : key == "Y" ? &g.y : key == "WIDTH" ? &g.width : key == "HEIGHT" ? &g.height : nullptr;
        if (field != nullptr) {
            *field = std::stoi(line.substr(eq + 1));
            ++fieldsRead;
        }
    }
    if (fieldsRead != 4)
        return std::nullopt;
    return g;
}

int VirtualDisplay::windowPid(const std::string& window) const {
    const std::optional<std::string> pid = xdotool(name_, {"getwindowpid", window});
    return pid && !pid->empty() ? std::stoi(*pid) : -1;
}

bool VirtualDisplay::pressKey(const std::string& window, const std::string& key) const {
    return xdotool(name_, {"key", "--window", window, key}).has_value();
}

bool VirtualDisplay::killClient(const std::string& window) const {
    return !window.empty() && xdotool(name_, {"windowkill", window}).has_value();
}

bool VirtualDisplay::actOnWindowUntil(const std::string& title, const std::function<void(const std::string&)>& act,
                                      const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(windowWaitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        act(findWindow(title, 1));
        if (done())
            return true;
    }
    return false;
}

// The WM_DELETE_WINDOW message of the window-manager protocol; xdotool only destroys windows,
// which toolkits do not take for a close.
bool VirtualDisplay::closeWindow(const std::string& window) const {
    if (window.empty())
        return false;
    Display* display = XOpenDisplay(name_.c_str());
    if (display == nullptr)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(std::strtoul(window.c_str(), nullptr, 10));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

WindowGeometry VirtualDisplay::settledGeometry(const std::string& title, const WindowGeometry& expected,
                                               double timeoutSeconds) const {
    WindowGeometry last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    do {
        // The library may replace a window's X window while it sets it up: look it up anew.
        if (const std::optional<WindowGeometry> g = geometry(findWindow(title, 1))) {
            last = *g;
            if (last.x == expected.x && last.y == expected.y && last.width == expected.width &&
                last.height == expected.height)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return last;
}
