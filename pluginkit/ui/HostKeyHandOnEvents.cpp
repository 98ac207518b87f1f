// Where the key being handled came from. JUCE turns an X11 key press into a
// juce::KeyPress and keeps nothing else of it, not even whether a program
// sent it. Every event JUCE's X connection delivers passes through the X
// library's XNextEvent, which JUCE calls through its table of X11 functions
// right before it handles the event: that entry is pointed at a function
// that notes the event and then reads it the usual way.

// JUCE's X11 declarations, for its table of X11 functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "HostKeyHandOn.h"

#include <atomic>

namespace mirale::HostKeyHandOn
{
namespace
{
// X11's event type of a key press (X.h calls it KeyPress; JUCE's headers
// take that name back for juce::KeyPress).
constexpr int x11KeyPressType = 2;

using NextEventFunction = decltype (juce::X11Symbols::xNextEvent);

// JUCE's own entry of the table, called by the one put in its place.
NextEventFunction readNextEvent = nullptr;

// Whether the last event read was a key press that a program sent.
std::atomic<bool> lastEventWasSentKey { false };

int readAndNoteNextEvent (::Display* display, XEvent* event)
{
    const int result = readNextEvent (display, event);
    lastEventWasSentKey.store (event->type == x11KeyPressType && event->xkey.send_event != False, std::memory_order_relaxed);
    return result;
}
} // namespace

void watchXKeyEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // The table is made again with the X display; its entries then point at
    // the X library itself.
    auto* table = juce::X11Symbols::getInstanceWithoutCreating();

    if (table == nullptr || table->xNextEvent == &readAndNoteNextEvent)
        return;

    readNextEvent = table->xNextEvent;
    table->xNextEvent = &readAndNoteNextEvent;
}

bool keyBeingHandledWasSent()
{
    return lastEventWasSentKey.load (std::memory_order_relaxed);
}
} // namespace mirale::HostKeyHandOn
