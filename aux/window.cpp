#include "window.h"

#include "run.h"

#include <opencv2/highgui.hpp>

#include <iostream>
#include <utility>

#include <X11/Xlib.h>  // last: its macros (None, Status, ...) would clash with the headers above

namespace {

// A key pressed while a window was being filled, kept for the next wait.
bool keyPending = false;

// The GUI library here speaks X only (a Wayland session offers it through XWayland's DISPLAY),
// and aborts the process when it cannot connect: ask the server first. The connection stays open
// for the run: a server that resets when its last client leaves (a bare Xvfb does) would otherwise
// reset right after this check and refuse the library's own connection.
bool displayAnswers() {
    static Display* const display = XOpenDisplay(nullptr);
    return display != nullptr;
}

bool anyWindowClosed(const std::vector<std::string>& windows) {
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

void showImage(std::string title, const cv::Mat& mat, int x, int y) {
    // GUI_NORMAL: Qt's default window adds a toolbar and grows wider than the image.
    cv::namedWindow(title, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(title, x, y);
    if (mat.channels() == 2) {
        cv::Mat gray;
        cv::extractChannel(mat, gray, 0);
        cv::imshow(title, gray);
        return;
    }
    cv::imshow(title, mat);
    // The library gives the window the image's size only when it next handles window events:
    // handle them now, or a new window keeps its first size for as long as the GPU work that
    // follows takes.
    keyPending = cv::waitKey(1) >= 0 || keyPending;
}

bool userEnded(const std::vector<std::string>& windows, int ms) {
    return std::exchange(keyPending, false) || cv::waitKey(ms) >= 0 || stopRequested() || anyWindowClosed(windows);
}

void waitForUser(const std::vector<std::string>& windows) {
    // Short slices, so that a closed window or a stop request is seen soon.
    while (!userEnded(windows, 50)) {
    }
}
