// User patterns on a real editor against a private HOME: a chain slot saved
// from the chip menu's "Save Pattern" through the name prompt, a user pattern
// renamed and deleted from the pattern browser's right-click menu. Each is
// checked on the file on disk, the live engine's library, the status line and
// the browser; a patterns file that cannot be used stays byte for byte as it
// was, a save or rename that wrote nothing says so in the prompt, which stays
// open with what was typed, and a delete that wrote nothing says so in the
// browser. The file's lock kept by another process: EditorUserPatternsLockTest.

#include "editor/UserPatternsTestSupport.h"
#include "model/Limits.h"
#include "pluginkit/services/UserProcessLock.h"
#include "support/FullDisk.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"

#include <optional>

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

TEST_F (UserPatterns, SaveFromTheChipMenu)
{
    struct Case
    {
        const char* what;
        int slot;
        std::function<void()> answer; // with the prompt open
        juce::String initialName;
        Keys file;
        juce::String status;
    };

    const Case cases[] = {
        { "a new name goes to the end", 0, [this] { typeName ("  Keeper "); user->press (returnKey); },
          "Groove", { "Mine@User", "Rock Beat@Rock", "Keeper@User" }, "Status: User pattern saved - Keeper" },
        { "an unnamed slot is offered as User Pattern", 1, [this] { user->press (returnKey); },
          "User Pattern", { "Mine@User", "Rock Beat@Rock", "User Pattern@User" }, "Status: User pattern saved - User Pattern" },
        { "an existing key in other letter case is overwritten in place", 1,
          [this]
          {
              typeName ("rock beat");
              prompt().categoryBox.setText (" ROCK ", juce::dontSendNotification);
              user->press (returnKey);
          },
          "User Pattern", { "Mine@User", "rock beat@ROCK" }, "Status: User pattern saved - rock beat" },
        { "a blank name is refused by the prompt", 0,
          [this]
          {
              typeName ("   ");
              user->press (returnKey);
              pump (30); // the field reports Return through a message
              EXPECT_EQ (prompt().errorLabel.getText(), "Name cannot be empty.");
              user->press (juce::KeyPress (juce::KeyPress::escapeKey));
          },
          "Groove", { "Mine@User", "Rock Beat@Rock" }, "" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (startWithUserPatterns (twoUserPatterns()));
        openOn (songWithTwoSlots());
        setRecent ({ 3, 1 });

        // "User" first, then the library's categories, each once.
        Keys expectedChoices { "User" };
        for (const auto& category : processor.liveEngine.getSections())
            if (category != "User")
                expectedChoices.push_back (category);
        ASSERT_NE (std::find (expectedChoices.begin(), expectedChoices.end(), "Rock"), expectedChoices.end());
        const auto slotBefore = project().sections[0].sequence[(size_t) c.slot];

        chooseSavePattern (c.slot);
        ASSERT_TRUE (prompt().isVisible()) << c.what;
        EXPECT_EQ (prompt().title, "Save Pattern") << c.what;
        EXPECT_EQ (prompt().confirmButton.getButtonText(), "Save") << c.what;
        EXPECT_EQ (prompt().caption, "USER PATTERN") << c.what;
        EXPECT_EQ (prompt().nameEditor.getText(), c.initialName) << c.what;
        EXPECT_EQ (prompt().categoryBox.getText(), "User") << c.what;
        EXPECT_EQ (prompt().categoryBox.getItemText (0), "User") << c.what << ": User first";
        EXPECT_EQ (categoryChoices(), expectedChoices) << c.what;

        c.answer();
        pump (30);

        EXPECT_FALSE (prompt().isVisible()) << c.what;
        EXPECT_EQ (fileKeys(), c.file) << c.what;
        EXPECT_EQ (libraryKeys(), c.file) << c.what << ": the library follows the file";
        if (c.status.isNotEmpty())
            expectStatus (c.status, KadroUi::accentMain, c.what);
        else
            EXPECT_FALSE (statusText().containsIgnoreCase ("user pattern")) << c.what;

        // The slot keeps its pattern and name; the recent list stays (no
        // library index moved).
        EXPECT_TRUE (project().sections[0].sequence[(size_t) c.slot] == slotBefore) << c.what;
        EXPECT_EQ (recent(), (std::deque<int> { 3, 1 })) << c.what;

        // The saved pattern is the slot's in everything but its name and
        // category.
        if (c.status.isNotEmpty())
        {
            const auto saved = Kadro::readUserPatternsFromDisk().patterns;
            const auto name = c.status.fromLastOccurrenceOf (" - ", false, false);
            const auto found = std::find_if (saved.begin(), saved.end(), [&] (const Kadro::PatternData& p)
                                             { return Kadro::toJuceString (p.name) == name; });
            ASSERT_NE (found, saved.end()) << c.what;
            auto expected = slotBefore;
            expected.name = found->name;
            expected.section = found->section;
            EXPECT_TRUE (*found == expected) << c.what;
        }
    }
}

TEST_F (UserPatterns, SaveTakesUnsavedGridEditsAndRefusesBlankTexts)
{
    ASSERT_TRUE (startWithUserPatterns ({}));
    openOn (songWithTwoSlots()); // one grid edit made: step 3 of the kick row
    const auto shown = processor.liveEngine.getCurrentPatternSnapshot();
    ASSERT_NE (shown.instruments.at (Instrument::BD), groove.build().instruments.at (Instrument::BD));

    chooseSavePattern (0);
    user->press (returnKey);
    pump (30);
    const auto saved = Kadro::readUserPatternsFromDisk().patterns;
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].instruments.at (Instrument::BD), shown.instruments.at (Instrument::BD))
        << "what the grid shows is saved";
    expectStatus ("Status: User pattern saved - Groove", KadroUi::accentMain, "grid edit");

    // Blank texts that reach the editor without the prompt's own check, and
    // a slot that is gone.
    const auto fileBefore = bytesOnDisk();
    const struct
    {
        int slot;
        const char* name;
        const char* category;
        const char* status;
    } refused[] = {
        { 0, "  ", "User", "Status: User pattern name required" },
        { 0, "Other", " ", "Status: User pattern category required" },
        { 5, "Other", "User", "" },
    };
    for (const auto& r : refused)
    {
        EditorTestAccess::showStatus (ed(), {}, KadroUi::accentMain);
        ed().savePatternAsUser (r.slot, r.name, r.category);
        EXPECT_EQ (bytesOnDisk(), fileBefore) << r.status;
        EXPECT_EQ (statusText(), juce::String (r.status)) << r.slot;
        if (*r.status != 0)
        {
            EXPECT_EQ (statusColour(), KadroUi::accentWarning) << r.status;
        }
    }
}

TEST_F (UserPatterns, RenameFromTheBrowser)
{
    struct Case
    {
        const char* what;
        juce::String pattern;
        juce::String newName;
        juce::String newCategory; // empty: leave the box as offered
        Keys file;
        juce::String shownCategory;
        juce::String status;
    };

    const Case cases[] = {
        { "a new name in a new category", "Mine", "Fresh", "Dub", { "Fresh@Dub", "Rock Beat@Rock", "Tail@User" }, "Dub",
          "Status: User pattern renamed - Fresh" },
        { "taking another pattern's key removes that pattern", "Mine", "ROCK BEAT", "rock",
          { "ROCK BEAT@rock", "Tail@User" }, "", "Status: User pattern renamed - ROCK BEAT" },
        { "its own name in other letter case leaves one entry", "Tail", "TAIL", "", { "Mine@User", "Rock Beat@Rock", "TAIL@User" },
          "User", "Status: User pattern renamed - TAIL" },
    };

    for (const auto& c : cases)
    {
        auto patterns = twoUserPatterns();
        patterns.push_back (makePattern ("Tail", { { Instrument::OH, "..x." } }).category ("User"));
        ASSERT_TRUE (startWithUserPatterns (patterns));
        openOn (songWithTwoSlots());
        setRecent ({ 2, 0 });

        openBrowserOnUserPatterns();
        chooseFromUserPatternMenu (c.pattern, 0);

        ASSERT_TRUE (prompt().isVisible()) << c.what;
        EXPECT_TRUE (browser().isVisible()) << c.what << ": the browser stays open behind the prompt";
        EXPECT_EQ (prompt().title, "Rename User Pattern") << c.what;
        EXPECT_EQ (prompt().confirmButton.getButtonText(), "Rename") << c.what;
        EXPECT_EQ (prompt().nameEditor.getText(), c.pattern) << c.what;
        const auto oldCategory = c.pattern == "Mine" || c.pattern == "Tail" ? "User" : "Rock";
        EXPECT_EQ (prompt().categoryBox.getText(), oldCategory) << c.what;
        EXPECT_EQ (prompt().categoryBox.getItemText (0), oldCategory) << c.what << ": its own category first";

        typeName (c.newName);
        if (c.newCategory.isNotEmpty())
            prompt().categoryBox.setText (c.newCategory, juce::dontSendNotification);
        user->press (returnKey);
        pump (30);

        EXPECT_EQ (fileKeys(), c.file) << c.what;
        EXPECT_EQ (libraryKeys(), c.file) << c.what;
        expectStatus (c.status, KadroUi::accentMain, c.what);
        EXPECT_TRUE (recent().empty()) << c.what;

        // The browser is filled again, for the same purpose, on the new
        // name's category with nothing marked.
        EXPECT_TRUE (browser().isVisible()) << c.what;
        EXPECT_EQ (browser().title, "Select Pattern") << c.what;
        EXPECT_EQ (browser().currentGlobalIndex, libraryIndexOf (c.newName)) << c.what;
        if (c.shownCategory.isNotEmpty())
        {
            ASSERT_TRUE (juce::isPositiveAndBelow (browser().selectedSectionIndex, (int) browser().sections.size())) << c.what;
            EXPECT_EQ (browser().sections[(size_t) browser().selectedSectionIndex].name, c.shownCategory) << c.what;
        }
        EXPECT_NE (patternButton (c.newName), nullptr) << c.what << ": listed under its new name";
        closeOverlays();
    }
}

TEST_F (UserPatterns, DeleteFromTheBrowserAfterTheQuestion)
{
    auto patterns = twoUserPatterns();
    patterns.push_back (makePattern ("MINE", { { Instrument::OH, "..x." } }).category (" user "));
    patterns.push_back (makePattern ("Deep", { { Instrument::CH, "x.x." } }).category ("House"));
    ASSERT_TRUE (startWithUserPatterns (patterns));
    openOn (songWithTwoSlots());
    setRecent ({ 4, 2 });
    const auto fileBefore = bytesOnDisk();

    // Cancelling the question changes nothing and the browser stays.
    openBrowserOnUserPatterns();
    chooseFromUserPatternMenu ("Mine", 1);
    ASSERT_TRUE (question().isVisible());
    EXPECT_EQ (question().title, "Delete User Pattern");
    EXPECT_EQ (question().messageLabel.getText(), "Delete \"Mine\" from saved patterns?");
    EXPECT_EQ (question().primaryButton.getButtonText(), "Delete");
    EXPECT_TRUE (browser().isVisible()) << "the browser stays open behind the question";
    user->click (question().cancelButton, { 10, 10 });
    pump (30);
    EXPECT_FALSE (question().isVisible());
    EXPECT_EQ (bytesOnDisk(), fileBefore);
    EXPECT_EQ (recent(), (std::deque<int> { 4, 2 }));
    EXPECT_TRUE (browser().isVisible());

    // Confirmed, one after the other: every entry with the key goes, and
    // the refilled browser shows the deleted pattern's category while that
    // is still listed (else it opens as usual, on the first category).
    const struct
    {
        const char* pattern;
        Keys file;
        juce::String shown;
    } steps[] = {
        { "Mine", { "Rock Beat@Rock", "Deep@House" }, "User" },
        { "Deep", { "Rock Beat@Rock" }, "House" },
        { "Rock Beat", {}, "Ambient and Cinematic" },
    };

    for (const auto& step : steps)
    {
        showBrowserCategory ("User");
        chooseFromUserPatternMenu (step.pattern, 1);
        ASSERT_TRUE (question().isVisible()) << step.pattern;
        user->click (question().primaryButton, { 10, 10 });
        pump (30);

        EXPECT_EQ (fileKeys(), step.file) << step.pattern;
        EXPECT_EQ (libraryKeys(), step.file) << step.pattern;
        expectStatus ("Status: User pattern deleted - " + juce::String (step.pattern), KadroUi::accentMain, step.pattern);
        EXPECT_TRUE (recent().empty()) << step.pattern;
        EXPECT_TRUE (browser().isVisible()) << step.pattern;
        EXPECT_EQ (browser().title, "Select Pattern") << step.pattern;
        ASSERT_TRUE (juce::isPositiveAndBelow (browser().selectedSectionIndex, (int) browser().sections.size()));
        EXPECT_EQ (browser().sections[(size_t) browser().selectedSectionIndex].name, step.shown) << step.pattern;
        EXPECT_EQ (patternButton (step.pattern), nullptr) << step.pattern;
        setRecent ({ 1 });
    }

    for (const auto& section : browser().sections)
        EXPECT_TRUE (section.name != "User" && section.name != "Rock") << section.name;
}

TEST_F (UserPatterns, SkippedEntriesAreWrittenBackUnchangedInPlace)
{
    // A number, an entry with a blank name and one whose chances fail the
    // check: the reader skips them; every change writes them back as they
    // were, between the same neighbours.
    const juce::String blank = R"({"name": "  ", "zeta": 1, "alpha": [1, 2]})";
    const juce::String badChance = R"({"name": "Odd", "instruments": {"BD": "x..."}, "probabilities": {"BD": [52, 100]}})";
    ASSERT_TRUE (writeRaw (R"([{"name": "Mine", "section": "User", "instruments": {"BD": "x..."}}, 5, )" + blank + ", "
                             R"({"name": "Gone", "section": "User", "instruments": {"SN": "x..."}}, )" + badChance + "]"));
    processor.liveEngine.loadAllPatterns();
    ASSERT_EQ (libraryKeys(), (Keys { "Mine@User", "Gone@User" }));
    openOn (songWithTwoSlots());

    openBrowserOnUserPatterns();
    chooseFromUserPatternMenu ("Gone", 1);
    user->click (question().primaryButton, { 10, 10 });
    pump (30);
    EXPECT_EQ (fileKeys(), (Keys { "Mine@User", "5", "  @", "Odd@" }));

    chooseFromUserPatternMenu ("Mine", 0);
    typeName ("Renamed");
    user->press (returnKey);
    pump (30);
    closeOverlays();

    chooseSavePattern (0);
    user->press (returnKey);
    pump (30);

    EXPECT_EQ (fileKeys(), (Keys { "Renamed@User", "5", "  @", "Odd@", "Groove@User" }));
    const auto text = userFile().loadFileAsString();
    EXPECT_TRUE (text.contains (", 5, " + blank + ", " + badChance + ", ")) << text;
    EXPECT_FALSE (text.containsChar ('\n')) << "one line, as the file is always written";
}

TEST_F (UserPatterns, EveryEntryAChangeLeavesAloneIsWrittenBackAsRead)
{
    // Keys the reader does not know and values out of its ranges, in entries
    // written as this product writes the file (one line, ", " and ": ").
    const juce::String mine = R"({"name": "Mine", "section": "User", "swing": 61, "instruments": {"BD": "x..."}, "repeatCount": 99})";
    const juce::String gone = R"({"name": "Gone", "section": "User", "instruments": {"SN": "x..."}})";
    const juce::String other = R"({"name": "Other", "section": "Rock", "instruments": {"CH": "x.x."}, )"
                               R"("note_mappings": {"CH": 300}, "future": {"k": [1, 2.5, null]}})";
    ASSERT_TRUE (writeRaw ("[" + mine + ", " + gone + ", " + other + "]"));
    processor.liveEngine.loadAllPatterns();
    ASSERT_EQ (libraryKeys(), (Keys { "Mine@User", "Gone@User", "Other@Rock" }));
    openOn (songWithTwoSlots());

    // Delete: the others stay exactly as they were.
    openBrowserOnUserPatterns();
    chooseFromUserPatternMenu ("Gone", 1);
    user->click (question().primaryButton, { 10, 10 });
    pump (30);
    expectStatus ("Status: User pattern deleted - Gone", KadroUi::accentMain, "delete");
    EXPECT_EQ (userFile().loadFileAsString(), "[" + mine + ", " + other + "]");

    // Rename: the renamed entry keeps everything but its name; the other
    // stays exactly as it was.
    chooseFromUserPatternMenu ("Mine", 0);
    typeName ("Renamed");
    user->press (returnKey);
    pump (30);
    expectStatus ("Status: User pattern renamed - Renamed", KadroUi::accentMain, "rename");
    const auto renamed = mine.replace ("\"Mine\"", "\"Renamed\"");
    EXPECT_EQ (userFile().loadFileAsString(), "[" + renamed + ", " + other + "]");
    closeOverlays();
    user->leaveWindow(); // no hover hint takes the status line
    pump (10);

    // Save of a new pattern: added at the end, the others as they were.
    chooseSavePattern (0);
    user->press (returnKey);
    pump (30);
    expectStatus ("Status: User pattern saved - Groove", KadroUi::accentMain, "save");
    const auto text = userFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("[" + renamed + ", " + other + ", {\"name\": \"Groove\"")) << text;
    EXPECT_EQ (fileKeys(), (Keys { "Renamed@User", "Other@Rock", "Groove@User" }));
}

TEST_F (UserPatterns, AnUnusableFileIsNeverWritten)
{
    // Each action against each kind of damage that happened after the
    // library was loaded. A damage that could not be done fails the case.
    const struct
    {
        const char* what;
        std::function<bool()> damage;
    } damages[] = {
        { "bad JSON", [this] { return writeRaw (R"([{"name": "Mine", "section": "User"}, {)"); } },
        { "not a list", [this] { return writeRaw (R"({"name": "Mine", "section": "User"})"); } },
        { "unreadable (a folder in its place)", [this]
          { return userFile().deleteRecursively() && userFile().createDirectory().wasOk(); } },
        // Neither blocks the window nor floods it; each is left as it is.
        { "a FIFO", [this] { return makeHostileFile (userFile(), HostileFile::fifo); } },
        { "a link to /dev/zero", [this] { return makeHostileFile (userFile(), HostileFile::devZeroLink); } },
        { "a file over the size limit", [this]
          { return makeHostileFile (userFile(), HostileFile::oversized, Kadro::Limits::maxUserPatternsFileBytes + 1); } },
    };

    const struct
    {
        const char* what;
        std::function<void()> act;
        const char* status;
        bool browserOpen;
        const char* typed;       // the name the prompt keeps; nullptr: no prompt stays
        const char* promptError;
        const char* browserNotice = "";
    } actions[] = {
        { "save", [this] { chooseSavePattern (0); typeName ("Mine"); user->press (returnKey); },
          "Status: Could not save user pattern", false, "Mine", "Not saved: the user patterns file cannot be read." },
        { "rename", [this]
          {
              chooseFromUserPatternMenu ("Mine", 0);
              typeName ("Changed");
              user->press (returnKey);
          },
          "Status: Could not rename user pattern", true, "Changed", "Not renamed: the user patterns file cannot be read." },
        { "delete", [this]
          {
              chooseFromUserPatternMenu ("Mine", 1);
              user->click (question().primaryButton, { 10, 10 });
          },
          "Status: Could not delete user pattern", true, nullptr, nullptr,
          "Not deleted: the user patterns file cannot be read." },
    };

    ASSERT_TRUE (startWithUserPatterns (twoUserPatterns()));
    openOn (songWithTwoSlots());
    const auto library = libraryKeys();

    for (const auto& action : actions)
        for (const auto& damage : damages)
        {
            const auto what = juce::String (action.what) + ", " + damage.what;
            closeOverlays();
            if (action.browserOpen)
                openBrowserOnUserPatterns();
            setRecent ({ 1 });
            ASSERT_TRUE (damage.damage()) << what;
            const auto fileBefore = whatStandsAt (userFile());
            const bool wasFolder = userFile().isDirectory();
            const auto besideBefore = folderListing();
            const auto memoryBefore = residentKilobytes();

            {
                const ScopedHangWatch watch (what.toStdString());
                action.act();
                pump (30);
            }

            EXPECT_EQ (whatStandsAt (userFile()), fileBefore) << what;
            if (wasFolder)
            {
                EXPECT_EQ (userFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << what;
            }
            EXPECT_EQ (folderListing(), besideBefore) << what << ": no file left beside it";
            EXPECT_LT (residentKilobytes() - memoryBefore, 256 * 1024) << what << ": nothing was read without bound";
            expectStatus (action.status, KadroUi::accentWarning, what);
            EXPECT_EQ (libraryKeys(), library) << what;
            EXPECT_EQ (recent(), std::deque<int> { 1 }) << what;
            EXPECT_EQ (browser().isVisible(), action.browserOpen) << what << ": the browser stays as it was";
            EXPECT_EQ (browser().notice, action.browserNotice) << what;

            // What was typed is offered again, with the reason.
            EXPECT_EQ (prompt().isVisible(), action.typed != nullptr) << what;
            if (action.typed != nullptr)
            {
                EXPECT_EQ (prompt().nameEditor.getText(), action.typed) << what;
                EXPECT_EQ (prompt().errorLabel.getText(), action.promptError) << what;
            }
        }
}

// Every other way a save from the prompt writes nothing keeps the prompt with
// what was typed and the reason, and shows the failure in the status line.
TEST_F (UserPatterns, ASaveThatWritesNothingKeepsThePrompt)
{
    std::optional<KadroTest::FullDisk> fullDisk;
    const auto lockFile = mirale::UserProcessLock::getLockFolder().getChildFile (Kadro::userPatternsLockName);

    // Each damage says whether it could be done; one that could not fails
    // the case.
    const struct
    {
        const char* what;
        std::function<bool()> damage;
        std::function<void()> mend;
        const char* reason;
        const char* snapshot = nullptr;
    } cases[] = {
        { "a full disk",
          [&]
          {
              if (! userFile().deleteFile())
                  return false;
              fullDisk.emplace (userFile().getParentDirectory());
              if (! startWithUserPatterns (twoUserPatterns()))
                  return false;
              fullDisk->fill (0);
              return true;
          },
          [&] { fullDisk.reset(); },
          "Not saved: the user patterns file could not be written.", "editor-save-user-pattern-not-written" },
        { "the lock cannot be had",
          [&]
          {
              return lockFile.getParentDirectory().createDirectory().wasOk() && lockFile.deleteFile()
                  && lockFile.getSiblingFile ("elsewhere").createSymbolicLink (lockFile, true);
          },
          [&] { lockFile.deleteFile(); },
          "Not saved: the user patterns file could not be written." },
        { "a file over the size limit",
          [&] { return makeHostileFile (userFile(), HostileFile::oversized, Kadro::Limits::maxUserPatternsFileBytes + 1); },
          [] {},
          "Not saved: the user patterns file cannot be read.", "editor-save-user-pattern-unreadable" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (startWithUserPatterns (twoUserPatterns()));
        openOn (songWithTwoSlots());
        chooseSavePattern (0);
        typeName ("Night Groove");

        ASSERT_TRUE (c.damage());
        const auto fileBefore = whatStandsAt (userFile());
        user->press (returnKey);
        pump (30);
        const bool kept = prompt().isVisible();
        const auto name = prompt().nameEditor.getText();
        const auto error = prompt().errorLabel.getText();
        const auto fileAfter = whatStandsAt (userFile());
        c.mend();

        EXPECT_TRUE (kept);
        EXPECT_EQ (name, "Night Groove");
        EXPECT_EQ (error, c.reason);
        EXPECT_EQ (fileAfter, fileBefore);
        expectStatus ("Status: Could not save user pattern", KadroUi::accentWarning, c.what);
        if (c.snapshot != nullptr)
            saveSnapshot (ed(), c.snapshot);
        userFile().deleteRecursively();
    }
}

TEST_F (UserPatterns, Snapshots)
{
    ASSERT_TRUE (startWithUserPatterns (twoUserPatterns()));
    openOn (songWithTwoSlots());

    chooseSavePattern (0);
    saveSnapshot (ed(), "editor-save-user-pattern");
    closeOverlays();

    openBrowserOnUserPatterns();
    chooseFromUserPatternMenu ("Mine", 1);
    ASSERT_TRUE (question().isVisible());
    saveSnapshot (ed(), "editor-delete-user-pattern");
    question().dismiss();

    chooseFromUserPatternMenu ("Rock Beat", 0);
    ASSERT_TRUE (prompt().isVisible());
    saveSnapshot (ed(), "editor-rename-user-pattern");
    closeOverlays();
}
} // namespace
