// The sounds of the selected row: choosing a row, the row widgets' change
// handlers, the sound cards (built once per index and reused), their
// actions (default, play, record, remove, rename), scrolling a card into
// view and the row previews that let the running pattern play the draft.

#include "kit-editor/DeviceProfileOverlay.h"

#include <limits>

#include "ui/KadroUi.h"

namespace
{
using Mapping = DeviceProfiles::DeviceProfile::InstrumentMapping;

// Rows 2 and 3 are the two drum tracks that share one sound list, so a change on either is also
// handed to syncDrumCandidates for the other (removeVariant pairs 2 with 3).
bool isSharedRow (int row)
{
    return row == 2 || row == 3;
}

// The leading integer of a text, as C's atoi reads it (0 when none).
int leadingInteger (const juce::String& text)
{
    // Parses like atoi: "  -12ab" trims to "-12ab", sets negative, drops the sign, reads 1 then 2
    // and returns -12. Text with no leading digits returns 0.
    auto t = text.trimStart();
    bool negative = false;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
    {
        negative = t[0] == '-';
        t = t.substring (1);
    }

    // The 64-bit accumulator stops once it passes INT_MAX, so value * 10 + digit cannot overflow;
    // "99999999999" clamps to 2147483647, and the negative form to -2147483647.
    juce::int64 value = 0;
    for (int i = 0; i < t.length() && juce::CharacterFunctions::isDigit (t[i]); ++i)
    {
        value = value * 10 + (t[i] - '0');
        if (value > std::numeric_limits<int>::max())
            break;
    }
    value = juce::jmin<juce::int64> (value, std::numeric_limits<int>::max());
    return (int) (negative ? -value : value);
}

// The stored sound name is a UTF-8 std::string; this turns it into a juce::String for labels and
// editors.
juce::String noteName (const Kadro::NoteCandidate& c)
{
    return juce::String::fromUTF8 (c.name.c_str());
}

// Focus is requested only while the component and all its parents are showing, so a hidden kit
// editor never asks for keyboard focus.
void takeFocusIfShowing (juce::Component& c)
{
    if (c.isShowing())
        c.grabKeyboardFocus();
}
} // namespace

//==============================================================================
int DeviceProfileOverlay::selectedRowSoundCount() const
{
    // Uses find, not operator[], so asking for the count never adds a mapping; a row with no
    // mapping counts 0 sounds.
    const auto found = draftProfile.instruments.find (static_cast<Kadro::Instrument> (selectedRow));
    return found != draftProfile.instruments.end() ? (int) found->second.notes.size() : 0;
}

DeviceProfiles::DeviceProfile::InstrumentMapping& DeviceProfileOverlay::selectedMapping()
{
    // The row index is clamped to 0..numRows-1, and operator[] creates an empty mapping when the
    // draft has none for that row.
    return draftProfile.instruments[static_cast<Kadro::Instrument> (juce::jlimit (0, numRows - 1, selectedRow))];
}

//==============================================================================
void DeviceProfileOverlay::selectRow (int row)
{
    // An out-of-range row, or the row already selected, changes nothing.
    if (! juce::isPositiveAndBelow (row, numRows) || row == selectedRow)
        return;

    clearHover();
    releaseHeldAuditionKey();

    // A rename still open on the old row is written to the draft before the row changes.
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    // If the old row's fields cannot be stored, the selection stays on the old row.
    if (! storeRowFields (selectedRow, true))
        return;

    // Recording and the open editor refer to card indices of the old row, so both are cleared
    // before selectedRow changes.
    cancelRecording (false);
    editingVariant = -1;
    selectedRow = row;

    // Cards are rebuilt for the new row's sound count, then the list scrolls to its default sound.
    rebuildVariantControls();
    showStatus ({}, false);

    const auto found = draftProfile.instruments.find (static_cast<Kadro::Instrument> (selectedRow));
    if (found != draftProfile.instruments.end())
        revealVariant (found->second.defaultIndex);
}

void DeviceProfileOverlay::rowFieldsChanged (int row)
{
    // The channel box or the (hidden) note field of a row changed.
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    // Only an edit of the selected row releases the held audition key.
    if (row == selectedRow)
        releaseHeldAuditionKey();

    // The live preview follows the edit only when the fields were stored and that row's preview is
    // on.
    if (storeRowFields (row, false) && previewActive[(size_t) row])
        updateRowPreview (row);

    updateGuide();
}

void DeviceProfileOverlay::noteFieldChanged (int row)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    // Note text is written to the draft at once only for the shared drum rows or a previewed row;
    // other rows keep it in the editor until storeRowFields runs elsewhere.
    if (isSharedRow (row) || previewActive[(size_t) row])
        if (storeRowFields (row, false) && previewActive[(size_t) row])
            updateRowPreview (row);

    updateGuide();
}

//==============================================================================
void DeviceProfileOverlay::updateRowPreview (int row)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    auto& r = rows[(size_t) row];
    // The preview reads the editor text, not the draft, through leadingInteger: "36x" previews
    // note 36. A box with nothing selected gives id 0, and jmax keeps the channel at 0 or above.
    previewNote[(size_t) row] = leadingInteger (r.noteEditor.getText());
    previewChannel[(size_t) row] = juce::jmax (0, r.channelBox.getSelectedId());

    // The note and channel are cached per row first, so they are kept even when no preview hook is
    // set.
    if (auto preview = callbacks.setRowPreviewNote)
        preview (row, previewNote[(size_t) row], previewChannel[(size_t) row]);
}

void DeviceProfileOverlay::previewSelectedVariant (bool auditionWhenStopped)
{
    // Nothing is previewed when the row's fields fail to store.
    if (! storeRowFields (selectedRow, false))
        return;

    // Marking the preview active lets later edits of this row's fields refresh it through
    // rowFieldsChanged and noteFieldChanged.
    previewActive[(size_t) selectedRow] = true;
    updateRowPreview (selectedRow);

    // The one-off audition plays only when the host is stopped, or when there is no hook to ask.
    if (auditionWhenStopped && (callbacks.isHostPlaying == nullptr || ! callbacks.isHostPlaying()))
        auditionRow (selectedRow);
}

//==============================================================================
void DeviceProfileOverlay::rebuildVariantControls()
{
    // The card list only grows: cards past the current count are kept and hidden by
    // updateVariantControls, so switching between rows with 2 and 5 sounds builds the fifth card
    // once.
    const int count = selectedRowSoundCount();

    while ((int) variantControls.size() < count)
    {
        const int i = (int) variantControls.size();
        const auto n = juce::String (i);
        auto controls = std::make_unique<VariantControls>();
        auto& v = *controls;

        v.card.setComponentID ("profile-variant-card-" + n);
        soundListContent.addAndMakeVisible (v.card);

        setupLabel (v.identityLabel, {});
        v.identityLabel.setComponentID ("profile-variant-identity-" + n);
        v.identityLabel.setFont (juce::Font (13.0f, juce::Font::bold));
        v.identityLabel.setMinimumHorizontalScale (1.0f);
        v.identityLabel.setBorderSize (juce::BorderSize<int> (0, 5, 0, 5));
        v.identityLabel.setMouseCursor (juce::MouseCursor::IBeamCursor);
        v.identityLabel.setWantsKeyboardFocus (true);
        // Every handler captures the card index, not a sound, so card i always acts on whatever
        // sound sits at index i of the selected row.
        v.identityLabel.onClick = [this, i] { openVariantEditor (i); };

        setupButton (v.selectButton, {}, "profile-variant-select-" + n);
        setupButton (v.auditionButton, {}, "profile-variant-audition-" + n);
        setupButton (v.recordButton, {}, "profile-variant-record-" + n);
        setupButton (v.removeButton, {}, "profile-variant-remove-" + n);
        v.selectButton.onClick = [this, i] { makeVariantDefault (i); };
        v.auditionButton.onClick = [this, i] { auditionVariant (i); };
        v.recordButton.onClick = [this, i] { recordVariant (i); };
        v.removeButton.onClick = [this, i] { removeVariant (i); };

        KadroUiColours::applyTextEditorColours (v.nameEditor);
        v.nameEditor.setComponentID ("profile-variant-name-" + n);
        v.nameEditor.setTitle ("Sound name");
        v.nameEditor.setFont (juce::Font (13.0f, juce::Font::bold));
        v.nameEditor.setBorder (juce::BorderSize<int> (1));
        v.nameEditor.setIndents (4, 0);
        v.nameEditor.setJustification (juce::Justification::centredLeft);
        v.nameEditor.setTextToShowWhenEmpty ("Optional sound name", juce::Colour (0xffa5adcb));
        // Key presses in the name editor go to the overlay's own keyPressed handler.
        v.nameEditor.onKeyPress = [this] (const juce::KeyPress& key) { return keyPressed (key); };
        v.nameEditor.onTextChange = [this, i]
        {
            // typingEdit is true only for the duration of this rename and restored afterwards by
            // the ScopedValueSetter.
            const juce::ScopedValueSetter<bool> typing (typingEdit, true);
            renameVariant (i);
        };
        v.nameEditor.onReturnKey = [this, i] { closeVariantEditor (i); };
        // Escape first cancels a running recording; only when none runs does it close the editor.
        v.nameEditor.onEscapeKey = [this, i]
        {
            if (isRecording())
                cancelRecording (true);
            else
                closeVariantEditor (i);
        };
        v.nameEditor.onFocusLost = [this, i] { variantEditorLostFocus (i); };

        setupLabel (v.midiChip, {});
        v.midiChip.setComponentID ("profile-variant-midi-" + n);
        v.midiChip.setFont (juce::Font (11.0f, juce::Font::plain));
        v.midiChip.setJustificationType (juce::Justification::centred);

        for (auto* c : std::initializer_list<juce::Component*> { &v.identityLabel, &v.midiChip, &v.selectButton,
                                                                 &v.auditionButton, &v.recordButton, &v.removeButton,
                                                                 &v.nameEditor })
        {
            // Each widget is taken off the overlay (a no-op when it is not a child there) and
            // placed in soundListContent, so it scrolls with its card.
            removeChildComponent (c);
            soundListContent.addAndMakeVisible (c);
        }

        // The cards are held through unique_ptr, so the components keep their addresses, which
        // their parents hold, when the vector reallocates.
        variantControls.push_back (std::move (controls));
    }

    updateVariantControls();
}

void DeviceProfileOverlay::updateVariantControls()
{
    const int count = selectedRowSoundCount();
    const bool recording = isRecording();
    // A recording with recordingSound below 0 is an "add sound" recording; then the add button
    // turns into Cancel and stays enabled, while any other recording disables it.
    const bool adding = recording && recordingSound < 0;
    const bool shared = isSharedRow (selectedRow);
    const auto colour = instrumentColour (selectedRow);
    // The row colour made fully opaque, used as the base of the translucent fills below.
    const auto rgb = colour.withAlpha ((juce::uint8) 0xff);
    const auto rowName = instrumentRowName (selectedRow);

    addSoundRow.setColour (juce::TextButton::textColourOffId, colour);
    addSoundRow.setButtonText (adding ? "Cancel" : "+ Add sound");
    addSoundRow.setEnabled (adding || ! recording);
    addSoundRow.setTooltip (adding ? "Cancel adding a sound"
                                   : "Use the next keyboard or MIDI pad note to add a sound, or select it if it is already available");

    const auto found = draftProfile.instruments.find (static_cast<Kadro::Instrument> (selectedRow));
    // With no mapping d is -1 and the count is 0, so every card is hidden and found is never
    // dereferenced.
    const int d = found != draftProfile.instruments.end() ? found->second.defaultIndex : -1;
    const auto& row = rows[(size_t) juce::jlimit (0, numRows - 1, selectedRow)];

    for (int i = 0; i < (int) variantControls.size(); ++i)
    {
        auto& v = *variantControls[(size_t) i];
        const bool used = i < count;

        if (! used)
        {
            for (auto* c : std::initializer_list<juce::Component*> { &v.card, &v.identityLabel, &v.midiChip, &v.selectButton,
                                                                     &v.auditionButton, &v.recordButton, &v.removeButton,
                                                                     &v.nameEditor })
                c->setVisible (false);
            continue;
        }

        for (auto* c : std::initializer_list<juce::Component*> { &v.card, &v.midiChip, &v.selectButton, &v.auditionButton,
                                                                 &v.recordButton, &v.removeButton })
            c->setVisible (true);
        // The card being renamed shows its name editor instead of its label; every other card
        // shows the label.
        v.identityLabel.setVisible (i != editingVariant);
        v.nameEditor.setVisible (i == editingVariant);
        v.identityLabel.setEnabled (! recording);

        const auto& sound = found->second.notes[(size_t) i];
        // The default card shows the row's own note and name editors, typed text included, so it
        // matches the row fields; other cards show the stored sound.
        const juce::String note = i == d ? row.noteEditor.getText() : juce::String (sound.note);
        const juce::String name = i == d ? row.nameEditor.getText().trim() : noteName (sound);
        // An empty name falls back to the note: an unnamed sound on note 38 shows "MIDI 38".
        const juce::String dn = name.isNotEmpty() ? name : "MIDI " + note;

        v.card.setColour (juce::Label::textColourId, colour);
        v.card.repaint();

        v.identityLabel.setText (dn, juce::dontSendNotification);
        v.identityLabel.setColour (juce::Label::textColourId, colour);
        v.identityLabel.setTitle ("Rename " + dn);
        v.identityLabel.setTooltip ("Click to rename " + dn + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  MIDI ")) + note
                                    + (shared ? ". This sound is shared by Drum 1 and Drum 2." : "."));

        v.selectButton.setToggleState (i == d, juce::dontSendNotification);
        v.selectButton.setColour (juce::TextButton::buttonColourId, rgb.withAlpha ((juce::uint8) 0x12));
        v.selectButton.setColour (juce::TextButton::buttonOnColourId, rgb.withAlpha ((juce::uint8) 0x2e));
        v.selectButton.setColour (juce::TextButton::textColourOffId, colour);
        v.selectButton.setColour (juce::TextButton::textColourOnId, colour);
        v.selectButton.setEnabled (! recording);
        v.selectButton.setTitle ((i == d ? "Default for " : "Set default for ") + rowName + ": " + dn);
        v.selectButton.setTooltip ("Use MIDI " + note + " as the default for " + rowName
                                   + ". Compare it in the pattern; when stopped, play it once.");

        v.auditionButton.setEnabled (! recording && callbacks.queueAuditionNote != nullptr);
        v.auditionButton.setTitle ("Play " + dn + " (MIDI " + note + ")");
        v.auditionButton.setTooltip ("Play MIDI " + note + " once without changing the default");

        // During a recording only the record button of the card being recorded stays enabled,
        // toggled on, acting as its cancel.
        const bool recordingThis = recording && recordingSound == i;
        v.recordButton.setEnabled (! recording || recordingThis);
        v.recordButton.setToggleState (recordingThis, juce::dontSendNotification);
        v.recordButton.setTitle ((recordingThis ? "Cancel recording " : "Record ") + dn);
        v.recordButton.setTooltip (recordingThis ? "Cancel recording. This sound keeps its current MIDI note."
                                   : shared      ? "Record a replacement MIDI note for this sound in both drum tracks. Defaults follow the new note."
                                                 : "Record the next keyboard or MIDI pad note for this sound");

        // Remove is disabled for the last sound, matching the count guard in removeVariant.
        v.removeButton.setEnabled (! recording && count > 1);
        v.removeButton.setTitle ("Remove " + dn + " (MIDI " + note + ")");
        v.removeButton.setTooltip (count == 1 ? "Keep at least one sound"
                                   : shared   ? "Remove from both drum tracks. A track using this sound switches to the first remaining sound."
                                              : "Remove this sound. If it is the default, another remaining sound becomes the default.");

        // The name editor is read-only while recording, matching renameVariant, which ignores
        // edits then.
        if (v.nameEditor.isReadOnly() != recording)
            v.nameEditor.setReadOnly (recording);
        v.nameEditor.setDescription ("Sound name for MIDI " + note + ". Press Return to finish editing; Save keeps the kit changes.");
        v.nameEditor.setColour (juce::TextEditor::textColourId, colour);
        v.nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, colour);
        v.nameEditor.setColour (juce::TextEditor::highlightedTextColourId, colour);
        v.nameEditor.setColour (juce::CaretComponent::caretColourId, colour);
        v.nameEditor.setColour (juce::TextEditor::outlineColourId, rgb.withAlpha ((juce::uint8) 0x73));
        v.nameEditor.setColour (juce::TextEditor::highlightColourId, rgb.withAlpha ((juce::uint8) 0x4c));
        v.nameEditor.setTooltip (shared ? "Rename this shared sound for both drum tracks. Save keeps the change."
                                        : "Rename this sound. Save keeps the change.");

        v.midiChip.setText (note, juce::dontSendNotification);
        v.midiChip.setColour (juce::Label::textColourId, colour);
        v.midiChip.selected = i == d;
        v.midiChip.setTitle ("Sound MIDI note " + note);
        v.midiChip.setTooltip ("MIDI " + note + ": " + dn);
        v.midiChip.repaint();
    }
}

//==============================================================================
void DeviceProfileOverlay::makeVariantDefault (int i)
{
    if (isRecording())
        return;

    // An open rename is written first, so it is not lost when the row fields are reloaded below.
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    auto& mapping = selectedMapping();
    if (! juce::isPositiveAndBelow (i, (int) mapping.notes.size()))
        return;

    auto& row = rows[(size_t) selectedRow];
    if (! storeRowFields (selectedRow, false))
    {
        // The row's fields name sound i itself (a clash with the sound about
        // to become the default): keep the typed name on the old default.
        const auto t = row.noteEditor.getText().trim();
        const int d = mapping.defaultIndex;
        // Recovery case: the typed note is 1 to 9 digits (so getIntValue cannot overflow) and
        // equals sound i's note. Example: default 0 is note 36, the user typed 38 and sound 1 is
        // 38; the typed name goes onto sound 0 and sound 1 then becomes the default.
        if (i != d && t.isNotEmpty() && t.containsOnly ("0123456789") && t.length() <= 9
            && t.getIntValue() == mapping.notes[(size_t) i].note && juce::isPositiveAndBelow (d, (int) mapping.notes.size()))
        {
            mapping.notes[(size_t) d].name = row.nameEditor.getText().trim().toStdString();
            syncDrumCandidates (selectedRow, mapping.notes[(size_t) d].note, true, d);
        }
        else
        {
            // For any other failure the store is repeated with true and the default is left
            // unchanged.
            storeRowFields (selectedRow, true);
            return;
        }
    }

    selectedMapping().defaultIndex = i;
    // The row editors are reloaded from the new default and stored again; the preview and audition
    // run only when that second store succeeds.
    refreshRowFields (selectedRow);

    if (storeRowFields (selectedRow, false))
    {
        previewActive[(size_t) selectedRow] = true;
        updateRowPreview (selectedRow);
        if (callbacks.isHostPlaying == nullptr || ! callbacks.isHostPlaying())
            auditionRow (selectedRow);
    }

    showStatus ({}, false);
    revealSelectedVariant();
}

void DeviceProfileOverlay::auditionVariant (int i)
{
    if (isRecording() || ! juce::isPositiveAndBelow (i, selectedRowSoundCount()) || callbacks.queueAuditionNote == nullptr)
        return;

    const auto& mapping = selectedMapping();
    // The default sound is auditioned through auditionRow, which goes by the row; any other sound
    // queues its stored note on the row's selected channel (0 when none).
    if (i == mapping.defaultIndex)
    {
        auditionRow (selectedRow);
        return;
    }

    const int note = mapping.notes[(size_t) i].note;
    const int channel = rows[(size_t) selectedRow].channelBox.getSelectedId();
    if (! callbacks.queueAuditionNote (note, channel))
        showStatus ("Could not queue the MIDI audition. Try again.", true);
}

void DeviceProfileOverlay::recordVariant (int i)
{
    // While recording, any record click cancels the recording; updateVariantControls leaves only
    // the recording card's button enabled.
    if (isRecording())
    {
        cancelRecording (true);
        revealVariant (i);
        return;
    }

    if (editingVariant >= 0)
    {
        // An open rename is finished here the same way finishVariantEditor does it, with focus
        // returned to that card's label.
        const int e = editingVariant;
        renameVariant (e);
        lastDraftFromTyping = false;
        editingVariant = -1;
        updateGuide();
        revealVariant (e);
        if (juce::isPositiveAndBelow (e, (int) variantControls.size()))
            takeFocusIfShowing (variantControls[(size_t) e]->identityLabel);
    }

    // Recording needs a valid sound index and row fields that store; otherwise nothing starts.
    if (! juce::isPositiveAndBelow (i, selectedRowSoundCount()) || ! storeRowFields (selectedRow, true))
        return;

    recordingSound = i;
    recordingRow = selectedRow;
    // Note learn starts only when the begin, poll and cancel hooks are all set; runEditorTick then
    // polls with this token every tick and hands a learned note to completeLearnedNote.
    if (callbacks.beginNoteLearn != nullptr && callbacks.pollLearnedNote != nullptr && callbacks.cancelNoteLearn != nullptr)
        learnToken = callbacks.beginNoteLearn();

    showStatus ({}, false);
    revealVariant (i);
}

void DeviceProfileOverlay::removeVariant (int i)
{
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    // An open rename is written before the remove, and nothing is removed during a recording or
    // when the row's fields fail to store.
    if (isRecording() || ! storeRowFields (selectedRow, true))
        return;

    auto& mapping = selectedMapping();
    const int count = (int) mapping.notes.size();
    if (count <= 1 || ! juce::isPositiveAndBelow (i, count))
        return;

    const bool shared = isSharedRow (selectedRow);
    const int d = mapping.defaultIndex;
    const int removedNote = mapping.notes[(size_t) i].note;

    // For a shared row, this only records whether the other drum row's default plays the removed
    // note, so the status message can list both defaults.
    bool otherDefaultRemoved = false;
    if (shared)
    {
        const auto& other = draftProfile.instruments[static_cast<Kadro::Instrument> (selectedRow == 2 ? 3 : 2)];
        if (juce::isPositiveAndBelow (other.defaultIndex, (int) other.notes.size()))
            otherDefaultRemoved = other.notes[(size_t) other.defaultIndex].note == removedNote;
    }

    mapping.notes.erase (mapping.notes.begin() + i);

    // editingVariant keeps pointing at the same sound after the erase: indices above i shift down
    // by one, and the removed card's editor closes.
    if (editingVariant == i)
        editingVariant = -1;
    else if (editingVariant > i)
        --editingVariant;

    // Example with notes [36, 38, 40] and d = 2: removing i = 0 gives default 1 (still 40).
    // Removing the default itself picks 0 on a shared row, otherwise jmin(2, 1) = 1, which is 38.
    int newDefault = i < d ? d - 1 : d;
    if (i == d)
        newDefault = shared ? 0 : juce::jmin (d, (int) mapping.notes.size() - 1);
    mapping.defaultIndex = newDefault;

    // The other drum row keeps its default on its note, or falls back to its
    // first sound when that note was the one removed.
    syncDrumCandidates (selectedRow, -1, false, -1);
    refreshRowFields (selectedRow);

    // After the shift, the open editor is refilled with the name of the sound now at its index.
    if (juce::isPositiveAndBelow (editingVariant, (int) variantControls.size()))
        variantControls[(size_t) editingVariant]->nameEditor.setText (noteName (mapping.notes[(size_t) editingVariant]), false);

    // The rebuild hides the card past the new, smaller count.
    rebuildVariantControls();
    // The preview is replaced only when the removed sound was the default.
    if (i == d)
        previewSelectedVariant (true);

    // Example messages: "Removed MIDI 38. Default is unchanged." or "Removed MIDI 38 from both
    // drums. Defaults: Drum 1 MIDI 36; Drum 2 MIDI 36.", read from both drum rows' note fields.
    juce::String message = "Removed MIDI " + juce::String (removedNote);
    if (! shared)
    {
        message += ".";
        message += i == d ? " Default is now MIDI " + juce::String (selectedMapping().notes[(size_t) selectedMapping().defaultIndex].note) + "."
                          : juce::String (" Default is unchanged.");
    }
    else
    {
        message += " from both drums.";
        message += (i == d || otherDefaultRemoved)
                       ? " Defaults: Drum 1 MIDI " + rows[2].noteEditor.getText() + "; Drum 2 MIDI " + rows[3].noteEditor.getText() + "."
                       : juce::String (" Defaults are unchanged.");
    }

    showStatus (message, false);
    revealSelectedVariant();
}

//==============================================================================
void DeviceProfileOverlay::openVariantEditor (int i)
{
    // A rename open on another card is written before this one opens.
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    if (isRecording() || ! storeRowFields (selectedRow, true) || ! juce::isPositiveAndBelow (i, selectedRowSoundCount())
        || ! juce::isPositiveAndBelow (i, (int) variantControls.size()))
        return;

    lastDraftFromTyping = false;
    editingVariant = i;

    auto& editor = variantControls[(size_t) i]->nameEditor;
    // The editor is filled with the stored name, not the label text, so the "MIDI n" fallback
    // never becomes a name.
    editor.setText (noteName (selectedMapping().notes[(size_t) i]), false);

    showStatus ({}, false);
    revealVariant (i);

    takeFocusIfShowing (editor);
    // The whole name is selected, so typing replaces it.
    editor.selectAll();
}

void DeviceProfileOverlay::renameVariant (int i)
{
    // Runs on every keystroke through onTextChange, and only for the card being edited; trimming
    // stores "  Kick " as "Kick".
    if (isRecording() || i != editingVariant || ! juce::isPositiveAndBelow (i, selectedRowSoundCount())
        || ! juce::isPositiveAndBelow (i, (int) variantControls.size()))
        return;

    auto& mapping = selectedMapping();
    auto& sound = mapping.notes[(size_t) i];
    const auto typed = variantControls[(size_t) i]->nameEditor.getText().trim().toStdString();
    // An unchanged name returns early, so neither the row fields nor syncDrumCandidates are
    // touched.
    if (typed == sound.name)
        return;

    sound.name = typed;
    // Renaming the default reloads the row fields, so the row's name editor shows the new name.
    if (i == mapping.defaultIndex)
        refreshRowFields (selectedRow);

    syncDrumCandidates (selectedRow, sound.note, true, i);
    updateGuide();
}

void DeviceProfileOverlay::closeVariantEditor (int i)
{
    // Return closes only the card being edited, and not while recording.
    if (isRecording() || i != editingVariant)
        return;

    finishVariantEditor (i, true);
}

void DeviceProfileOverlay::variantEditorLostFocus (int i)
{
    if (! juce::isPositiveAndBelow (i, (int) variantControls.size()))
        return;

    auto& editor = variantControls[(size_t) i]->nameEditor;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus moving to the editor itself or to one of its children is not treated as leaving it.
    if (focused == &editor || editor.isParentOf (focused))
        return;

    // Focus has already gone elsewhere, so the editor closes without moving focus to the label.
    if (! isRecording() && i == editingVariant)
        finishVariantEditor (i, false);

    lastDraftFromTyping = false;
}

void DeviceProfileOverlay::finishVariantEditor (int i, bool focusLabel)
{
    // The rename must run before editingVariant is cleared, because renameVariant ignores a card
    // that is not the one being edited.
    renameVariant (i);
    lastDraftFromTyping = false;
    editingVariant = -1;
    updateGuide();
    revealVariant (i);

    if (focusLabel && juce::isPositiveAndBelow (i, (int) variantControls.size()))
        takeFocusIfShowing (variantControls[(size_t) i]->identityLabel);
}

//==============================================================================
void DeviceProfileOverlay::revealVariant (int i)
{
    // These constants describe cards placed every 40 px, each 36 px tall.
    constexpr int pitch = 40;
    constexpr int cardHeight = 36;

    if (soundList.getViewedComponent() == nullptr || i < 0)
        return;

    // The view first snaps down to a card boundary (y = 95 becomes 80) and is read back, since the
    // viewport may clamp the position.
    auto y = soundList.getViewPositionY() / pitch * pitch;
    soundList.setViewPosition (0, y);
    y = soundList.getViewPositionY();

    // Example: i = 5 gives top = 200; with y = 80 and height 120, 80 + 120 < 236, so the view
    // moves to jmin(200, 116) = 116, putting the card's bottom at the list's bottom. The jmin
    // keeps the card's top in view when the list is shorter than one card.
    const int top = pitch * i;
    const int height = soundList.getHeight();
    if (top < y)
        soundList.setViewPosition (0, top);
    else if (y + height < top + cardHeight)
        soundList.setViewPosition (0, juce::jmin (top, top + cardHeight - height));
}

// Scrolls to the selected row's default sound; a row with no mapping does not scroll.
void DeviceProfileOverlay::revealSelectedVariant()
{
    const auto found = draftProfile.instruments.find (static_cast<Kadro::Instrument> (selectedRow));
    if (found != draftProfile.instruments.end())
        revealVariant (found->second.defaultIndex);
}
