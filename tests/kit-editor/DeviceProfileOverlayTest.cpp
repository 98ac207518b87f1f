// The kit editor's frame: component bounds by id in both views, with and
// without the status line; the keys it takes and leaves; hiding, view
// changes and destruction silencing auditions and previews; the editor
// timer's duties; the row chips; painting; and the library view rendered
// with the real factory kits for people to look at.

#include "engine/ProcessorHarness.h"
#include "kit-editor/DeviceProfileOverlay.h"
#include "kit-editor/KitEditorHooks.h"
#include "model/JsonText.h"
#include "support/GuiTestSupport.h"
#include "support/KitEditorHookRecorder.h"
#include "support/TestEditor.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

namespace
{
using Overlay = DeviceProfileOverlay;
using View = DeviceProfileOverlay::View;
using juce::Rectangle;
using KadroTest::KitEditorHookRecorder;

Rectangle<int> boundsOf (Overlay& overlay, const juce::String& id)
{
    // A missing id is recorded as a failure and yields an empty rectangle, so the loops carry on.
    // Bounds are taken relative to the overlay.
    auto* c = KadroTest::findById (overlay, id);
    EXPECT_NE (c, nullptr) << id;
    return c != nullptr ? KadroTest::boundsIn (*c, overlay) : Rectangle<int>();
}

// Visible together with every parent up to the overlay.
bool showsId (Overlay& overlay, const juce::String& id)
{
    // If the id is missing, c starts null and the function returns false.
    auto* c = KadroTest::findById (overlay, id);
    for (; c != nullptr && c != &overlay; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return c == &overlay;
}

// The test process's own display comes up before the first component can
// connect to another one (later window tests depend on its pointer).
struct DisplayFirst
{
    // Declared as the fixtures' first member, so the display check runs before the recorder or
    // overlay is built.
    DisplayFirst() { KadroTest::hasDisplay(); }
};

struct OverlayFixture : public ::testing::Test
{
    // The recorder is declared before the overlay, so it exists when its hooks are made. The size
    // matches the windows used below.
    OverlayFixture() : overlay (recorder.make())
    {
        overlay.setBounds (0, 0, 960, 518);
    }

    DisplayFirst displayFirst;
    KitEditorHookRecorder recorder;
    Overlay overlay;
};

struct DeviceProfileOverlayFrame : public ::testing::Test
{
    // For tests that build their own overlays inside the test body.
    DisplayFirst displayFirst;
};

//==============================================================================
TEST_F (OverlayFixture, LibraryViewBoundsWithAndWithoutTheStatusLine)
{
    overlay.setView (View::library);

    struct Expect
    {
        const char* id;
        Rectangle<int> bounds;
    };
    // The panel spans 80 to 880 with a 20 inset, so content runs from 100 to 860. The header
    // buttons are placed right to left with 8-pixel gaps (close ends at 860, delete at 784), and
    // the title stops where kit-new starts, at 408. The filters and search are the browser's own
    // layout offset by (100, 114), so the search starts at 100+284 = 384.
    const Expect common[] = {
        { "profile-close", { 792, 63, 68, 27 } },     { "profile-delete", { 708, 63, 76, 27 } },
        { "profile-open-kit", { 604, 63, 88, 27 } },  { "profile-map-learn", { 512, 63, 84, 27 } },
        { "kit-new", { 408, 63, 96, 27 } },           { "kit-category-all", { 100, 114, 90, 32 } },
        { "kit-category-user", { 190, 114, 90, 32 } }, { "kit-category-included", { 280, 114, 90, 32 } },
        { "kit-search", { 384, 114, 476, 32 } },
    };

    for (const bool status : { false, true })
    {
        // Empty text hides the status line.
        overlay.showStatus (status ? "Startup favorite saved for new Kadro instances." : "", false);
        for (const auto& e : common)
        {
            EXPECT_EQ (boundsOf (overlay, e.id), e.bounds) << e.id << " status " << status;
            EXPECT_TRUE (showsId (overlay, e.id)) << e.id;
        }

        EXPECT_EQ (overlay.titleLabel.getBounds(), Rectangle<int> (100, 63, 308, 27));
        // The status line takes 30 from the browser (26 plus a 4 gap). It sits at 114+315+4 = 433,
        // and the viewport inside shrinks from 300 to 266, eight whole rows.
        EXPECT_EQ (overlay.browser.getBounds(), Rectangle<int> (100, 114, 760, status ? 315 : 345));
        EXPECT_EQ (boundsOf (overlay, "kit-viewport"), Rectangle<int> (100, 159, 760, status ? 266 : 300));
        EXPECT_EQ (showsId (overlay, "profile-status"), status);
        EXPECT_EQ (boundsOf (overlay, "profile-status"), status ? Rectangle<int> (100, 433, 760, 26) : Rectangle<int>());
        // Controls that belong only to the kit editor get empty bounds in the library view, not
        // merely hidden ones.
        EXPECT_TRUE (overlay.saveButton.getBounds().isEmpty());
        EXPECT_TRUE (overlay.kitNameEditor.getBounds().isEmpty());
    }

    for (const auto* hidden : { "profile-name", "profile-undo", "profile-redo", "profile-audition-keyboard", "profile-variants",
                                "profile-audition-octave-up", "sound-select-0", "sound-audition-5", "profile-save-draft" })
        EXPECT_FALSE (showsId (overlay, hidden)) << hidden;

    EXPECT_EQ (overlay.closeButton.getButtonText(), "Close");
    EXPECT_EQ (overlay.closeButton.getTooltip(), "Close MIDI Kits");
}

TEST_F (OverlayFixture, KitEditorViewBoundsWithAndWithoutTheStatusLine)
{
    ASSERT_EQ (overlay.getView(), View::kitEditor); // the view it is built in

    struct Expect
    {
        const char* id;
        Rectangle<int> bounds;
    };
    // The editor panel starts at y 6, so the header row is at 20.
    const Expect common[] = {
        { "profile-close", { 792, 20, 68, 27 } },
        { "profile-save-draft", { 708, 20, 76, 27 } },
        { "profile-redo", { 668, 20, 28, 27 } },
        { "profile-undo", { 636, 20, 28, 27 } },
        { "profile-name", { 112, 77, 728, 28 } },
        { "profile-audition-octave-up", { 836, 433, 24, 28 } },
        { "profile-audition-octave-down", { 836, 465, 24, 28 } },
        { "profile-audition-keyboard", { 100, 424, 732, 78 } },
        { "profile-record-progress", { 428, 131, 418, 16 } },
        { "midi-channel-0", { 792, 147, 54, 24 } },
        { "profile-variant-add", { 428, 207, 408, 48 } }, // the add-sound row of an empty list
    };

    for (const bool status : { false, true })
    {
        overlay.showStatus (status ? "Kit edit undone." : "", false);

        for (const auto& e : common)
        {
            EXPECT_EQ (boundsOf (overlay, e.id), e.bounds) << e.id << " status " << status;
            EXPECT_TRUE (showsId (overlay, e.id)) << e.id;
        }

        EXPECT_EQ (overlay.titleLabel.getBounds(), Rectangle<int> (100, 20, 536, 27));
        EXPECT_EQ (overlay.channelLabel.getBounds(), Rectangle<int> (428, 147, 356, 24));
        EXPECT_EQ (overlay.variantsLabel.getBounds(), Rectangle<int> (428, 179, 418, 24));
        EXPECT_EQ (overlay.instrumentsLabel.getBounds(), Rectangle<int> (110, 131, 280, 18));
        // The status line takes its 26 from the bottom of the sounds list, 199 down to 173, and
        // sits right below it at 207+173 = 380. Without it, the add prompt keeps a zero-height
        // slot at 406.
        EXPECT_EQ (boundsOf (overlay, "profile-variants"), Rectangle<int> (428, 207, 418, status ? 173 : 199));
        EXPECT_EQ (boundsOf (overlay, "profile-status"), status ? Rectangle<int> (428, 380, 418, 26) : Rectangle<int>());
        EXPECT_EQ (boundsOf (overlay, "profile-add-prompt"), Rectangle<int> (428, status ? 380 : 406, 418, status ? 26 : 0));
        EXPECT_EQ (showsId (overlay, "profile-status"), status);

        for (int r = 0; r < 6; ++r)
        {
            // A card is 38 high at a pitch of 42. The select button is inset 5 across and 3 down
            // (115, 241 wide), the audition button takes the next 29 up to 385, and the note count
            // sits at (6, 18) inside the select button.
            const int y = 155 + 42 * r;
            EXPECT_EQ (boundsOf (overlay, "sound-select-" + juce::String (r)), Rectangle<int> (115, y + 3, 241, 32)) << r;
            EXPECT_EQ (boundsOf (overlay, "sound-audition-" + juce::String (r)), Rectangle<int> (356, y + 3, 29, 32)) << r;
            EXPECT_EQ (overlay.rowCardBounds[(size_t) r], Rectangle<int> (110, y, 280, 38)) << r;
            EXPECT_EQ (boundsOf (overlay, "sound-note-count-" + juce::String (r)), Rectangle<int> (121, y + 21, 50, 14)) << r;
            // Only the selected row's channel box is shown, and row 0 is selected at first.
            EXPECT_EQ (showsId (overlay, "midi-channel-" + juce::String (r)), r == 0) << r;
            EXPECT_FALSE (showsId (overlay, "sound-name-" + juce::String (r)));
            EXPECT_FALSE (showsId (overlay, "midi-note-" + juce::String (r)));
        }
    }

    EXPECT_EQ (overlay.nameFrameBounds, Rectangle<int> (100, 71, 760, 40));
    EXPECT_EQ (overlay.instrumentsPanelBounds, Rectangle<int> (100, 121, 300, 295));
    EXPECT_EQ (overlay.soundsPanelBounds, Rectangle<int> (414, 121, 446, 295));
    // The keyboard's 732 pixels are split into 21 equal keys.
    EXPECT_FLOAT_EQ (overlay.auditionKeyboard.getKeyWidth(), 732.0f / 21.0f);

    // The add prompt alone takes the slot too.
    overlay.showStatus ({}, false);
    overlay.addPromptLabel.setVisible (true);
    // Changing visibility does not lay out again, so resized is called by hand.
    overlay.resized();
    EXPECT_EQ (boundsOf (overlay, "profile-variants").getHeight(), 173);

    for (const auto* hidden : { "kit-new", "profile-delete", "profile-open-kit", "profile-map-learn", "kit-search" })
        EXPECT_FALSE (showsId (overlay, hidden)) << hidden;

    EXPECT_EQ (overlay.closeButton.getButtonText(), "Cancel");
    EXPECT_EQ (overlay.closeButton.getTooltip(), "Return to MIDI Kits without saving changes");
}

TEST_F (OverlayFixture, SelectingARowMovesItsChannelBoxIntoPlace)
{
    overlay.selectRow (3);
    EXPECT_EQ (boundsOf (overlay, "midi-channel-3"), Rectangle<int> (792, 147, 54, 24));
    EXPECT_TRUE (showsId (overlay, "midi-channel-3"));
    EXPECT_FALSE (showsId (overlay, "midi-channel-0"));
    // The channel box offers 16 items with ids 1 to 16 (index 15 has id 16), and its title numbers
    // rows from 1.
    EXPECT_EQ (overlay.rows[3].channelBox.getNumItems(), 16);
    EXPECT_EQ (overlay.rows[3].channelBox.getItemId (15), 16);
    EXPECT_EQ (overlay.rows[3].channelBox.getTitle(), "Row 4 MIDI channel");
}

TEST (DeviceProfileOverlayGeometry, PanelsAreCentredForAnySize)
{
    // The panel is centred: (960-800)/2 = 80 across. Down, it is (518-420)/2 = 49 for the library
    // and (518-506)/2 = 6 for the taller editor.
    const auto library = Overlay::getFrameLayout ({ 0, 0, 960, 518 }, View::library, false, false);
    const auto editor = Overlay::getFrameLayout ({ 0, 0, 960, 518 }, View::kitEditor, false, false);
    EXPECT_EQ (library.panel, Rectangle<int> (80, 49, 800, 420));
    EXPECT_EQ (editor.panel, Rectangle<int> (80, 6, 800, 506));

    // In an area at (10, 20) sized 1000 by 600, the editor panel lands at 10+100 = 110 and
    // 20+(600-506)/2 = 67. The close button keeps its offset of 712 across and 14 down.
    const auto moved = Overlay::getFrameLayout ({ 10, 20, 1000, 600 }, View::kitEditor, false, false);
    EXPECT_EQ (moved.panel, Rectangle<int> (110, 67, 800, 506));
    EXPECT_EQ (moved.closeButton, Rectangle<int> (822, 81, 68, 27));
}

//==============================================================================
TEST (DeviceProfileOverlayGeometry, RowChipsLeaveRoomForTheOverflowChip)
{
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        int current;
        std::vector<int> shown;
        std::vector<int> hidden;
    };
    // Chips sit 32 apart from x 60, and the overflow chip takes the fifth chip's place at 60+4*32
    // = 188. So five notes all fit, while six show four plus "+2". If the current note lies beyond
    // the first four, it takes the fourth place and the notes it displaced are hidden, in order.
    const Case cases[] = {
        { "none", {}, -1, {}, {} },
        { "five fit", { 36, 37, 38, 39, 40 }, 36, { 36, 37, 38, 39, 40 }, {} },
        { "six: four and +2", { 36, 37, 38, 39, 40, 41 }, 37, { 36, 37, 38, 39 }, { 40, 41 } },
        { "the default stays in view", { 36, 37, 38, 39, 40, 41 }, 41, { 36, 37, 38, 41 }, { 39, 40 } },
        { "nine", { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 1, { 1, 2, 3, 4 }, { 5, 6, 7, 8, 9 } },
    };

    for (const auto& c : cases)
    {
        const auto layout = Overlay::getRowChipLayout (241, c.notes, c.current);
        EXPECT_EQ (layout.noteCountLabel, Rectangle<int> (6, 18, 50, 14)) << c.what;
        EXPECT_EQ (layout.shownNotes, c.shown) << c.what;
        EXPECT_EQ (layout.hiddenNotes, c.hidden) << c.what;

        for (size_t i = 0; i < layout.chipBounds.size(); ++i)
            EXPECT_EQ (layout.chipBounds[i], Rectangle<int> (60 + 32 * (int) i, 18, 28, 14)) << c.what << i;

        if (c.hidden.empty())
            EXPECT_TRUE (layout.overflowChip.isEmpty()) << c.what;
        else
            EXPECT_EQ (layout.overflowChip, Rectangle<int> (188, 18, 30, 14)) << c.what;
    }
}

TEST_F (OverlayFixture, AnOverflowChipNamesTheHiddenNotes)
{
    auto& row = overlay.rows[1];
    // Chips are made by hand, indexed by MIDI note. chipNotes is left unsorted to show that chips
    // follow list order: 38, 40, 37 and 39 are shown and 41 and 42 are hidden, so chip 40 is
    // second, at 60+32 = 92.
    row.chipNotes = { 38, 40, 37, 39, 41, 42 };
    row.currentNote = 38;
    for (const int note : row.chipNotes)
    {
        row.noteChips[(size_t) note] = std::make_unique<Overlay::NoteChip>();
        row.selectButton.addAndMakeVisible (*row.noteChips[(size_t) note]);
    }

    overlay.resized();

    EXPECT_TRUE (row.overflowChip.isVisible());
    EXPECT_EQ (row.overflowChip.getText(), "+2");
    EXPECT_EQ (row.overflowChip.getTitle(), "2 more MIDI notes");
    EXPECT_EQ (row.overflowChip.getDescription(), "MIDI notes: 41, 42.");
    EXPECT_EQ (row.overflowChip.getTooltip(), "Select this instrument to explore 2 more notes");
    EXPECT_TRUE (row.noteChips[39]->isVisible());
    EXPECT_FALSE (row.noteChips[42]->isVisible());
    EXPECT_EQ (row.noteChips[40]->getBounds(), Rectangle<int> (92, 18, 28, 14));

    // With one note, the overflow chip goes, and chips for notes no longer listed are hidden even
    // though they still exist.
    row.chipNotes = { 38 };
    overlay.resized();
    EXPECT_FALSE (row.overflowChip.isVisible());
    EXPECT_FALSE (row.noteChips[40]->isVisible());
}

//==============================================================================
TEST_F (OverlayFixture, StatusLineColoursAndRowNamesAndColours)
{
    // The second argument chooses the error colour; the other colour is used for ordinary status
    // text.
    overlay.showStatus ("Could not queue the MIDI audition. Try again.", true);
    EXPECT_TRUE (overlay.statusLabel.isVisible());
    EXPECT_EQ (overlay.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffed8796));

    overlay.showStatus ("Kit edit redone.", false);
    EXPECT_EQ (overlay.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff8bd5ca));

    overlay.showStatus ({}, false);
    EXPECT_FALSE (overlay.statusLabel.isVisible());

    overlay.rows[2].nameEditor.setText ("Tom", false);
    overlay.rows[0].nameEditor.setText ("  Big Kick ", false);
    // Row 0's text is used trimmed, while row 2 still reads "Drum 1" despite its "Tom" text, and
    // rows with no text give their default names.
    EXPECT_EQ (overlay.instrumentRowName (2), "Drum 1");
    EXPECT_EQ (overlay.instrumentRowName (3), "Drum 2");
    EXPECT_EQ (overlay.instrumentRowName (0), "Big Kick");
    EXPECT_EQ (overlay.instrumentRowName (1), "Snare");
    EXPECT_EQ (overlay.instrumentRowName (5), "Open Hi-Hat");

    // The two drum rows share a colour, and indices outside the rows still return a colour.
    EXPECT_EQ (Overlay::instrumentColour (2), Overlay::instrumentColour (3));
    EXPECT_EQ (Overlay::instrumentColour (-4), juce::Colour (0xfffab387));
    EXPECT_EQ (Overlay::instrumentColour (9), juce::Colour (0xfff9e2af));
}

TEST_F (DeviceProfileOverlayFrame, AMissingConfirmationHookGetsAFallback)
{
    // Built with no hooks at all, the overlay still ends up with a confirmation hook and its own
    // tooltip window.
    Overlay withoutQuestions ({});
    EXPECT_TRUE (withoutQuestions.callbacks.showConfirmation != nullptr);
    EXPECT_EQ (withoutQuestions.tooltipWindow.getComponentID(), "kit-tooltips");
}

//==============================================================================
// Keys as the window delivers them, with the overlay focused.
struct OverlayWindow : public ::testing::Test
{
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        overlay = std::make_unique<Overlay> (recorder.make());
        window = std::make_unique<KadroTest::TestWindow> (*overlay, 960, 518);
        user = std::make_unique<KadroTest::UserInput> (*window);
        // The overlay is focused so that the window delivers keys to it.
        focus (*overlay);
    }

    // The window is closed before the overlay it shows is destroyed.
    void TearDown() override
    {
        window.reset();
        overlay.reset();
    }

    void focus (juce::Component& c)
    {
        c.grabKeyboardFocus();
        KadroTest::pumpWhile ([&c] { return ! c.hasKeyboardFocus (false); });
    }

    // Returns whether a component consumed the key.
    bool press (int key, juce::ModifierKeys mods = {}) { return user->press (key, mods); }

    KitEditorHookRecorder recorder;
    std::unique_ptr<Overlay> overlay;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

TEST_F (OverlayWindow, KitEditorTakesUndoKeysButNotCtrlAltZ)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    // Both letter cases, with or without Shift, count as undo or redo under Ctrl. Ctrl with Alt,
    // and a bare letter, are left to others.
    EXPECT_TRUE (press ('z', ctrl));
    EXPECT_TRUE (press ('Z', ctrl));
    EXPECT_TRUE (press ('z', juce::ModifierKeys (ctrl | shift)));
    EXPECT_TRUE (press ('Z', juce::ModifierKeys (ctrl | shift)));
    EXPECT_FALSE (press ('z', juce::ModifierKeys (ctrl | alt)));
    EXPECT_FALSE (press ('z'));
    EXPECT_TRUE (press (juce::KeyPress::escapeKey)); // taken, with nothing to cancel or close
    EXPECT_EQ (overlay->getView(), View::kitEditor);

    // The kit name field hands its undo keys to the overlay.
    focus (overlay->kitNameEditor);
    EXPECT_TRUE (press ('z', ctrl));
    EXPECT_FALSE (press ('z', juce::ModifierKeys (ctrl | alt)));
}

TEST_F (OverlayWindow, EscapeEndsARecordingOrClosesAnOpenSoundName)
{
    // A row with sound -1 is recording a new sound, which is why the cancel message speaks of
    // adding a sound.
    overlay->recordingRow = 1;
    overlay->recordingSound = -1;
    overlay->learnToken = 7;

    EXPECT_FALSE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (overlay->isRecording());

    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (overlay->isRecording());
    // Ending the recording resets the learn token to 0 and cancels the learn through the hook
    // exactly once.
    EXPECT_EQ (overlay->learnToken, 0u);
    ASSERT_EQ (recorder.count ("cancelNoteLearn"), 1);
    EXPECT_EQ (overlay->statusLabel.getText(), "Adding a sound cancelled. Your sounds are unchanged.");
    EXPECT_TRUE (overlay->statusLabel.isVisible());

    overlay->editingVariant = 2;
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    // With no recording left, Escape closes the open sound name.
    EXPECT_EQ (overlay->editingVariant, -1);
    EXPECT_TRUE (press (juce::KeyPress::escapeKey)); // nothing left to end: taken all the same
    EXPECT_EQ (overlay->getView(), View::kitEditor);
}

TEST_F (OverlayWindow, TheLibraryViewLeavesEveryKeyButEscapeToOthers)
{
    overlay->setView (View::library);
    // The overlay is focused again after the view switch before any key is sent.
    focus (*overlay);
    overlay->recordingRow = 0; // even a stale recording flag changes nothing

    EXPECT_FALSE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press ('z', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (overlay->isVisible());

    // Plain Escape hides the whole overlay rather than changing its view.
    EXPECT_TRUE (press (juce::KeyPress::escapeKey)); // closes the library
    EXPECT_FALSE (overlay->isVisible());
}

TEST_F (OverlayWindow, LeavingTheHoveredChipsRowClearsTheHover)
{
    // Drum 1 (40, 41) and Drum 2 (42, 43) share all four sounds.
    overlay->loadProfile (KadroTest::makeTwoNoteKit ("user_h", "Hover"));
    // Lets the loaded kit's rows and chips come into being before their bounds are read.
    KadroTest::pump (20);
    auto& button = overlay->rows[2].selectButton;
    ASSERT_NE (overlay->rows[2].noteChips[41], nullptr);
    const auto chip = overlay->rows[2].noteChips[41]->getBounds();

    user->moveTo (button, chip.getCentre());
    EXPECT_EQ (overlay->hoverChipRow, 2);
    EXPECT_EQ (overlay->hoverNote, 41);
    EXPECT_EQ (overlay->auditionKeyboard.highlightedNote, 41);
    EXPECT_TRUE (overlay->rows[2].noteChips[41]->highlighted);
    // Hovering a chip highlights that note on the audition keyboard and on every row that shows
    // it.
    EXPECT_TRUE (overlay->rows[3].noteChips[41]->highlighted); // the same note in the other drum row

    // Off the chips but still on the button: no chip, no hover.
    user->moveTo (button, { chip.getX(), 6 });
    EXPECT_EQ (overlay->hoverChipRow, -1);

    user->moveTo (button, chip.getCentre());
    EXPECT_EQ (overlay->hoverChipRow, 2);
    user->moveTo (*overlay, { 5, 5 });
    EXPECT_EQ (overlay->hoverChipRow, -1);
    EXPECT_EQ (overlay->hoverNote, -1);
    EXPECT_FALSE (overlay->rows[3].noteChips[41]->highlighted);
}

TEST_F (OverlayFixture, KeyboardHoverGivesWayToAHoveredChipOrCard)
{
    overlay.hoverChipRow = 1;
    overlay.hoverNote = 38;
    // -1 from the keyboard does not clear a hover that already belongs to a chip.
    overlay.keyboardNoteHovered (-1); // the pointer left the keys for a chip
    EXPECT_EQ (overlay.hoverChipRow, 1);
    EXPECT_EQ (overlay.hoverNote, 38);

    overlay.keyboardNoteHovered (60);
    EXPECT_EQ (overlay.hoverNote, 60);
    EXPECT_EQ (overlay.hoverChipRow, -1);

    // A note outside the MIDI range 0 to 127 clears the hover.
    overlay.keyboardNoteHovered (200);
    EXPECT_EQ (overlay.hoverNote, -1);
}

//==============================================================================
TEST_F (OverlayFixture, HidingReleasesTheKeyEndsRecordingAndSilencesEverything)
{
    overlay.setVisible (true);
    overlay.auditionKeyboard.heldNote = 60;
    // Rows 2 and 3 have previews running, so hiding must switch both off.
    overlay.previewActive = { false, false, true, true, false, false };
    overlay.recordingRow = 2;
    overlay.recordingSound = 1;
    overlay.learnToken = 11;
    overlay.hoverNote = 40;
    // Hooks recorded during setup are dropped, so only the ones caused by hiding are counted and
    // ordered.
    recorder.forget();

    overlay.setVisible (false);

    EXPECT_EQ (overlay.auditionKeyboard.heldNote, -1);
    EXPECT_FALSE (overlay.isRecording());
    EXPECT_EQ (overlay.hoverNote, -1);
    for (const bool on : overlay.previewActive)
        EXPECT_FALSE (on);
    // Recording an existing sound (index 1) gives the note-change message instead of the
    // adding-a-sound one.
    EXPECT_EQ (overlay.statusLabel.getText(), "Note change cancelled. This sound is unchanged.");

    // The release comes before the cancel, which drops it together with
    // everything else queued.
    std::vector<juce::String> order;
    for (const auto& call : recorder.calls)
        order.push_back (call.hook);
    // (The host note display takes a fresh snapshot of the counters.)
    EXPECT_EQ (order, (std::vector<juce::String> { "releaseAuditionKey", "getHostNoteActivity", "cancelNoteLearn",
                                                   "clearRowPreviewNotes", "cancelAuditions" }));
}

TEST_F (OverlayFixture, LeavingTheKitEditorSilencesAuditionsButEnteringItDoesNot)
{
    overlay.auditionKeyboard.heldNote = 48;
    overlay.previewActive[0] = true;
    recorder.forget();

    // Each silencing hook runs once on leaving the kit editor.
    overlay.setView (View::library);
    EXPECT_EQ (recorder.count ("releaseAuditionKey"), 1);
    EXPECT_EQ (recorder.count ("clearRowPreviewNotes"), 1);
    EXPECT_EQ (recorder.count ("cancelAuditions"), 1);
    EXPECT_FALSE (overlay.previewActive[0]);

    recorder.forget();
    overlay.setView (View::kitEditor);
    EXPECT_EQ (recorder.count ("cancelAuditions"), 0);
    EXPECT_EQ (recorder.count ("clearRowPreviewNotes"), 0);
}

TEST_F (DeviceProfileOverlayFrame, DestroyingSilencesEverything)
{
    // The recorder lives outside the block so that it can count the hooks the overlay calls while
    // it is destroyed.
    KitEditorHookRecorder recorder;
    {
        Overlay overlay (recorder.make());
        overlay.auditionKeyboard.heldNote = 50;
        overlay.recordingRow = 0;
        overlay.learnToken = 3;
        recorder.forget();
    }

    EXPECT_EQ (recorder.count ("releaseAuditionKey"), 1);
    EXPECT_EQ (recorder.count ("cancelNoteLearn"), 1);
    EXPECT_EQ (recorder.count ("clearRowPreviewNotes"), 1);
    EXPECT_EQ (recorder.count ("cancelAuditions"), 1);
}

//==============================================================================
TEST_F (OverlayFixture, TickWhileHiddenKeepsEverythingSilent)
{
    juce::Component parent;
    parent.addAndMakeVisible (overlay);
    // The overlay's own flag stays visible, so only the tick can notice that it is not showing.
    parent.setVisible (false); // hidden through its parent: no visibilityChanged
    overlay.auditionKeyboard.heldNote = 62;
    overlay.previewActive[4] = true;
    recorder.forget();

    overlay.runEditorTick();

    EXPECT_EQ (recorder.count ("releaseAuditionKey"), 1);
    EXPECT_EQ (recorder.count ("clearRowPreviewNotes"), 1);
    // While hidden, the tick only silences and never asks which kit is active.
    EXPECT_EQ (recorder.count ("getActiveProfileId"), 0);
    EXPECT_FALSE (overlay.previewActive[4]);
    // The overlay is detached before the local parent goes out of scope, because the overlay is a
    // fixture member that outlives it.
    parent.removeChildComponent (&overlay);
}

TEST_F (OverlayFixture, TickFollowsTheActiveKitAndPollsTheLearn)
{
    overlay.setVisible (true);
    overlay.activeProfileId = "gm_standard";

    // Same kit: the learn word is polled with the recording's token.
    overlay.recordingRow = 1;
    overlay.recordingSound = -1;
    overlay.learnToken = 9;
    recorder.forget();
    overlay.runEditorTick();
    ASSERT_EQ (recorder.count ("pollLearnedNote"), 1);
    // The poll's first argument is the recording's token.
    EXPECT_EQ (recorder.calls.back().a, 9);
    EXPECT_TRUE (overlay.isRecording());

    struct Case
    {
        int recordingSound;
        const char* message;
    };
    const Case cases[] = {
        { -1, "The active kit changed. Click Add sound again when you're ready." },
        { 2, "The active kit changed. Click Record again when you're ready." },
    };

    for (const auto& c : cases)
    {
        overlay.recordingRow = 1;
        overlay.recordingSound = c.recordingSound;
        overlay.learnToken = 9;
        overlay.previewActive[1] = true;
        overlay.auditionKeyboard.heldNote = 45;
        // The recorder's active id alternates between cases, so every tick sees a changed kit.
        recorder.activeId = recorder.activeId == "user_x" ? "user_y" : "user_x";
        recorder.forget();

        overlay.runEditorTick();

        EXPECT_EQ (overlay.activeProfileId, recorder.activeId);
        EXPECT_FALSE (overlay.isRecording());
        EXPECT_EQ (overlay.auditionKeyboard.heldNote, -1);
        EXPECT_FALSE (overlay.previewActive[1]);
        EXPECT_EQ (recorder.count ("cancelNoteLearn"), 1);
        EXPECT_EQ (recorder.count ("clearRowPreviewNotes"), 1);
        EXPECT_EQ (recorder.count ("pollLearnedNote"), 0);
        // The message depends on whether a new sound (-1) or an existing one was being recorded,
        // and it is shown as an error.
        EXPECT_EQ (overlay.statusLabel.getText(), c.message);
        EXPECT_EQ (overlay.statusLabel.findColour (juce::Label::textColourId), Overlay::errorColour);
    }

    // Nothing to follow: no preview is cleared, nothing polled.
    recorder.forget();
    // The overlay now has the recorder's id and is not recording, so this tick finds nothing to
    // follow or poll.
    overlay.runEditorTick();
    EXPECT_EQ (recorder.count ("clearRowPreviewNotes"), 0);
    EXPECT_EQ (recorder.count ("pollLearnedNote"), 0);
}

//==============================================================================
TEST_F (OverlayFixture, PaintsTheBackdropPanelHeaderAndRowCards)
{
    using KadroTest::blend;
    using KadroTest::closeTo;
    const juce::Colour backdrop (0xd8070911), panel (0xff11111b), header (0xff181926);

    overlay.setView (View::library);
    auto image = KadroTest::render (overlay);
    // (20, 20) lies outside the panel, on the translucent backdrop, hence the small tolerance.
    // (86, 300) is just inside the panel's left edge, and (80, 260) is on that edge's outline,
    // where the wide tolerance allows for anti-aliasing.
    EXPECT_TRUE (closeTo (image.getPixelAt (20, 20), backdrop, 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (86, 300), panel));
    EXPECT_TRUE (closeTo (image.getPixelAt (90, 100), header));  // lower part of the header band: square corners
    EXPECT_TRUE (closeTo (image.getPixelAt (80, 260), juce::Colour (0xff5b6078), 60)); // the outline

    overlay.setView (View::kitEditor);
    overlay.selectRow (2);
    image = KadroTest::render (overlay);
    // x 112 is inside each card (110 to 390), and y 174+42r is 19 below each card's top, its
    // vertical middle.
    const auto rowFill = [&image] (int r) { return image.getPixelAt (112, 174 + 42 * r); };
    // Only the selected row is tinted with its instrument colour at alpha 0x21 over the header
    // colour; the other rows stay plain header.
    EXPECT_TRUE (closeTo (rowFill (2), blend (header, Overlay::instrumentColour (2).withAlpha ((juce::uint8) 0x21))))
        << rowFill (2).toDisplayString (true);
    EXPECT_TRUE (closeTo (rowFill (1), header));
    EXPECT_TRUE (closeTo (rowFill (4), header));
}

//==============================================================================
// The real thing: the overlay on a processor's hooks in a private HOME, with
// the factory kits and a few user kits, opened as the editor opens it.
struct LibraryOnProcessor : public ::testing::Test
{
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();

        // The user kit folder is created and filled with three kits as multi-line JSON, each named
        // by its id, before the host reads the store.
        const auto folder = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory();
        ASSERT_TRUE (folder.createDirectory());
        for (const auto& [id, name] : { std::pair<const char*, const char*> { "user_studio", "Studio A Drums" },
                                        { "user_live", "Live Room Kit" },
                                        { "user_pads", "Finger Pads (MPC layout)" } })
        {
            const auto kit = KadroTest::makeTwoNoteKit (id, name);
            ASSERT_TRUE (folder.getChildFile (kit.id + ".json").replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
        }

        // Made after the display check: the test's own display must be up
        // before the first component connects to one.
        editor = std::make_unique<KadroTest::TestEditor>();
        // The overlay is added hidden, as a child of the editor's content, and only open() shows
        // it.
        host = std::make_unique<KitEditorHost> (*harness.processor);
        editor->content.addChildComponent (host->getOverlay());
        window = std::make_unique<KadroTest::TestWindow> (*editor, 960, 518);
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    // The window goes first so nothing is on screen. Then the host goes, whose overlay sits in the
    // editor's content, and the editor last.
    void TearDown() override
    {
        window.reset();
        host.reset();
        editor.reset();
    }

    // What the editor's kit button does.
    void open()
    {
        auto& overlay = host->getOverlay();
        overlay.openLibrary();
        overlay.setBounds (0, 0, 960, 518);
        overlay.toFront (false);
        KadroTest::pump (50);
    }

    Overlay& overlay() { return host->getOverlay(); }

    KadroTest::ProcessorHarness harness;
    std::unique_ptr<KadroTest::TestEditor> editor;
    std::unique_ptr<KitEditorHost> host;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

TEST_F (LibraryOnProcessor, OpensOnAllWithTheActiveKitSelectedAndFocusesTheSearch)
{
    open();

    EXPECT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().getView(), View::library);
    // Three user kits plus 28 factory kits, less the eight legacy ones. User kits come first by
    // name: "Finger Pads", then "Live Room", then "Studio A".
    EXPECT_EQ (overlay().browser.kitButtons.size(), 3 + 28 - 8); // the eight legacy factory kits stay out
    EXPECT_EQ (overlay().browser.kitButtons[0]->profileId, "user_pads"); // user kits first, by name
    EXPECT_EQ (overlay().browser.selectedProfileId, "gm_standard");
    ASSERT_TRUE (overlay().librarySelection.has_value());
    EXPECT_EQ (overlay().librarySelection->id, "gm_standard");
    EXPECT_TRUE (overlay().browser.searchEditor.hasKeyboardFocus (false));
    // Delete is off because the kit loaded, gm_standard, is a factory kit.
    EXPECT_FALSE (overlay().deleteButton.isEnabled()); // a factory kit is loaded

    KadroTest::saveSnapshot (*editor, "kit-library");

    user->type ("room");
    KadroTest::pump (30);
    KadroTest::saveSnapshot (*editor, "kit-library-search");

    // Appends to "room", and the resulting search matches nothing.
    user->type ("zzz");
    KadroTest::pump (30);
    KadroTest::saveSnapshot (*editor, "kit-library-no-match");
}

TEST_F (LibraryOnProcessor, AKitSavedBetweenTwoClicksRebuildsTheListInsideTheClick)
{
    open();
    auto& browser = overlay().browser;
    const auto buttonOf = [&browser] (const juce::String& id)
    { return dynamic_cast<DeviceProfileBrowser::KitButton*> (KadroTest::findById (browser, "kit-choice-" + id)); };

    auto* live = buttonOf ("user_live");
    ASSERT_NE (live, nullptr);
    user->click (*live, { 40, 14 });
    ASSERT_TRUE (overlay().librarySelection.has_value());
    EXPECT_EQ (overlay().librarySelection->id, "user_live");

    // Another instance saves a kit that sorts in first.
    const auto kit = KadroTest::makeTwoNoteKit ("user_added", "Aardvark Kit");
    // The kit is written straight to the user folder, as another instance would, without telling
    // this overlay.
    ASSERT_TRUE (DeviceProfiles::DeviceProfileManager::getUserProfileFile (kit.id)
                     .replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));

    auto* studio = buttonOf ("user_studio");
    ASSERT_NE (studio, nullptr);
    // This click rebuilds the list: the new file is found and "Aardvark Kit" sorts in first, while
    // the clicked button is still handling the click.
    user->click (*studio, { 40, 14 });

    // The click's own button was deleted by the rebuild it caused.
    EXPECT_EQ (browser.kitButtons[0]->profileId, "user_added");
    ASSERT_TRUE (overlay().librarySelection.has_value());
    EXPECT_EQ (overlay().librarySelection->id, "user_studio");
    EXPECT_EQ (browser.selectedProfileId, "user_studio");
    // The button is looked up again because the one clicked was replaced, and the fresh button
    // must be the toggled one.
    EXPECT_TRUE (buttonOf ("user_studio")->getToggleState());
    EXPECT_TRUE (overlay().isLibrarySelectionCurrent());
}

TEST_F (LibraryOnProcessor, KitEditorFrameAndHidingSilencesTheProcessor)
{
    open();
    overlay().setView (View::kitEditor);
    overlay().selectRow (1);
    overlay().showStatus ("MIDI 38 already exists. Click Record to try again.", true);
    KadroTest::saveSnapshot (*editor, "kit-editor-frame");

    // A held key and a row preview reach the audio thread...
    auto& p = *harness.processor;
    harness.playing = false;
    // The overlay's own fields are set by hand to match what it would record for a held key and a
    // row preview.
    ASSERT_TRUE (overlay().callbacks.pressAuditionKey (60, 2));
    overlay().auditionKeyboard.heldNote = 60;
    overlay().callbacks.setRowPreviewNote (1, 40, 3);
    overlay().previewActive[1] = true;
    auto out = harness.run (1, 256);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOn());

    // ...and hiding the kit editor ends both at the next block.
    overlay().setVisible (false);
    out = harness.run (1, 256);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].data1, 60);
    // The note-off falls on the first sample of the block just run, since clock has moved 256 past
    // it.
    EXPECT_EQ (out[0].sample, harness.clock - 256);
    // Row 1's preview is cleared in both the live and the playback engine.
    EXPECT_EQ (p.liveEngine.getRowPreviewNote (Kadro::Instrument::SN), 0);
    EXPECT_EQ (p.playbackEngine.getRowPreviewNote (Kadro::Instrument::SN), 0);
}
} // namespace
