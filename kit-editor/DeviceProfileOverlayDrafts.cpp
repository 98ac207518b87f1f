// The kit in the editor form: loading a kit, the form state behind every
// unsaved-changes check, the row fields (the default sound's name and note
// and the row's channel), the sharing of sounds between Drum 1 and Drum 2,
// and kit-edit undo with its bounded list of drafts.

#include "kit-editor/DeviceProfileOverlay.h"

#include "model/JsonText.h"

namespace
{
using Mapping = DeviceProfiles::DeviceProfile::InstrumentMapping;

// Row r maps straight onto instrument value r, so the editor's row order must follow the
// instrument order; r is not range-checked here.
Kadro::Instrument instrumentOf (int row)
{
    return static_cast<Kadro::Instrument> (row);
}

// A row of the draft always has a sound and a default index inside its list.
Mapping& ensureMapping (DeviceProfiles::DeviceProfile& kit, int row)
{
    // Indexing adds an empty mapping for a row the kit lacks, which the next steps then fill.
    auto& mapping = kit.instruments[instrumentOf (row)];
    // An empty row gets one sound at MIDI 60 with an empty name and its default flag set.
    if (mapping.notes.empty())
        mapping.notes.push_back ({ 60, {}, true });
    // Clamps a stale default index into the list: with 3 sounds, 5 becomes 2 and -1 becomes 0.
    mapping.defaultIndex = juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex);
    return mapping;
}

// Linear search; the pointer is valid only until the vector is changed or replaced.
const Kadro::NoteCandidate* findNote (const std::vector<Kadro::NoteCandidate>& notes, int note)
{
    for (const auto& c : notes)
        if (c.note == note)
            return &c;
    return nullptr;
}

// Both drum rows offer one merged list: Drum 1's sounds, then Drum 2's sounds
// that Drum 1 lacks. Each keeps its own labels where it had them, and its own
// default note.
void mergeDrumRows (DeviceProfiles::DeviceProfile& kit)
{
    auto& d1 = kit.instruments[Kadro::Instrument::D1];
    auto& d2 = kit.instruments[Kadro::Instrument::D2];
    // Both defaults are read before the lists are replaced, so each row needs at least one sound
    // and an in-range default index first, which ensureMapping gives.
    const int default1 = d1.notes[(size_t) d1.defaultIndex].note;
    const int default2 = d2.notes[(size_t) d2.defaultIndex].note;

    std::vector<Kadro::NoteCandidate> merged;
    // Drum 1's list is scanned first, so its copy of a shared note wins. With Drum 1 {36, 38} and
    // Drum 2 {38, 42}, the merged list is {36, 38, 42}, and 38 carries Drum 1's label.
    for (const auto* source : { &d1.notes, &d2.notes })
        for (const auto& c : *source)
            if (findNote (merged, c.note) == nullptr)
                merged.push_back (c);

    const auto relabel = [&merged] (Mapping& mapping, int defaultNote)
    {
        // Each row gets its own copy of the merged list, so the two rows can keep different names
        // for the same note.
        auto list = merged;
        for (auto& entry : list)
            if (const auto* own = findNote (mapping.notes, entry.note))
            {
                entry.name = own->name;
                entry.isDefault = own->isDefault;
            }

        mapping.notes = std::move (list);
        // Each row's default note is in its own list and so in the merged one, so the search below
        // always finds it.
        mapping.defaultIndex = 0;
        for (size_t i = 0; i < mapping.notes.size(); ++i)
            if (mapping.notes[i].note == defaultNote)
            {
                mapping.defaultIndex = (int) i;
                break;
            }
    };

    relabel (d1, default1);
    relabel (d2, default2);
}

bool isPlainNoteText (const juce::String& text)
{
    // Digits only, so signs, spaces and the empty string fail. The 9-character cap keeps the value
    // inside an int; callers compare it with 127 afterwards.
    return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9;
}
} // namespace

//==============================================================================
juce::String DeviceProfileOverlay::formState() const
{
    // The fields and the draft's sound lists go into one JSON line, so any change shows up as a
    // plain string comparison against savedFormState.
    juce::Array<juce::var> state;
    state.add (kitNameEditor.getText());

    for (int r = 0; r < numRows; ++r)
    {
        const auto& row = rows[(size_t) r];
        state.add (row.nameEditor.getText());
        state.add (row.noteEditor.getText());
        state.add (row.channelBox.getSelectedId());

        // A row with no mapping in the draft contributes only its three field values.
        const auto found = draftProfile.instruments.find (instrumentOf (r));
        if (found == draftProfile.instruments.end())
            continue;

        const auto& mapping = found->second;
        state.add (mapping.defaultIndex);
        for (size_t i = 0; i < mapping.notes.size(); ++i)
        {
            const auto& c = mapping.notes[i];
            // The default sound's note and name come from the live fields rather than from the
            // draft, so text typed but not yet stored still counts as a change.
            const bool isDefault = (int) i == mapping.defaultIndex;
            state.add (isDefault ? row.noteEditor.getText() : juce::String (c.note));
            state.add (isDefault ? row.nameEditor.getText() : juce::String (c.name));
            state.add (c.isDefault);
        }
    }

    return Kadro::JsonText::toSingleLine (juce::var (state));
}

DeviceProfileOverlay::DraftState DeviceProfileOverlay::captureDraft() const
{
    // The raw field texts are kept next to the profile, so undo restores even text that was never
    // valid enough to store.
    DraftState d;
    d.profile = draftProfile;
    d.kitName = kitNameEditor.getText();
    d.formState = formState();
    for (int r = 0; r < numRows; ++r)
    {
        const auto& row = rows[(size_t) r];
        d.nameTexts[(size_t) r] = row.nameEditor.getText();
        d.noteTexts[(size_t) r] = row.noteEditor.getText();
        d.channelIds[(size_t) r] = row.channelBox.getSelectedId();
    }
    d.previewActive = previewActive;
    d.previewNote = previewNote;
    d.previewChannel = previewChannel;
    return d;
}

bool DeviceProfileOverlay::isDirty() const
{
    // A new kit stays dirty until it is saved, even if nothing has been typed.
    return isNewKit || formState() != savedFormState;
}

//==============================================================================
void DeviceProfileOverlay::loadProfile (const DeviceProfiles::DeviceProfile& kit)
{
    // Every field change made during the load is kept out of the undo history; the flag returns to
    // its old value when the load ends.
    const juce::ScopedValueSetter<bool> quiet (suppressDrafts, true);

    // A copy: the kit may live in a list this load replaces.
    const auto k = kit;

    // Hover, the held audition key and any recording are stopped before the kit they refer to is
    // replaced.
    clearHover();
    releaseHeldAuditionKey();
    cancelRecording (false);

    editingVariant = -1;
    isNewKit = false;
    clearRowPreviews();

    loadedProfile = k;
    draftProfile = k;
    loadedRevision = k.getRevision();
    // An empty id when the hook is not set.
    activeProfileId = callbacks.getActiveProfileId != nullptr ? callbacks.getActiveProfileId() : juce::String();

    kitNameEditor.setText (k.name, false);

    for (int r = 0; r < numRows; ++r)
    {
        auto& row = rows[(size_t) r];
        juce::String name;
        // These defaults apply when the kit has no sound for the row.
        int note = 60;
        int channel = 1;

        const auto found = k.instruments.find (instrumentOf (r));
        if (found != k.instruments.end() && ! found->second.notes.empty())
        {
            const auto& mapping = found->second;
            const auto index = (size_t) juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex);
            name = juce::String::fromUTF8 (mapping.notes[index].name.c_str());
            note = mapping.notes[index].note;
            channel = mapping.channel;
        }

        row.nameEditor.setText (name, false);
        row.noteEditor.setText (juce::String (note), false);
        row.channelBox.setSelectedId (channel, juce::dontSendNotification);
        // Each draft row gets at least one sound here, which mergeDrumRows depends on when it
        // indexes each drum row's default.
        ensureMapping (draftProfile, r);
    }

    // Rows 2 and 3 are the shared drum rows; their fields are read again from the merged lists.
    mergeDrumRows (draftProfile);
    refreshRowFields (2);
    refreshRowFields (3);
    rebuildVariantControls();

    // The baseline is taken after the merge, so the merge by itself never marks the kit dirty.
    savedFormState = formState();

    // History restarts with the loaded kit as its only draft, so undo can never go back past it.
    drafts.clear();
    drafts.push_back (captureDraft());
    draftIndex = 0;
    lastDraftFromTyping = false;

    deleteButton.setEnabled (! k.isFactory);
    showStatus ({}, false);

    // count() is checked first so that operator[] does not add a mapping.
    if (draftProfile.instruments.count (instrumentOf (selectedRow)) > 0)
        revealVariant (draftProfile.instruments[instrumentOf (selectedRow)].defaultIndex);
}

//==============================================================================
bool DeviceProfileOverlay::storeRowFields (int r, bool showErrors)
{
    if (! juce::isPositiveAndBelow (r, numRows))
        return false;

    // Before the first kit is loaded the form holds nothing to store.
    if (drafts.empty())
        return true;

    auto& row = rows[(size_t) r];
    auto& mapping = ensureMapping (draftProfile, r);
    const auto d = (size_t) mapping.defaultIndex;

    const auto t = row.noteEditor.getText().trim();
    // The 64-bit parse compares the full value before it is narrowed: "127" passes and "200"
    // fails.
    const bool isNumber = isPlainNoteText (t) && t.getLargeIntValue() < 128;
    const int value = isNumber ? t.getIntValue() : -1;

    // Each note may appear only once in a row. With sounds {36, 38} and the default at index 0,
    // typing 38 is refused.
    bool takenByOther = false;
    if (isNumber)
        for (size_t i = 0; i < mapping.notes.size(); ++i)
            if (i != d && mapping.notes[i].note == value)
                takenByOther = true;

    if (! isNumber || takenByOther)
    {
        // On error the row is selected and the kit editor is shown, so the message appears next to
        // the field at fault.
        if (showErrors)
        {
            selectedRow = r;
            rebuildVariantControls();
            setView (View::kitEditor);
            showStatus (takenByOther ? "MIDI " + t + " is already available. Choose it below."
                                     : juce::String ("This sound needs a MIDI note from 0 to 127. Choose another sound or add it again."),
                        true);
        }
        return false;
    }

    auto& sound = mapping.notes[d];
    const int previousNote = sound.note;
    const auto previousName = sound.name;

    sound.note = value;
    sound.name = row.nameEditor.getText().trim().toStdString();
    // A box with nothing selected (id 0) stores channel 1; any other id is clamped to 1 to 16.
    mapping.channel = juce::jlimit (1, 16, row.channelBox.getSelectedId() > 0 ? row.channelBox.getSelectedId() : 1);

    const bool noteChanged = sound.note != previousNote;
    const bool nameChanged = sound.name != previousName;
    if (! noteChanged && ! nameChanged)
        return true;

    // -1 makes the other drum row follow this row's default sound.
    syncDrumCandidates (r, previousNote, nameChanged, -1);

    // Turning the preview on makes playback use the new note for this drum row.
    if ((r == 2 || r == 3) && noteChanged)
    {
        previewActive[(size_t) r] = true;
        updateRowPreview (r);
    }

    return true;
}

void DeviceProfileOverlay::refreshRowFields (int r)
{
    if (! juce::isPositiveAndBelow (r, numRows))
        return;

    const auto found = draftProfile.instruments.find (instrumentOf (r));
    if (found == draftProfile.instruments.end() || found->second.notes.empty())
        return;

    const auto& mapping = found->second;
    // The clamp guards against a stale default index.
    const auto& sound = mapping.notes[(size_t) juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex)];
    auto& row = rows[(size_t) r];
    row.nameEditor.setText (juce::String::fromUTF8 (sound.name.c_str()), false);
    row.noteEditor.setText (juce::String (sound.note), false);
}

void DeviceProfileOverlay::syncDrumCandidates (int r, int previousNote, bool nameChanged, int index)
{
    if (r != 2 && r != 3)
        return;

    // Row 2 updates row 3 and row 3 updates row 2.
    const int target = r == 2 ? 3 : 2;
    auto& source = ensureMapping (draftProfile, r);
    auto& other = ensureMapping (draftProfile, target);

    const int i = index < 0 ? source.defaultIndex : index;
    if (! juce::isPositiveAndBelow (i, (int) source.notes.size()))
        return;

    const int changedNote = source.notes[(size_t) i].note;
    const int oldDefault = other.notes[(size_t) other.defaultIndex].note;
    // The other row keeps following a sound whose note has moved. If Drum 1 changes 38 to 40 while
    // Drum 2's default is 38, Drum 2's default becomes 40; otherwise it keeps its own default.
    const int newDefault = previousNote == oldDefault ? changedNote : oldDefault;

    // The other row takes over the source's order and set of notes.
    auto list = source.notes;
    for (auto& e : list)
    {
        // The other row keeps its own labels, except on the renamed sound, where the source's new
        // name wins.
        if (const auto* own = findNote (other.notes, e.note); own != nullptr && ! (nameChanged && e.note == changedNote))
        {
            e.name = own->name;
            e.isDefault = own->isDefault;
        }
        else if (e.note == changedNote && previousNote >= 0 && ! nameChanged)
        {
            // When only the note moved, the entry keeps the label the other row had under the old
            // note.
            if (const auto* followed = findNote (other.notes, previousNote))
            {
                e.name = followed->name;
                e.isDefault = followed->isDefault;
            }
        }
    }

    other.notes = std::move (list);
    other.defaultIndex = 0;
    // The search runs from the end, so the last matching entry wins; if none matches, the default
    // falls back to index 0.
    for (int j = (int) other.notes.size() - 1; j >= 0; --j)
        if (other.notes[(size_t) j].note == newDefault)
        {
            other.defaultIndex = j;
            break;
        }

    refreshRowFields (target);

    // Playback follows the other row only when its default note actually changed.
    if (other.notes[(size_t) other.defaultIndex].note != oldDefault)
    {
        previewActive[(size_t) target] = true;
        updateRowPreview (target);
    }
}

//==============================================================================
void DeviceProfileOverlay::rememberDraft()
{
    // Nothing is recorded during a load or an undo, or before the first kit is loaded.
    if (suppressDrafts || drafts.empty())
        return;

    auto draft = captureDraft();
    // The index is clamped to the newest draft in case it points past the end.
    const auto index = (size_t) juce::jmin<std::uint64_t> (draftIndex, drafts.size() - 1);
    // Repeated refreshes with no real change add no undo step.
    if (draft.formState == drafts[index].formState)
        return;

    // A new edit throws away any drafts that redo could have reached.
    drafts.erase (drafts.begin() + (std::ptrdiff_t) index + 1, drafts.end());

    // A run of typing edits collapses into one step. Slot 0, the loaded kit, is never overwritten.
    if (typingEdit && lastDraftFromTyping && index != 0)
    {
        drafts[index] = std::move (draft);
    }
    else
    {
        drafts.push_back (std::move (draft));
        draftIndex = drafts.size() - 1;
        // Once over the bound, the oldest draft is dropped and the index moves back one to stay on
        // the same draft.
        if (drafts.size() > maxDrafts)
        {
            drafts.erase (drafts.begin());
            --draftIndex;
        }
    }

    lastDraftFromTyping = typingEdit;
}

void DeviceProfileOverlay::moveHistory (int direction)
{
    if (view != View::kitEditor || drafts.empty())
        return;

    // A rename still open is committed first, so it becomes part of the history.
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    // An edit not yet recorded becomes a draft first, so undo returns to the state before it.
    rememberDraft();

    const juce::ScopedValueSetter<bool> quiet (suppressDrafts, true);

    clearHover();
    releaseHeldAuditionKey();
    cancelRecording (false);
    if (auto cancel = callbacks.cancelAuditions)
        cancel();

    lastDraftFromTyping = false;
    editingVariant = -1;

    const bool undo = direction < 0;
    // At either end of the history only the guide is refreshed.
    if ((undo && draftIndex == 0) || (! undo && draftIndex + 1 >= drafts.size()))
    {
        updateGuide();
        return;
    }

    draftIndex = undo ? draftIndex - 1 : draftIndex + 1;
    const auto draft = drafts[(size_t) draftIndex];

    draftProfile = draft.profile;
    kitNameEditor.setText (draft.kitName, false);
    for (int r = 0; r < numRows; ++r)
    {
        auto& row = rows[(size_t) r];
        row.nameEditor.setText (draft.nameTexts[(size_t) r], false);
        row.noteEditor.setText (draft.noteTexts[(size_t) r], false);
        row.channelBox.setSelectedId (draft.channelIds[(size_t) r], juce::dontSendNotification);
    }

    // Every preview is ended first and then only the draft's active ones are sent again, so
    // playback matches the restored draft.
    clearRowPreviews();
    previewActive = draft.previewActive;
    previewNote = draft.previewNote;
    previewChannel = draft.previewChannel;
    for (int r = 0; r < numRows; ++r)
        if (previewActive[(size_t) r])
            if (auto preview = callbacks.setRowPreviewNote)
                preview (r, previewNote[(size_t) r], previewChannel[(size_t) r]);

    rebuildVariantControls();
    showStatus (undo ? "Kit edit undone." : "Kit edit redone.", false);

    // Scrolls the selected row's default sound into view.
    const auto found = draftProfile.instruments.find (instrumentOf (selectedRow));
    if (found != draftProfile.instruments.end())
        revealVariant (found->second.defaultIndex);
}
