// The audition keyboard: its range and octave buttons, the held key and the
// one-shot row audition. The range and the release of the held key are in
// place; the key presses, key drawing, tooltips and row auditions come with
// the audition keyboard flow.

#include "kit-editor/DeviceProfileOverlay.h"

DeviceProfileOverlay::AuditionKeyboard::AuditionKeyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
}

DeviceProfileOverlay::AuditionKeyboard::~AuditionKeyboard() = default;

void DeviceProfileOverlay::AuditionKeyboard::releaseHeldNote()
{
    heldNote = -1;

    // Draws every key up. JUCE 7 keeps its reset of the keys in use private;
    // clearing the computer-key mappings runs the same reset (the keyboard
    // never takes the keyboard focus, so those mappings are never used).
    clearKeyMappings();

    if (auto released = onNoteReleased)
        released();
}

juce::String DeviceProfileOverlay::AuditionKeyboard::getTooltip()
{
    return {};
}

void DeviceProfileOverlay::releaseHeldAuditionKey()
{
    if (auditionKeyboard.heldNote >= 0)
        auditionKeyboard.releaseHeldNote();
}

void DeviceProfileOverlay::setAuditionRange (int lowestNote)
{
    if (hoverNote != -1 || hoverChipRow != -1 || hoverSound != -1)
    {
        hoverNote = hoverChipRow = hoverSound = -1;
        auditionKeyboard.highlightedNote = -1;
        refreshHoverFeedback();
    }

    releaseHeldAuditionKey();

    const int start = juce::jlimit (0, 96, lowestNote);
    const int end = juce::jmin (start + 35, 127);
    auditionLowestNote = start;

    if (auditionKeyboard.getRangeStart() != start || auditionKeyboard.getRangeEnd() != end)
        auditionKeyboard.setAvailableRange (start, end);

    octaveDownButton.setEnabled (start > 0);
    octaveUpButton.setEnabled (start < 96);
}

void DeviceProfileOverlay::auditionRow (int)
{
}

void DeviceProfileOverlay::auditionKeyPressed (int)
{
}
