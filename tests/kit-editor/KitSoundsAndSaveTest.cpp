// The sound cards of the selected row (default, play, remove, rename and
// scrolling a card into view), and Save, Delete and the unsaved-changes
// question with the answers a user gives; one end-to-end save of an edited
// factory kit on a real processor.

#include "kit-editor/KitEditorTestFixtures.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Fixture for the sound-card tests on the recording host. cardId builds the component ID that
// clickId and byId look up: cardId ("remove", 2) gives "profile-variant-remove-2".
struct KitSounds : public KitEditorOnRecorder
{
    juce::String cardId (const char* part, int i) { return juce::String ("profile-variant-") + part + "-" + juce::String (i); }
};

//==============================================================================
TEST_F (KitSounds, RemovingASoundSaysWhatBecameTheDefault)
{
    // Each case loads a fresh kit and removes one card. row is the editor row that gets selected,
    // rows and defaults seed each instrument's notes and default index, remove is the card index,
    // left is the notes expected to remain, and message is the status text expected afterwards.
    struct Case
    {
        const char* what;
        int row;
        std::map<Instrument, std::vector<int>> rows;
        std::map<Instrument, int> defaults;
        int remove;
        std::vector<int> left;
        const char* message;
    };
    // Traced: removing the last sound when it is the default moves the default back to MIDI 37.
    // Removing the middle default makes the next sound, 38, the default, and 38 then sits at index
    // 1. Drum 2's only sound is 42, so when 42 leaves both drums, Drum 2 falls back to 40.
    const Case cases[] = {
        { "the last sound, the default", 0, { { Instrument::BD, { 36, 37, 38 } } }, { { Instrument::BD, 2 } }, 2, { 36, 37 },
          "Removed MIDI 38. Default is now MIDI 37." },
        { "above the default", 0, { { Instrument::BD, { 36, 37, 38 } } }, { { Instrument::BD, 1 } }, 0, { 37, 38 },
          "Removed MIDI 36. Default is unchanged." },
        { "the default in the middle", 0, { { Instrument::BD, { 36, 37, 38 } } }, { { Instrument::BD, 1 } }, 1, { 36, 38 },
          "Removed MIDI 37. Default is now MIDI 38." },
        { "Drum 2's default from Drum 1", 2, { { Instrument::D1, { 40, 41, 42 } }, { Instrument::D2, { 42 } } },
          { { Instrument::D1, 0 } }, 2, { 40, 41 }, "Removed MIDI 42 from both drums. Defaults: Drum 1 MIDI 40; Drum 2 MIDI 40." },
        { "a drum sound neither uses", 2, { { Instrument::D1, { 40, 41, 42 } }, { Instrument::D2, { 42 } } },
          { { Instrument::D1, 0 } }, 1, { 40, 42 }, "Removed MIDI 41 from both drums. Defaults are unchanged." },
    };

    for (const auto& c : cases)
    {
        // edit () loads the case's kit afresh, so no removal from an earlier case carries into the
        // next.
        edit (kitWithRows ("user_r", "Remove", c.rows, c.defaults), c.row);
        clickId (cardId ("remove", c.remove));

        EXPECT_EQ (notesOf (c.row), c.left) << c.what;
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_FALSE (statusIsError()) << c.what;
        // Row 2 is Drum 1 and row 3 is Drum 2. The two drums share one sound list, so Drum 2 must
        // end with the same notes.
        if (c.row == 2)
            EXPECT_EQ (notesOf (3), c.left) << c.what; // both drums lose it
    }

}

TEST_F (KitSounds, TheLastSoundCannotBeRemoved)
{
    edit (kitWithRows ("user_one", "One", { { Instrument::SN, { 38 } } }), 1);

    // The button only greys out, so the handler is also called directly below to show that it
    // refuses on its own.
    auto& remove = dynamic_cast<juce::Button&> (byId (cardId ("remove", 0)));
    EXPECT_FALSE (remove.isEnabled());
    EXPECT_EQ (remove.getTooltip(), "Keep at least one sound");
    overlay->removeVariant (0); // refused by the handler as well
    EXPECT_EQ (notesOf (1), (std::vector<int> { 38 }));
}

TEST_F (KitSounds, ChoosingADefaultPreviewsAndPlaysIt)
{
    edit (kitWithRows ("user_def", "Defaults", { { Instrument::BD, { 36, 37, 38 } } }));

    clickId (cardId ("select", 2));
    EXPECT_EQ (defaultOf (0), 2);
    EXPECT_EQ (overlay->rows[0].noteEditor.getText(), "38");
    // These are asserts because the find_if below dereferences its result, and it must not reach
    // end ().
    ASSERT_EQ (recorder.count ("setRowPreviewNote"), 1);
    ASSERT_EQ (recorder.count ("queueAuditionNote"), 1);
    const auto played = std::find_if (recorder.calls.begin(), recorder.calls.end(),
                                      [] (const auto& c) { return c.hook == "queueAuditionNote"; });
    // a carries the note and b carries the channel. The kick row plays on channel 10.
    EXPECT_EQ (played->a, 38);
    EXPECT_EQ (played->b, 10);

    // With the host playing it is only previewed.
    recorder.hostPlaying = true;
    // forget clears the recorded calls so that the counts below start again from zero.
    recorder.forget();
    clickId (cardId ("select", 0));
    EXPECT_EQ (recorder.count ("setRowPreviewNote"), 1);
    EXPECT_EQ (recorder.count ("queueAuditionNote"), 0);

    // Play plays another sound without changing the default.
    recorder.forget();
    // With auditionAccepted false the recorder refuses to queue the note. The default stays at
    // card 0, chosen just above.
    recorder.auditionAccepted = false;
    clickId (cardId ("audition", 1));
    EXPECT_EQ (defaultOf (0), 0);
    EXPECT_EQ (status(), "Could not queue the MIDI audition. Try again.");
    EXPECT_TRUE (statusIsError());
}

TEST_F (KitSounds, RenamingInPlaceKeepsTheNameOnEscape)
{
    edit (kitWithRows ("user_ren", "Rename", { { Instrument::D1, { 40, 41 } } }), 2);
    // An empty name makes the label fall back to "MIDI 41". rebuildVariantControls makes the cards
    // show the changed draft.
    overlay->draftProfile.instruments[Instrument::D1].notes[1].name = "";
    overlay->rebuildVariantControls();

    auto& label = byId (cardId ("identity", 1));
    EXPECT_EQ (dynamic_cast<juce::Label&> (label).getText(), "MIDI 41");
    // A plain click on the identity label swaps in the name field for that card.
    user->click (label, { 20, 10 });

    auto& editor = dynamic_cast<juce::TextEditor&> (byId (cardId ("name", 1)));
    EXPECT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getText(), "");
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Optional sound name");
    EXPECT_TRUE (editor.hasKeyboardFocus (false));

    const auto draftsBefore = overlay->drafts.size();
    user->type ("Rim");
    pump (30);
    // Three typed characters add only one undo step, not three.
    EXPECT_EQ (overlay->drafts.size(), draftsBefore + 1); // one step for the run
    EXPECT_TRUE (user->press (juce::KeyPress::escapeKey));
    pump (20); // the field hands Escape on asynchronously

    EXPECT_EQ (overlay->editingVariant, -1);
    EXPECT_EQ (overlay->draftProfile.instruments[Instrument::D1].notes[1].name, "Rim");
    // Drum 2 shares Drum 1's sounds, so the rename reaches both drums.
    EXPECT_EQ (overlay->draftProfile.instruments[Instrument::D2].notes[1].name, "Rim"); // shared
    EXPECT_TRUE (label.hasKeyboardFocus (false));
    EXPECT_EQ (dynamic_cast<juce::Label&> (label).getText(), "Rim");
}

TEST_F (KitSounds, RevealingACardScrollsByWholeRows)
{
    edit (kitWithRows ("user_many", "Many", { { Instrument::BD, { 30, 31, 32, 33, 34, 35, 36, 37 } } }));

    // A view 150 px tall. Cards are 36 px tall and start every 40 px, so card n spans n*40 to
    // n*40+36.
    overlay->soundList.setSize (418, 150);
    overlay->soundList.setViewPosition (0, 0);

    overlay->revealVariant (5);
    // Card 5 spans 200 to 236. The view moves only until that lower edge shows: 236 - 150 = 86.
    EXPECT_EQ (overlay->soundList.getViewPositionY(), 86); // 200 + 36 - 150
    overlay->revealVariant (0);
    EXPECT_EQ (overlay->soundList.getViewPositionY(), 0);
    overlay->revealVariant (2);
    EXPECT_EQ (overlay->soundList.getViewPositionY(), 0); // already in view
    overlay->revealVariant (3);
    // Card 3 spans 120 to 156, which is 6 px past the 150-px view, so the view moves by 6.
    EXPECT_EQ (overlay->soundList.getViewPositionY(), 6); // its lower edge was cut off
}

//==============================================================================
TEST_F (KitSounds, SaveAsksBeforeOverwritingAndChecksTheAnswerTime)
{
    edit (makeTwoNoteKit ("user_k", "My Kit"));

    // Unchanged: nothing to save, nothing asked.
    clickId ("profile-save-draft");
    // An unchanged draft is not saved and raises no question.
    EXPECT_EQ (recorder.count ("showConfirmation"), 0);

    // Changing the kick row's channel makes the draft differ from the stored kit.
    overlay->rows[0].channelBox.setSelectedId (4, juce::sendNotificationSync);
    // Answer 0 is the dialog's Cancel, so nothing is saved.
    recorder.confirmationAnswer = 0;
    clickId ("profile-save-draft");
    EXPECT_EQ (recorder.count ("showConfirmation"), 1);
    EXPECT_EQ (recorder.calls.back().text, "Overwrite kit?");
    EXPECT_EQ (recorder.lastMessage, "Save changes to \"My Kit\"? This will overwrite the existing kit.");
    EXPECT_EQ (recorder.count ("saveProfile"), 0); // "Cancel"

    // Answered after another kit was loaded meanwhile.
    recorder.holdAnswers = true;
    // holdAnswers keeps the dialog's callback pending, so another kit can be loaded before the
    // answer arrives.
    clickId ("profile-save-draft");
    ASSERT_TRUE (recorder.pendingAnswer != nullptr);
    overlay->loadProfile (makeTwoNoteKit ("user_other", "Other"));
    // A late "yes" for a kit that is no longer loaded is refused with a status message, and the
    // edits stay in place.
    recorder.pendingAnswer (1);
    EXPECT_EQ (status(), "The kit changed while Save was open. Your edits are still here.");
    EXPECT_EQ (recorder.count ("saveProfile"), 0);

    // Confirmed: stored, reloaded clean and shown in the library.
    recorder.holdAnswers = false;
    recorder.confirmationAnswer = 1;
    // The kit is reloaded and changed again, so that the confirmed save below starts from a known
    // draft.
    edit (makeTwoNoteKit ("user_k", "My Kit"));
    // Row 3 is Drum 2. Its default sound's name is cleared here to check what name gets stored.
    overlay->rows[3].nameEditor.setText ("", true);
    pump (20);
    overlay->rows[0].channelBox.setSelectedId (4, juce::sendNotificationSync);
    clickId ("profile-save-draft");
    ASSERT_EQ (recorder.count ("saveProfile"), 1);
    const auto& saved = recorder.savedKits.back();
    EXPECT_EQ (saved.instruments.at (Instrument::BD).channel, 4);
    EXPECT_EQ (saved.instruments.at (Instrument::D2).notes[(size_t) saved.instruments.at (Instrument::D2).defaultIndex].name,
               "Drum 2"); // an empty name is saved as the row's name
    EXPECT_EQ (overlay->getView(), KitView::library);
    EXPECT_EQ (status(), "Saved: My Kit");
}

TEST_F (KitSounds, SaveReportsARefusalAndKeepsTheEdits)
{
    edit (makeTwoNoteKit ("user_k", "My Kit"));
    recorder.confirmationAnswer = 1;
    // An empty kit name is handed on to the save hook unchecked. Only the hook's result decides
    // the outcome.
    overlay->kitNameEditor.setText ("", true);
    pump (20);

    struct Case
    {
        juce::Result result;
        bool elsewhere;
        const char* message;
    };
    const Case cases[] = {
        { juce::Result::fail ("Enter a profile name."), false, "Enter a profile name." },
        { juce::Result::fail ("The profile was removed. Your edits have been kept."), true,
          "The kit changed elsewhere. Your edits are still here." },
    };

    for (const auto& c : cases)
    {
        // The recorder returns the case's result. With reportChangedElsewhere set, the editor
        // shows its own "changed elsewhere" text in place of the hook's message.
        recorder.saveResult = c.result;
        recorder.reportChangedElsewhere = c.elsewhere;
        clickId ("profile-save-draft");
        EXPECT_EQ (status(), c.message);
        EXPECT_TRUE (statusIsError());
        EXPECT_EQ (overlay->getView(), KitView::kitEditor);
        EXPECT_EQ (overlay->kitNameEditor.getText(), "");
        EXPECT_EQ (recorder.savedKits.back().name, ""); // passed on empty
    }

    // A bad note field stops Save at its row.
    recorder.forget();
    // 200 is outside 0 to 127, so Save stops before the hook and selects row 4 to show where the
    // problem is.
    overlay->rows[4].noteEditor.setText ("200", false);
    clickId ("profile-save-draft");
    EXPECT_EQ (recorder.count ("saveProfile"), 0);
    EXPECT_EQ (overlay->selectedRow, 4);
    EXPECT_EQ (status(), "This sound needs a MIDI note from 0 to 127. Choose another sound or add it again.");
}

TEST_F (KitSounds, DeleteAndDiscardAskFirst)
{
    edit (makeTwoNoteKit ("user_k", "My Kit"));
    overlay->rows[0].channelBox.setSelectedId (4, juce::sendNotificationSync);

    // Cancel with changes: "Keep Editing" stays, "Discard Changes" goes to the library.
    recorder.confirmationAnswer = 0;
    // With changes pending, Cancel asks first. Answer 0 keeps the editor open.
    clickId ("profile-close");
    EXPECT_EQ (recorder.calls.back().text, "Unsaved kit changes");
    EXPECT_EQ (recorder.lastMessage, "Discard your changes to \"My Kit\"?");
    EXPECT_EQ (overlay->getView(), KitView::kitEditor);

    // Delete of the edited, loaded kit names the lost edits.
    recorder.confirmationAnswer = 1;
    recorder.forget();
    // The question also says that the unsaved edits will be lost. Answer 1 confirms, so the delete
    // hook runs once.
    overlay->deleteSelectedProfile();
    ASSERT_EQ (recorder.count ("showConfirmation"), 1);
    EXPECT_TRUE (std::any_of (recorder.calls.begin(), recorder.calls.end(),
                              [] (const auto& c) { return c.hook == "showConfirmation" && c.text == "Delete kit?"; }));
    EXPECT_EQ (recorder.lastMessage,
               "Delete \"My Kit\"? This cannot be undone.\nUnsaved edits to this kit will also be discarded.");
    EXPECT_EQ (recorder.count ("deleteProfile"), 1);
    EXPECT_EQ (status(), "Kit deleted.");

    // A refused delete shows the hook's message.
    recorder.deleteResult = juce::Result::fail ("Could not delete the profile.");
    // The kit is loaded again, so the refused delete below has a kit to act on.
    edit (makeTwoNoteKit ("user_k", "My Kit"));
    overlay->deleteSelectedProfile();
    EXPECT_EQ (status(), "Could not delete the profile.");
    EXPECT_TRUE (statusIsError());

    // Factory kits are never deleted.
    auto factory = makeTwoNoteKit ("gm_like", "Factory");
    // isFactory alone keeps the kit from being deleted: no question is asked.
    factory.isFactory = true;
    edit (factory);
    overlay->deleteSelectedProfile();
    EXPECT_EQ (recorder.count ("showConfirmation"), 0);

    // Unchanged: Cancel goes straight to the library.
    clickId ("profile-close");
    EXPECT_EQ (recorder.count ("showConfirmation"), 0);
    EXPECT_EQ (overlay->getView(), KitView::library);
    clickId ("profile-close");
    EXPECT_FALSE (overlay->isVisible());
}

//==============================================================================
struct KitSaveOnProcessor : public KitEditorOnProcessor
{
};

TEST_F (KitSaveOnProcessor, AnEditedFactoryKitIsSavedAsANewUserKit)
{
    open();
    // The active kit is the factory General MIDI kit, so saving must produce a user copy.
    clickId ("profile-map-learn"); // Edit the active General MIDI kit
    ASSERT_EQ (overlay().getView(), KitView::kitEditor);
    ASSERT_TRUE (overlay().loadedProfile.isFactory);

    // Remove the snare's second sound as the user does.
    user->click (overlay().rows[1].selectButton, { 60, 8 });
    // Card 1 of the snare row is its second sound. Removing it makes the draft differ from the kit
    // on disk.
    clickId ("profile-variant-remove-1");
    ASSERT_TRUE (overlay().saveButton.isEnabled());
    EXPECT_EQ (overlay().saveButton.getTooltip(), "Save as new kit");

    clickId ("profile-save-draft");
    EXPECT_TRUE (questions.isEmpty()); // a copy is never an overwrite

    // Exactly one JSON file exists in the user directory, so the copy was written once.
    const auto files = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory().findChildFiles (
        juce::File::findFiles, false, "*.json");
    ASSERT_EQ (files.size(), 1);
    const auto stem = files[0].getFileNameWithoutExtension();
    EXPECT_TRUE (stem.startsWith ("user_"));
    // The file stem is "user_" followed by 32 lowercase hex digits.
    EXPECT_EQ (stem.length(), 5 + 32);
    EXPECT_TRUE (stem.substring (5).containsOnly ("0123456789abcdef"));

    // The copy is named after the factory kit with " (2)" added, and it becomes the processor's
    // active kit.
    EXPECT_EQ (overlay().statusLabel.getText(), "Created and activated: General MIDI (2)");
    EXPECT_EQ (overlay().getView(), KitView::library);
    EXPECT_EQ (harness.processor->liveEngine.getActiveDeviceProfileId(), stem);
    ASSERT_TRUE (overlay().librarySelection.has_value());
    EXPECT_EQ (overlay().librarySelection->id, stem);
}
} // namespace

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

TEST_F (KitSounds, SnapshotsOfTheKitEditorView)
{
    // Notes 30 to 41, twelve sounds, so the list must scroll. Default index 9 is note 39.
    std::vector<int> many;
    for (int n = 30; n < 42; ++n)
        many.push_back (n);
    auto kit = kitWithRows ("user_snap", "Studio Kit", { { Instrument::BD, many }, { Instrument::D1, { 43, 45, 47, 48, 50, 41 } } },
                            { { Instrument::BD, 9 } });
    kit.instruments[Instrument::BD].notes[9].name = "Punchy Kick";
    edit (kit);

    // Many sounds, scrolled to the default; a host note lit; a card hovered.
    overlay->revealSelectedVariant();
    // Lights note 38 as if the host had played it, then repaints the keyboard so the snapshot
    // shows it.
    overlay->auditionKeyboard.hostLitNotes[38] = true;
    overlay->auditionKeyboard.repaint();
    auto& card = byId ("profile-variant-card-9");
    // Hovering card 9 sets hoverNote to its note, 39.
    user->moveTo (card, { 200, 18 });
    pump (20);
    EXPECT_GT (overlay->soundList.getViewPositionY(), 0);
    EXPECT_EQ (overlay->hoverNote, 39);
    saveSnapshot (*editor, "kit-editor-many-sounds");

    // Recording a new sound: the list scrolled to its end with the wheel.
    user->wheel (overlay->soundList, { 200, 100 }, -10.0f);
    pump (20);
    // The wheel scrolled the add row into view before it is clicked.
    ASSERT_TRUE (overlay->soundList.getViewArea().contains (byId ("profile-variant-add").getBounds()));
    clickId ("profile-variant-add");
    ASSERT_TRUE (overlay->isRecording());
    saveSnapshot (*editor, "kit-editor-recording");

    // An error in the status line.
    EXPECT_TRUE (user->press (juce::KeyPress::escapeKey));
    // The true argument marks the status as an error.
    overlay->showStatus ("MIDI 38 already exists. Click Record to try again.", true);
    saveSnapshot (*editor, "kit-editor-error");
}
} // namespace
