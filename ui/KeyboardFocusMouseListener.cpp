#include "ui/KeyboardFocusMouseListener.h"

void KeyboardFocusMouseListener::mouseDown (const juce::MouseEvent& event)
{
    // The deepest component under the mouse, which may be a child of a child
    // of the editor (a text field's own viewport, for instance).
    auto* pressed = event.originalComponent;

    for (auto* component = pressed; component != nullptr; component = component->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (component) != nullptr)
            return;

    if (auto* overlay = findOverlayInFront != nullptr ? findOverlayInFront() : nullptr)
    {
        // The press focused what it landed on (a button, the overlay itself):
        // that keeps the focus.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool focusedInOverlay = focused != nullptr && (focused == overlay || overlay->isParentOf (focused));
        const bool pressLandedOnFocused = focused != nullptr && pressed != nullptr
                                          && (focused == pressed || focused->isParentOf (pressed));

        if (! (focusedInOverlay && pressLandedOnFocused))
            overlay->grabKeyboardFocus();

        return;
    }

    if (editor != nullptr)
        editor->grabKeyboardFocus();
}
