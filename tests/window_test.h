// What the window tests of both programs share: a private X server, a program started on it
// from another thread, and the waits for its windows.
#pragma once

#include "display.h"
#include "gpu_test_support.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

// What a program says when it loses its display with windows open.
const std::string lostDisplayWarning =
    "WARNING: The connection to the display was lost; writing the PNG files without the windows\n";

// How a program loses its display: the server closes the program's connection (as xkill does),
// or the server ends, for the rest of the test.
enum class DisplayLoss { ConnectionClosed, ServerEnds };

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_GPU();
        ASSERT_TRUE(display.running()) << "Xvfb did not start";
    }

    // Runs `argv` in `workDir` with the private display. Without XDG_RUNTIME_DIR, which Qt
    // complains of when it is unset: its lines must stay off standard error all the same.
    std::future<ProgramRun> launch(const std::vector<std::string>& argv, const std::string& workDir) const {
        ProgramOptions options = withEnv("DISPLAY", display.name());
        options.unsetEnv = {"XDG_RUNTIME_DIR"};
        // Nor may the leak checker's count of the GUI libraries' suppressed leaks join them.
        const char* leakOptions = std::getenv("LSAN_OPTIONS");
        options.setEnv.emplace_back("LSAN_OPTIONS",
                                    std::string(leakOptions != nullptr ? leakOptions : "") + ":print_suppressions=0");
        options.workDir = workDir;
        return std::async(std::launch::async, [argv, options] { return runProgram(argv, options); });
    }

    // Waits for the window to show; when it never does and the run has ended, says what the
    // program printed.
    bool windowShows(const std::string& title, std::future<ProgramRun>& running) const {
        if (!display.findWindow(title).empty())
            return true;
        if (running.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            const ProgramRun r = running.get();
            ADD_FAILURE() << "the run ended with status " << r.status << " (signal " << r.signal << "):\n"
                          << r.out << r.err;
        }
        return false;
    }

    // Acts on the window until the run ends; false when it never does.
    template <typename Act>
    bool actUntilDone(const std::string& title, std::future<ProgramRun>& running, Act act) const {
        return display.actOnWindowUntil(title, act, [&] {
            return running.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        });
    }

    // Once the window shows, has the program lose its display; false when the window never
    // shows or the run does not end.
    bool loseDisplay(DisplayLoss loss, const std::string& title, std::future<ProgramRun>& running) {
        if (!windowShows(title, running))
            return false;
        if (loss == DisplayLoss::ConnectionClosed)
            return actUntilDone(title, running, [&](const std::string& window) { display.killClient(window); });
        display.stop();
        return running.wait_for(std::chrono::duration<double>(windowWaitSeconds)) == std::future_status::ready;
    }

    VirtualDisplay display;
};
