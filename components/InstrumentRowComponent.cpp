/*
 * Builds the drop-down for one grid row from the live engine. The caption names the row, the menu
 * lists the row's candidate notes and then a submenu of MIDI channels, and the tooltip shows the
 * mapped note and channel. rebuildNoteSelector records the active kit id and the note behind each
 * item id. handleSelection checks a pick against that record before writing a note mapping or a
 * channel map into the engine, then rebuilds the row and raises onMappingChanged.
 */
#include "InstrumentRowComponent.h"

#include "model/Limits.h"

#include <algorithm>

namespace
{
juce::String noteName (int note)
{
    return DeviceProfiles::generatedNoteLabel (note); // sharps, middle C (60) = C3
}

// The trimmed name, if any, comes first. A candidate named "Snare" on note 38 reads "Snare - MIDI
// 38 (…)", while a blank name leaves just "MIDI 38 (…)".
juce::String itemText (const Kadro::NoteCandidate& candidate)
{
    const auto label = Kadro::toJuceString (candidate.name).trim();
    return (label.isNotEmpty() ? label + " - " : juce::String())
         + "MIDI " + juce::String (candidate.note) + " (" + noteName (candidate.note) + ")";
}
} // namespace

//==============================================================================
void InstrumentRowComponent::InstrumentSelectorComboBox::paint (juce::Graphics& g)
{
    // The base draws the box first, so the caption lies over it. An empty caption leaves the box
    // as the base draws it.
    juce::ComboBox::paint (g);

    if (caption.isEmpty())
        return;

    g.setColour (captionColour);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The text starts 14 px in and stops 48 px short of the right edge, so on a 200 px box it
    // spans 14 to 152. jmax keeps narrow boxes at width zero. The text may squash to 75% before
    // being cut to one line.
    g.drawFittedText (caption, 14, 0, juce::jmax (0, getWidth() - 62), juce::jmax (0, getHeight()),
                      juce::Justification::centredLeft, 1, 0.75f);
}

//==============================================================================
InstrumentRowComponent::InstrumentRowComponent (Kadro::Instrument row, PatternEngine& liveEngine)
    : instrument (row), engine (liveEngine)
{
    noteSelector.setName ({});
    addAndMakeVisible (noteSelector);

    noteSelector.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1c1e2d));
    noteSelector.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xb8303449));
    // A transparent text colour hides the box's own item text, so only the painted caption shows.
    noteSelector.setColour (juce::ComboBox::textColourId, juce::Colour (0x00000000));
    noteSelector.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9aa3c8));
    noteSelector.setJustificationType (juce::Justification::centredLeft);

    noteSelector.caption = getInstrumentDisplayName();
    // rebuildNoteSelector clears and selects without notification, so this handler does not fire
    // during construction.
    noteSelector.onChange = [this] { handleSelection(); };

    rebuildNoteSelector();
}

InstrumentRowComponent::~InstrumentRowComponent() = default;

void InstrumentRowComponent::resized()
{
    // The box is inset 4 px on each side and 6 px top and bottom. Rows smaller than 8 by 12 px
    // give it zero size rather than a negative one.
    noteSelector.setBounds (4, 6, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 12));
}

//==============================================================================
juce::String InstrumentRowComponent::getInstrumentDisplayName() const
{
    const auto kit = engine.getDeviceProfileSnapshot (engine.getActiveDeviceProfileId());

    if (kit.has_value())
    {
        const auto mapping = kit->instruments.find (instrument);

        if (mapping != kit->instruments.end() && ! mapping->second.notes.empty())
        {
            const auto& candidates = mapping->second.notes;
            const int count = (int) candidates.size();
            // An out-of-range default is clamped. With 3 candidates, a defaultIndex of 5 gives 2
            // and -1 gives 0.
            int chosen = juce::jlimit (0, count - 1, mapping->second.defaultIndex);

            // The first candidate the row's note layer plays replaces the
            // default; the lock is held for one flag at a time.
            for (int j = 0; j < count; ++j)
            {
                bool selected = false;
                {
                    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
                    const auto layer = engine.noteLayerMap.find (instrument);
                    // A layer flag list shorter than the candidate list counts the missing indices
                    // as not played.
                    selected = layer != engine.noteLayerMap.end() && j < (int) layer->second.size() && layer->second[(size_t) j];
                }

                if (selected)
                {
                    chosen = j;
                    break;
                }
            }

            const auto& candidate = candidates[(size_t) chosen];
            const auto label = Kadro::toJuceString (candidate.name).trim();
            return label.isNotEmpty() ? label : noteName (candidate.note);
        }
    }

    // This is used when there is no kit snapshot, no entry for the row, or an empty note list.
    // Instrument 0 reads "Row 1".
    return "Row " + juce::String ((int) instrument + 1);
}

std::vector<Kadro::NoteCandidate> InstrumentRowComponent::getCandidateNotesSnapshot() const
{
    // A kit entry wins even when its note list is empty. The built-in list is used only when there
    // is no kit snapshot or the kit has no entry for the row.
    if (const auto kit = engine.getDeviceProfileSnapshot (engine.getActiveDeviceProfileId()))
        if (const auto mapping = kit->instruments.find (instrument); mapping != kit->instruments.end())
            return mapping->second.notes;

    if (const auto builtIn = Kadro::CandidateNotes.find (instrument); builtIn != Kadro::CandidateNotes.end())
        return builtIn->second;

    return {};
}

int InstrumentRowComponent::readRowChannel() const
{
    // The active kit's channel for the row (the first kit when no kit has
    // the active id); 1 when the kit lacks the row or its channel lies
    // outside 1-16.
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    return engine.getRowChannelLocked (instrument);
}

void InstrumentRowComponent::rebuildNoteSelector()
{
    const auto name = getInstrumentDisplayName();
    noteSelector.caption = name;
    // Setting the caption field alone does not redraw the box, so this repaint is needed.
    noteSelector.repaint();
    noteSelector.setTitle (name);

    const int note = engine.getMidiMapping (instrument);
    noteSelector.setTooltip (name + " | MIDI note " + juce::String (note) + " | Channel " + juce::String (readRowChannel()));

    // The list is cleared without a notification so that handleSelection does not run mid-rebuild.
    noteSelector.clear (juce::dontSendNotification);
    // handleSelection compares this id with the active kit at the time of the pick.
    selectorKitId = engine.getActiveDeviceProfileId();
    itemNotes.clear();

    const auto candidates = getCandidateNotesSnapshot();
    const int current = engine.getMidiMapping (instrument);
    const int channel = readRowChannel();

    auto* menu = noteSelector.getRootMenu();
    int selectedIndex = -1;

    for (size_t j = 0; j < candidates.size(); ++j)
    {
        // When several candidates share the current note, only the first one is ticked and
        // selected.
        const bool isCurrent = selectedIndex < 0 && candidates[j].note == current;
        // Item ids are index + 1 because the toolkit's combo box reserves id 0 for no selection.
        // itemNotes[id - 1] gives the note.
        menu->addItem ((int) j + 1, itemText (candidates[j]), true, isCurrent);
        itemNotes.push_back (candidates[j].note);

        if (isCurrent)
            selectedIndex = (int) j;
    }

    juce::PopupMenu channels;
    // Each channel item's id is the channel plus channelItemBase, so channel 10 gets id 1010.
    for (int j = Kadro::Limits::minChannel; j <= Kadro::Limits::maxChannel; ++j)
        channels.addItem (channelItemBase + j, "Channel " + juce::String (j) + (j == channel ? " (current)" : ""), true, false);

    menu->addSeparator();
    menu->addSubMenu ("MIDI channel (current: " + juce::String (channel) + ")", channels);

    // When no candidate matches the current note, selectedIndex stays -1, which gives id 0 and
    // leaves nothing selected.
    noteSelector.setSelectedId (selectedIndex + 1, juce::dontSendNotification);
}

void InstrumentRowComponent::handleSelection()
{
    const int id = noteSelector.getSelectedId();

    // The kit changed elsewhere since the menu was built: the pick no longer
    // means what the user saw; show the current kit instead.
    if (engine.getActiveDeviceProfileId() != selectorKitId)
    {
        rebuildNoteSelector();
        return;
    }

    // Channel ids are decoded back by subtracting the base, so id 1010 sets channel 10.
    if (id > channelItemBase && id <= channelItemBase + Kadro::Limits::maxChannel)
    {
        // The active kit's row channel, in memory only; the kit file stays.
        engine.setMidiChannelMap ({ { instrument, id - channelItemBase } });
    }
    else
    {
        // Id 0 (nothing selected) gives -1 and only rebuilds the row.
        const int index = id - 1;
        if (index < 0 || index >= (int) itemNotes.size())
        {
            rebuildNoteSelector();
            return;
        }

        const int note = itemNotes[(size_t) index];
        const auto candidates = getCandidateNotesSnapshot();
        // The kit's candidate list is read again, because it may have changed while the kit id
        // stayed the same.
        const bool stillOffered = std::any_of (candidates.begin(), candidates.end(),
                                               [note] (const Kadro::NoteCandidate& c) { return c.note == note; });
        if (! stillOffered)
        {
            rebuildNoteSelector();
            return;
        }

        engine.setMidiMapping (instrument, note);
    }

    // The rebuild makes the caption, tooltip and tick show the new mapping before the owner hears
    // of it.
    rebuildNoteSelector();

    // Last: the owner may rebuild or delete the row.
    if (const auto callback = onMappingChanged)
        callback();
}
