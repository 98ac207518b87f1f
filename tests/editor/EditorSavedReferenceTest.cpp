// Whether the project counts as unsaved: it differs from the project file last
// saved or loaded in this plug-in instance. Neither a JSON import nor closing
// and reopening the window changes that reference, so a project load asks
// before it replaces work that was never saved.

#include "editor/EditorProjectTestSupport.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

class SavedReference : public ProjectFlowFixture
{
protected:
    void SetUp() override
    {
        ProjectFlowFixture::SetUp();
        if (IsSkipped())
            return;

        // "Other" holds the project as it came; "Home" a written change of
        // it and is the open project.
        saveInLibrary ("Other");
        const auto otherText = projectText();
        clickOn (library().closeButton);
        clickCell (2, 6);
        clickOn (EditorTestAccess::writeButton (ed()));
        saveInLibrary ("Home", "Sketch");
        homeText = projectText();
        ASSERT_NE (homeText, otherText);
        clickOn (library().closeButton);
        ASSERT_FALSE (library().isVisible());
    }

    // The library's unsaved marker beside an entry (the library opened, then
    // closed again).
    bool unsavedMarkerShown (const juce::String& name)
    {
        openLibrary();
        bool shown = false;
        for (int i = 0; i < library().projectButtons.size(); ++i)
            if (library().projectButtons[i]->getButtonText() == name && i < library().unsavedMarkers.size())
                shown = library().unsavedMarkers[i]->isVisible();
        clickOn (library().closeButton);
        return shown;
    }

    // Asks to load "Other": true when the unsaved-project prompt opened
    // (left open), false when the load ran at once.
    bool loadingOtherAsks()
    {
        loadFromLibrary ("Other");
        return prompt().isVisible();
    }

    // Back to "Home" as saved, discarding whatever is unsaved.
    void backToHome()
    {
        if (prompt().isVisible())
            clickOn (prompt().cancelButton);
        loadFromLibrary ("Home");
        if (prompt().isVisible())
            clickOn (prompt().discardAndLoadButton);
        ASSERT_FALSE (prompt().isVisible());
        ASSERT_FALSE (library().isVisible());
        ASSERT_EQ (projectText(), homeText);
        ASSERT_FALSE (bufferDirty());
    }

    // JSON applied as a user does it: "{}", the text pasted over the shown
    // one (or left as shown when empty), "Apply" from the keyboard.
    void applyJson (const juce::String& text)
    {
        auto& overlay = EditorTestAccess::jsonOverlay (ed());
        clickOn (EditorTestAccess::jsonButton (ed()));
        ASSERT_TRUE (overlay.isVisible());
        if (text.isNotEmpty())
        {
            juce::SystemClipboard::copyTextToClipboard (text);
            user->click (overlay.jsonEditor, { 40, 40 });
            user->press ('a', juce::ModifierKeys::ctrlModifier);
            user->press ('v', juce::ModifierKeys::ctrlModifier);
            pump (20);
        }
        user->leaveWindow(); // no hover hint takes the status line
        overlay.applyButton.grabKeyboardFocus();
        user->press (juce::KeyPress (juce::KeyPress::returnKey));
        pump (20);
        ASSERT_FALSE (overlay.isVisible()) << overlay.errorLabel.getText();
        ASSERT_EQ (statusText(), "Status: JSON applied");
    }

    juce::String homeText;
};

juce::String patternText()
{
    return juce::JSON::toString (makePattern ("Solo", { { Instrument::BD, "x.x.x.x.x.x.x.x." } }).build().toJson (false), true);
}

juce::String chainText()
{
    SongMode::SongChain chain;
    chain.sequence = { makePattern ("M", { { Instrument::SN, "....x......." } }).build(),
                       makePattern ("N", { { Instrument::CH, "x.x.x.x.x.x.x.x." } }).build() };
    return chain.toJsonString (false);
}

juce::String projectJsonText()
{
    return makeProject ({ makeSection ("Intro", { makePattern ("I", { { Instrument::OH, "..x...x...x...x." } }).build() }),
                          makeSection ("Drop", { makePattern ("D", { { Instrument::BD, "xxxx" } }).build() }) })
        .toJsonString (false);
}

// Each kind of JSON applied leaves the project unsaved: the library marks it,
// a load asks first, and Ctrl+Z still takes the import back. The project
// applied exactly as shown stays as saved.
TEST_F (SavedReference, AnImportIsNoSave)
{
    struct Case
    {
        const char* what;
        juce::String text; // empty: the shown project, unchanged
        bool unsaved;
    };
    const Case cases[] = {
        { "a pattern", patternText(), true },
        { "a chain", chainText(), true },
        { "a project", projectJsonText(), true },
        { "the shown project unchanged", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        applyJson (c.text);
        EXPECT_FALSE (writeEnabled()) << "the import is written: nothing to Write";
        EXPECT_EQ (projectText() != homeText, c.unsaved);
        EXPECT_EQ (unsavedMarkerShown ("Home"), c.unsaved);

        ASSERT_EQ (loadingOtherAsks(), c.unsaved);
        if (c.unsaved)
        {
            EXPECT_EQ (prompt().messageLabel.getText(), "Save changes to \"Home\" before loading another project?");

            // Cancelled: the import is still there, and Ctrl+Z takes it back.
            EXPECT_TRUE (user->press (juce::KeyPress::escapeKey));
            EXPECT_FALSE (prompt().isVisible());
            clickOn (library().closeButton);
            EXPECT_NE (projectText(), homeText);
            EXPECT_TRUE (user->press ('z', juce::ModifierKeys::ctrlModifier));
            pump (20);
            EXPECT_EQ (projectText(), homeText) << "undo returns to the project before the import";
        }
        else
        {
            EXPECT_EQ (statusText(), "Status: Project loaded - Other");
        }

        backToHome();
    }
}

// The reference belongs to the instance: a later window compares with the
// project last saved or loaded, whatever happened before or while no window
// was open; only the instance's first window starts it.
TEST_F (SavedReference, ClosingTheWindowForgetsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> beforeClosing, whileClosed;
        bool unsaved;
    };
    const Case cases[] = {
        { "nothing changed", [] {}, [] {}, false },
        { "edited and written, then closed", [this]
          {
              clickCell (4, 9);
              clickOn (EditorTestAccess::writeButton (ed()));
              ASSERT_FALSE (bufferDirty());
          },
          [] {}, true },
        { "an edit pending when closed", [this] { clickCell (5, 3); }, [] {}, true },
        { "changed from outside while closed", [] {}, [this]
          {
              const auto other = documentOf (projectsFolder().getChildFile ("Other.json")).getProperty ("project", {});
              ASSERT_TRUE (processor.applyPortableProject (other).wasOk());
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.beforeClosing();
        closeEditor();
        c.whileClosed();
        openEditor();

        EXPECT_EQ (EditorTestAccess::currentProjectName (ed()), "Home") << "the open project is still known";
        EXPECT_EQ (unsavedMarkerShown ("Home"), c.unsaved);
        ASSERT_EQ (loadingOtherAsks(), c.unsaved);
        if (c.unsaved)
        {
            EXPECT_EQ (prompt().messageLabel.getText(), "Save changes to \"Home\" before loading another project?");
            EXPECT_TRUE (prompt().saveAndLoadButton.isVisible()) << "the open project can be saved over";
        }

        backToHome();
    }
}

// The host's state carries the reference: a state restored while the window
// is open replaces the open project's, so the window asks about what the
// restored song risks, not about the project it replaced.
TEST_F (SavedReference, AStateRestoredWhileTheWindowIsOpenBringsItsReference)
{
    juce::MemoryBlock homeState;
    processor.getStateInformation (homeState);

    // A song another instance wrote and never saved as a project.
    juce::MemoryBlock unsavedState;
    {
        KadroAudioProcessor other;
        other.liveEngine.setSectionedProject (makeProject ({ makeSection ("Sketch", { makePattern ("S", { { Instrument::OH, "x.x.x.x." } }) }) }));
        other.getStateInformation (unsavedState);
    }

    processor.setStateInformation (unsavedState.getData(), (int) unsavedState.getSize());
    tick();
    EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()), juce::File()) << "the open project is no longer known";
    ASSERT_TRUE (loadingOtherAsks());
    EXPECT_EQ (prompt().messageLabel.getText(), "Save this unsaved project before loading another project?");
    EXPECT_FALSE (prompt().saveAndLoadButton.isVisible());
    clickOn (prompt().cancelButton);
    clickOn (library().closeButton);

    processor.setStateInformation (homeState.getData(), (int) homeState.getSize());
    tick();
    EXPECT_EQ (EditorTestAccess::currentProjectName (ed()), "Home");
    EXPECT_EQ (projectText(), homeText);
    EXPECT_FALSE (unsavedMarkerShown ("Home"));
    EXPECT_FALSE (loadingOtherAsks()) << "the restored song is the project as saved";
    EXPECT_EQ (statusText(), "Status: Project loaded - Other");
}
} // namespace
