#pragma once

#include <cstdint>
#include <functional>

namespace mirale
{
// What the plug-in's windows need to know of the X events JUCE reads, which
// JUCE turns into its own events without keeping it.
//
// Every event JUCE's X connection delivers passes through the X library's
// XNextEvent, which JUCE calls through its table of X11 functions right
// before it handles the event: the watch points that entry at a function
// that notes the event, and acts on what the last event left behind, around
// reading it the usual way.
//
// It also keeps the keyboard focus where the user put it when a window's X
// focus comes back. JUCE remembers which component had the keyboard focus
// when its window loses the X focus, and gives the focus back to that one
// when the window gets the X focus again. A window manager moves the X focus
// away from a plug-in's window and back around a click (openbox on every
// click, others on the first click after another window): the press that
// comes between focuses the text field the user clicked, and the late return
// then hands the focus back to the remembered component without telling the
// field, so the keys typed next go elsewhere (to the editor, which hands
// them on to the host's shortcuts). So when a window's X focus comes back
// while a component of that window has the keyboard focus, the component
// keeps it: once JUCE has handled the return (before it reads its next
// event, or once it has handled the events it has), the focus goes back to
// it, with a text field's caret and selection as they were.
//
// And it keeps the keys typed right after a click behind the click. A window
// manager that focuses windows on a click holds the press until it has moved
// the X focus to the host's window, while the keys typed meanwhile come on:
// to the plug-in's window ahead of the click (into the field the user just
// left), or to the host's window, which may pass them on while no field has
// the focus (they are lost). Once the window learns of such a press (from the
// window manager's grab), it takes the X focus, as the press does once it
// comes through, so that the window manager's and the host's moves of the
// focus for that press come too late to take it (and takes it back once when
// a later one takes it all the same); and keys stamped after the press wait
// until the press has been handled.
namespace X11EventWatch
{
// Starts the watch. Does nothing before JUCE has its X display, or when it
// runs already. Message thread only.
void start();

// Whether the key JUCE is handling now arrived as an X11 key event that a
// program sent (XSendEvent: its send_event flag is set) rather than one the
// keyboard made. Only the last X event JUCE read counts: a key press that
// reached the window in any other way (not through X) counts as typed.
// Message thread only.
bool keyBeingHandledWasSent();

// The millisecond counter by which a held click that nothing ended ends
// (juce::Time::getMillisecondCounter unless replaced; tests replace it).
// Message thread only.
void setMillisecondClock (std::function<uint32_t()> clock);
} // namespace X11EventWatch
} // namespace mirale
