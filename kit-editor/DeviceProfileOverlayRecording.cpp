// Note learn: a new sound, or a new note for a sound, taken from the next
// note played on a controller (through the host) or on the audition
// keyboard. The processor's learn word is armed through beginNoteLearn; the
// editor's timer polls it and hands the note to completeLearnedNote.

#include "kit-editor/DeviceProfileOverlay.h"

// The button toggles, so a click while recording cancels. Any open variant rename is committed
// first. The selected row's fields must pass storeRowFields, or recording does not start.
void DeviceProfileOverlay::addSoundClicked()
{
    if (isRecording())
    {
        cancelRecording (true);
        return;
    }

    if (editingVariant >= 0)
        renameVariant (editingVariant);

    if (view == View::library || ! storeRowFields (selectedRow, true))
        return;

    editingVariant = -1;
    recordingRow = selectedRow;
    // -1 means a new sound is being added rather than an existing sound's note being changed.
    recordingSound = -1;

    // The host learn is armed only when all three hooks exist, so every token can also be polled
    // and cancelled.
    if (callbacks.beginNoteLearn != nullptr && callbacks.pollLearnedNote != nullptr && callbacks.cancelNoteLearn != nullptr)
        learnToken = callbacks.beginNoteLearn();

    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, infoColour);
    statusLabel.setVisible (false);
    updateGuide();
}

void DeviceProfileOverlay::completeLearnedNote (int note)
{
    // Only notes 0 to 127 are accepted; anything else leaves recording running.
    if (! isRecording() || ! juce::isPositiveAndBelow (note, 128))
        return;

    const int row = recordingRow;
    const int sound = recordingSound;
    // Row and sound are captured first because cancelRecording resets both and releases the learn
    // token.
    cancelRecording (false);

    auto& mapping = draftProfile.instruments[static_cast<Kadro::Instrument> (row)];

    if (sound < 0)
    {
        // If the learned note is already on the row, that sound becomes the default (the last
        // match wins). Otherwise a sound named "MIDI n" is appended and becomes the default.
        // Example: notes {36, 38} with 40 learned gives {36, 38, 40} and defaultIndex 2.
        int existing = -1;
        for (int i = 0; i < (int) mapping.notes.size(); ++i)
            if (mapping.notes[(size_t) i].note == note)
                existing = i;

        if (existing >= 0)
        {
            mapping.defaultIndex = existing;
        }
        else
        {
            mapping.notes.push_back ({ note, ("MIDI " + juce::String (note)).toStdString(), true });
            mapping.defaultIndex = (int) mapping.notes.size() - 1;
        }

        syncDrumCandidates (row, -1, false, -1);
        refreshRowFields (row);
        rebuildVariantControls();

        // The preview reads its note and channel back from the row editors, and only after storing
        // the fields succeeds.
        if (storeRowFields (selectedRow, false))
        {
            const auto& r = rows[(size_t) juce::jlimit (0, numRows - 1, row)];
            previewActive[(size_t) row] = true;
            previewNote[(size_t) row] = r.noteEditor.getText().getIntValue();
            previewChannel[(size_t) row] = r.channelBox.getSelectedId();
            if (auto preview = callbacks.setRowPreviewNote)
                preview (row, previewNote[(size_t) row], previewChannel[(size_t) row]);
        }

        showStatus ({}, false);
        revealSelectedVariant();
        return;
    }

    // An index past the end returns without any change.
    if (sound >= (int) mapping.notes.size())
        return;

    // A note already used by another sound on this row is refused, and that sound keeps its old
    // note.
    for (int i = 0; i < (int) mapping.notes.size(); ++i)
    {
        if (i != sound && mapping.notes[(size_t) i].note == note)
        {
            showStatus ("MIDI " + juce::String (note) + " already exists. Click Record to try again.", true);
            revealVariant (sound);
            return;
        }
    }

    const int oldNote = mapping.notes[(size_t) sound].note;
    if (note != oldNote)
    {
        mapping.notes[(size_t) sound].note = note;
        syncDrumCandidates (row, oldNote, false, sound);
        refreshRowFields (row);
        // A preview plays only when the changed sound is the row's default.
        if (sound == draftProfile.instruments[static_cast<Kadro::Instrument> (row)].defaultIndex)
            previewSelectedVariant (false);
    }

    rebuildVariantControls();
    showStatus ({}, false);
    revealVariant (sound);
}

void DeviceProfileOverlay::cancelRecording (bool showMessage)
{
    // Even when no recording is running, the fields and the guide are reset, but no message is
    // shown.
    if (! isRecording())
    {
        recordingRow = -1;
        recordingSound = -1;
        learnToken = 0;
        updateGuide();
        return;
    }

    if (learnToken != 0)
        if (auto cancel = callbacks.cancelNoteLearn)
            cancel (learnToken);

    const bool wasAdding = recordingSound < 0;
    recordingRow = -1;
    recordingSound = -1;
    learnToken = 0;

    if (showMessage)
    {
        statusLabel.setText (wasAdding ? "Adding a sound cancelled. Your sounds are unchanged."
                                       : "Note change cancelled. This sound is unchanged.",
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, infoColour);
        statusLabel.setVisible (true);
    }

    updateGuide();
}
