// The audition keyboard: three octaves of keys that play the pressed note
// on the selected row's channel while the mouse button is held, show which
// rows use each note (stripes and a mark at the key's foot), the hovered
// note and the notes arriving from the host; its range and octave buttons;
// and the one-shot row audition behind each row's play button.

#include "kit-editor/DeviceProfileOverlay.h"

namespace
{
const juce::Colour keyOutline { 0xff494d64 };
const juce::Colour darkText { 0xff11111b };
const juce::Colour lightText { 0xffcad3f5 };
const juce::Colour litColour { 0xff8bd5ca };

// Counts set bits by clearing the lowest one on each pass. Example: 0b1011 becomes 0b1010, then
// 0b1000, then 0, giving 3.
int countBits (std::uint8_t bits)
{
    int n = 0;
    for (; bits != 0; bits &= (std::uint8_t) (bits - 1))
        ++n;
    return n;
}
} // namespace

DeviceProfileOverlay::AuditionKeyboard::AuditionKeyboard (juce::MidiKeyboardState& state)
    : juce::MidiKeyboardComponent (state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
}

DeviceProfileOverlay::AuditionKeyboard::~AuditionKeyboard() = default;

int DeviceProfileOverlay::AuditionKeyboard::noteAt (juce::Point<float> position)
{
    // Positions off the component give -1, which the hover callback takes as "no note".
    if (! getLocalBounds().toFloat().contains (position))
        return -1;
    return getNoteAndVelocityAtPosition (position).note;
}

void DeviceProfileOverlay::AuditionKeyboard::hover (int note)
{
    if (auto hovered = onNoteHovered)
        hovered (note);
}

void DeviceProfileOverlay::AuditionKeyboard::releaseHeldNote()
{
    // heldNote is cleared before the reset and the callback run, so a callback that checks
    // heldNote already sees no key held.
    heldNote = -1;

    // Draws every key up. JUCE 7 keeps its reset of the keys in use private;
    // clearing the computer-key mappings runs the same reset (the keyboard
    // never takes the keyboard focus, so those mappings are never used).
    clearKeyMappings();

    if (auto released = onNoteReleased)
        released();
}

//==============================================================================
bool DeviceProfileOverlay::AuditionKeyboard::mouseDownOnKey (int note, const juce::MouseEvent& e)
{
    // In JUCE, returning false keeps the base class from playing the key. Right clicks, a missing
    // press callback and notes above 127 are therefore never sounded.
    if (! e.mods.isLeftButtonDown() || onNotePressed == nullptr || note > 127)
        return false;

    hover (note);
    heldNote = note;
    if (auto pressed = onNotePressed)
        pressed (note);
    return true;
}

bool DeviceProfileOverlay::AuditionKeyboard::mouseDraggedToKey (int note, const juce::MouseEvent& e)
{
    // Dragging with the button up, or onto no playable key, ends any held note and clears the
    // hover.
    if (! e.mods.isLeftButtonDown() || onNotePressed == nullptr || note > 127)
    {
        if (heldNote >= 0)
            releaseHeldNote();
        hover (-1);
        return false;
    }

    hover (note);
    // The press callback fires once per key change while sliding; staying on one key does not
    // press again.
    if (note != heldNote)
    {
        heldNote = note;
        if (auto pressed = onNotePressed)
            pressed (note);
    }
    return true;
}

void DeviceProfileOverlay::AuditionKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    const int note = noteAt (e.position);
    hover (note);

    // noteAt gives -1 off the component, so a drag that leaves the keyboard falls through and
    // releases the key.
    if (e.mods.isLeftButtonDown() && note >= 0)
    {
        juce::MidiKeyboardComponent::mouseDrag (e);
        return;
    }

    juce::MidiKeyboardComponent::mouseMove (e); // draws the keys up
    if (heldNote >= 0)
        releaseHeldNote();
}

void DeviceProfileOverlay::AuditionKeyboard::mouseEnter (const juce::MouseEvent& e)
{
    hover (noteAt (e.position));
    juce::MidiKeyboardComponent::mouseEnter (e);

    // A press that began elsewhere and slid onto the keyboard is handled as a drag, so it sounds
    // the key under the pointer.
    if (e.mods.isLeftButtonDown())
        mouseDrag (e);
}

void DeviceProfileOverlay::AuditionKeyboard::mouseMove (const juce::MouseEvent& e)
{
    hover (noteAt (e.position));

    // A move with the button up while a note is held means the release was missed, so the note is
    // released here.
    if (! e.mods.isLeftButtonDown() && heldNote >= 0)
        releaseHeldNote();

    juce::MidiKeyboardComponent::mouseMove (e);
}

void DeviceProfileOverlay::AuditionKeyboard::mouseUp (const juce::MouseEvent& e)
{
    // The base class runs first; the hover is then restored to the key under the pointer after the
    // release.
    juce::MidiKeyboardComponent::mouseUp (e);

    if (heldNote >= 0)
        releaseHeldNote();

    hover (noteAt (e.position));
}

void DeviceProfileOverlay::AuditionKeyboard::mouseExit (const juce::MouseEvent& e)
{
    // Leaving the keyboard or losing focus always releases, so no audition note is left sounding.
    juce::MidiKeyboardComponent::mouseExit (e);

    if (heldNote >= 0)
        releaseHeldNote();

    hover (-1);
}

void DeviceProfileOverlay::AuditionKeyboard::focusLost (FocusChangeType cause)
{
    juce::MidiKeyboardComponent::focusLost (cause);

    if (heldNote >= 0)
        releaseHeldNote();
}

//==============================================================================
void DeviceProfileOverlay::AuditionKeyboard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    {
        // Clipping to the rounded panel shape keeps the square key corners inside the 5 px radius;
        // the outline drawn afterwards lies outside this saved state and is not clipped.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (bounds, 5.0f);
        g.reduceClipRegion (clip);
        juce::MidiKeyboardComponent::paint (g);
    }

    g.setColour (keyOutline);
    // The 0.5 offset centres the 1 px outline on pixel rows; a zero-size area gives a zero-size
    // outline rather than a negative one.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                            juce::jmax (bounds.getHeight() - 1.0f, 0.0f), 5.0f, 1.0f);
}

void DeviceProfileOverlay::AuditionKeyboard::drawMarks (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                                        float stripeAlpha, juce::Colour numberColour)
{
    // mappedRows holds one bit per row for each note, with bit r meaning row r uses that note.
    const auto bits = juce::isPositiveAndBelow (note, 128) ? mappedRows[(size_t) note] : (std::uint8_t) 0;
    const int n = countBits (bits);
    const bool highlighted = note == highlightedNote;

    // Row stripes: tinted above the foot, full colour while hovered.
    if (n > 0 && area.getHeight() - 1.0f > 0.0f)
    {
        // Unhovered stripes stop 17 px short of the key's foot to leave room for the mapping mark
        // and the number; a hovered key is striped full height at full opacity.
        const float height = highlighted ? area.getHeight() - 1.0f : juce::jmax (area.getHeight() - 17.0f, 0.0f);
        // Each row that uses the note gets an equal column. Example: width 21 with bits 0b101
        // gives columns 10 wide, row 0 at x + 0.5 and row 2 at x + 10.5.
        const float width = juce::jmax (area.getWidth() - 1.0f, 0.0f) / (float) n;
        int k = 0;
        for (int r = 0; r < numRows; ++r)
        {
            if ((bits & (1u << r)) == 0)
                continue;
            g.setColour (instrumentColour (r).withAlpha (highlighted ? 1.0f : stripeAlpha));
            g.fillRect (area.getX() + 0.5f + (float) k * width, area.getY() + 0.5f, width, height);
            ++k;
        }
    }

    drawMappingMark (note, g, area);

    // A host note gets a 14 px band at the key's top plus a 2 px outline around the whole key.
    if (juce::isPositiveAndBelow (note, 128) && hostLitNotes[(size_t) note])
    {
        g.setColour (litColour);
        g.fillRoundedRectangle (area.getX() + 1.5f, area.getY() + 1.0f, juce::jmax (area.getWidth() - 3.0f, 0.0f), 14.0f, 2.0f);
        g.drawRoundedRectangle (area.getX() + 1.0f, area.getY() + 1.0f, juce::jmax (area.getWidth() - 2.0f, 0.0f),
                                juce::jmax (area.getHeight() - 2.0f, 0.0f), 2.0f, 2.0f);
    }

    if (highlighted)
    {
        // The number box ends 9 px above the key's foot and is at most 15 px tall. Example: height
        // 78 gives t = 15, a box from y + 54 to y + 69.
        const float t = juce::jlimit (0.0f, 15.0f, area.getHeight() - 9.0f);
        g.setColour (numberColour);
        g.setFont (juce::Font (juce::jmin (area.getWidth() * 0.55f, 12.0f)));
        g.drawText (juce::String (note),
                    juce::Rectangle<float> (area.getX(), area.getY() + juce::jmax (area.getHeight() - 9.0f, 0.0f) - t,
                                            area.getWidth(), t),
                    juce::Justification::centred, false);
    }
}

void DeviceProfileOverlay::AuditionKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                                            bool isDown, bool isOver, juce::Colour lineColour,
                                                            juce::Colour textColour)
{
    // The base class label is drawn fully transparent, so only the number from drawMarks shows.
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour.withAlpha (0.0f));
    drawMarks (note, g, area, 0.14f, darkText);
}

void DeviceProfileOverlay::AuditionKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                                            bool isDown, bool isOver, juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, noteFillColour);
    // Mapped black keys carry coloured stripes and take dark text; unmapped black keys keep their
    // dark fill and take light text.
    const bool mapped = juce::isPositiveAndBelow (note, 128) && mappedRows[(size_t) note] != 0;
    drawMarks (note, g, area, 0.18f, mapped ? darkText : lightText);
}

void DeviceProfileOverlay::AuditionKeyboard::drawMappingMark (int note, juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto bits = juce::isPositiveAndBelow (note, 128) ? mappedRows[(size_t) note] : (std::uint8_t) 0;
    const int n = countBits (bits);
    if (n == 0)
        return;

    const bool isDefault = note == defaultNote;
    // The foot bar is 5 px tall, or 8 px with an outline for defaultNote, never taller than the
    // key.
    const float height = juce::jmax (0.0f, juce::jmin (area.getHeight(), isDefault ? 8.0f : 5.0f));
    const float x = area.getX() + 2.0f;
    const float w = juce::jmax (area.getWidth() - 4.0f, 0.0f);
    const float y = area.getBottom() - height;

    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (x, y, w, height, 1.5f);
        g.reduceClipRegion (clip);

        // Rows share the bar in row order. Example: w = 17 with three rows gives segments about
        // 5.67 px wide; the clip rounds only the outer ends.
        const float segment = w / (float) n;
        int k = 0;
        for (int r = 0; r < numRows; ++r)
        {
            if ((bits & (1u << r)) == 0)
                continue;
            g.setColour (instrumentColour (r));
            g.fillRect (x + (float) k * segment, y, segment, height);
            ++k;
        }
    }

    if (isDefault)
    {
        g.setColour (darkText);
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f), 1.0f, 1.0f);
    }
}

juce::String DeviceProfileOverlay::AuditionKeyboard::getWhiteNoteText (int note)
{
    // Only the hovered white key asks for its number, and drawWhiteNote draws that label
    // transparent in any case.
    return note == highlightedNote ? juce::String (note) : juce::String();
}

juce::String DeviceProfileOverlay::AuditionKeyboard::getTooltip()
{
    const int note = noteAt (getMouseXYRelative().toFloat());
    if (! juce::isPositiveAndBelow (note, 128))
        return {};

    juce::StringArray names;
    const auto bits = mappedRows[(size_t) note];
    for (int r = 0; r < numRows; ++r)
        if ((bits & (1u << r)) != 0)
            names.add (rowNames[(size_t) r]);

    // Example: an unmapped note 40 with nothing coming in reads "MIDI 40: Unassigned".
    return "MIDI " + juce::String (note) + (hostLitNotes[(size_t) note] ? " (host input)" : "") + ": "
           + (names.isEmpty() ? juce::String ("Unassigned") : names.joinIntoString (", "));
}

//==============================================================================
void DeviceProfileOverlay::releaseHeldAuditionKey()
{
    if (auditionKeyboard.heldNote >= 0)
        auditionKeyboard.releaseHeldNote();
}

void DeviceProfileOverlay::setAuditionRange (int lowestNote)
{
    // The keys shift under the pointer when the range changes, so a stale hover is cleared first.
    if (hoverNote != -1 || hoverChipRow != -1 || hoverSound != -1)
    {
        hoverNote = hoverChipRow = hoverSound = -1;
        auditionKeyboard.highlightedNote = -1;
        refreshHoverFeedback();
    }

    // A held key is released before the range moves, so its note-off is not lost when the key
    // leaves the keyboard.
    releaseHeldAuditionKey();

    // Example: 100 is clamped to 96, and 96 + 35 = 131 is capped at 127, so the top range shows 32
    // keys.
    const int start = juce::jlimit (0, 96, lowestNote);
    const int end = juce::jmin (start + 35, 127);
    auditionLowestNote = start;

    if (auditionKeyboard.getRangeStart() != start || auditionKeyboard.getRangeEnd() != end)
        auditionKeyboard.setAvailableRange (start, end);

    // At the lowest or highest range the matching octave button is disabled.
    octaveDownButton.setEnabled (start > 0);
    octaveUpButton.setEnabled (start < 96);
}

void DeviceProfileOverlay::auditionRow (int row)
{
    if (view != View::kitEditor || isRecording() || callbacks.queueAuditionNote == nullptr
        || ! juce::isPositiveAndBelow (row, numRows))
        return;

    const auto& r = rows[(size_t) row];
    const auto text = r.noteEditor.getText().trim();
    // Capping the text at nine digits keeps getIntValue inside int range before the < 128 test;
    // empty or non-digit text falls through to the message below.
    if (text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9 && text.getIntValue() < 128)
    {
        // The channel is taken from this row's own channel box, not from the selected row.
        if (! callbacks.queueAuditionNote (text.getIntValue(), r.channelBox.getSelectedId()))
            showStatus ("Could not queue the MIDI audition. Try again.", true);
        return;
    }

    showStatus ("This sound needs a MIDI note from 0 to 127. Choose another sound or add it again.", true);
}

void DeviceProfileOverlay::auditionKeyPressed (int note)
{
    if (view == View::library || ! juce::isPositiveAndBelow (note, 128))
        return;

    // The index is clamped, so a selectedRow of -1 plays on row 0's channel.
    const int channel = rows[(size_t) juce::jlimit (0, numRows - 1, selectedRow)].channelBox.getSelectedId();

    bool refused = false;
    // Without a press callback nothing is refused and no message is shown.
    if (auto press = callbacks.pressAuditionKey)
        refused = ! press (note, channel);

    // While recording, a pressed key completes the learned note; otherwise the guide is refreshed.
    if (isRecording())
        completeLearnedNote (note);
    else
        updateGuide();

    // The message comes after the learning step, so a refused press still records the note.
    if (refused)
        showStatus ("Could not queue the MIDI audition. Try again.", true);
}
