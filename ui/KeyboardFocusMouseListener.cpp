#include "ui/KeyboardFocusMouseListener.h"

void KeyboardFocusMouseListener::mouseDown (const juce::MouseEvent& event)
{
    // The deepest component under the mouse, which may be a child of a child
    // of the editor (a text field's own viewport, for instance).
    for (auto* component = event.originalComponent; component != nullptr; component = component->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (component) != nullptr)
            return;

    if (editor != nullptr)
        editor->grabKeyboardFocus();
}
