// The pattern browser as the editor fills and opens it, and what a choice
// made in it with the mouse does for each purpose: a chain slot, the end of
// the chain, the whole chain, one section's chain; "Init / Empty"; the recent
// list; the chain's limit of 16 patterns. The browser is opened the way the
// user opens it: chips, the "+" chips, the chip and section menus.

#include "components/ChipRowLook.h"
#include "editor/EditorTestSupport.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "model/PatternLibrary.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Every pattern made here has the same single kick row, so only its name and category tell it
// apart in the browser.
Kadro::PatternData pattern (const std::string& name, const std::string& category = "Tests")
{
    return makePattern (name, { { Instrument::BD, "x...x...x...x..." } }).category (category).build();
}

// Zero-pads the number to two digits, so 5 gives "Pick 05" and 11 gives "Pick 11"; the tests build
// the same names again to look up library indexes.
juce::String pickName (int i)
{
    return "Pick " + juce::String (i).paddedLeft ('0', 2);
}

// Each test starts from the base fixture plus twelve user patterns, "Pick 00" to "Pick 11" in the
// category "Picks", written to the user patterns file and loaded into the engine's library.
// Loading has to follow the write, because the tests look up library indexes by name from then on.
class EditorBrowserFlows : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A skipped base setup has no processor state to build on, so the user file is neither
        // written nor loaded.
        if (IsSkipped())
            return;

        // Twelve user patterns to choose from, after the factory library.
        std::vector<Kadro::PatternData> user;
        for (int i = 0; i < 12; ++i)
            user.push_back (pattern (pickName (i).toStdString(), "Picks"));
        // The write has to succeed, or the library would lack the Picks and every later
        // libraryIndex lookup would fail.
        ASSERT_TRUE (Kadro::writeUserPatternsFile (getUserPatternsFile(), user, {}));
        processor.liveEngine.loadAllPatterns();
    }

    // Verse: A, "Pick 10" (from the library), X; Chorus: "Pick 11".
    SongMode::SectionedProject song()
    {
        // "Pick 10" and "Pick 11" are copied from the library rather than built with pattern(), so
        // the browser can mark them as the slot's own entry when it opens on those slots, as the
        // cases expect.
        const auto& library = processor.liveEngine.patternLibrary;
        return makeProject ({ makeSection ("Verse", { pattern ("A"), library[(size_t) libraryIndex ("Pick 10")], pattern ("X") }),
                              makeSection ("Chorus", { library[(size_t) libraryIndex ("Pick 11")] }) });
    }

    // Short handles to the editor's browser, song row and section strip, reached through the test
    // access layer.
    PresetSelectOverlay& browser() { return EditorTestAccess::patternBrowser (ed()); }
    SongRowComponent& row() { return EditorTestAccess::songRow (ed()); }
    SectionStripComponent& strip() { return EditorTestAccess::sectionStrip (ed()); }

    // The ways the user opens the browser.
    void clickChip (int slot)
    {
        // Clicks 40 px into the slot's chip at the row's middle height, left of the pass-count
        // button near the chip's right end, so the click lands on the chip and not on its count.
        user->click (row(), { slot * ChipRowLook::chipPitch + 40, SongRowComponent::rowHeight / 2 });
        // Gives the click's effects time to run before the caller looks at the browser or the
        // project.
        pump (20);
    }
    void clickAddChip()
    {
        // The "+" chip follows the last chip, so its middle is chips * chipPitch + addChipWidth /
        // 2; with three chips that is 3 * chipPitch plus half the add chip.
        const int chips = (int) row().chain.size();
        user->click (row(), { chips * ChipRowLook::chipPitch + SongRowComponent::addChipWidth / 2, SongRowComponent::rowHeight / 2 });
        pump (20);
    }
    void chooseFromChipMenu (int slot, int itemId)
    {
        // The handler is the callback the chip menu runs for a chosen item; calling it with an
        // item id acts as that choice without showing a popup.
        row().makeChipMenuHandler (slot) (itemId);
        pump (20);
    }
    void chooseFromSectionMenu (int section, int itemId)
    {
        strip().makeSectionMenuHandler (section) (itemId);
        pump (20);
    }
    void clickAddSectionChip()
    {
        // The strip's own layout gives the add chip's left edge; half its width is added so the
        // click falls on the chip's middle.
        const auto x = strip().getLayout().addChipX() + SectionStripComponent::addChipWidth / 2.0f;
        user->click (strip(), { (int) x, strip().getHeight() / 2 });
        pump (20);
    }

    // Linear search that returns the first library entry with this exact name. A miss is reported
    // with ADD_FAILURE, so the test goes on but fails, and the -1 it returns matches no real
    // index.
    int libraryIndex (const juce::String& name)
    {
        const auto& library = processor.liveEngine.patternLibrary;
        for (size_t i = 0; i < library.size(); ++i)
            if (Kadro::toJuceString (library[i].name) == name)
                return (int) i;
        ADD_FAILURE() << name << " is not in the library";
        return -1;
    }

    // Each of these getters copies the processor's editor state while holding editorStateLock, the
    // lock the tests also hold when they change that state.
    std::deque<int> recent()
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.recentPatternIndexes;
    }

    int selectedPatternIndex()
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.selectedPatternIndex;
    }

    juce::String selectedSectionName()
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.selectedSectionName;
    }

    // Finds the entry by typing into the browser's search box (which has
    // the keys from its opening on), then takes it with a click on its
    // button or, with the keyboard, Down to it and Return; the browser must
    // be open.
    enum class By { mouse, keyboard };
    // Ctrl+A selects whatever the search box holds, so the typed name replaces it. The entry is
    // then found by its global index, not its name, and its position in visibleEntries is the row
    // number used both for patternButtons and for highlightedRow.
    void choose (const juce::String& name, int globalIndex, By by = By::mouse)
    {
        ASSERT_TRUE (browser().isVisible());
        ASSERT_TRUE (browser().searchBox.hasKeyboardFocus (false)) << "the search box takes the keys";
        user->press (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
        user->type (name);
        pump (20);

        const auto& shown = browser().visibleEntries;
        const auto found = std::find_if (shown.begin(), shown.end(),
                                         [globalIndex] (const auto& e) { return e.globalIndex == globalIndex; });
        ASSERT_NE (found, shown.end()) << name;
        const int row = (int) std::distance (shown.begin(), found);

        if (by == By::mouse)
        {
            auto& button = *browser().patternButtons[row];
            user->click (button, button.getLocalBounds().getCentre());
        }
        else
        {
            user->leaveWindow(); // the pointer rests on nothing with a hover hint
            // The loop is bounded by the number of shown entries, so a highlight that never
            // reaches the row cannot loop forever; the assertion after it reports that case.
            for (int i = 0; i < shown.size() && browser().highlightedRow != row; ++i)
                user->press (juce::KeyPress (juce::KeyPress::downKey));
            ASSERT_EQ (browser().highlightedRow, row);
            user->press (juce::KeyPress (juce::KeyPress::returnKey));
        }
        pump (20);
        EXPECT_FALSE (browser().isVisible()) << "the browser closes on a choice";
    }

    // The project plays as the given one, section by section (undo writes
    // the view's note choices into its slot, so stored texts may differ in
    // note lists).
    bool playsLike (const SongMode::SectionedProject& other)
    {
        // Compares the described chains, the active section and the dirty comparison that is given
        // the kit's default notes. That way, differences in stored note lists that undo can bring
        // do not count as a change.
        const auto now = project();
        return describe (now) == describe (other) && now.activeSectionIndex == other.activeSectionIndex
            && EditorDetail::projectsMatchForDirtyCompare (now, other, EditorDetail::getKitDefaultNotes (processor.liveEngine));
    }

    juce::String viewName() { return Kadro::toJuceString (processor.liveEngine.getCurrentPatternSnapshot().name); }
    size_t undoSteps() { return EditorTestAccess::history (ed()).undoStack.size(); }
    size_t redoSteps() { return EditorTestAccess::history (ed()).redoStack.size(); }
};

// Table-driven test: each case reopens the editor on the same song, opens the browser one way and
// takes "Pick 01" or "Init / Empty". It then checks where the choice landed, that every view
// agrees and what the history allows.
TEST_F (EditorBrowserFlows, AChoiceLandsWhereTheBrowserWasOpenedFor)
{
    // What the choice leaves to undo: one step back to the project as it was
    // before the browser opened, or a history started again.
    enum class History { oneStep, emptied };

    // The "+" chip appears twice with different outcomes: "Pick 01" is appended to Verse, while
    // "Init / Empty" gives the new project "Section 1:Init". Delete All and the section menu's
    // Clear open the browser as "Choose One Pattern".
    struct Case
    {
        const char* what;
        std::function<void()> open;
        const char* title;
        const char* marked;   // the entry marked when the browser opens ("" none)
        bool initEmpty;       // "Init / Empty" instead of "Pick 01"
        const char* expected; // describe() afterwards
        int activeSection, slot;
        History history;
    };

    const Case cases[] = {
        { "a second click on the selected chip", [this] { clickChip (1); clickChip (1); },
          "Select Pattern", "Pick 10", false, "Verse:A,Pick 01,X|Chorus:Pick 11", 0, 1, History::oneStep },
        { "Replace on a chip, Init / Empty", [this] { chooseFromChipMenu (2, SongRowComponent::replaceId); },
          "Select Pattern", "", true, "Verse:A,Pick 10,Init|Chorus:Pick 11", 0, 2, History::oneStep },
        { "the + chip", [this] { clickAddChip(); },
          "Select Pattern", "", false, "Verse:A,Pick 10,X,Pick 01|Chorus:Pick 11", 0, 3, History::emptied },
        { "the + chip, Init / Empty: a new project", [this] { clickAddChip(); },
          "Select Pattern", "", true, "Section 1:Init", 0, 0, History::emptied },
        { "Delete All", [this] { chooseFromChipMenu (0, SongRowComponent::deleteAllId); },
          "Choose One Pattern", "", false, "Verse:Pick 01|Chorus:Pick 11", 0, 0, History::emptied },
        { "Delete All with the third chip selected, Init / Empty",
          [this] { clickChip (2); chooseFromChipMenu (2, SongRowComponent::deleteAllId); },
          "Choose One Pattern", "", true, "Verse:Init|Chorus:Pick 11", 0, 0, History::emptied },
        { "Clear / Choose One Pattern on the second section",
          [this] { chooseFromSectionMenu (1, SectionStripComponent::clearId); },
          "Choose One Pattern", "Pick 11", false, "Verse:A,Pick 10,X|Chorus:Pick 01", 1, 0, History::oneStep },
        { "Clear / Choose One Pattern, Init / Empty",
          [this] { chooseFromSectionMenu (1, SectionStripComponent::clearId); },
          "Choose One Pattern", "Pick 11", true, "Verse:A,Pick 10,X|Chorus:Init", 1, 0, History::oneStep },
        { "the add-section chip", [this] { clickAddSectionChip(); },
          "Choose One Pattern", "Init / Empty", false, "Verse:A,Pick 10,X|Chorus:Pick 11|Section 3:Pick 01", 2, 0,
          History::oneStep },
        { "the add-section chip, Init / Empty", [this] { clickAddSectionChip(); },
          "Choose One Pattern", "Init / Empty", true, "Verse:A,Pick 10,X|Chorus:Pick 11|Section 3:Init", 2, 0,
          History::oneStep },
    };

    // Looked up once, since the library stays the same for the whole test.
    const int pick = libraryIndex ("Pick 01");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            const juce::ScopedLock lock (processor.editorStateLock);
            // Cleared for each case, so the recent list afterwards holds only this case's choice
            // (or nothing for "Init / Empty").
            processor.recentPatternIndexes.clear();
        }
        loadProject (song());
        openEditor();
        // Taken after the editor opens; it is the target for both the one-step undo and the Revert
        // branch.
        const auto original = project();

        c.open();
        ASSERT_TRUE (browser().isVisible());
        EXPECT_EQ (browser().title, c.title);
        const juce::String marked (c.marked);
        // The expected mark: an empty text means no entry (noPickerIndex), "Init / Empty" its own
        // picker index, any other name that pattern's library index.
        EXPECT_EQ (browser().currentGlobalIndex, marked.isEmpty()              ? EditorDetail::noPickerIndex
                                                 : marked == "Init / Empty" ? EditorDetail::initEmptyPickerIndex
                                                                             : libraryIndex (marked));

        if (c.initEmpty)
            choose ("Init / Empty", EditorDetail::initEmptyPickerIndex);
        else
            choose ("Pick 01", pick);

        const auto now = project();
        EXPECT_EQ (describe (now), c.expected);
        EXPECT_EQ (now.activeSectionIndex, c.activeSection);
        // The processor's selected section name must follow the project's active section, e.g.
        // "Section 3" for the add-section cases.
        EXPECT_EQ (selectedSectionName(), now.sections[(size_t) c.activeSection].name);
        EXPECT_EQ (selectedSlot(), c.slot);
        EXPECT_EQ (row().activeSlot, c.slot) << "the row shows the chosen slot";
        EXPECT_EQ (row().chain, now.sections[(size_t) c.activeSection].sequence);
        EXPECT_EQ (describe (strip().project), c.expected);
        EXPECT_EQ (viewName(), c.initEmpty ? "Init" : "Pick 01") << "the choice is in the grid";
        // "Init / Empty" leaves no library pattern selected, hence -1.
        EXPECT_EQ (selectedPatternIndex(), c.initEmpty ? -1 : pick);
        EXPECT_EQ (recent(), c.initEmpty ? std::deque<int> {} : std::deque<int> { pick }) << "Init / Empty is never recent";
        EXPECT_EQ (EditorTestAccess::sectionChoiceIndex (ed()), -1);
        EXPECT_FALSE (EditorTestAccess::hasAddedSectionSnapshot (ed()));
        EXPECT_FALSE (EditorTestAccess::statusMessagePending (ed())) << "a choice shows no message";
        EXPECT_TRUE (writeEnabled()) << "a choice is a pending edit";
        EXPECT_TRUE (revertEnabled());

        // The choice is the only recorded step, because the editor opened with an empty history.
        // Undo is checked with playsLike rather than exact equality, because of the note lists
        // undo writes back.
        if (c.history == History::oneStep)
        {
            EXPECT_EQ (undoSteps(), 1u);
            EditorTestAccess::undo (ed());
            pump (10);
            EXPECT_TRUE (playsLike (original)) << "one undo takes the choice back";
        }
        else
        {
            // With no history left, Revert is the only way back, and it must restore the project
            // exactly and report so on the status line.
            EXPECT_EQ (undoSteps(), 0u);
            EXPECT_EQ (redoSteps(), 0u);
            user->click (EditorTestAccess::revertButton (ed()), { 30, 10 });
            pump (20);
            EXPECT_EQ (project(), original) << "Revert brings the project back";
            EXPECT_EQ (statusText(), "Status: Project changes reverted");
        }
        // Closed at the end of each case, so the next one opens a fresh editor on a freshly loaded
        // song.
        closeEditor();
    }
}

// Sixteen patterns fill the chain to its limit. In the first part, slot 4 holds an empty chain
// pattern, so an add can go into it instead of growing the chain.
TEST_F (EditorBrowserFlows, AddingFillsAnEmptySelectedSlotAndStopsAtSixteen)
{
    std::vector<Kadro::PatternData> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back (pattern ("P" + std::to_string (i)));
    auto withEmpty = sixteen;
    withEmpty[4] = EditorDetail::makeEmptyChainPattern();

    // A full chain whose selected slot is empty: the slot is filled. (The
    // row shows no "+" chip at 16 patterns; its request is raised as the
    // chip would.)
    loadProject (makeProject ({ makeSection ("Verse", withEmpty) }), 4);
    openEditor();
    // Raises the add request directly, as the existing note explains, since there is no "+" chip
    // to click.
    row().onAddPattern();
    choose ("Pick 02", libraryIndex ("Pick 02"));
    EXPECT_EQ (project().sections[0].sequence.size(), 16u);
    EXPECT_EQ (Kadro::toJuceString (project().sections[0].sequence[4].name), "Pick 02");
    EXPECT_EQ (selectedSlot(), 4);
    EXPECT_EQ (row().activeSlot, 4);
    EXPECT_EQ (viewName(), "Pick 02");
    EXPECT_EQ (recent(), std::deque<int> { libraryIndex ("Pick 02") });
    EXPECT_TRUE (writeEnabled());
    user->click (EditorTestAccess::writeButton (ed()), { 30, 10 }); // no edit left pending for the next editor
    pump (20);
    EXPECT_FALSE (bufferDirty());
    closeEditor();

    // A full chain of sounding patterns: refused, nothing changes.
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        // A recent list that is not empty shows that a refused choice leaves it unchanged.
        processor.recentPatternIndexes = { 7 };
    }
    // Slot 2 is loaded as the selected slot, and the refusal must leave it selected.
    loadProject (makeProject ({ makeSection ("Verse", sixteen) }), 2);
    openEditor();
    const auto before = project();
    row().onAddPattern();
    // (By keys: a click would leave the pointer over the grid, whose hover
    // hint takes the status line.)
    choose ("Pick 02", libraryIndex ("Pick 02"), By::keyboard);
    // The refusal shows a warning on the status line, in the warning colour, and records no
    // pending edit, so Write stays disabled.
    EXPECT_EQ (statusText(), "Status: Section pattern limit reached");
    EXPECT_EQ (statusColour(), KadroUi::accentWarning);
    EXPECT_EQ (project(), before);
    EXPECT_EQ (selectedSlot(), 2);
    EXPECT_EQ (recent(), std::deque<int> { 7 });
    EXPECT_FALSE (writeEnabled());
}

// Eleven choices, "Pick 00" to "Pick 10", one after another on chip 0. The list keeps ten, newest
// first, so it runs "Pick 10" down to "Pick 01" and "Pick 00" falls out.
TEST_F (EditorBrowserFlows, TheRecentListKeepsTheTenNewestChoices)
{
    loadProject (song());
    openEditor();

    for (int i = 0; i < 11; ++i)
    {
        chooseFromChipMenu (0, SongRowComponent::replaceId);
        choose (pickName (i), libraryIndex (pickName (i)));
    }

    std::deque<int> expected;
    for (int i = 10; i >= 1; --i)
        expected.push_back (libraryIndex (pickName (i)));
    EXPECT_EQ (recent(), expected) << "newest first, the oldest pushed out";

    // The same pattern again moves to the front once.
    chooseFromChipMenu (0, SongRowComponent::replaceId);
    choose (pickName (5), libraryIndex (pickName (5)));
    // Choosing "Pick 05" again removes it from its place and puts it at the front, so the length
    // stays ten and there is no repeat.
    expected.erase (std::find (expected.begin(), expected.end(), libraryIndex (pickName (5))));
    expected.push_front (libraryIndex (pickName (5)));
    EXPECT_EQ (recent(), expected);

    // The browser lists them in that order, each under its own category;
    // indices the library no longer has, and repeats, are left out.
    {
        // Puts three bad entries into the list: a repeat of expected[3] at the back, the library's
        // size (one past its last index) at the front and -3 at the back. The browser must still
        // show just the ten good ones.
        const juce::ScopedLock lock (processor.editorStateLock);
        processor.recentPatternIndexes.push_back (expected[3]);
        processor.recentPatternIndexes.push_front ((int) processor.liveEngine.patternLibrary.size());
        processor.recentPatternIndexes.push_back (-3);
    }
    chooseFromChipMenu (0, SongRowComponent::replaceId);
    ASSERT_EQ (browser().recentEntries.size(), 10u);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (browser().recentEntries[i].globalIndex, expected[i]);
        EXPECT_EQ (browser().recentEntries[i].sectionName, "Picks");
        EXPECT_TRUE (browser().recentEntries[i].isUser);
    }
    EXPECT_TRUE (browser().recentButton.isEnabled());
    ASSERT_TRUE (browser().searchBox.hasKeyboardFocus (false)) << "the search box takes the keys";
    // Clears the search box, so the pattern list is not filtered when the Recent view is opened.
    user->press (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    user->press (juce::KeyPress (juce::KeyPress::backspaceKey));
    pump (20);
    user->click (browser().recentButton, browser().recentButton.getLocalBounds().getCentre());
    pump (20);
    EXPECT_TRUE (browser().showingRecent);
    saveSnapshot (ed(), "editor-pattern-browser-recent");
}

TEST_F (EditorBrowserFlows, CategoriesComeFromNamesAndTagsWithUserPatternsLast)
{
    // User patterns in a category, in its lower-case twin, tagged, and in
    // "User" itself.
    auto tagged = pattern ("Mine", "Grooves");
    // The "User" tag must not make a second "User" category, while "Lo-Fi", which is no category,
    // gets one of its own.
    tagged.tags = { "Lo-Fi", "User" };
    // "grooves" differs from "Grooves" only in letter case, to test how case twins are listed.
    const std::vector<Kadro::PatternData> user { tagged, pattern ("Lower", "grooves"), pattern ("Other", "User") };
    ASSERT_TRUE (Kadro::writeUserPatternsFile (getUserPatternsFile(), user, {}));
    processor.liveEngine.loadAllPatterns();

    // user[1] is "Lower". It is loaded as the selected slot 1, and Replace on that chip opens the
    // browser marking it.
    auto picked = makeProject ({ makeSection ("Verse", { pattern ("A"), user[1], pattern ("X") }) });
    loadProject (picked, 1);
    openEditor();
    chooseFromChipMenu (1, SongRowComponent::replaceId);
    ASSERT_TRUE (browser().isVisible());

    const auto& sections = browser().sections;
    juce::StringArray names;
    for (const auto& s : sections)
        names.add (s.name);
    const auto entriesOf = [&] (const juce::String& name)
    {
        juce::StringArray listed;
        for (const auto& s : sections)
            if (s.name == name)
                for (const auto& e : s.entries)
                    listed.add (e.name + (e.isUser ? "*" : ""));
        return listed.joinIntoString (",");
    };

    ASSERT_GT (names.size(), 4);
    EXPECT_EQ (names.indexOf ("User"), names.size() - 1) << "User last, and no second User category from the tag";
    // The categories before "User" must be in std::string (byte) order, so upper-case names sort
    // before lower-case ones, e.g. "Grooves" before "grooves".
    juce::StringArray sorted (names);
    sorted.remove (sorted.size() - 1);
    auto bytes = sorted;
    std::sort (bytes.begin(), bytes.end(),
               [] (const juce::String& a, const juce::String& b) { return a.toStdString() < b.toStdString(); });
    EXPECT_EQ (sorted, bytes) << "byte order";

    EXPECT_TRUE (entriesOf ("Basic Patterns").startsWith ("Init / Empty,"));
    EXPECT_EQ (entriesOf ("Grooves"), "Mine*,Lower*");
    EXPECT_EQ (entriesOf ("grooves"), "Mine*,Lower*") << "letter-case twins each list both";
    EXPECT_EQ (entriesOf ("Lo-Fi"), "Mine*") << "a tag that is no category makes one";
    EXPECT_EQ (entriesOf ("User"), "Mine*,Lower*,Other*");
    EXPECT_FALSE (names.contains ("Other"));
    for (const auto& s : sections)
        if (s.name != "User")
            for (const auto& e : s.entries)
                EXPECT_NE (e.name, "Other") << "a pattern in User shows only under User";

    // The slot's pattern is marked and its category shown.
    EXPECT_EQ (browser().currentGlobalIndex, libraryIndex ("Lower"));
    // The category shown is "Grooves", even though the marked pattern was saved under the
    // lower-case "grooves".
    EXPECT_EQ (sections[(size_t) browser().selectedSectionIndex].name, "Grooves");
    saveSnapshot (ed(), "editor-pattern-browser");
}
} // namespace
