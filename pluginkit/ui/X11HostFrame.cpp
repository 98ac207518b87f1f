// JUCE's X11 declarations, for its table of X11 functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11HostFrame.h"

#include "X11Windows.h"

#include <cstdint>

namespace mirale::X11
{
void finishToolkitRequests()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating(); windowSystem != nullptr)
        if (auto* display = windowSystem->getDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (display, False);
        }
}

namespace
{
constexpr std::uint32_t structureEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// The plug-in's window also tells when it comes on the screen: when it or
// the host's window around it is shown.
constexpr std::uint32_t windowEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE;
} // namespace

struct HostFrameWatch::State
{
    Connection connection;
    xcb_window_t window = XCB_WINDOW_NONE, frame = XCB_WINDOW_NONE, root = XCB_WINDOW_NONE;
    int fd = -1;
    std::function<void()> onChange;

    // The frame's size at the previous look, and whether the frame is
    // another window since then.
    std::optional<Size> lastFrame;
    bool frameReplaced = false;

    bool isWatching() const noexcept { return window != XCB_WINDOW_NONE && frame != XCB_WINDOW_NONE; }

    // This connection hears of the window's own changes (size, position,
    // parent, end), or of nothing more. A window that is gone answers with
    // an error, which comes as an event and is passed over.
    void listenTo (xcb_window_t target, std::uint32_t mask)
    {
        xcb_change_window_attributes (connection.get(), target, XCB_CW_EVENT_MASK, &mask);
        xcb_flush (connection.get());
    }

    void stop()
    {
        window = frame = XCB_WINDOW_NONE;
    }

    // The plug-in's window now has another parent.
    void moveTo (xcb_window_t parent)
    {
        if (frame != XCB_WINDOW_NONE)
            listenTo (frame, 0);

        if (parent == XCB_WINDOW_NONE || parent == root)
        {
            stop();
            return;
        }

        frame = parent;
        frameReplaced = true;
        listenTo (frame, structureEvents);
    }

    // Takes the events at hand, read from the socket or only those already
    // read; true when one of them changed either window while it is
    // watched.
    bool takeEvents (bool fromSocket)
    {
        bool changed = false;

        while (auto* raw = fromSocket ? xcb_poll_for_event (connection.get()) : xcb_poll_for_queued_event (connection.get()))
        {
            const Reply<xcb_generic_event_t> event (raw);
            const auto type = event->response_type & 0x7f;

            if (type == XCB_VISIBILITY_NOTIFY)
            {
                changed = changed || reinterpret_cast<const xcb_visibility_notify_event_t*> (event.get())->window == window;
            }
            else if (type == XCB_CONFIGURE_NOTIFY)
            {
                const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*> (event.get());
                changed = changed || configure->window == window || configure->window == frame;
            }
            else if (type == XCB_REPARENT_NOTIFY)
            {
                const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*> (event.get());

                if (reparent->window == window && window != XCB_WINDOW_NONE && reparent->parent != frame)
                {
                    moveTo (reparent->parent);
                    changed = true;
                }
            }
            else if (type == XCB_DESTROY_NOTIFY)
            {
                // The frame goes after the windows in it; a window moved out
                // of it first has been followed already.
                const auto gone = reinterpret_cast<const xcb_destroy_notify_event_t*> (event.get())->window;

                if (gone == window || gone == frame)
                    stop();
            }
        }

        return changed && isWatching();
    }

    // Tells the owner, unless the watch has ended by then. The call may end
    // it: what it needs is copied first.
    static void tell (const std::weak_ptr<State>& weak)
    {
        std::function<void()> call;

        if (auto alive = weak.lock())
            call = alive->onChange;

        if (call != nullptr)
            call();
    }
};

HostFrameWatch::HostFrameWatch (unsigned long window, std::function<void()> onChange)
    : state (std::make_shared<State>())
{
    auto& s = *state;
    auto* c = s.connection.get();

    if (! s.connection.isOk() || window == 0)
        return;

    finishToolkitRequests();

    // Heard of from here on, so that nothing that happens after the parent
    // is known goes unseen; checked, since a window that is gone cannot be
    // watched.
    const auto selected = xcb_change_window_attributes_checked (c, (xcb_window_t) window, XCB_CW_EVENT_MASK, &windowEvents);

    if (const Reply<xcb_generic_error_t> error (xcb_request_check (c, selected)); error != nullptr)
        return;

    const Reply<xcb_query_tree_reply_t> tree (xcb_query_tree_reply (c, xcb_query_tree (c, (xcb_window_t) window), nullptr));

    if (tree == nullptr || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root)
        return;

    const auto frameSelected = xcb_change_window_attributes_checked (c, tree->parent, XCB_CW_EVENT_MASK, &structureEvents);

    if (const Reply<xcb_generic_error_t> error (xcb_request_check (c, frameSelected)); error != nullptr)
        return;

    s.window = (xcb_window_t) window;
    s.frame = tree->parent;
    s.root = tree->root;
    s.onChange = std::move (onChange);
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
    return state->isWatching();
}

std::optional<HostFrameWatch::Sizes> HostFrameWatch::look()
{
    auto& s = *state;

    if (! s.isWatching())
        return std::nullopt;

    finishToolkitRequests();
    auto* c = s.connection.get();
    const auto askedFrame = s.frame;
    const auto windowCookie = xcb_get_geometry (c, s.window);
    const auto frameCookie = xcb_get_geometry (c, askedFrame);
    const auto shownCookie = xcb_get_window_attributes (c, s.window);
    const Reply<xcb_get_geometry_reply_t> window (xcb_get_geometry_reply (c, windowCookie, nullptr));
    const Reply<xcb_get_geometry_reply_t> frame (xcb_get_geometry_reply (c, frameCookie, nullptr));
    const Reply<xcb_get_window_attributes_reply_t> shown (xcb_get_window_attributes_reply (c, shownCookie, nullptr));

    // Events that came in with the answers are taken now (the socket holds
    // nothing more to wake the loop for them); one that changed a window
    // after the answer is looked at once more, next turn of the loop.
    if (s.takeEvents (false))
        juce::MessageManager::callAsync ([weak = std::weak_ptr<State> (state)] { State::tell (weak); });

    // The window moved to another frame meanwhile: that look comes next.
    if (window == nullptr || frame == nullptr || shown == nullptr || ! s.isWatching() || s.frame != askedFrame)
        return std::nullopt;

    const Size frameSize { frame->width, frame->height };
    const bool frameChanged = s.frameReplaced || (s.lastFrame.has_value() && *s.lastFrame != frameSize);
    s.lastFrame = frameSize;
    s.frameReplaced = false;
    return Sizes { { window->width, window->height }, frameSize, frameChanged, shown->map_state == XCB_MAP_STATE_VIEWABLE };
}

void HostFrameWatch::sizeWindow (Size size)
{
    auto& s = *state;

    if (! s.isWatching() || size.width <= 0 || size.height <= 0)
        return;

    const std::uint32_t values[] = { (std::uint32_t) size.width, (std::uint32_t) size.height };
    xcb_configure_window (s.connection.get(), s.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush (s.connection.get());
}
} // namespace mirale::X11
