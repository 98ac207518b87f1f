// The X11 declarations of JUCE, to flush its own connection first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "SaveWindowX11.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mirale
{
namespace
{
struct FreeReply
{
    void operator() (void* reply) const noexcept { std::free (reply); }
};

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t internAtom (xcb_connection_t* connection, const char* name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply (
        xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, (std::uint16_t) std::strlen (name), name), nullptr));
    return reply != nullptr ? reply->atom : (xcb_atom_t) XCB_ATOM_NONE;
}

bool hasProperty (xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return false;

    const ReplyPtr<xcb_get_property_reply_t> reply (
        xcb_get_property_reply (connection,
                                xcb_get_property (connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                nullptr));
    return reply != nullptr && reply->type != XCB_ATOM_NONE;
}

// The host's top-level window, walking up from the plug-in's window.
xcb_window_t findHostTopLevel (xcb_connection_t* connection, xcb_window_t start)
{
    const auto wmState = internAtom (connection, "WM_STATE");
    auto window = start;

    for (int step = 0; step < 32; ++step)
    {
        if (hasProperty (connection, window, wmState))
            break;

        const ReplyPtr<xcb_query_tree_reply_t> tree (xcb_query_tree_reply (connection, xcb_query_tree (connection, window), nullptr));

        if (tree == nullptr || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;

        window = tree->parent;
    }

    return window;
}

void changeProperty (xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t value)
{
    const auto cookie = xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, window, property, type, 32, 1, &value);
    std::free (xcb_request_check (connection, cookie));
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
    std::free (xcb_request_check (connection, cookie));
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

    auto* connection = xcb_connect (nullptr, nullptr);

    if (xcb_connection_has_error (connection) != 0)
    {
        xcb_disconnect (connection);
        return;
    }

    const auto dialog = (xcb_window_t) (std::uintptr_t) dialogNativeWindow;
    const auto host = findHostTopLevel (connection, (xcb_window_t) (std::uintptr_t) pluginNativeWindow);

    const auto windowType = internAtom (connection, "_NET_WM_WINDOW_TYPE");
    const auto dialogType = internAtom (connection, "_NET_WM_WINDOW_TYPE_DIALOG");

    if (windowType != XCB_ATOM_NONE && dialogType != XCB_ATOM_NONE)
        changeProperty (connection, dialog, windowType, XCB_ATOM_ATOM, dialogType);

    changeProperty (connection, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, host);
    writeSizeHints (connection, dialog, hints);

    xcb_disconnect (connection);
}

void restoreSizeLimitHints (void* nativeWindow)
{
    if (nativeWindow != nullptr && juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::XWindowSystem::getInstance()->updateConstraints ((::Window) (juce::pointer_sized_uint) nativeWindow);
}
} // namespace mirale
