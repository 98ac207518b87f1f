// The guide refresh: the one place that derives what the kit editor shows
// from its state (enabled and visible flags, captions, tooltips, accessible
// titles and descriptions, the rows' note chips and the audition keyboard's
// note map). It records a kit-edit draft first, so every change that ends in
// a refresh is one undo step at most.

#include "kit-editor/DeviceProfileOverlay.h"

#include <algorithm>

namespace
{
bool isSharedRow (int row)
{
    return row == 2 || row == 3;
}

bool isValidNoteText (const juce::String& text)
{
    const auto t = text.trim();
    return t.isNotEmpty() && t.containsOnly ("0123456789") && t.length() <= 9 && t.getIntValue() <= 127;
}

juce::String builtInRowName (int row)
{
    return juce::String (Kadro::InstrumentNames.at (static_cast<Kadro::Instrument> (row)));
}

// The name a row's select and audition buttons show: "Drum 1" and "Drum 2"
// for the shared rows, else the typed name or the built-in one.
juce::String shownRowName (int row, const juce::TextEditor& nameEditor)
{
    if (isSharedRow (row))
        return "Drum " + juce::String (row - 1);

    const auto typedName = nameEditor.getText().trim();
    return typedName.isNotEmpty() ? typedName : builtInRowName (row);
}
} // namespace

void DeviceProfileOverlay::updateGuide()
{
    if (updatingGuide)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingGuide, true);

    rememberDraft();

    GuideState state;
    state.editorView = view == View::kitEditor;
    state.recording = isRecording();
    state.dirty = isDirty();
    state.selected = juce::jlimit (0, numRows - 1, selectedRow);
    state.selectedShared = isSharedRow (state.selected);

    updateToolbarGuide (state);
    updateCaptions (state);

    auditionKeyboard.mappedRows.fill (0);
    auditionKeyboard.defaultNote = -1;

    for (int r = 0; r < numRows; ++r)
    {
        updateRowControls (r, state);
        collectRowNotes (r);
        updateRowNoteChips (r);
        describeRow (r, state);
        mapRowOnKeyboard (r, state);
    }

    describeKeyboard();

    updateHostNoteDescription (auditionKeyboard.hostLitNotes);
    updateVariantControls();
    auditionKeyboard.repaint();
    resized();
    refreshHoverFeedback();
    repaint();
}

// Undo and redo, the library's load, edit and delete, and Save.
void DeviceProfileOverlay::updateToolbarGuide (const GuideState& state)
{
    undoButton.setEnabled (draftIndex != 0);
    undoButton.setTooltip (undoButton.isEnabled() ? "Undo (Ctrl+Z)" : "Nothing to undo");
    redoButton.setEnabled (draftIndex + 1 < drafts.size());
    redoButton.setTooltip (redoButton.isEnabled() ? "Redo (Ctrl+Shift+Z)" : "Nothing to redo");

    const bool selectionCurrent = isLibrarySelectionCurrent();
    loadKitButton.setEnabled (selectionCurrent);
    loadKitButton.setTooltip ("Use the selected kit and return to the pattern grid");
    editKitButton.setEnabled (selectionCurrent);

    const DeviceProfiles::DeviceProfile* kitToDelete = state.editorView ? &loadedProfile
                                                                        : (selectionCurrent ? &*librarySelection : nullptr);
    deleteButton.setEnabled (kitToDelete != nullptr && kitToDelete->id.isNotEmpty() && ! kitToDelete->isFactory);

    juce::String saveTip;
    if (state.recording)
        saveTip = "Finish recording first";
    else if (! state.dirty)
        saveTip = "No changes to save";
    else if (isNewKit)
        saveTip = "Save new kit";
    else if (loadedProfile.isFactory)
        saveTip = "Save as new kit";
    else
        saveTip = "Save kit";
    saveButton.setTooltip (saveTip);
    saveButton.setVisible (state.editorView);
    saveButton.setEnabled (state.dirty && ! state.recording);
}

// The captions around the selected row, the kit name's lock while recording,
// and the audition keyboard's channel (the selected row's).
void DeviceProfileOverlay::updateCaptions (const GuideState& state)
{
    const auto selectedName = instrumentRowName (state.selected);
    recordProgressLabel.setText (selectedName + " sounds", juce::dontSendNotification);
    channelLabel.setText (state.selectedShared ? "Channel (all " + selectedName + " sounds)"
                                               : juce::String ("Channel (all sounds)"),
                          juce::dontSendNotification);

    if (kitNameEditor.isReadOnly() != state.recording)
        kitNameEditor.setReadOnly (state.recording);

    addPromptLabel.setText (recordingSound < 0 ? "Play a key or MIDI pad to add a sound."
                                               : "Play a key or MIDI pad to change this sound's note.",
                            juce::dontSendNotification);
    addPromptLabel.setColour (juce::Label::textColourId, infoColour);
    addPromptLabel.setVisible (state.editorView && state.recording);
    recordInstructionsLabel.setVisible (false);

    variantsLabel.setText (state.selectedShared ? "SHARED SOUNDS" : "SOUNDS", juce::dontSendNotification);

    const int channel = juce::jlimit (1, 16, rows[(size_t) state.selected].channelBox.getSelectedId());
    if (auditionKeyboard.getMidiChannel() != channel)
    {
        keyboardState.allNotesOff (0);
        auditionKeyboard.setMidiChannel (channel);
    }
}

// Which of a row's widgets show, and its select button's name and colour.
void DeviceProfileOverlay::updateRowControls (int r, const GuideState& state)
{
    auto& row = rows[(size_t) r];

    row.nameEditor.setVisible (false);
    row.noteEditor.setVisible (false);
    row.channelBox.setVisible (state.editorView && r == state.selected);
    row.channelBox.setEnabled (! state.recording);
    row.selectButton.setVisible (state.editorView);
    row.auditionButton.setVisible (state.editorView);

    row.selectButton.setButtonText (shownRowName (r, row.nameEditor));
    row.selectButton.setColour (juce::TextButton::textColourOffId, instrumentColour (r));
}

// The row's notes as its chips show them: the draft's sounds in order, each
// note once, the default sound's note taken from the note field while that
// holds a valid note.
void DeviceProfileOverlay::collectRowNotes (int r)
{
    auto& row = rows[(size_t) r];
    const auto noteText = row.noteEditor.getText().trim();
    const bool fieldValid = isValidNoteText (noteText);

    row.chipNotes.clear();
    row.currentNote = -1;

    const auto found = draftProfile.instruments.find (static_cast<Kadro::Instrument> (r));
    if (found == draftProfile.instruments.end() || found->second.notes.empty())
        return;

    const auto& mapping = found->second;
    const int d = juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex);
    for (int j = 0; j < (int) mapping.notes.size(); ++j)
    {
        const int value = (j == d && fieldValid) ? noteText.getIntValue() : mapping.notes[(size_t) j].note;
        if (j == d)
            row.currentNote = value;
        if (juce::isPositiveAndBelow (value, 128)
            && std::find (row.chipNotes.begin(), row.chipNotes.end(), value) == row.chipNotes.end())
            row.chipNotes.push_back (value);
    }
}

// A chip per note of the row, made on first need, the default one in bold.
void DeviceProfileOverlay::updateRowNoteChips (int r)
{
    auto& row = rows[(size_t) r];
    const bool shared = isSharedRow (r);
    const auto colour = instrumentColour (r);

    for (const int n : row.chipNotes)
    {
        auto& slot = row.noteChips[(size_t) n];
        if (slot == nullptr)
        {
            slot = std::make_unique<NoteChip>();
            setupLabel (*slot, juce::String (n));
            removeChildComponent (slot.get());
            slot->setComponentID ("sound-note-chip-" + juce::String (r) + "-" + juce::String (n));
            slot->setInterceptsMouseClicks (false, false);
            slot->setWantsKeyboardFocus (false);
            slot->setJustificationType (juce::Justification::centred);
            row.selectButton.addAndMakeVisible (*slot);
        }

        auto& chip = *slot;
        chip.selected = n == row.currentNote;
        chip.setFont (juce::Font (10.5f, chip.selected ? juce::Font::bold : juce::Font::plain));
        chip.setColour (juce::Label::textColourId, colour);
        const juce::String description = shared ? (chip.selected ? "Selected for this drum track" : "Shared sound")
                                                : (chip.selected ? "Default variant" : "Kept variant");
        chip.setTitle ("MIDI " + juce::String (n));
        chip.setDescription (description);
        chip.setTooltip ("MIDI " + juce::String (n) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + description);
        chip.repaint();
    }
}

// The row's note count, and the select and audition buttons' titles,
// descriptions and tooltips.
void DeviceProfileOverlay::describeRow (int r, const GuideState& state)
{
    auto& row = rows[(size_t) r];
    const bool shared = isSharedRow (r);
    const auto rowName = instrumentRowName (r);

    const int count = (int) row.chipNotes.size();
    const auto countText = juce::String (count) + (count == 1 ? " note" : " notes");
    row.noteCountLabel.setText (countText, juce::dontSendNotification);

    juce::StringArray noteList;
    for (const int n : row.chipNotes)
        noteList.add (juce::String (n));

    row.selectButton.setTitle ("Select " + rowName + ", " + countText);
    row.selectButton.setDescription ("MIDI notes: " + noteList.joinIntoString (", ") + ". Default: "
                                     + juce::String (row.currentNote) + "."
                                     + (r == recordingRow ? " Waiting for a MIDI note." : ""));
    row.selectButton.setTooltip ("Select " + rowName + " to explore " + countText
                                 + (shared ? " shared by Drum 1 and Drum 2." : ".") + " Selected MIDI "
                                 + juce::String (row.currentNote) + ".");
    row.selectButton.setToggleState (r == state.selected, juce::dontSendNotification);

    const auto auditionName = shownRowName (r, row.nameEditor);
    row.auditionButton.setEnabled (state.editorView && ! state.recording && callbacks.queueAuditionNote != nullptr);
    row.auditionButton.setTitle ("Audition " + auditionName);
    row.auditionButton.setTooltip ("Audition " + auditionName + " (MIDI " + row.noteEditor.getText() + ", channel "
                                   + juce::String (row.channelBox.getSelectedId()) + ")");
}

// The row on the audition keyboard: its name there (the loaded kit's default
// sound; "Drums" for the shared rows, which share one mark), the keys that
// play its notes, and the selected row's note as the keyboard's default.
void DeviceProfileOverlay::mapRowOnKeyboard (int r, const GuideState& state)
{
    const auto& row = rows[(size_t) r];
    const bool shared = isSharedRow (r);

    juce::String keyName;
    if (shared)
    {
        keyName = "Drums";
    }
    else
    {
        const auto loaded = loadedProfile.instruments.find (static_cast<Kadro::Instrument> (r));
        if (loaded != loadedProfile.instruments.end() && ! loaded->second.notes.empty())
        {
            const auto& m = loaded->second;
            const auto& sound = m.notes[(size_t) juce::jlimit (0, (int) m.notes.size() - 1, m.defaultIndex)];
            keyName = juce::String::fromUTF8 (sound.name.c_str()).trim();
        }
        if (keyName.isEmpty())
            keyName = builtInRowName (r);
    }
    auditionKeyboard.rowNames[(size_t) r] = keyName;

    const int bit = shared ? 2 : r;
    for (const int n : row.chipNotes)
        auditionKeyboard.mappedRows[(size_t) n] |= (std::uint8_t) (1u << bit);

    if (r == state.selected)
        auditionKeyboard.defaultNote = row.currentNote;
}

// The keyboard's accessible description: every mapped key with the rows it
// plays, and the default note.
void DeviceProfileOverlay::describeKeyboard()
{
    juce::StringArray entries;
    for (int n = 0; n < 128; ++n)
    {
        const auto bits = auditionKeyboard.mappedRows[(size_t) n];
        if (bits == 0)
            continue;

        juce::StringArray names;
        for (int b = 0; b < numRows; ++b)
            if ((bits & (1u << b)) != 0)
                names.add (auditionKeyboard.rowNames[(size_t) b]);
        entries.add ("MIDI " + juce::String (n) + ": " + names.joinIntoString (", "));
    }
    keyboardDescription = "Explore MIDI notes. " + entries.joinIntoString ("; ") + ". Default MIDI note: "
                          + juce::String (auditionKeyboard.defaultNote) + ".";
}
