#include "HostKeyHandOn.h"
#include "X11EventWatch.h"
#include "X11Windows.h"

#include <xcb/xcb.h>

#include <cstring>

namespace mirale::HostKeyHandOn
{
namespace
{
// JUCE's key codes on this platform: the keysym of the key (its Latin-1 or
// Unicode character for text keys), with the function, cursor and editing
// keys (keysyms 0xff00 to 0xffff) folded to their low byte and marked by this
// bit; Backspace, Tab, Return and Escape folded to their low byte unmarked.
constexpr int extendedKeyBit = 0x10000000;

// X11 modifier masks.
constexpr uint16_t shiftMask = 1 << 0;
constexpr uint16_t controlMask = 1 << 2;
constexpr uint16_t altMask = 1 << 3; // Mod1

// The first keycode that carries the keysym at any of its levels.
xcb_keycode_t findKeycode (xcb_connection_t* c, uint32_t keysym)
{
    const auto* setup = xcb_get_setup (c);
    const auto first = setup->min_keycode;
    const auto count = (uint8_t) (setup->max_keycode - setup->min_keycode + 1);

    X11::Reply<xcb_get_keyboard_mapping_reply_t> reply (
        xcb_get_keyboard_mapping_reply (c, xcb_get_keyboard_mapping (c, first, count), nullptr));

    if (reply == nullptr || reply->keysyms_per_keycode == 0)
        return 0;

    const auto* keysyms = xcb_get_keyboard_mapping_keysyms (reply.get());
    const int total = xcb_get_keyboard_mapping_keysyms_length (reply.get());
    const int perKeycode = reply->keysyms_per_keycode;

    for (int i = 0; i < total; ++i)
        if (keysyms[i] == keysym)
            return (xcb_keycode_t) (first + i / perKeycode);

    return 0;
}

void sendKeyEvent (xcb_connection_t* c, uint8_t type, xcb_window_t root, xcb_window_t target, xcb_keycode_t keycode,
                   uint16_t state)
{
    // Every core event is 32 bytes on the wire.
    static_assert (sizeof (xcb_key_press_event_t) == 32, "a core event is 32 bytes");

    xcb_key_press_event_t event;
    std::memset (&event, 0, sizeof (event));
    event.response_type = type;
    event.detail = keycode;
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    event.event = target;
    event.child = XCB_WINDOW_NONE;
    event.state = state;
    event.same_screen = 1;

    xcb_send_event (c, 0, target, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                    reinterpret_cast<const char*> (&event));
}
} // namespace

std::optional<X11Key> toX11Key (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    uint32_t keysym = 0;

    if ((code & extendedKeyBit) != 0)
    {
        // (JUCE's media key constants carry more bits; no X11 key makes them.)
        if ((code & ~(extendedKeyBit | 0xff)) != 0)
            return std::nullopt;

        keysym = 0xff00u | (uint32_t) (code & 0xff);
    }
    else if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::tabKey
             || code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey)
        keysym = 0xff00u | (uint32_t) code;
    else if (code >= 0x20 && code <= 0xff)
        keysym = (uint32_t) code;
    else if (code > 0xff && code <= 0x10ffff)
        keysym = 0x01000000u | (uint32_t) code;
    else
        return std::nullopt;

    const auto mods = key.getModifiers();
    uint16_t state = 0;

    if (mods.isShiftDown())
        state |= shiftMask;
    if (mods.isCtrlDown())
        state |= controlMask;
    if (mods.isAltDown())
        state |= altMask;

    return X11Key { keysym, state };
}

bool HandOnBudget::take (uint32_t nowMs) noexcept
{
    // times holds the last keys' times, oldest at next once full.
    if (count == keysPerSecond && nowMs - times[next] < 1000)
        return false;

    times[next] = nowMs;
    next = (next + 1) % keysPerSecond;
    count = juce::jmin (count + 1, keysPerSecond);
    return true;
}

bool sendToHostWindow (const juce::Component& component, const juce::KeyPress& key)
{
    // A key that a program sent to the window (a host passes keys on to an
    // embedded window that way, the ones handed on from here included) was
    // the host's already: handed on again, it could go round between the
    // two windows for ever.
    X11EventWatch::start();
    if (X11EventWatch::keyBeingHandledWasSent())
        return false;

    const auto x11Key = toX11Key (key);
    auto* peer = component.getPeer();

    if (! x11Key.has_value() || peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;

    const auto ownWindow = (xcb_window_t) (uintptr_t) peer->getNativeHandle();

    const X11::Connection x;
    if (! x.isOk())
        return false;

    auto* c = x.get();
    xcb_window_t root = XCB_WINDOW_NONE;
    const auto hostWindow = X11::findTopLevelWindow (c, ownWindow, &root);

    // A top-level plug-in window has no host window to reach.
    if (hostWindow == XCB_WINDOW_NONE || hostWindow == ownWindow)
        return false;

    const auto keycode = findKeycode (c, x11Key->keysym);

    if (keycode == 0)
        return false;

    // Message thread only, so one budget for the process needs no lock.
    static HandOnBudget budget;
    if (! budget.take (juce::Time::getMillisecondCounter()))
        return false;

    sendKeyEvent (c, XCB_KEY_PRESS, root, hostWindow, keycode, x11Key->state);
    sendKeyEvent (c, XCB_KEY_RELEASE, root, hostWindow, keycode, x11Key->state);

    // A round trip: the server has handled both events before the
    // connection closes.
    X11::Reply<xcb_get_input_focus_reply_t> sync (xcb_get_input_focus_reply (c, xcb_get_input_focus (c), nullptr));
    return sync != nullptr;
}

//==============================================================================
UnfocusedKeyRouter::UnfocusedKeyRouter (juce::Component& editorToServe, std::function<bool (const juce::KeyPress&)> editorKeyHandler)
    : editor (editorToServe), handler (std::move (editorKeyHandler))
{
    X11EventWatch::start();
    editor.addComponentListener (this);
    attach();
}

UnfocusedKeyRouter::~UnfocusedKeyRouter()
{
    detach();
    editor.removeComponentListener (this);
}

void UnfocusedKeyRouter::attach()
{
    // An editor that is a window's top-level component itself gets such keys
    // anyway (the window sends them to its own component).
    auto* top = editor.getTopLevelComponent();

    if (top != &editor && top != topLevel.getComponent())
    {
        detach();
        topLevel = top;
        top->addKeyListener (this);
    }
    else if (top == &editor)
    {
        detach();
    }
}

void UnfocusedKeyRouter::detach()
{
    if (auto* top = topLevel.getComponent())
        top->removeKeyListener (this);

    topLevel = nullptr;
}

void UnfocusedKeyRouter::componentParentHierarchyChanged (juce::Component&)
{
    attach();
}

bool UnfocusedKeyRouter::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A key from a focused component inside the editor passed the editor's
    // own handling on its way up.
    if (editor.hasKeyboardFocus (true) || handler == nullptr)
        return false;

    return handler (key);
}
} // namespace mirale::HostKeyHandOn
