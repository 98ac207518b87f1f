// JUCE's X11 declarations, for its table of X11 functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11EventWatch.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace mirale::X11EventWatch
{
namespace
{
// X11's event types (X.h names them; JUCE's headers take KeyPress back for
// juce::KeyPress).
constexpr int x11KeyPressType = 2;
constexpr int x11KeyReleaseType = 3;
constexpr int x11ButtonPressType = 4;
constexpr int x11ButtonReleaseType = 5;
constexpr int x11MotionNotifyType = 6;
constexpr int x11EnterNotifyType = 7;
constexpr int x11LeaveNotifyType = 8;
constexpr int x11FocusInType = 9;
constexpr int x11FocusOutType = 10;
constexpr int x11KeymapNotifyType = 11;
constexpr int x11ClientMessageType = 33;

// The modes of X11's crossing and focus events: an ordinary move, and the
// ones a grab causes.
constexpr int x11NotifyNormal = 0;
constexpr int x11NotifyGrab = 1;
constexpr int x11NotifyUngrab = 2;

// The details of a FocusOut that leave the focus inside the window: to a
// child of it, or to wherever the pointer is.
constexpr int x11NotifyInferior = 2;
constexpr int x11NotifyPointer = 5;

// The first three pointer buttons in an event's state.
constexpr unsigned int x11ButtonMasks = (1u << 8) | (1u << 9) | (1u << 10);
constexpr int x11RevertToParent = 2;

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

//==============================================================================
// Keys typed after a click that a window manager holds.
//
// A window manager that focuses windows on a click (openbox, among others)
// grabs the pointer button over its windows: a press in the plug-in's window
// goes to the window manager first, which moves the X focus to the host's
// top-level window and then lets the press through to the plug-in's window
// (the press keeps its time). Until then the pointer is frozen, the keyboard
// is not: keys typed after the click reach the plug-in's window first, when
// it still has the X focus (they went to the field the user just left), or
// go to the host's window, which may pass them on to the embedded one (jalv
// does): they then arrive while no field has the focus, and are lost. The
// longer the window manager takes, the more keys; on a busy machine, a word.
//
// The grab tells the plug-in's window of the press at once: a LeaveNotify of
// mode NotifyGrab with the press's time. From then on, keys stamped at or
// after that time are held back, and go on right after the press (the same
// time, back from the window manager) has been handled, in the order they
// came. When the grab ends without that press (the window manager kept it:
// a move of the window, say), they go on before the next event; keys stamped
// more than longestHeldClickMs after the press go on as they come. A grab
// that ended somewhere no event of this window shows (the window manager
// kept the click and the pointer left) ends the hold at the first event read
// longestHeldClickMs after it began, so that nothing of it (its one taking
// back of the focus above all) acts on a later event, such as the focus
// leaving for a click in another application.
//
// And the window takes the X focus as soon as it learns of such a click, as
// the press does once it comes through: the moves of the focus that the
// window manager and the host make for the click carry the click's time,
// earlier than this one, and the X server ignores them. A window manager
// that moves it with a later time (openbox does) takes it away all the same;
// the window then takes it back once, at once, instead of when JUCE handles
// the press. Keys typed before it is back go the host's way: the host passes
// them on, and they are held as well when they arrive before the press.

constexpr uint32_t longestHeldClickMs = 5000;

std::function<uint32_t()> millisecondClock;

uint32_t nowMs()
{
    return millisecondClock != nullptr ? millisecondClock() : juce::Time::getMillisecondCounter();
}

using PutBackFunction = int (*) (::Display*, XEvent*);

// The X library's XPutBackEvent, which JUCE's table lacks: events put back
// are the next ones read.
PutBackFunction putBackEvent = nullptr;

struct HeldClick
{
    bool active = false;
    bool grabEnded = false;   // an EnterNotify of mode NotifyUngrab came
    bool focusTakenBack = false;
    ::Window window = 0;      // the window the press is for
    ::Time time = 0;          // the press's
    uint32_t heldSinceMs = 0; // when the window learnt of it, by nowMs
    std::vector<XEvent> keys; // held back, in the order they came
};

HeldClick heldClick;

bool isJuceWindow (::Window window)
{
    if (window == 0)
        return false;

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && (::Window) (uintptr_t) peer->getNativeHandle() == window)
            return true;

    return false;
}

// Gives the window the X focus now, as JUCE does when a press in it is
// handled.
void takeXFocus (::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    x->xSetInputFocus (display, window, x11RevertToParent, CurrentTime);
    x->xFlush (display);
}

// Milliseconds from one X time to a later one (X times wrap around).
int32_t msFrom (::Time earlier, ::Time later)
{
    return (int32_t) (uint32_t) ((uint32_t) later - (uint32_t) earlier);
}

// Puts the held keys back in front of what is read next, followed by the
// event given (when there is one), and ends the hold.
void letHeldKeysGo (::Display* display, XEvent* before)
{
    if (before != nullptr)
        putBackEvent (display, before);

    for (auto key = heldClick.keys.rbegin(); key != heldClick.keys.rend(); ++key)
        putBackEvent (display, &*key);

    heldClick = {};
}

// Whether an event ends a held click that the window manager kept: pointer
// events of the plug-in's windows, which come only while no grab is on.
bool showsNoGrab (const XEvent& event)
{
    switch (event.type)
    {
        case x11ButtonPressType:
        case x11ButtonReleaseType:
        case x11MotionNotifyType:
        case x11EnterNotifyType:
        case x11LeaveNotifyType:
            return isJuceWindow (event.xany.window);
        default:
            return false;
    }
}

// What to do with an event read while keys are ordered around a held click.
enum class Order
{
    handleNow,   // hand it to JUCE
    holdBack,    // kept for later: JUCE gets nothing now
    readAgain    // it went back to the queue, behind the held keys
};

Order orderAroundHeldClick (::Display* display, XEvent& event)
{
    if (putBackEvent == nullptr)
        return Order::handleNow;

    const bool clickGrabbed = event.type == x11LeaveNotifyType && event.xcrossing.mode == x11NotifyGrab
                              && (event.xcrossing.state & x11ButtonMasks) != 0 && isJuceWindow (event.xany.window);

    if (! heldClick.active)
    {
        if (clickGrabbed)
        {
            heldClick.active = true;
            heldClick.time = event.xcrossing.time;
            heldClick.heldSinceMs = nowMs();
            heldClick.window = event.xany.window;
            takeXFocus (display, event.xany.window);
        }

        return Order::handleNow;
    }

    // Another click grabbed before the last one ended, or a hold that has
    // lasted longer than any click is held (their ends went where no event
    // of this window shows): the hold ends here. Unsigned arithmetic: right
    // across the counter's wrap.
    if (clickGrabbed || nowMs() - heldClick.heldSinceMs > longestHeldClickMs)
    {
        letHeldKeysGo (display, &event);
        return Order::readAgain;
    }

    // The focus moved away for this click after the window took it.
    if (event.type == x11FocusOutType && event.xfocus.mode == x11NotifyNormal && ! heldClick.focusTakenBack && ! heldClick.grabEnded
        && event.xfocus.detail != x11NotifyInferior && event.xfocus.detail != x11NotifyPointer
        && event.xany.window == heldClick.window)
    {
        heldClick.focusTakenBack = true;
        takeXFocus (display, event.xany.window);
        return Order::handleNow;
    }

    // The click the window manager held, let through: the keys typed after
    // it come right after it.
    if (event.type == x11ButtonPressType && event.xbutton.time == heldClick.time && isJuceWindow (event.xany.window))
    {
        letHeldKeysGo (display, nullptr);
        return Order::handleNow;
    }

    // (It comes with every EnterNotify.)
    if (event.type == x11KeymapNotifyType)
        return Order::handleNow;

    // The grab ended and the click did not come next: the window manager
    // kept it.
    if (heldClick.grabEnded)
    {
        letHeldKeysGo (display, &event);
        return Order::readAgain;
    }

    if (event.type == x11EnterNotifyType && event.xcrossing.mode == x11NotifyUngrab && isJuceWindow (event.xany.window))
    {
        // The click, when the window manager lets it through, comes next.
        heldClick.grabEnded = true;
        return Order::handleNow;
    }

    const bool isKey = event.type == x11KeyPressType || event.type == x11KeyReleaseType;

    if (isKey && isJuceWindow (event.xany.window) && msFrom (heldClick.time, event.xkey.time) >= 0)
    {
        if ((uint32_t) msFrom (heldClick.time, event.xkey.time) <= longestHeldClickMs)
        {
            heldClick.keys.push_back (event);
            return Order::holdBack;
        }

        letHeldKeysGo (display, &event);
        return Order::readAgain;
    }

    if (showsNoGrab (event))
    {
        letHeldKeysGo (display, &event);
        return Order::readAgain;
    }

    return Order::handleNow;
}

//==============================================================================
int readAndNoteNextEvent (::Display* display, XEvent* event)
{
    // The event read last has been handled by now.
    keepFocusThroughReturn();

    int result = readNextEvent (display, event);

    for (auto order = orderAroundHeldClick (display, *event); order != Order::handleNow;
         order = orderAroundHeldClick (display, *event))
    {
        if (order == Order::holdBack)
        {
            // In its place, an event of no window, which JUCE passes over.
            *event = {};
            event->type = x11ClientMessageType;
            break;
        }

        result = readNextEvent (display, event);
    }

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

    // The library JUCE reads its X functions from.
    static juce::DynamicLibrary xLibrary { "libX11.so.6" };
    putBackEvent = reinterpret_cast<PutBackFunction> (xLibrary.getFunction ("XPutBackEvent"));

    readNextEvent = table->xNextEvent;
    table->xNextEvent = &readAndNoteNextEvent;
}

void setMillisecondClock (std::function<uint32_t()> clock)
{
    millisecondClock = std::move (clock);
}

bool keyBeingHandledWasSent()
{
    return lastEventWasSentKey.load (std::memory_order_relaxed);
}
} // namespace mirale::X11EventWatch
