/*
 * Checks the save browser in two ways. The static layout functions getLayout and getSidebarLayout
 * are called with chosen sizes and compared with fixed rectangles. The SaveBrowserWindow fixture
 * builds a browser in a real test window over a private home folder and drives it with simulated
 * clicks and keys. Every choice the browser reports goes through its callback into chosen, so
 * tests can check handed-over files, cancels (an empty File) or that nothing was chosen. Prompts
 * and failures are read back through getPromptMode, getStatusText and components found by their
 * IDs.
 */
#include <gtest/gtest.h>

#include "SaveWindowTestSupport.h"
#include "pluginkit/export/ExportTheme.h"
#include "support/TempHome.h"

namespace
{
using mirale::SaveBrowser;
using Mode = SaveBrowser::PromptMode;
using R = juce::Rectangle<int>;

//==============================================================================
// The layout numbers, without a window.
TEST (SaveBrowserLayout, DefaultSizeWithAndWithoutAStatusLine)
{
    // Worked numbers for 720 by 520: the header is 48 high, and the sidebar starts 12 below it at
    // y 60, ending at 416 so that Cancel fits at 428. Save sits at 468 to 500, leaving a 20 pixel
    // bottom margin. The right column starts at x 194, which is 20 plus 150 plus 24. The file list
    // sits 6 inside its frame. The description label starts 12 after the title (20 + 131 + 12 =
    // 163) and runs to 20 from the right edge.
    const auto plain = SaveBrowser::getLayout (720, 520, 120.2f, false, 8, Mode::none);
    EXPECT_EQ (plain.header, R (0, 0, 720, 48));
    EXPECT_EQ (plain.titleLabel, R (20, 8, 131, 32));
    EXPECT_EQ (plain.descriptionLabel, R (163, 8, 537, 32));
    EXPECT_EQ (plain.sidebar, R (20, 60, 150, 356));
    EXPECT_EQ (plain.cancelButton, R (20, 428, 142, 32));
    EXPECT_EQ (plain.saveButton, R (20, 468, 142, 32));
    EXPECT_EQ (plain.pathField, R (194, 60, 452, 32));
    EXPECT_EQ (plain.upButton, R (652, 60, 48, 32));
    EXPECT_EQ (plain.listFrame, R (194, 100, 506, 356));
    EXPECT_EQ (plain.fileList, R (200, 106, 494, 344));
    EXPECT_EQ (plain.nameField, R (194, 468, 506, 32));
    EXPECT_TRUE (plain.statusLabel.isEmpty());
    // The prompt panel is centred: (720 - 610) / 2 = 55 and (520 - 230) / 2 = 145.
    EXPECT_EQ (plain.promptPanel, R (55, 145, 610, 230));

    // With a status line the list frame loses 60 pixels, from 356 to 296. The frame then ends at
    // 396, and the 52-high status label starts 12 below it at 408. The name field keeps its place.
    const auto withStatus = SaveBrowser::getLayout (720, 520, 120.0f, true, 8, Mode::none);
    EXPECT_EQ (withStatus.statusLabel, R (194, 408, 506, 52));
    EXPECT_EQ (withStatus.listFrame, R (194, 100, 506, 296));
    EXPECT_EQ (withStatus.nameField, plain.nameField);

    // The smallest window and a narrow one: everything stays inside.
    const auto small = SaveBrowser::getLayout (560, 440, 120.0f, true, 8, Mode::none);
    // At 560 by 440 the frame is 560 - 20 - 194 = 346 wide. The name field sits 52 above the
    // bottom (440 - 52 = 388), and the panel is centred vertically at (440 - 230) / 2 = 105.
    EXPECT_EQ (small.listFrame, R (194, 100, 346, 216));
    EXPECT_EQ (small.nameField, R (194, 388, 346, 32));
    EXPECT_EQ (small.promptPanel, R (46, 105, 468, 230));
    // A title wider than the window is held to the window less 20 on each side: 400 - 40 = 360.
    EXPECT_EQ (SaveBrowser::getLayout (400, 300, 500.0f, false, 8, Mode::none).titleLabel, R (20, 8, 360, 32));
}

// For each prompt mode, checks how the panel and its rows are placed at several window widths.
TEST (SaveBrowserLayout, PromptPanelAndItsRowsForEachMode)
{
    struct Case
    {
        int width;
        Mode mode;
        R panel, message, acceptButton, backButton;
    };

    // The accept button's right edge is 20 inside the panel (486 + 104 = 590 = 610 - 20), and Back
    // sits 10 to its left. Replace rows use 28-high buttons at y 182, and new-folder rows use
    // 32-high buttons at y 178; both end at 210. The 659 and 660 rows pin the panel width where it
    // changes from 551 to 550.
    const Case cases[] = {
        { 720, Mode::replace, R (55, 145, 610, 230), R (20, 60, 570, 90), R (486, 182, 104, 28), R (372, 182, 104, 28) },
        { 720, Mode::newFolder, R (55, 145, 610, 230), R (20, 60, 570, 40), R (486, 178, 104, 32), R (372, 178, 104, 32) },
        { 560, Mode::newFolder, R (46, 145, 468, 230), R (20, 60, 428, 40), R (344, 178, 104, 32), R (230, 178, 104, 32) },
        { 659, Mode::replace, R (54, 145, 551, 230), R (20, 60, 511, 90), R (427, 182, 104, 28), R (313, 182, 104, 28) },
        { 660, Mode::replace, R (55, 145, 550, 230), R (20, 60, 510, 90), R (426, 182, 104, 28), R (312, 182, 104, 28) },
    };

    for (const auto& c : cases)
    {
        const auto layout = SaveBrowser::getLayout (c.width, 520, 100.0f, false, 8, c.mode);
        SCOPED_TRACE (c.width);
        EXPECT_EQ (layout.promptPanel, c.panel);
        // The heading and the folder-name field span the panel less 20 on each side, and the
        // folder-name field starts right below the message.
        EXPECT_EQ (layout.promptHeading, R (20, 20, c.panel.getWidth() - 40, 30));
        EXPECT_EQ (layout.promptMessage, c.message);
        EXPECT_EQ (layout.folderNameField, R (20, c.message.getBottom(), c.panel.getWidth() - 40, 32));
        EXPECT_EQ (layout.promptAcceptButton, c.acceptButton);
        EXPECT_EQ (layout.promptBackButton, c.backButton);
    }
}

// Worked sidebar numbers: New Folder takes 0 to 32, the locations label starts 8 lower at 40, and
// the location buttons are 28 high with 4 between them. Two fixed buttons end at 90 + 28 = 118.
// Five recent folders add a label at 118 + 8 = 126 and buttons from 144 in steps of 32, so the
// last one ends at 272 + 28 = 300.
TEST (SaveBrowserLayout, SidebarGrowsWithTheRecentFolders)
{
    const auto none = SaveBrowser::getSidebarLayout (142, 0);
    EXPECT_EQ (none.newFolderButton, R (0, 0, 142, 32));
    EXPECT_EQ (none.locationsLabel, R (0, 40, 142, 18));
    EXPECT_EQ (none.locationButtons, (juce::Array<R> { R (0, 58, 142, 28), R (0, 90, 142, 28) }));
    EXPECT_TRUE (none.recentLabel.isEmpty());
    EXPECT_EQ (none.contentHeight, 118);

    const auto five = SaveBrowser::getSidebarLayout (142, 5);
    EXPECT_EQ (five.recentLabel, R (0, 126, 142, 18));
    ASSERT_EQ (five.locationButtons.size(), 7);
    EXPECT_EQ (five.locationButtons[2], R (0, 144, 142, 28));
    EXPECT_EQ (five.locationButtons[6], R (0, 272, 142, 28));
    EXPECT_EQ (five.contentHeight, 300);
}

//==============================================================================
// A browser in a real window under Xvfb, over a folder tree of its own:
//   <home>/music/Drums/       a folder
//   <home>/music/Groove.mid   a MIDI file
//   <home>/music/notes.txt    not listed
//   <home>/music/.hidden.mid  listed only with hidden files shown
class SaveBrowserWindow : public ::testing::Test
{
protected:
    // Builds four entries so that listing rules can be told apart: a folder, a MIDI file, a
    // non-MIDI file and a hidden MIDI file.
    void SetUp() override
    {
        if (! KadroTest::hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        music.getChildFile ("Drums").createDirectory();
        music.getChildFile ("Groove.mid").replaceWithText ("MThd");
        music.getChildFile ("notes.txt").replaceWithText ("x");
        music.getChildFile (".hidden.mid").replaceWithText ("MThd");
        open ({});
    }

    // The window is built around a reference to the browser, so it is reset before the browser.
    // The look and feel is detached before the browser goes.
    void TearDown() override
    {
        window.reset();

        if (browser != nullptr)
            browser->setLookAndFeel (nullptr);

        browser.reset();
    }

    // Recreates the browser, its window and its input driver in that order, each built from the
    // one before. The suggested file is Kadro-Beat.mid in music. The list must finish loading
    // before focus and row checks.
    void open (const juce::Array<juce::File>& recent, int width = 720, int height = 520)
    {
        window.reset();
        browser.reset();
        browser = std::make_unique<SaveBrowser> (music.getChildFile ("Kadro-Beat.mid"), presentation,
                                                 [this] (juce::File f) { chosen.add (f); }, recent);
        browser->setLookAndFeel (&theme);
        window = std::make_unique<KadroTest::TestWindow> (*browser, width, height);
        user = std::make_unique<KadroTest::UserInput> (*window);
        waitForList();
        browser->focusFileName();
    }

    // Pumps events around the wait on isListStillLoading, so that rows exist before a test counts
    // or clicks them.
    void waitForList()
    {
        KadroTest::pump (30);
        KadroTest::pumpWhile ([this] { return browser->isListStillLoading(); });
        KadroTest::pump (30);
    }

    // Fails the test with a runtime_error when no component under the browser carries the ID.
    template <typename T = juce::Component>
    T& child (const juce::String& id) { return KadroTest::childById<T> (*browser, id); }

    juce::TextEditor& field (const juce::String& id) { return child<juce::TextEditor> (id); }
    juce::Button& button (const juce::String& id) { return child<juce::Button> (id); }
    juce::FileListComponent& list() { return child<juce::FileListComponent> ("files"); }
    int rowCount() { return list().getModel()->getNumRows(); }

    void click (juce::Component& c) { user->click (c, c.getLocalBounds().getCentre()); KadroTest::pump (10); }

    // Replaces a field's text as a user does: click, select all, type.
    void typeInto (juce::TextEditor& editor, const juce::String& text)
    {
        click (editor);
        // Ctrl+A selects all first, so that typing replaces the old text. For empty text, Delete
        // removes the selection, because typing nothing would leave it in place.
        user->press ('a', juce::ModifierKeys::ctrlModifier);

        if (text.isEmpty())
            user->press (juce::KeyPress::deleteKey);
        else
            user->type (text);

        KadroTest::pump (10);
    }

    // Returns whether the browser took the key, which the key tests assert on.
    bool press (int key, juce::ModifierKeys mods = {}) { const auto used = user->press (key, mods); KadroTest::pump (10); return used; }

    void clickRow (int row, bool twice = false)
    {
        const auto centre = list().getRowPosition (row, true).getCentre();

        if (twice)
            user->doubleClick (list(), centre);
        else
            user->click (list(), centre);

        KadroTest::pump (30);
    }

    // Members are initialised in declaration order: music needs home, and theme is built from
    // presentation, so these lines must stay in this order.
    KadroTest::ScopedTempHome home;
    juce::File music = home.getHome().getChildFile ("music");
    mirale::MidiFileSaveController::Presentation presentation = KadroTest::editorSavePresentation();
    mirale::ExportTheme theme { presentation };
    // Collects each file the browser hands to its callback; a cancel adds an empty File.
    juce::Array<juce::File> chosen;
    std::unique_ptr<SaveBrowser> browser;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

// The highlighted range 0 to 10 is "Kadro-Beat" without ".mid". The bounds match getLayout's
// default layout. New Folder sits at the sidebar's origin (20, 60) in browser coordinates.
TEST_F (SaveBrowserWindow, StartsInTheSuggestedFolderWithTheNamePartSelectedAndTheLayoutApplied)
{
    EXPECT_EQ (browser->getCurrentFolder(), music);
    EXPECT_EQ (field ("path").getText(), music.getFullPathName());
    EXPECT_EQ (field ("filename").getText(), "Kadro-Beat.mid");
    EXPECT_TRUE (field ("filename").hasKeyboardFocus (false));
    EXPECT_EQ (field ("filename").getHighlightedRegion(), juce::Range<int> (0, 10));
    EXPECT_EQ (child<juce::Label> ("description").getText(), "Kadro / Kick Drum");
    EXPECT_EQ (field ("filename").getTitle(), "File name");

    EXPECT_EQ (child ("sidebar").getBounds(), R (20, 60, 150, 356));
    EXPECT_EQ (button ("cancel").getBounds(), R (20, 428, 142, 32));
    EXPECT_EQ (button ("save").getBounds(), R (20, 468, 142, 32));
    EXPECT_EQ (field ("path").getBounds(), R (194, 60, 452, 32));
    EXPECT_EQ (button ("up").getBounds(), R (652, 60, 48, 32));
    EXPECT_EQ (browser->getListFrame(), R (194, 100, 506, 356));
    EXPECT_EQ (field ("filename").getBounds(), R (194, 468, 506, 32));
    EXPECT_EQ (KadroTest::boundsIn (*browser, button ("new-folder")), R (20, 60, 142, 32));

    // Only folders and MIDI files, without hidden ones.
    ASSERT_EQ (rowCount(), 2);
    clickRow (1);
    EXPECT_EQ (list().getSelectedFile(), music.getChildFile ("Groove.mid"));
}

TEST_F (SaveBrowserWindow, ThePathFieldOpensTypedFoldersAndExplainsWhatItCannotOpen)
{
    // A Music folder exists both in the home folder and in music, so a tilde path and a relative
    // path lead to different places.
    const auto homeFolder = home.getHome();
    homeFolder.getChildFile ("Music").createDirectory();
    music.getChildFile ("Music").createDirectory();

    struct Case
    {
        juce::String typed;
        juce::File expectedFolder;
        juce::String expectedStatus;
    };

    const auto missing = music.getChildFile ("Missing");
    const auto aFile = music.getChildFile ("Groove.mid");
    const juce::File tildeFolder (music.getFullPathName() + "/~x"), tildeMissing (music.getFullPathName() + "/~nobody");
    ASSERT_TRUE (tildeFolder.createDirectory());

    // "~" is expanded only on its own or before "/". "~x" and "~nobody" are names relative to the
    // current folder, which is why the failed case reports music/~nobody. Surrounding spaces are
    // trimmed, and a failed path leaves the browser in music.
    const Case cases[] = {
        { "~", homeFolder, {} },
        { "~/Music", homeFolder.getChildFile ("Music"), {} },
        { "Music", music.getChildFile ("Music"), {} },        // relative to the current folder (music)
        { "~x", tildeFolder, {} },                            // so is a name beginning with "~"
        { "~nobody", music, "Cannot open folder: " + tildeMissing.getFullPathName() },
        { "  /tmp  ", juce::File ("/tmp"), {} },
        { aFile.getFullPathName(), music, "Cannot open folder: " + aFile.getFullPathName() },
        { missing.getFullPathName(), music, "Cannot open folder: " + missing.getFullPathName() },
        { "   ", music, "Enter a folder path." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Each case starts from music, so relative names resolve against the same folder.
        browser->navigate (music);
        typeInto (field ("path"), c.typed);
        press (juce::KeyPress::returnKey);

        EXPECT_EQ (browser->getCurrentFolder(), c.expectedFolder);
        EXPECT_EQ (browser->getStatusText(), c.expectedStatus);

        if (c.expectedStatus.isEmpty())
            EXPECT_EQ (field ("path").getText(), c.expectedFolder.getFullPathName());
        else
            EXPECT_EQ (child<juce::Label> ("status").findColour (juce::Label::textColourId), presentation.danger);
    }

    // Typing in the path field only navigates and never hands a file over.
    EXPECT_TRUE (chosen.isEmpty());
}

TEST_F (SaveBrowserWindow, SaveHandsOverTheTypedNameOrExplainsWhyNot)
{
    struct Case
    {
        juce::String name;
        bool handedOver;
    };

    // Any extension and any leading "~" are accepted as part of a file name. Empty names, "." and
    // "..", and names containing "/" are refused.
    const Case cases[] = {
        { "Beat", true }, { " Beat ", true }, { "Beat.txt", true },
        { "~nobody", true }, { "~x.mid", true }, { "~", true },   // names, never home folders
        { "", false }, { ".", false }, { "..", false }, { "a/b", false }, { "~/a", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chosen.clear();
        browser->navigate (music);
        typeInto (field ("filename"), c.name);

        // Save is disabled only for an empty name. For the refused non-empty names it stays
        // enabled and reports the reason in the status line.
        EXPECT_EQ (button ("save").isEnabled(), c.name.isNotEmpty());
        press (juce::KeyPress::returnKey);   // Return in the name field
        click (button ("save"));             // and the button (ignored while disabled)

        if (c.handedOver)
        {
            // Each accepted name is handed over twice, once for Return and once for the Save
            // button, and both times inside music.
            const juce::File inMusic (music.getFullPathName() + "/" + c.name);
            EXPECT_EQ (chosen, (juce::Array<juce::File> { inMusic, inMusic }));
            EXPECT_EQ (inMusic.getParentDirectory(), music);
            EXPECT_EQ (browser->getStatusText(), "");
        }
        else
        {
            EXPECT_TRUE (chosen.isEmpty());

            if (c.name.isNotEmpty())
            {
                EXPECT_EQ (browser->getStatusText(), "Enter a file name without /; use the path field to change folders.");
            }
        }
    }
}

// Save first opens a folder typed in the path field without pressing Return, then hands over the
// current name in that folder. A bad path hands over nothing and leaves the browser in the folder
// it was in.
TEST_F (SaveBrowserWindow, SaveOpensAFolderTypedWithoutReturnFirst)
{
    const auto drums = music.getChildFile ("Drums");
    typeInto (field ("path"), drums.getFullPathName());
    click (button ("save"));
    EXPECT_EQ (browser->getCurrentFolder(), drums);
    EXPECT_EQ (chosen, (juce::Array<juce::File> { drums.getChildFile ("Kadro-Beat.mid") }));

    chosen.clear();
    typeInto (field ("path"), "/no/such/folder");
    click (button ("save"));
    EXPECT_TRUE (chosen.isEmpty());
    EXPECT_EQ (browser->getCurrentFolder(), drums);
    EXPECT_EQ (browser->getStatusText(), "Cannot open folder: /no/such/folder");
}

// Clearing the name disables Save. Selecting a file copies its name into the field, while
// selecting a folder leaves the name as it was.
TEST_F (SaveBrowserWindow, SelectingAFilePutsItsNameInTheFieldAndFoldersOpenOnDoubleClick)
{
    typeInto (field ("filename"), "");
    EXPECT_FALSE (button ("save").isEnabled());

    clickRow (1);   // Groove.mid
    EXPECT_EQ (field ("filename").getText(), "Groove.mid");
    EXPECT_TRUE (button ("save").isEnabled());

    clickRow (0);   // Drums: the name stays
    EXPECT_EQ (field ("filename").getText(), "Groove.mid");

    clickRow (1, true);   // a file does nothing on double click
    EXPECT_EQ (browser->getCurrentFolder(), music);
    EXPECT_TRUE (chosen.isEmpty());

    // Double-clicking the folder opens it and updates the path field to match.
    clickRow (0, true);
    EXPECT_EQ (browser->getCurrentFolder(), music.getChildFile ("Drums"));
    EXPECT_EQ (field ("path").getText(), music.getChildFile ("Drums").getFullPathName());
}

TEST_F (SaveBrowserWindow, KeysEscapeCtrlLAndAltUp)
{
    // Ctrl+L from the name field, with either letter case.
    for (const int letter : { 'l', 'L' })
    {
        browser->focusFileName();
        EXPECT_TRUE (press (letter, juce::ModifierKeys::ctrlModifier));
        EXPECT_TRUE (field ("path").hasKeyboardFocus (false));
        // Ctrl+L moves focus to the path field and selects the whole path, from 0 to its length.
        EXPECT_EQ (field ("path").getHighlightedRegion(), juce::Range<int> (0, music.getFullPathName().length()));
    }

    // Alt+Up goes to the parent, from any field.
    EXPECT_TRUE (press (juce::KeyPress::upKey, juce::ModifierKeys::altModifier));
    // Music's parent is the temporary home, so a single Alt+Up lands there.
    EXPECT_EQ (browser->getCurrentFolder(), home.getHome());

    // At the root Up is disabled and Alt+Up is still taken.
    browser->navigate (juce::File ("/"));
    EXPECT_FALSE (button ("up").isEnabled());
    // At the root Alt+Up is still reported as taken, but the current folder stays "/".
    EXPECT_TRUE (press (juce::KeyPress::upKey, juce::ModifierKeys::altModifier));
    EXPECT_EQ (browser->getCurrentFolder(), juce::File ("/"));
    browser->navigate (music);
    EXPECT_TRUE (button ("up").isEnabled());
    click (button ("up"));
    EXPECT_EQ (browser->getCurrentFolder(), home.getHome());

    // Escape with a modifier is not ours; plain Escape cancels.
    EXPECT_FALSE (press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (chosen.isEmpty());
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (chosen, (juce::Array<juce::File> { juce::File() }));

    click (button ("cancel"));
    EXPECT_EQ (chosen.size(), 2);
    EXPECT_EQ (chosen[1], juce::File());
}

TEST_F (SaveBrowserWindow, TheReplaceQuestion)
{
    std::vector<bool> answers;
    const auto target = music.getChildFile ("Groove.mid");
    // Each call asks the same question again. Answers are collected in order, so the number of
    // answers shows how many questions were answered.
    const auto ask = [&] { browser->askToReplace (target, [&answers] (bool a) { answers.push_back (a); }); KadroTest::pump (10); };

    ask();
    auto& panel = child<juce::Label> ("prompt");
    EXPECT_EQ (browser->getPromptMode(), Mode::replace);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), R (55, 145, 610, 230));
    EXPECT_TRUE (button ("prompt-back").hasKeyboardFocus (false));
    EXPECT_EQ (button ("prompt-back").getHeight(), 28);
    EXPECT_EQ (button ("prompt-accept").getButtonText(), "Replace");
    EXPECT_FALSE (child ("folder-name").isVisible());

    // While the question is open, the prompt panel is the only enabled direct child of the
    // browser.
    for (auto* c : browser->getChildren())
        EXPECT_EQ (c->isEnabled(), c == &panel) << c->getComponentID();

    // While the question is open, Save, Return, Ctrl+L and Alt+Up do nothing.
    EXPECT_FALSE (press ('l', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press (juce::KeyPress::upKey, juce::ModifierKeys::altModifier));
    EXPECT_EQ (browser->getCurrentFolder(), music);
    EXPECT_TRUE (chosen.isEmpty());

    // Back and Escape answer false, Replace true; each answer once.
    click (button ("prompt-back"));
    press (juce::KeyPress::escapeKey);
    EXPECT_EQ (answers, std::vector<bool> { false });
    EXPECT_EQ (browser->getPromptMode(), Mode::replace);   // until the controller acts

    ask();
    press (juce::KeyPress::escapeKey);
    ask();
    click (button ("prompt-accept"));
    click (button ("prompt-accept"));
    EXPECT_EQ (answers, (std::vector<bool> { false, false, true }));
    EXPECT_TRUE (panel.isVisible());

    // A new question drops an unanswered one.
    ask();
    ask();
    click (button ("prompt-accept"));
    EXPECT_EQ (answers.size(), 4u);

    // The controller's failure closes the prompt and shows the error in the
    // status row, which takes 60 pixels from the list.
    std::vector<juce::File> retried;
    ask();
    // A failure closes the prompt without answering it (the count stays 4). The status text is the
    // message, a newline and the path, and the status row takes 60 pixels from the list (356 to
    // 296). Focus returns to the name field.
    browser->showFailure ({ mirale::MidiFileSaveController::Result::Status::failed, target, "Incomplete file write." },
                          [&retried] (juce::File f) { retried.push_back (f); });
    KadroTest::pump (10);
    EXPECT_EQ (browser->getPromptMode(), Mode::none);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (button ("save").isEnabled());
    EXPECT_EQ (answers.size(), 4u);
    EXPECT_EQ (browser->getStatusText(), "Incomplete file write.\n" + target.getFullPathName());
    EXPECT_EQ (child ("status").getBounds(), R (194, 408, 506, 52));
    EXPECT_EQ (browser->getListFrame(), R (194, 100, 506, 296));
    EXPECT_TRUE (field ("filename").hasKeyboardFocus (false));

    // Choices now go to the retry callback; a declined replacement clears
    // the status row again.
    click (button ("save"));
    EXPECT_EQ (retried, std::vector<juce::File> { music.getChildFile ("Kadro-Beat.mid") });
    EXPECT_TRUE (chosen.isEmpty());
    browser->showFailure ({ mirale::MidiFileSaveController::Result::Status::cancelled, {}, {} }, [] (juce::File) {});
    EXPECT_EQ (browser->getStatusText(), "");
    EXPECT_EQ (browser->getListFrame(), R (194, 100, 506, 356));
}

TEST_F (SaveBrowserWindow, TheNewFolderPrompt)
{
    // Taken is a file, so the duplicate check must cover files as well as folders.
    music.getChildFile ("Taken").replaceWithText ("a file");
    click (button ("new-folder"));

    EXPECT_EQ (browser->getPromptMode(), Mode::newFolder);
    auto& nameField = field ("folder-name");
    EXPECT_TRUE (nameField.isVisible());
    EXPECT_TRUE (nameField.hasKeyboardFocus (false));
    EXPECT_EQ (button ("prompt-accept").getHeight(), 32);
    EXPECT_EQ (button ("prompt-accept").getButtonText(), "Create");
    // Relies on the panel's child order: index 1 is the message label, after the heading.
    auto& message = *dynamic_cast<juce::Label*> (child ("prompt").getChildComponent (1));   // heading, message, ...
    EXPECT_EQ (message.getText(), "Create a folder in " + music.getFullPathName());

    struct Case
    {
        juce::String name;
        juce::String error;
    };

    const Case refusals[] = {
        { "", "Enter a folder name without /." },
        { "..", "Enter a folder name without /." },
        { "a/b", "Enter a folder name without /." },
        { "~/a", "Enter a folder name without /." },
        { "Taken", "A file or folder with this name already exists." },
        { "Drums", "A file or folder with this name already exists." },
    };

    // Each refused name keeps the prompt open and replaces the message with the reason, shown in
    // the danger colour.
    for (const auto& c : refusals)
    {
        typeInto (nameField, c.name);
        press (juce::KeyPress::returnKey);
        EXPECT_EQ (browser->getPromptMode(), Mode::newFolder) << c.name;
        EXPECT_EQ (message.getText(), c.error) << c.name;
        EXPECT_EQ (message.findColour (juce::Label::textColourId), presentation.danger);
    }

    // A created folder is opened, and focus goes back to the file name with its name part
    // selected.
    typeInto (nameField, "Fills");
    click (button ("prompt-accept"));
    const auto fills = music.getChildFile ("Fills");
    EXPECT_TRUE (fills.isDirectory());
    EXPECT_EQ (browser->getPromptMode(), Mode::none);
    EXPECT_EQ (browser->getCurrentFolder(), fills);
    EXPECT_TRUE (field ("filename").hasKeyboardFocus (false));
    EXPECT_EQ (field ("filename").getHighlightedRegion(), juce::Range<int> (0, 10));

    // A name beginning with "~" is a folder here too, not a user's home.
    click (button ("new-folder"));
    typeInto (nameField, "~nobody");
    click (button ("prompt-accept"));
    const juce::File tildeFolder (fills.getFullPathName() + "/~nobody");
    EXPECT_TRUE (tildeFolder.isDirectory());
    EXPECT_EQ (browser->getCurrentFolder().getFullPathName(), tildeFolder.getFullPathName());

    // Escape and Back only close the prompt.
    for (const bool useEscape : { true, false })
    {
        click (button ("new-folder"));
        EXPECT_EQ (browser->getPromptMode(), Mode::newFolder);

        if (useEscape)
            press (juce::KeyPress::escapeKey);
        else
            click (button ("prompt-back"));

        EXPECT_EQ (browser->getPromptMode(), Mode::none);
        EXPECT_TRUE (field ("filename").hasKeyboardFocus (false));
    }

    EXPECT_TRUE (chosen.isEmpty());
}

TEST_F (SaveBrowserWindow, TheListMenuShowsHiddenFiles)
{
    // Turns the menu into strings with a tick marker, so the check covers both the item text and
    // its ticked state.
    const auto menuItems = [this]
    {
        juce::StringArray items;
        const auto menu = browser->createListMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text + (it.getItem().isTicked ? " [x]" : " [ ]"));

        return items;
    };

    EXPECT_EQ (menuItems(), juce::StringArray { "Show Hidden Files [ ]" });

    // A right click in the list opens the menu; outside the frame it does not.
    user->click (list(), list().getRowPosition (0, true).getCentre(), true);
    KadroTest::pump (50);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    KadroTest::pump (20);

    user->click (*browser, { 100, 30 }, true);
    KadroTest::pump (50);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // Choosing the item shows hidden files, and .hidden.mid adds a third row once the list
    // reloads. A result of 0 changes nothing.
    browser->handleListMenuResult (SaveBrowser::showHiddenFilesItemId);
    waitForList();
    EXPECT_TRUE (browser->isShowingHiddenFiles());
    EXPECT_EQ (rowCount(), 3);
    EXPECT_EQ (menuItems(), juce::StringArray { "Show Hidden Files [x]" });

    browser->handleListMenuResult (0);
    EXPECT_TRUE (browser->isShowingHiddenFiles());

    // Not while a prompt is open.
    click (button ("new-folder"));
    user->click (list(), list().getRowPosition (0, true).getCentre(), true);
    KadroTest::pump (50);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    browser->handleListMenuResult (SaveBrowser::showHiddenFilesItemId);
    EXPECT_TRUE (browser->isShowingHiddenFiles());
}

TEST_F (SaveBrowserWindow, RecentFoldersAreListedUnderTheirOwnHeading)
{
    juce::Array<juce::File> recent;

    for (const auto* name : { "One", "Two", "Three", "Four", "Five" })
    {
        recent.add (home.getHome().getChildFile ("exports").getChildFile (name));
        recent.getLast().createDirectory();
    }

    // With five recent folders the sidebar content is 300 high and the recent label sits at 126,
    // as getSidebarLayout (142, 5) gives.
    open (recent);
    auto& content = *child<juce::Viewport> ("sidebar").getViewedComponent();
    EXPECT_EQ (content.getBounds().getHeight(), 300);
    EXPECT_EQ (child ("recent-label").getBounds(), R (0, 126, 142, 18));

    juce::StringArray texts, tips;

    for (auto* c : content.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getComponentID() == "location")
        {
            texts.add (b->getButtonText());
            tips.add (b->getTooltip());
        }

    // The two fixed locations come first, then the recent folders in the order given. Their
    // tooltips are full paths.
    EXPECT_EQ (texts, (juce::StringArray { "Home", "Documents", "One", "Two", "Three", "Four", "Five" }));
    EXPECT_EQ (tips[2], recent[0].getFullPathName());

    // The location buttons are the content's last children, so the third from the end is Three,
    // recent[2].
    auto* three = content.getChildComponent (content.getNumChildComponents() - 3);
    click (*three);
    EXPECT_EQ (browser->getCurrentFolder(), recent[2]);

    // Reopening without recent folders shrinks the content back to 118 and leaves the recent label
    // with empty bounds.
    open ({});
    EXPECT_EQ (child<juce::Viewport> ("sidebar").getViewedComponent()->getHeight(), 118);
    EXPECT_TRUE (child ("recent-label").getBounds().isEmpty());
}

TEST_F (SaveBrowserWindow, FocusFileNameSelectsTheNamePart)
{
    // Selects up to the last dot. "a.b.mid" selects "a.b" (0 to 3), but a leading dot as in ".mid"
    // selects everything. A name without a dot is selected whole, and an empty name gives an empty
    // range.
    const std::pair<const char*, juce::Range<int>> cases[] = {
        { "Kadro-Beat.mid", { 0, 10 } }, { ".mid", { 0, 4 } }, { "Beat", { 0, 4 } }, { "a.b.mid", { 0, 3 } }, { "", { 0, 0 } },
    };

    for (const auto& [name, range] : cases)
    {
        field ("filename").setText (name);
        browser->focusFileName();
        EXPECT_EQ (field ("filename").getHighlightedRegion(), range) << name;
    }
}
} // namespace
