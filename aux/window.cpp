#include "window.h"

#include "images.h"
#include "run.h"

#include <opencv2/highgui.hpp>

#include <cstdlib>
#include <iostream>
#include <utility>

#include <X11/Xlib.h>  // last: its macros (None, Status, ...) would clash with the headers above

namespace {

// A key pressed while a window was being filled, kept for the next wait.
bool keyPending = false;

// What a lost display writes: the driver's input and result, once it has a result.
const cv::Mat* keptInput = nullptr;
const cv::Mat* keptResult = nullptr;

// True while the program is inside a call of the GUI library.
bool inGuiLibrary = false;

// The GUI library here speaks X only (a Wayland session offers it through XWayland's DISPLAY),
// and aborts the process when it cannot connect: ask the server first. The connection stays open
// for the run: a server that resets when its last client leaves (a bare Xvfb does) would otherwise
// reset right after this check and refuse the library's own connection.
bool displayAnswers() {
    static Display* const display = XOpenDisplay(nullptr);
    return display != nullptr;
}

// Qt's log lines (that XDG_RUNTIME_DIR is unset, that the X11 connection broke) are kept off
// standard error, as OpenCV's are: the drivers say what happened. Qt reads the rules as the
// library starts it, with the first window.
void silenceGuiLibrary() {
    [[maybe_unused]] static const bool silenced = setenv("QT_LOGGING_RULES", "*=false", 1) == 0;
}

// Qt's X11 backend ends the process with exit(1) when, handling window events, it finds the
// display's connection broken: the X server ended, or closed the connection as xkill does. Run
// on an exit from inside the library, this writes the files and ends the run as a closed window
// does; any other exit (a GPU error's, say) goes on as it was.
void keepResultsOfLostDisplay() {
    if (!inGuiLibrary)
        return;
    int status = 1;
    if (keptInput == nullptr) {
        std::cerr << "ERROR: The connection to the display was lost before there was a result to write"
                  << std::endl;
    } else {
        std::cerr << "WARNING: The connection to the display was lost; writing the PNG files without the windows"
                  << std::endl;
        status = writeResults(*keptInput, *keptResult) ? 0 : 1;
    }
    std::cout.flush();
    // The library's own clean-up, which would follow, has only a broken connection to work on.
    std::_Exit(status);
}

// Marks a stretch of calls of the GUI library: the library may handle window events in any of
// them, not only while it waits for a key.
class GuiLibraryCalls {
public:
    GuiLibraryCalls() : outer_(inGuiLibrary) { inGuiLibrary = true; }
    ~GuiLibraryCalls() { inGuiLibrary = outer_; }
    GuiLibraryCalls(const GuiLibraryCalls&) = delete;
    GuiLibraryCalls& operator=(const GuiLibraryCalls&) = delete;

private:
    const bool outer_;
};

// Handles window events for up to `ms` milliseconds; the key pressed, or -1.
int handleEvents(int ms) {
    // Registered once the library has started, so that it runs before the library's clean-up.
    [[maybe_unused]] static const bool hooked = std::atexit(keepResultsOfLostDisplay) == 0;
    const GuiLibraryCalls calls;
    return cv::waitKey(ms);
}

bool anyWindowClosed(const std::vector<std::string>& windows) {
    const GuiLibraryCalls calls;
    for (const std::string& window : windows)
        if (cv::getWindowProperty(window, cv::WND_PROP_VISIBLE) < 1.0)
            return true;
    return false;
}

}  // namespace

bool checkDisplay(bool nogui) {
    if (nogui || displayAnswers())
        return true;
    std::cerr << "ERROR: No display to open windows on; run with -nogui to compute and write the PNG files "
                 "without windows"
              << std::endl;
    return false;
}

void writeIfDisplayLost(const cv::Mat& input, const cv::Mat& result) {
    keptInput = &input;
    keptResult = &result;
}

void showImage(std::string title, const cv::Mat& mat, int x, int y) {
    silenceGuiLibrary();
    const GuiLibraryCalls calls;
    // GUI_NORMAL: Qt's default window adds a toolbar and grows wider than the image.
    cv::namedWindow(title, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(title, x, y);
    if (mat.channels() == 2) {
        cv::Mat gray;
        cv::extractChannel(mat, gray, 0);
        cv::imshow(title, gray);
    } else {
        cv::imshow(title, mat);
    }
    // The library gives the window the image's size only when it next handles window events:
    // handle them now, or a new window keeps its first size for as long as the GPU work that
    // follows takes.
    keyPending = handleEvents(1) >= 0 || keyPending;
}

bool userEnded(const std::vector<std::string>& windows, int ms) {
    return std::exchange(keyPending, false) || handleEvents(ms) >= 0 || stopRequested() || anyWindowClosed(windows);
}

void waitForUser(const std::vector<std::string>& windows) {
    // Short slices, so that a closed window or a stop request is seen soon.
    while (!userEnded(windows, 50)) {
    }
}
