#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace mirale::X11
{
// The window a host embeds the plug-in's window in (its X parent), watched on
// a connection of its own: a call whenever the host changes it, and its size
// as the X server has it. A host that sizes that window without sizing the
// plug-in's (a frame it restored when it reopened a session, set before,
// while or right after the plug-in's window was made) otherwise shows its
// own colour beside the plug-in's window until the next resize.
//
// The calls come on the message thread, from JUCE's event loop, which reads
// the connection whenever it has events; the watch ends with the object.
class HostFrameWatch
{
public:
    // Watches the parent of the given X window. Watches nothing when the
    // window is not embedded (its parent is the root: a top-level window),
    // the display cannot be reached or the windows are gone.
    HostFrameWatch (unsigned long window, std::function<void()> onFrameChanged);
    ~HostFrameWatch();

    HostFrameWatch (const HostFrameWatch&) = delete;
    HostFrameWatch& operator= (const HostFrameWatch&) = delete;

    bool isWatching() const noexcept;

    struct Size
    {
        int width = 0, height = 0;

        bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
        bool operator!= (const Size& other) const noexcept { return ! operator== (other); }
    };

    // The sizes of the plug-in's window and of the host's window around it,
    // in their pixels, as the X server has them now, with every request the
    // plug-in's toolkit has made so far done (a round trip); none when
    // nothing is watched or a window is gone.
    struct Sizes
    {
        Size window, frame;
    };
    std::optional<Sizes> currentSizes();

private:
    struct State;
    std::shared_ptr<State> state;
};
} // namespace mirale::X11
