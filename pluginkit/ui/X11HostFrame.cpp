// JUCE's X11 declarations, for its table of X11 functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11HostFrame.h"

#include "X11Windows.h"

#include <cstdint>

namespace mirale::X11
{
namespace
{
// What JUCE has asked of the X server on its own connection (the plug-in's
// window made, sized) is done before this connection asks about that window:
// the server takes the connections' requests in no set order, so sending
// them is not enough. The events this reads on the way stay queued for JUCE,
// whose loops hand them on.
void finishToolkitRequests()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating(); windowSystem != nullptr)
        if (auto* display = windowSystem->getDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (display, False);
        }
}
} // namespace

struct HostFrameWatch::State
{
    Connection connection;
    xcb_window_t window = XCB_WINDOW_NONE, frame = XCB_WINDOW_NONE;
    int fd = -1;
    std::function<void()> onFrameChanged;

    // Takes the events at hand, read from the socket or only those already
    // read; true when one of them changed the frame. A frame that is gone is
    // watched no more.
    bool takeEvents (bool fromSocket)
    {
        bool changed = false;

        while (auto* raw = fromSocket ? xcb_poll_for_event (connection.get()) : xcb_poll_for_queued_event (connection.get()))
        {
            const Reply<xcb_generic_event_t> event (raw);
            const auto type = event->response_type & 0x7f;

            if (type == XCB_CONFIGURE_NOTIFY)
            {
                changed = changed || reinterpret_cast<const xcb_configure_notify_event_t*> (event.get())->window == frame;
            }
            else if (type == XCB_DESTROY_NOTIFY
                     && reinterpret_cast<const xcb_destroy_notify_event_t*> (event.get())->window == frame)
            {
                frame = XCB_WINDOW_NONE;
            }
        }

        return changed && frame != XCB_WINDOW_NONE;
    }

    // Tells the owner, unless the watch has ended by then. The call may end
    // it: what it needs is copied first.
    static void tell (const std::weak_ptr<State>& weak)
    {
        std::function<void()> call;

        if (auto alive = weak.lock())
            call = alive->onFrameChanged;

        if (call != nullptr)
            call();
    }
};

HostFrameWatch::HostFrameWatch (unsigned long window, std::function<void()> onFrameChanged)
    : state (std::make_shared<State>())
{
    auto& s = *state;
    auto* c = s.connection.get();

    if (! s.connection.isOk() || window == 0)
        return;

    finishToolkitRequests();

    const Reply<xcb_query_tree_reply_t> tree (xcb_query_tree_reply (c, xcb_query_tree (c, (xcb_window_t) window), nullptr));

    if (tree == nullptr || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
        return;

    // Structure events of the frame come to this connection from now on.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const auto selected = xcb_change_window_attributes_checked (c, tree->parent, XCB_CW_EVENT_MASK, &mask);

    if (const Reply<xcb_generic_error_t> error (xcb_request_check (c, selected)); error != nullptr)
        return;

    s.window = (xcb_window_t) window;
    s.frame = tree->parent;
    s.onFrameChanged = std::move (onFrameChanged);
    s.fd = xcb_get_file_descriptor (c);

    // The loop may call a copy of this callback once more after the watch
    // has ended: it holds the state only weakly.
    std::weak_ptr<State> weak = state;
    juce::LinuxEventLoop::registerFdCallback (s.fd, [weak] (int)
    {
        bool changed = false;

        if (auto alive = weak.lock())
            changed = alive->takeEvents (true);

        if (changed)
            State::tell (weak);
    });
}

HostFrameWatch::~HostFrameWatch()
{
    if (state->fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (state->fd);
}

bool HostFrameWatch::isWatching() const noexcept
{
    return state->frame != XCB_WINDOW_NONE;
}

std::optional<HostFrameWatch::Sizes> HostFrameWatch::currentSizes()
{
    if (! isWatching())
        return std::nullopt;

    finishToolkitRequests();
    auto* c = state->connection.get();
    const auto windowCookie = xcb_get_geometry (c, state->window);
    const auto frameCookie = xcb_get_geometry (c, state->frame);
    const Reply<xcb_get_geometry_reply_t> window (xcb_get_geometry_reply (c, windowCookie, nullptr));
    const Reply<xcb_get_geometry_reply_t> frame (xcb_get_geometry_reply (c, frameCookie, nullptr));

    // Events that came in with the answers are taken now (the socket holds
    // nothing more to wake the loop for them); one that changed the frame
    // after the answer is looked at once more, next turn of the loop.
    if (state->takeEvents (false))
        juce::MessageManager::callAsync ([weak = std::weak_ptr<State> (state)] { State::tell (weak); });

    if (window == nullptr || frame == nullptr || ! isWatching())
        return std::nullopt;

    return Sizes { { window->width, window->height }, { frame->width, frame->height } };
}
} // namespace mirale::X11
