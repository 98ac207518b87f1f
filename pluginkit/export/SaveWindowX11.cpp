// The X11 declarations of JUCE, to flush its own connection first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "SaveWindowX11.h"
#include "pluginkit/ui/X11Windows.h"

#include <xcb/xcb.h>

#include <cstdint>

namespace mirale
{
namespace
{
void changeProperty (xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t value)
{
    const auto cookie = xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, window, property, type, 32, 1, &value);
    X11::Reply<xcb_generic_error_t> ignored (xcb_request_check (connection, cookie));
}

// WM_NORMAL_HINTS as the ICCCM lays it out: flags, then position, size,
// minimum, maximum, increments, aspect ratios, base size and gravity.
void writeSizeHints (xcb_connection_t* connection, xcb_window_t window, const DialogSizeHints& h)
{
    enum : std::uint32_t { userPosition = 1, userSize = 2, minimumSize = 16, maximumSize = 32 };

    const std::uint32_t values[18] = { userPosition | userSize | minimumSize | maximumSize,
                                       (std::uint32_t) h.x, (std::uint32_t) h.y,
                                       (std::uint32_t) h.width, (std::uint32_t) h.height,
                                       (std::uint32_t) h.minWidth, (std::uint32_t) h.minHeight,
                                       (std::uint32_t) h.maxWidth, (std::uint32_t) h.maxHeight };

    const auto cookie = xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                     XCB_ATOM_WM_SIZE_HINTS, 32, 18, values);
    X11::Reply<xcb_generic_error_t> ignored (xcb_request_check (connection, cookie));
}

// Requests JUCE has buffered on its own connection (the window's creation
// among them) must reach the server before another connection names it.
void flushJuceConnection()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
}
} // namespace

void markAsTransientDialog (void* dialogNativeWindow, void* pluginNativeWindow, const DialogSizeHints& hints)
{
    if (dialogNativeWindow == nullptr || pluginNativeWindow == nullptr)
        return;

    flushJuceConnection();

    const X11::Connection x;

    if (! x.isOk())
        return;

    auto* connection = x.get();
    const auto dialog = (xcb_window_t) (std::uintptr_t) dialogNativeWindow;
    const auto host = X11::findTopLevelWindow (connection, (xcb_window_t) (std::uintptr_t) pluginNativeWindow);

    const auto windowType = X11::internAtom (connection, "_NET_WM_WINDOW_TYPE");
    const auto dialogType = X11::internAtom (connection, "_NET_WM_WINDOW_TYPE_DIALOG");

    if (windowType != XCB_ATOM_NONE && dialogType != XCB_ATOM_NONE)
        changeProperty (connection, dialog, windowType, XCB_ATOM_ATOM, dialogType);

    // (A window whose way up cannot be followed belongs to no host window.)
    if (host != XCB_WINDOW_NONE)
        changeProperty (connection, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, host);

    writeSizeHints (connection, dialog, hints);
}

void restoreSizeLimitHints (void* nativeWindow)
{
    if (nativeWindow != nullptr && juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::XWindowSystem::getInstance()->updateConstraints ((::Window) (juce::pointer_sized_uint) nativeWindow);
}
} // namespace mirale
