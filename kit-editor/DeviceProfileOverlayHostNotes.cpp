// Host note lights on the audition keyboard (notes held by the host, and
// every hit for 160 ms), the keyboard following the latest host note while
// the transport is stopped, and the hover links between the keyboard, the
// row chips and the sound cards.

#include "kit-editor/DeviceProfileOverlay.h"

#include <algorithm>

namespace
{
constexpr double litMilliseconds = 160.0;
}

// Zeroing every lit deadline means no key stays lit from before the reset, whatever the clock
// reads now.
void DeviceProfileOverlay::resetHostNoteFeedback()
{
    hostNoteLitUntil.fill (0.0);

    if (auto activity = callbacks.getHostNoteActivity)
    {
        const auto snapshot = activity();
        // The current host counts become the baseline, so notes that arrived before the reset do
        // not light keys on the next poll; a key lights only when its count differs from this
        // copy.
        std::copy (std::begin (snapshot.noteOnCounts), std::end (snapshot.noteOnCounts), hostNoteCounts.begin());
        // Taking the latest sequence as seen keeps the last note played before the reset from
        // moving the keyboard range on the next poll.
        hostNoteSequence = snapshot.lastSequence;
    }
    else
    {
        // Without an activity source the baseline is zero, and polling returns early anyway while
        // the callback is unset.
        hostNoteCounts.fill (0);
        hostNoteSequence = 0;
    }

    // Repaints only when some key was actually lit, so a reset on an idle keyboard costs nothing.
    if (std::any_of (auditionKeyboard.hostLitNotes.begin(), auditionKeyboard.hostLitNotes.end(), [] (bool lit) { return lit; }))
    {
        auditionKeyboard.hostLitNotes.fill (false);
        auditionKeyboard.repaint();
    }

    // An all-false array leaves the description as keyboardDescription plus any hovered note.
    updateHostNoteDescription ({});
}

void DeviceProfileOverlay::pollHostNoteFeedback()
{
    if (view == View::library || callbacks.getHostNoteActivity == nullptr)
        return;

    const auto snapshot = callbacks.getHostNoteActivity();
    // An injected clock, when set, replaces the high-resolution millisecond counter, so every lit
    // deadline is measured against the same time source.
    const double now = hostNoteClock != nullptr ? hostNoteClock() : juce::Time::getMillisecondCounterHiRes();

    std::array<bool, 128> lit {};
    for (size_t n = 0; n < 128; ++n)
    {
        // Any change in the count lights the key, not only an increase, so a counter that wraps or
        // resets still flashes once.
        if (snapshot.noteOnCounts[n] != hostNoteCounts[n])
        {
            hostNoteCounts[n] = snapshot.noteOnCounts[n];
            // Example: a hit seen at now = 5000 keeps the key lit until 5160, even if its note-off
            // has already arrived.
            hostNoteLitUntil[n] = now + litMilliseconds;
        }
        // A note the host still holds stays lit past its 160 ms; a released note stays lit only
        // until its deadline.
        lit[n] = snapshot.held[n] || now < hostNoteLitUntil[n];
    }

    if (snapshot.lastSequence != hostNoteSequence)
    {
        // The new sequence is taken as seen before any range check, so each latest note is acted
        // on once even when the range does not move.
        hostNoteSequence = snapshot.lastSequence;

        const int note = snapshot.lastNote;
        // The keyboard shows 36 keys, auditionLowestNote through auditionLowestNote + 35.
        const bool outside = note < auditionLowestNote || note > auditionLowestNote + 35;
        // The range never jumps while the user is holding an audition key.
        if (juce::isPositiveAndBelow (note, 128) && outside && auditionKeyboard.heldNote < 0)
        {
            // Starts an octave below the note's own C. Example: note 62 gives 62 / 12 * 12 = 60,
            // minus 12 = 48, so the keys run 48 to 83. Note 5 gives -12, clamped to 0. Note 127
            // gives 108, clamped to 96.
            const int start = juce::jlimit (0, 96, note / 12 * 12 - 12);
            const bool playing = callbacks.isHostPlaying != nullptr && callbacks.isHostPlaying();
            if (! playing)
                setAuditionRange (start);
        }
    }

    // Comparing whole arrays skips the repaint and the description rebuild on polls where nothing
    // changed.
    if (lit != auditionKeyboard.hostLitNotes)
    {
        auditionKeyboard.hostLitNotes = lit;
        auditionKeyboard.repaint();
        updateHostNoteDescription (lit);
    }
}

void DeviceProfileOverlay::updateHostNoteDescription (const std::array<bool, 128>& lit)
{
    // Notes are collected in ascending order. Example: lit 36 and 38 with hover on 40 appends "
    // Incoming MIDI notes: 36, 38. Hovered MIDI note: 40." to keyboardDescription.
    juce::StringArray incoming;
    for (int n = 0; n < 128; ++n)
        if (lit[(size_t) n])
            incoming.add (juce::String (n));

    auto text = keyboardDescription;
    if (! incoming.isEmpty())
        text += " Incoming MIDI notes: " + incoming.joinIntoString (", ") + ".";
    if (hoverNote >= 0)
        text += " Hovered MIDI note: " + juce::String (hoverNote) + ".";

    // The description is set only when its text changes.
    if (text != auditionKeyboard.getDescription())
        auditionKeyboard.setDescription (text);
}

//==============================================================================
void DeviceProfileOverlay::setHover (int note, int chipRow, int sound)
{
    // An unchanged triple returns early, so moving the pointer within the same chip or card does
    // not redo the highlight pass.
    if (note == hoverNote && chipRow == hoverChipRow && sound == hoverSound)
        return;

    hoverNote = note;
    hoverChipRow = chipRow;
    hoverSound = sound;
    refreshHoverFeedback();
}

void DeviceProfileOverlay::updateHoveredChip (const juce::MouseEvent& e)
{
    if (view != View::kitEditor)
        return;

    // The deepest child at the pointer is used, so a hit on a button inside a card or row still
    // counts as being over that card or row.
    auto* under = e.eventComponent;
    if (e.eventComponent != nullptr)
        if (auto* target = e.eventComponent->getComponentAt (e.getPosition()))
            under = target;

    // Over the sound list: the card under the pointer.
    if (under == &soundListContent || soundListContent.isParentOf (under))
    {
        const auto p = e.getEventRelativeTo (&soundListContent).getPosition();
        // The point is in content coordinates; a card scrolled out of the viewport's visible area
        // must not take the hover.
        if (! soundList.getViewArea().contains (p))
        {
            clearHover();
            return;
        }

        for (int i = 0; i < (int) variantControls.size(); ++i)
        {
            auto& v = *variantControls[(size_t) i];
            if (! v.card.isVisible() || ! v.card.getBounds().contains (p))
                continue;

            const auto text = v.midiChip.getText().trim();
            // Only trimmed text of one to three digits parses. Text such as "12a" or empty text
            // gives -1. "999" parses, but the range check below turns it away.
            const int note = text.containsOnly ("0123456789") && text.isNotEmpty() && text.length() <= 3 ? text.getIntValue() : -1;
            if (juce::isPositiveAndBelow (note, 128))
                setHover (note, -1, i);
            else
                setHover (-1, -1, -1);
            return;
        }

        // Pointer is inside the list content but between cards or below the last one.
        clearHover();
        return;
    }

    // Over a row's select button: the chip under the pointer.
    for (int r = 0; r < numRows; ++r)
    {
        auto& row = rows[(size_t) r];
        if (under != &row.selectButton && ! row.selectButton.isParentOf (under))
            continue;

        const auto p = e.getEventRelativeTo (&row.selectButton).getPosition();
        // Chips are tried in chipNotes order; chips folded into the overflow chip are not visible
        // and are skipped.
        for (const int n : row.chipNotes)
        {
            if (! juce::isPositiveAndBelow (n, 128))
                continue;
            auto& chip = row.noteChips[(size_t) n];
            if (chip != nullptr && chip->isVisible() && chip->getBounds().contains (p))
            {
                setHover (n, r, -1);
                return;
            }
        }

        // On the select button but off every chip, for example over the count label. A pointer
        // that matches neither area leaves the current hover as it is.
        clearHover();
        return;
    }
}

void DeviceProfileOverlay::refreshHoverFeedback()
{
    // A hover from a card or chip that no longer shows that note ends.
    if (hoverSound >= 0)
    {
        // The chip text must equal the note's decimal form exactly, so a card whose note was
        // edited drops the hover.
        const bool valid = juce::isPositiveAndBelow (hoverSound, (int) variantControls.size())
                           && variantControls[(size_t) hoverSound]->midiChip.isVisible()
                           && variantControls[(size_t) hoverSound]->midiChip.getText() == juce::String (hoverNote);
        if (! valid)
            hoverNote = hoverSound = -1;
    }

    if (hoverChipRow >= 0)
    {
        bool valid = juce::isPositiveAndBelow (hoverChipRow, numRows) && juce::isPositiveAndBelow (hoverNote, 128);
        if (valid)
        {
            const auto& row = rows[(size_t) hoverChipRow];
            // noteChips is indexed by MIDI note number, so the range check on hoverNote must come
            // first.
            const auto& chip = row.noteChips[(size_t) hoverNote];
            valid = chip != nullptr && chip->isVisible()
                    && std::find (row.chipNotes.begin(), row.chipNotes.end(), hoverNote) != row.chipNotes.end();
        }
        if (! valid)
            hoverNote = hoverChipRow = -1;
    }

    auditionKeyboard.highlightedNote = hoverNote;

    for (auto& row : rows)
    {
        bool hiddenHighlight = false;
        for (int n = 0; n < 128; ++n)
        {
            auto& chip = row.noteChips[(size_t) n];
            if (chip == nullptr)
                continue;

            // A chip that exists for a note no longer in the row's list stays dark even when it
            // matches the hover.
            const bool listed = std::find (row.chipNotes.begin(), row.chipNotes.end(), n) != row.chipNotes.end();
            const bool on = n == hoverNote && listed;
            // The hovered note is folded into the row's "+N" chip, so that overflow chip lights in
            // its place.
            if (on && ! chip->isVisible())
                hiddenHighlight = true;
            if (chip->highlighted != on)
            {
                chip->highlighted = on;
                chip->repaint();
            }
        }

        const bool overflowOn = hiddenHighlight && row.overflowChip.isVisible();
        if (row.overflowChip.highlighted != overflowOn)
        {
            row.overflowChip.highlighted = overflowOn;
            row.overflowChip.repaint();
        }
    }

    for (auto& controls : variantControls)
    {
        auto& v = *controls;
        // Every card whose chip shows the hovered note lights, so hovering key 36 marks each sound
        // on note 36.
        const bool on = hoverNote >= 0 && v.midiChip.isVisible() && v.midiChip.getText() == juce::String (hoverNote);
        if (v.midiChip.highlighted != on)
        {
            v.midiChip.highlighted = on;
            v.midiChip.repaint();
        }
        // A card lights only with its chip and only while the card itself is visible.
        const bool cardOn = on && v.card.isVisible();
        if (v.card.highlighted != cardOn)
        {
            v.card.highlighted = cardOn;
            v.card.repaint();
        }
    }

    // Rebuilt with the current lit notes so the hovered-note part of the description follows the
    // new hover.
    updateHostNoteDescription (auditionKeyboard.hostLitNotes);
    auditionKeyboard.repaint();
}
