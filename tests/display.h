// A private X server for tests that open windows, and the few things they do with those
// windows: find one by its name, read where it is and how large, press a key in it, close it.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

struct WindowGeometry {
    int x = 0;  // screen position of the top-left corner
    int y = 0;
    int width = 0;
    int height = 0;
};

inline bool operator==(const WindowGeometry& a, const WindowGeometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline std::ostream& operator<<(std::ostream& os, const WindowGeometry& g) {
    return os << g.width << " x " << g.height << " at (" << g.x << ", " << g.y << ")";
}

// How long the waits for a window give a program: a backstop for one that hangs, not a guess at
// its speed. A window may show only after the program's first GPU passes, which a loaded machine
// or an instrumented build can slow down many times over.
constexpr double windowWaitSeconds = 120;

class VirtualDisplay {
public:
    // Starts an Xvfb server on a display number that no other server uses.
    explicit VirtualDisplay(int width = 1600, int height = 1200);
    // Stops the server.
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Whether the server is up and accepting clients.
    bool running() const { return !name_.empty(); }
    // The value for DISPLAY, such as ":3"; empty when the server did not start.
    const std::string& name() const { return name_; }

    // The id of a visible window whose name is exactly `title`, waiting for it to appear;
    // empty when none appears within the time.
    std::string findWindow(const std::string& title, double timeoutSeconds = windowWaitSeconds) const;
    // Position and size of a window, or nothing when it cannot be read.
    std::optional<WindowGeometry> geometry(const std::string& window) const;
    // The process that owns the window, as it tells the window manager; -1 when it does not.
    int windowPid(const std::string& window) const;
    // Sends the key (an X key name such as "space" or "q") to the window.
    bool pressKey(const std::string& window, const std::string& key) const;
    // Asks the window to close, as a window manager does when its close button is clicked.
    bool closeWindow(const std::string& window) const;
    // Has the server close the connection of the window's client, as xkill does.
    bool killClient(const std::string& window) const;
    // Ends the server, as when it crashes; its clients lose their connections.
    void stop();
    // Does `act` with the window named `title` until `done` (which may wait a little) is true;
    // false when that takes longer than windowWaitSeconds. The library may replace a window's X
    // window while it sets it up, so each time looks the window up anew.
    bool actOnWindowUntil(const std::string& title, const std::function<void(const std::string&)>& act,
                          const std::function<bool()>& done) const;
    // Waits until the window named `title` has the expected place and size (it may be shown
    // first and placed afterwards); returns what it last read.
    WindowGeometry settledGeometry(const std::string& title, const WindowGeometry& expected,
                                   double timeoutSeconds = windowWaitSeconds) const;

private:
    int pid_ = -1;
    std::string name_;
};
