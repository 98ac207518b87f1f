// JUCE's X11 declarations, for its X connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "support/XEventDispatch.h"

namespace KadroTest
{
void handleXEventsSentSoFar()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // The round trip makes Xlib read every event the server sent before it into the local
        // queue.
        x->xSync (display, False);
    }

    for (;;)
    {
        int queued = 0;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            // QueuedAlready counts only events already read and does not touch the socket. Once
            // the count is 0, everything from the round trip has been handled.
            queued = x->xEventsQueued (display, QueuedAlready);
        }

        if (queued <= 0)
            return;

        // JUCE's callback for the X connection's descriptor handles the queued events, and the
        // loop repeats until none remain.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    }
}

void resizeOnJucesConnection (unsigned long window, int width, int height)
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xResizeWindow (display, (::Window) window, (unsigned) width, (unsigned) height);
        // The sync returns only after the server has applied the resize.
        juce::X11Symbols::getInstance()->xSync (display, False);
    }
}
} // namespace KadroTest
