#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Gives the editor the keyboard focus whenever the mouse is pressed anywhere
// in it outside a text field, so a field being edited lets go and the
// editor's keyboard shortcuts work again. The editor registers it for all its
// nested children (addMouseListener (listener, true)) and removes it before
// tearing anything else down. Presses inside a text field, or inside any
// component within one, are left alone: the field keeps or takes the focus
// itself.
//
// While an overlay or dialog covers the editor (the editor names the one in
// front, if any), a press never hands the focus to the editor behind it, whose
// shortcuts would then act unseen: what the press focused inside the overlay
// (a button, the overlay itself) keeps the focus, and otherwise the overlay
// takes it. Message thread only.
class KeyboardFocusMouseListener : public juce::MouseListener
{
public:
    explicit KeyboardFocusMouseListener (juce::Component* editorToFocus,
                                         std::function<juce::Component*()> overlayInFront = {})
        : editor (editorToFocus), findOverlayInFront (std::move (overlayInFront)) {}

    void mouseDown (const juce::MouseEvent& event) override;

private:
    juce::Component* editor = nullptr;   // not owned
    std::function<juce::Component*()> findOverlayInFront;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusMouseListener)
};
