#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace mirale
{
// Keys a plug-in window has no use for, handed on to the host.
//
// A host embeds the plug-in's X11 window in a window of its own. Once the
// plug-in's window has the keyboard focus (a click in it is enough), the X
// server sends it every key, and a key that the window does not use ends
// there: the host's own shortcuts (the space bar for its transport) stop
// working until the user clicks into the host. Handed on, such a key goes to
// the top-level window that holds the plug-in's window (the host's window) as
// an X11 key press and its release, as if it had been typed there.
//
// The X11 work runs over a connection of its own for each key, on the calling
// (message) thread.
namespace HostKeyHandOn
{
// The X11 key a JUCE key press stands for: its keysym (JUCE makes its key
// codes from keysyms on this platform) and the X11 modifier state of its
// Shift, Ctrl and Alt keys. None for a key code that stands for no keysym.
struct X11Key
{
    uint32_t keysym = 0;
    uint16_t state = 0;

    bool operator== (const X11Key& other) const noexcept { return keysym == other.keysym && state == other.state; }
};

std::optional<X11Key> toX11Key (const juce::KeyPress& key);

// How many keys may be handed on within any one second. An embedding host
// may pass the keys of its own window on to the embedded one: a key the
// editor does not use would then go round between the two windows for ever.
// Keys passed on as sent events are never handed on again (see
// X11EventWatch::keyBeingHandledWasSent); this bounds a round that the
// sent-event flag cannot see, such as a host that passes keys on as if they
// were typed. No
// typist and no key repeat comes near this rate; once it is reached keys
// are not handed on, which ends such a round at its next turn. Keys flow
// again once the last second has room.
class HandOnBudget
{
public:
    static constexpr int keysPerSecond = 60;

    // True, and the key counted, when a key handed on at nowMs stays within
    // the rate; false otherwise.
    bool take (uint32_t nowMs) noexcept;

private:
    uint32_t times[keysPerSecond] {};
    int next = 0;
    int count = 0;
};

// Sends the key to the top-level window that holds the component's window
// (X11::findTopLevelWindow). Returns false, and sends nothing, when the key
// being handled arrived as a key some program sent (every key handed on is
// such a key, and a host passes the keys it gets on to an embedded window
// that way too, so a key sent once is never handed on again however long
// the host takes to send it back: X11EventWatch::keyBeingHandledWasSent),
// when the component is on no window, when its window is a top-level window
// itself (nothing embeds it, so there is no host window to reach), when no X
// display can be reached, when the key has no X11 keycode on this keyboard,
// or when the process's HandOnBudget is spent.
bool sendToHostWindow (const juce::Component& component, const juce::KeyPress& key);

// A plug-in editor sits in the host wrapper's component, the top-level
// component of its window. While nothing inside the editor has the keyboard
// focus (after the editor gave it away), the window's keys go to that
// wrapper and would never reach the editor. This listens on the top-level
// component of the window the editor is in (following the editor when it
// moves to another one) and gives such keys to the editor's own key handling.
// Keys that came through the editor already are left alone. Message thread
// only.
class UnfocusedKeyRouter : private juce::KeyListener,
                           private juce::ComponentListener
{
public:
    UnfocusedKeyRouter (juce::Component& editor, std::function<bool (const juce::KeyPress&)> editorKeyHandler);
    ~UnfocusedKeyRouter() override;

    UnfocusedKeyRouter (const UnfocusedKeyRouter&) = delete;
    UnfocusedKeyRouter& operator= (const UnfocusedKeyRouter&) = delete;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void attach();
    void detach();

    juce::Component& editor;
    std::function<bool (const juce::KeyPress&)> handler;
    juce::Component::SafePointer<juce::Component> topLevel;
};
} // namespace HostKeyHandOn
} // namespace mirale
