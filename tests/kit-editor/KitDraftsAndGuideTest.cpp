// The kit editor's working copy: loading a kit into the form, the row
// fields and their refusals, Drum 1 and Drum 2 sharing one list of sounds,
// kit-edit undo (a bounded list, typing runs merged, the undo keys), and the
// guide that derives Save, Undo, Redo and the captions from the state.

#include "kit-editor/KitEditorTestFixtures.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Adds nothing to KitEditorOnRecorder; it only gives these tests their own suite name.
struct KitDrafts : public KitEditorOnRecorder
{
};

// Collects the labels of one row's sounds in list order; at() throws std::out_of_range when the
// kit has no entry for the row.
std::vector<std::string> namesOf (const DeviceProfiles::DeviceProfile& kit, Instrument row)
{
    std::vector<std::string> names;
    for (const auto& c : kit.instruments.at (row).notes)
        names.push_back (c.name);
    return names;
}

//==============================================================================
TEST_F (KitDrafts, LoadingMergesTheDrumRowsAndFillsEmptyRows)
{
    // Drum 1 lists 43, 41 and Drum 2 lists 37, 43, each with default index 0, so Drum 1 defaults
    // to 43 and Drum 2 to 37.
    auto kit = kitWithRows ("user_d", "Drums", { { Instrument::D1, { 43, 41 } }, { Instrument::D2, { 37, 43 } } },
                            { { Instrument::D1, 0 }, { Instrument::D2, 0 } });
    kit.instruments[Instrument::D2].notes[1].name = "Low Tom Two"; // D2's own label of 43
    kit.instruments[Instrument::CH].notes.clear();                  // a row without sounds
    kit.instruments.erase (Instrument::OH);                         // a row without mapping
    kit.instruments[Instrument::SN].defaultIndex = 9;               // beyond the list

    edit (kit);

    // The shared list is Drum 1's sounds in order, then Drum 2's sounds not yet present: 43, 41,
    // then 37, with the second 43 dropped as a duplicate.
    EXPECT_EQ (notesOf (2), (std::vector<int> { 43, 41, 37 }));
    EXPECT_EQ (notesOf (3), (std::vector<int> { 43, 41, 37 }));
    EXPECT_EQ (defaultOf (2), 0);
    // Drum 2's default was 37 at index 0 of its own list; in the merged list 43, 41, 37 that sound
    // sits at index 2.
    EXPECT_EQ (defaultOf (3), 2);
    // Labels stay per row even though the notes are shared, so Drum 2's name for 43 does not reach
    // Drum 1, and sounds a row never had get a "Sound N" label.
    EXPECT_EQ (namesOf (overlay->draftProfile, Instrument::D2),
               (std::vector<std::string> { "Low Tom Two", "Sound 41", "Sound 37" }));
    EXPECT_EQ (namesOf (overlay->draftProfile, Instrument::D1),
               (std::vector<std::string> { "Sound 43", "Sound 41", "Sound 37" }));

    // Rows without sounds show note 60, an empty name and channel 1.
    for (const int r : { 4, 5 })
    {
        // Rows 4 and 5 cover both cases, the cleared list and the erased entry, and each must come
        // out with one fallback sound rather than an empty list.
        EXPECT_EQ (overlay->rows[(size_t) r].noteEditor.getText(), "60") << r;
        EXPECT_EQ (overlay->rows[(size_t) r].nameEditor.getText(), "") << r;
        EXPECT_EQ (overlay->rows[(size_t) r].channelBox.getSelectedId(), 1) << r;
        EXPECT_EQ (notesOf (r), (std::vector<int> { 60 })) << r;
    }

    EXPECT_EQ (overlay->rows[1].noteEditor.getText(), "39"); // the last sound
    // Loading alone must not count as an edit: the form matches the saved snapshot and the undo
    // list holds only the base draft, so Save stays off.
    EXPECT_EQ (overlay->formState(), overlay->savedFormState);
    EXPECT_EQ (overlay->drafts.size(), 1u);
    EXPECT_FALSE (overlay->saveButton.isEnabled());

    // Both drum rows show the same chips, each with its own default.
    EXPECT_EQ (overlay->rows[2].chipNotes, (std::vector<int> { 43, 41, 37 }));
    EXPECT_EQ (overlay->rows[3].chipNotes, (std::vector<int> { 43, 41, 37 }));
    // 37 is Drum 2's own default, while 43, Drum 1's default, is shown on Drum 2 as shared.
    EXPECT_EQ (overlay->rows[3].noteChips[37]->getDescription(), "Selected for this drum track");
    EXPECT_EQ (overlay->rows[3].noteChips[43]->getDescription(), "Shared sound");
    EXPECT_EQ (overlay->rows[0].noteChips[36]->getDescription(), "Default variant");
    EXPECT_EQ (overlay->rows[0].noteChips[37]->getDescription(), "Kept variant");
}

TEST_F (KitDrafts, NoteFieldValuesAreStoredOrRefused)
{
    edit (kitWithRows ("user_n", "Notes", { { Instrument::SN, { 38, 42 } } }));

    struct Case
    {
        const char* text;
        bool stored;
        const char* message;
    };
    // The cases run in order on the same row, so each sees the note the previous stored case left:
    // " 40 " is trimmed and replaces 38, and 127 later replaces 40.
    const Case cases[] = {
        { " 40 ", true, "" },
        { "4a", false, "This sound needs a MIDI note from 0 to 127. Choose another sound or add it again." },
        { "", false, "This sound needs a MIDI note from 0 to 127. Choose another sound or add it again." },
        { "128", false, "This sound needs a MIDI note from 0 to 127. Choose another sound or add it again." },
        { "42", false, "MIDI 42 is already available. Choose it below." },
        { "127", true, "" },
    };

    for (const auto& c : cases)
    {
        overlay->selectedRow = 0;
        overlay->showStatus ({}, false);
        // Passing false sends no change notification, so nothing is stored until the explicit
        // storeRowFields call below.
        overlay->rows[1].noteEditor.setText (c.text, false);

        EXPECT_EQ (overlay->storeRowFields (1, true), c.stored) << c.text;
        EXPECT_EQ (status(), c.message) << c.text;
        if (! c.stored)
        {
            EXPECT_TRUE (statusIsError()) << c.text;
            EXPECT_EQ (overlay->selectedRow, 1) << c.text; // the row with the problem is shown
        }
    }

    // 42 was never overwritten because its case was refused as a duplicate of the second sound,
    // and the first sound ends as 127.
    EXPECT_EQ (notesOf (1), (std::vector<int> { 127, 42 }));
}

TEST_F (KitDrafts, ChangingASharedSoundCarriesItsLabelAndDefaultAcross)
{
    // The drum rows merge to 43, 41, 37, and 43 is the default of both rows.
    auto kit = kitWithRows ("user_s", "Shared", { { Instrument::D1, { 43, 41 } }, { Instrument::D2, { 43, 37 } } });
    kit.instruments[Instrument::D2].notes[0].name = "Two's own";
    edit (kit, 2);

    // Drum 1's default changes from 43 to 45: Drum 2's entry follows with its
    // own label, and as 43 was Drum 2's default too, its default follows.
    overlay->rows[2].noteEditor.setText ("45", true);
    pump (20); // the field reports its change asynchronously
    // Only the first entry changes; 41 and 37 keep their places in the shared list.
    EXPECT_EQ (notesOf (3), (std::vector<int> { 45, 41, 37 }));
    // Drum 2's label for the changed sound survives, since the label moves with the entry and is
    // not copied from Drum 1.
    EXPECT_EQ (overlay->draftProfile.instruments[Instrument::D2].notes[0].name, "Two's own");
    EXPECT_EQ (overlay->rows[3].noteEditor.getText(), "45");
    EXPECT_TRUE (overlay->previewActive[3]);

    // A new name of a shared sound reaches the other row.
    overlay->rows[2].nameEditor.setText ("Floor", true);
    pump (20);
    EXPECT_EQ (overlay->draftProfile.instruments[Instrument::D2].notes[0].name, "Floor");
}

//==============================================================================
TEST_F (KitDrafts, TheListKeepsTheNewest128Drafts)
{
    edit (makeTwoNoteKit ("user_u", "Undo"));

    // 129 renames plus the base make 130 drafts, two more than the cap, so the two oldest are
    // dropped.
    for (int i = 1; i <= 129; ++i)
    {
        // setText with false sends no notification; the following updateGuide call is what records
        // each new name as a draft.
        overlay->kitNameEditor.setText ("Name " + juce::String (i), false);
        overlay->updateGuide();
    }

    ASSERT_EQ (overlay->drafts.size(), 128u);
    // The index points at the newest draft, the last of the 128.
    EXPECT_EQ (overlay->draftIndex, 127u);
    EXPECT_EQ (overlay->drafts.front().kitName, "Name 2"); // the base and "Name 1" are gone
    EXPECT_EQ (overlay->drafts.back().kitName, "Name 129");

    // A refresh that changed nothing records nothing.
    overlay->updateGuide();
    // The form is compared with the current draft, so an unchanged state adds no entry.
    EXPECT_EQ (overlay->drafts.size(), 128u);
}

TEST_F (KitDrafts, TypingIsOneStepAndTheUndoKeysWalkTheList)
{
    edit (makeTwoNoteKit ("user_t", "Kit"));

    auto& name = overlay->kitNameEditor;
    // The click lands to the right of the existing text, so the typed letters are appended after
    // "Kit".
    user->click (name, { 700, 14 });
    user->type ("abcde");
    pump (30);
    EXPECT_EQ (name.getText(), "Kitabcde");
    // The list holds the base draft and one merged step for the whole run.
    EXPECT_EQ (overlay->drafts.size(), 2u); // five keystrokes, one step

    // Leaving the field ends the run: the next change is a new step.
    user->click (overlay->rows[1].selectButton, { 60, 8 });
    EXPECT_EQ (overlay->selectedRow, 1);
    user->click (name, { 700, 14 });
    user->type ("f");
    pump (30);
    // Base, "Kitabcde" and "Kitabcdef" now make three drafts.
    EXPECT_EQ (overlay->drafts.size(), 3u);
    EXPECT_TRUE (overlay->saveButton.isEnabled());

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto ctrlShift = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);

    // press returns true when the editor consumes the key.
    EXPECT_TRUE (user->press ('z', ctrl));
    EXPECT_EQ (name.getText(), "Kitabcde");
    EXPECT_EQ (status(), "Kit edit undone.");
    EXPECT_FALSE (statusIsError());

    EXPECT_TRUE (user->press ('z', ctrl));
    EXPECT_EQ (name.getText(), "Kit");
    EXPECT_EQ (overlay->formState(), overlay->savedFormState); // back to the first draft: clean
    EXPECT_FALSE (overlay->saveButton.isEnabled());
    EXPECT_EQ (overlay->saveButton.getTooltip(), "No changes to save");
    EXPECT_FALSE (overlay->undoButton.isEnabled());
    EXPECT_EQ (overlay->undoButton.getTooltip(), "Nothing to undo");

    // Undo on the first draft: no change, no message.
    overlay->showStatus ({}, false);
    // The key is still consumed even though there is nothing to undo.
    EXPECT_TRUE (user->press ('z', ctrl));
    EXPECT_EQ (status(), "");

    EXPECT_TRUE (user->press ('Z', ctrlShift));
    EXPECT_EQ (name.getText(), "Kitabcde");
    EXPECT_EQ (status(), "Kit edit redone.");
    // Redo stays available because the "f" step still lies past the current draft.
    EXPECT_TRUE (overlay->redoButton.isEnabled());
    EXPECT_EQ (overlay->redoButton.getTooltip(), "Redo (Ctrl+Shift+Z)");

    // The Undo button does the same.
    user->click (overlay->undoButton, { 14, 13 });
    EXPECT_EQ (name.getText(), "Kit");

    // A change after an undo drops the redo tail.
    overlay->rows[0].channelBox.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (overlay->draftIndex + 1, overlay->drafts.size());
    EXPECT_FALSE (overlay->redoButton.isEnabled());
}

//==============================================================================
TEST_F (KitDrafts, TheGuideDerivesSaveUndoAndRedoFromTheState)
{
    struct Case
    {
        const char* what;
        // These four flags alone decide the expected Save tooltip and whether Save is enabled.
        bool factory, isNew, edited, recording;
        const char* saveTip;
        bool saveEnabled;
    };
    const Case cases[] = {
        { "clean user kit", false, false, false, false, "No changes to save", false },
        { "edited user kit", false, false, true, false, "Save kit", true },
        { "new kit", false, true, false, false, "Save new kit", true },
        { "clean factory kit", true, false, false, false, "No changes to save", false },
        { "edited factory kit", true, false, true, false, "Save as new kit", true },
        { "recording", false, false, true, true, "Finish recording first", false },
    };

    for (const auto& c : cases)
    {
        // Factory kits use a different id, and isFactory is also set explicitly so the guide sees
        // a factory kit.
        auto kit = makeTwoNoteKit (c.factory ? "gm_like" : "user_g", "Guide");
        kit.isFactory = c.factory;
        edit (kit);
        overlay->isNewKit = c.isNew;
        if (c.edited)
            overlay->rows[0].channelBox.setSelectedId (3, juce::sendNotificationSync);
        // Starting to record a new sound puts the editor into the recording state that locks the
        // form.
        if (c.recording)
            clickId ("profile-variant-add");
        overlay->updateGuide();

        EXPECT_EQ (overlay->saveButton.getTooltip(), c.saveTip) << c.what;
        EXPECT_EQ (overlay->saveButton.isEnabled(), c.saveEnabled) << c.what;
        // Only an actual edit adds a draft; marking the kit as new does not, so a new unedited kit
        // still has nothing to undo.
        EXPECT_EQ (overlay->undoButton.getTooltip(), c.edited ? "Undo (Ctrl+Z)" : "Nothing to undo") << c.what;
        EXPECT_EQ (overlay->redoButton.getTooltip(), "Nothing to redo") << c.what;
        EXPECT_EQ (overlay->kitNameEditor.isReadOnly(), c.recording) << c.what;
        EXPECT_EQ (overlay->addPromptLabel.isVisible(), c.recording) << c.what;
        EXPECT_EQ (overlay->deleteButton.isEnabled(), ! c.factory) << c.what;
        for (int r = 0; r < 6; ++r)
        {
            EXPECT_EQ (overlay->rows[(size_t) r].auditionButton.isEnabled(), ! c.recording) << c.what << r;
            EXPECT_EQ (overlay->rows[(size_t) r].channelBox.isEnabled(), ! c.recording) << c.what << r;
        }
        EXPECT_EQ (overlay->rows[0].selectButton.getDescription().endsWith (" Waiting for a MIDI note."), c.recording) << c.what;

        // Ends any recording so the next case loads its kit into an idle editor.
        overlay->cancelRecording (false);
    }
}

TEST_F (KitDrafts, CaptionsFollowTheSelectedRow)
{
    auto kit = kitWithRows ("user_c", "Captions", { { Instrument::SN, { 38 } } });
    // Row 1 is the Snare row; its captions and tooltips below use the instrument name in place of
    // the empty label.
    kit.instruments[Instrument::SN].notes[0].name = ""; // the row is then called by its instrument
    edit (kit);
    overlay->addPromptLabel.setVisible (false);

    struct Case
    {
        int row;
        const char* progress;
        const char* channel;
        const char* variants;
    };
    const Case cases[] = {
        { 1, "Snare sounds", "Channel (all sounds)", "SOUNDS" },
        { 3, "Drum 2 sounds", "Channel (all Drum 2 sounds)", "SHARED SOUNDS" },
        { 0, "Main sounds", "Channel (all sounds)", "SOUNDS" }, // the default sound's name
    };

    for (const auto& c : cases)
    {
        user->click (overlay->rows[(size_t) c.row].selectButton, { 60, 8 });
        EXPECT_EQ (overlay->recordProgressLabel.getText(), c.progress) << c.row;
        EXPECT_EQ (overlay->channelLabel.getText(), c.channel) << c.row;
        EXPECT_EQ (overlay->variantsLabel.getText(), c.variants) << c.row;
        // The clicked row's select button must show as toggled on once it is selected.
        EXPECT_TRUE (overlay->rows[(size_t) c.row].selectButton.getToggleState()) << c.row;
    }

    // One sound: "1 note"; the select button's texts.
    EXPECT_EQ (overlay->rows[1].noteCountLabel.getText(), "1 note");
    // The title and tooltip use the singular "note" for a single sound, matching the count label.
    EXPECT_EQ (overlay->rows[1].selectButton.getTitle(), "Select Snare, 1 note");
    EXPECT_EQ (overlay->rows[1].selectButton.getTooltip(), "Select Snare to explore 1 note. Selected MIDI 38.");
    EXPECT_EQ (overlay->rows[3].selectButton.getTooltip(),
               "Select Drum 2 to explore 4 notes shared by Drum 1 and Drum 2. Selected MIDI 42.");
    EXPECT_EQ (overlay->rows[1].auditionButton.getTooltip(), "Audition Snare (MIDI 38, channel 10)");
    // Only the text before the first semicolon is compared, so the rest of the keyboard
    // description can vary.
    EXPECT_EQ (overlay->auditionKeyboard.getDescription().upToFirstOccurrenceOf (";", false, false),
               "Explore MIDI notes. MIDI 36: Main");
}
} // namespace
