#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace mirale::X11
{
// Has what the plug-in's toolkit (JUCE) asked of the X server on its own
// connection so far done there: a round trip. JUCE sends a request only
// when something else makes it send its buffer, and the server takes the
// connections' requests in no set order, so sending them is not enough for
// another connection to find them done. The events read on the way stay
// queued for JUCE, whose loops hand them on. Message thread.
void finishToolkitRequests();

// The plug-in's window and the window a host embeds it in (its X parent, the
// host's frame), both watched on a connection of their own: a call whenever
// either changes on the X server, whoever changed it, or the plug-in's window
// comes on the screen or leaves it, and both sizes as the X server has
// them.
//
// A host may size its frame without sizing the plug-in's window (a frame it
// restored when it reopened a session), size both in either order, or size
// both while the plug-in's own toolkit still sends a size of its own for the
// window, which then reaches the X server last. Looking again after every
// change of either window, with the sizes read from the server, leaves no
// order in which the last change goes unseen.
//
// The plug-in's window may be put into another parent: the watch follows it
// to the new frame and lets go of the old one. Put onto the root (its host
// window gone while it lives on), it has no host's frame any more, and the
// watch ends: a window manager may frame such a window, and that frame is no
// host's to cover.
//
// The calls come on the message thread, from JUCE's event loop, which reads
// the connection whenever it has events; the watch ends with the object.
class HostFrameWatch
{
public:
    // Watches the given X window and its parent. Watches nothing when the
    // window is not embedded (its parent is the root: a top-level window),
    // the display cannot be reached or the windows are gone.
    HostFrameWatch (unsigned long window, std::function<void()> onChange);
    ~HostFrameWatch();

    HostFrameWatch (const HostFrameWatch&) = delete;
    HostFrameWatch& operator= (const HostFrameWatch&) = delete;

    // Whether the plug-in's window is in a host's window that is watched.
    bool isWatching() const noexcept;

    struct Size
    {
        int width = 0, height = 0;

        bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
        bool operator!= (const Size& other) const noexcept { return ! operator== (other); }
    };

    // The sizes of the plug-in's window and of the host's window around it,
    // in their pixels, as the X server has them now, with every request the
    // plug-in's toolkit has made so far done (a round trip). frameChanged
    // says that since the previous look the frame took another size or is
    // another window (the plug-in's window was put into a new parent); the
    // first look of a watch compares with nothing. onScreen: the plug-in's
    // window and every window around it are shown (the host has shown its
    // window). None when nothing is watched or a window is gone.
    struct Sizes
    {
        Size window, frame;
        bool frameChanged = false;
        bool onScreen = false;
    };
    std::optional<Sizes> look();

    // Sizes the plug-in's window on the X server, for when the toolkit takes
    // it to have that size already (a size of its own that it sent earlier
    // reached the server after the host's, and it has not heard of that
    // yet): a size set through the toolkit would then change nothing.
    void sizeWindow (Size size);

private:
    struct State;
    std::shared_ptr<State> state;
};
} // namespace mirale::X11
