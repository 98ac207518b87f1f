// JUCE's X11 declarations, for its table of X11 functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11EventWatch.h"

#include <atomic>

namespace mirale::X11EventWatch
{
namespace
{
// X11's event types (X.h names them; JUCE's headers take KeyPress back for
// juce::KeyPress).
constexpr int x11KeyPressType = 2;
constexpr int x11FocusInType = 9;
constexpr int x11ClientMessageType = 33;

// The XEmbed message an embedding host sends when its window passes the
// focus on to the embedded one; JUCE handles it as it handles FocusIn.
constexpr long xembedFocusIn = 4;

using NextEventFunction = decltype (juce::X11Symbols::xNextEvent);

// JUCE's own entry of the table, called by the one put in its place.
NextEventFunction readNextEvent = nullptr;

// The XEmbed messages' type on JUCE's display.
::Atom xembedMessageType = 0;

// Whether the last event read was a key press that a program sent.
std::atomic<bool> lastEventWasSentKey { false };

// The component that had the keyboard focus when its window's X focus came
// back, until JUCE has handled the return. Message thread only (JUCE reads
// its X events there).
juce::Component::SafePointer<juce::Component> focusToKeep;
juce::Range<int> keptSelection;
int keptCaret = 0;

bool isFocusReturn (const XEvent& event)
{
    if (event.type == x11FocusInType)
        return true;

    return event.type == x11ClientMessageType && xembedMessageType != 0
           && event.xclient.message_type == xembedMessageType && event.xclient.format == 32
           && event.xclient.data.l[1] == xembedFocusIn;
}

::Window windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window) (uintptr_t) peer->getNativeHandle() : 0;
}

// Gives the focus back to the component that had it when its window's X
// focus came back, if handling the return moved it to another component of
// that window. A component that can no longer take the focus, or a focus
// another window took meanwhile, is left as it is.
void keepFocusThroughReturn()
{
    auto* keep = focusToKeep.getComponent();
    focusToKeep = nullptr;

    if (keep == nullptr)
        return;

    auto* now = juce::Component::getCurrentlyFocusedComponent();

    if (now == keep || (now != nullptr && now->getPeer() != keep->getPeer()))
        return;

    if (! keep->isShowing() || ! keep->isEnabled() || ! keep->getWantsKeyboardFocus()
        || keep->isCurrentlyBlockedByAnotherModalComponent())
        return;

    keep->grabKeyboardFocus();

    // Taking the focus again selects a field's whole text (as a field does
    // when the focus comes to it); the user's caret and selection stay.
    if (auto* field = dynamic_cast<juce::TextEditor*> (keep); field != nullptr && field->hasKeyboardFocus (false))
    {
        if (keptSelection.isEmpty())
            field->setCaretPosition (keptCaret);
        else
            field->setHighlightedRegion (keptSelection);
    }
}

void noteFocusReturn (::Window window)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == nullptr || windowOf (*focused) != window)
        return;

    focusToKeep = focused;

    if (auto* field = dynamic_cast<juce::TextEditor*> (focused))
    {
        keptSelection = field->getHighlightedRegion();
        keptCaret = field->getCaretPosition();
    }

    // When no further event follows, once the events at hand are handled.
    juce::MessageManager::callAsync ([] { keepFocusThroughReturn(); });
}

int readAndNoteNextEvent (::Display* display, XEvent* event)
{
    // The event read last has been handled by now.
    keepFocusThroughReturn();

    const int result = readNextEvent (display, event);
    lastEventWasSentKey.store (event->type == x11KeyPressType && event->xkey.send_event != False, std::memory_order_relaxed);

    if (isFocusReturn (*event))
        noteFocusReturn (event->xany.window);

    return result;
}
} // namespace

void start()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // The table is made again with the X display; its entries then point at
    // the X library itself.
    auto* table = juce::X11Symbols::getInstanceWithoutCreating();

    if (table == nullptr || table->xNextEvent == &readAndNoteNextEvent)
        return;

    xembedMessageType = windowSystem->getAtoms().XembedMsgType;
    readNextEvent = table->xNextEvent;
    table->xNextEvent = &readAndNoteNextEvent;
}

bool keyBeingHandledWasSent()
{
    return lastEventWasSentKey.load (std::memory_order_relaxed);
}
} // namespace mirale::X11EventWatch
