#pragma once

// Small helpers for the plug-in's own xcb connections: the X11 work that the
// save window, the key hand-on and the file clipboard do beside JUCE's
// connection.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace mirale::X11
{
// xcb hands out replies, errors and events that the caller frees.
struct FreeDeleter
{
    void operator() (void* p) const noexcept { std::free (p); }
};

template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A connection of its own to the default display, closed with the object.
class Connection
{
public:
    Connection();
    ~Connection();

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    bool isOk() const;
    xcb_connection_t* get() const noexcept { return connection; }

private:
    xcb_connection_t* connection = nullptr;
};

// The atom of the name (made when missing); XCB_ATOM_NONE when the server
// gives none.
xcb_atom_t internAtom (xcb_connection_t* connection, const char* name);

// Whether the window carries the property (of any type). False for
// XCB_ATOM_NONE and for a window that is gone.
bool hasProperty (xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);

// The top-level window that holds `window`: the window a host's user sees as
// its window, which a window manager manages, takes keys for and keeps
// dialogs above.
//
// A window manager marks each top-level window it manages with WM_STATE.
// One that reparents puts that window into a frame of its own, and the
// frame, the window just below the root, carries no WM_STATE: the window
// wanted is the client window inside it. So the rule is: the nearest window
// with WM_STATE on the way up from `window` (`window` included); without
// any (no window manager runs), the window on that way whose parent is the
// root. That is `window` itself when nothing embeds it.
//
// XCB_WINDOW_NONE when a window on the way is gone or the way up is longer
// than maxTopLevelSearchDepth. `root`, when given, receives the root window.
constexpr int maxTopLevelSearchDepth = 64;
xcb_window_t findTopLevelWindow (xcb_connection_t* connection, xcb_window_t window, xcb_window_t* root = nullptr);
} // namespace mirale::X11
