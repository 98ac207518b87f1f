#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives the editor the keyboard focus whenever the mouse is pressed anywhere
// in it outside a text field, so a field being edited lets go and the
// editor's keyboard shortcuts work again. The editor registers it for all its
// nested children (addMouseListener (listener, true)) and removes it before
// tearing anything else down. Presses inside a text field, or inside any
// component within one, are left alone: the field keeps or takes the focus
// itself. Message thread only.
class KeyboardFocusMouseListener : public juce::MouseListener
{
public:
    explicit KeyboardFocusMouseListener (juce::Component* editorToFocus) : editor (editorToFocus) {}

    void mouseDown (const juce::MouseEvent& event) override;

private:
    juce::Component* editor = nullptr;   // not owned

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusMouseListener)
};
