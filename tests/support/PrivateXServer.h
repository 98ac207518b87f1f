#pragma once

// A virtual X server (Xvfb) of one test process, and a window manager on it
// that a test knows has started. Plain POSIX and Xlib-free: the LV2 host
// tests, which use nothing of JUCE, share it with the GUI test support.

#include <string>
#include <sys/types.h>
#include <vector>

namespace KadroTest
{
// A started server: its process and its display name (":1234").
struct PrivateXServer
{
    pid_t pid = -1;
    std::string displayName;
};

// Whether Xvfb is on the PATH.
bool isXvfbInstalled();

// Starts Xvfb with one screen of the given size (24-bit) on a display number
// well away from the usual ones, and returns once it accepts connections.
// JUCE connects to ":0" whenever DISPLAY is unset, and Xvfb's own choice of
// a number (-displayfd alone) is the lowest free one: a server of a test
// process there is found by every other test process without a display, and
// takes them down with it when it ends. Each process starts at a number of
// its own (from its pid) and moves on while numbers are taken. The server
// ends with this process, however it ends. pid -1 when Xvfb is missing or no
// number could be had.
PrivateXServer startPrivateXServer (int screenWidth, int screenHeight);

// openbox as the tests run it, and how they know it manages windows. openbox
// names itself on the root window (_NET_SUPPORTING_WM_CHECK, then an empty
// _NET_CLIENT_LIST) well before it handles the first map request: a window
// mapped in between is never framed and never shown. It runs the command
// given with --startup only once it has set itself up, so that command
// leaves a mark in a private folder, and the window manager has started once
// the mark is there.
class WindowManagerStartup
{
public:
    WindowManagerStartup();
    ~WindowManagerStartup();

    WindowManagerStartup (const WindowManagerStartup&) = delete;
    WindowManagerStartup& operator= (const WindowManagerStartup&) = delete;

    // The command line that starts openbox (empty when no private folder
    // could be made).
    std::vector<std::string> command() const;

    // Whether openbox has run its start-up command.
    bool hasStarted() const;

private:
    std::string folder;
};
} // namespace KadroTest
