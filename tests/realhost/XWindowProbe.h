#pragma once

// Looks at the X server the way a person at the screen would: finds a host's
// top-level window by its title and the plug-in window embedded in it, takes
// a screenshot of an area, and closes a window as a window manager does
// (WM_DELETE_WINDOW). Plain Xlib, kept out of the JUCE code of the tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KadroRealHost
{
struct ScreenArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

class XWindowProbe
{
public:
    XWindowProbe();   // connects to DISPLAY
    ~XWindowProbe();

    XWindowProbe (const XWindowProbe&) = delete;
    XWindowProbe& operator= (const XWindowProbe&) = delete;

    bool isConnected() const noexcept { return display != nullptr; }

    // The innermost window (one without children) inside the viewable
    // top-level window with this title, on screen; none when not (yet) there.
    std::optional<ScreenArea> findEmbeddedWindow (const std::string& topLevelTitle);

    // The pixels of an area of the screen as 0xRRGGBB, row by row; black
    // where the area lies beyond the screen's edge.
    std::vector<uint32_t> capture (const ScreenArea& area);

    // Asks the top-level window with this title to close, as a window
    // manager's close button does. False when there is no such window.
    bool requestClose (const std::string& topLevelTitle);

    // Resizes the top-level window with this title, as the user's drag of its
    // frame ends (a window manager that runs takes the request and applies
    // it). False when there is no such window.
    bool resizeTopLevel (const std::string& topLevelTitle, int width, int height);

    // Listens, from now on, for the key presses that reach the top-level
    // window with this title (as an event listener of its own on it; the
    // host's own listening is not touched). False when there is no such
    // window.
    bool listenForKeys (const std::string& topLevelTitle);

    // Waits up to limitMs for a key press of the keysym to reach the window
    // listened to; true when one came.
    bool waitForKeyPress (unsigned long keysym, int limitMs);

    // The keysyms of the key presses that reached the window listened to
    // since listening began (those waitForKeyPress read past excepted).
    std::vector<unsigned long> keyPresses();

private:
    void* display = nullptr;
    unsigned long keyWindow = 0;
    std::vector<unsigned long> pressed;
};
} // namespace KadroRealHost
