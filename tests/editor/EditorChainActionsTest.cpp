// The song row's actions on a real editor, raised through the row's own
// callbacks, chip menu and pass-count buttons: the active section's chain
// afterwards, the slot shown, the browser a request opens and the undo
// history.

#include "components/MenuTestSupport.h"
#include "editor/EditorActionSupport.h"

namespace
{
using namespace KadroTest;
using Names = std::vector<juce::String>;

// Verse holds three patterns with different kick rows, the third without a name; Chorus and Bridge
// hold one each. The different kick rows let the grid's pattern be matched to a slot by its
// instruments, and the unnamed one is what the rename prompt shows as "Slot 3".
SongMode::SectionedProject threeChains (int active = 0)
{
    return makeProject ({ makeSection ("Verse", { named ("P1", "x..............."), named ("P2", "x.x............."),
                                                  named ("", "x.x.x...........") }),
                          makeSection ("Chorus", { named ("Q1") }), makeSection ("Bridge", { named ("R1") }) },
                        active);
}

// Reuses the action fixture's setup, with one grid click already recorded, and adds the song row
// plus a way to run chip menu items.
class ChainActions : public EditorActionFixture
{
protected:
    SongRowComponent& row() { return EditorTestAccess::songRow (ed()); }

    // Chooses an entry of a chip's menu as the row's menu does.
    void chooseFromChipMenu (int slot, int itemId)
    {
        // Runs the chip menu's callback for the item directly, without showing the menu.
        row().makeChipMenuHandler (slot) (itemId);
        pump (20);
    }
};

// Table-driven test: each case starts from a fresh editor with one recorded grid click, runs one
// row action, then checks the sections, active section, chain names, shown slot, open browser and
// undo effect.
TEST_F (ChainActions, EachActionChangesTheChainAndTheHistoryAsItShould)
{
    struct Case
    {
        const char* what;
        SongMode::SectionedProject start;
        std::function<void()> act;
        Names sections;
        int active;
        Names chain;
        int slot;
        UndoEffect undo;
        // Left empty for cases that must leave no browser open, matching the empty text
        // openBrowserTitle gives then.
        juce::String browserTitle = {};
    };

    using R = SongRowComponent;
    const Names allSections { "Verse", "Chorus", "Bridge" };
    const Names startChain { "P1", "P2", "" };

    // Per the table, some cases keep the selection where it was: renaming the third chip keeps
    // slot 0. Deleting the second section's only chip removes that section, and "Bridge" takes
    // index 1. Deleting the only chip of the only section leaves "Init". Slot 3 of a three-pattern
    // chain is out of range, so the call returns false.
    const Case cases[] = {
        { "click on an unselected chip", threeChains(),
          [this] { user->click (row(), { 2 * 128 + 40, 15 }); },
          allSections, 0, startChain, 2, UndoEffect::emptied },
        { "a second click on the selected chip", threeChains(),
          [this] { row().onSlotClicked (0); },
          allSections, 0, startChain, 0, UndoEffect::emptied, "Select Pattern" },
        { "Copy on the second chip", threeChains(),
          [this] { chooseFromChipMenu (1, R::copyId); },
          allSections, 0, { "P1", "P2", "P2", "" }, 2, UndoEffect::oneStep },
        { "Delete on the first chip", threeChains(),
          [this] { chooseFromChipMenu (0, R::deleteId); },
          allSections, 0, { "P2", "" }, 0, UndoEffect::oneStep },
        { "pass count 4 on the first chip", threeChains(),
          [this] { row().repeatButtons[0]->onRepeatCountChosen (4); },
          allSections, 0, startChain, 0, UndoEffect::oneStep },
        { "drag the first chip to the end", threeChains(),
          [this] { row().movePattern (0, 3); },
          allSections, 0, { "P2", "", "P1" }, 2, UndoEffect::oneStep },
        { "rename the third chip", threeChains(),
          [this]
          {
              chooseFromChipMenu (2, R::renameId);
              auto& prompt = EditorTestAccess::namePrompt (ed());
              EXPECT_EQ (prompt.title, "Rename Pattern");
              EXPECT_EQ (prompt.nameEditor.getText(), "Slot 3");
              user->type ("  Fill  ");
              user->press (juce::KeyPress (juce::KeyPress::returnKey));
          },
          allSections, 0, { "P1", "P2", "Fill" }, 0, UndoEffect::oneStep },
        { "rename, then Escape", threeChains(),
          [this]
          {
              chooseFromChipMenu (0, R::renameId);
              user->type ("Other");
              user->press (juce::KeyPress (juce::KeyPress::escapeKey));
          },
          allSections, 0, startChain, 0, UndoEffect::noStep },
        { "Replace on the second chip", threeChains(),
          [this] { chooseFromChipMenu (1, R::replaceId); },
          allSections, 0, startChain, 1, UndoEffect::emptied, "Select Pattern" },
        { "the add chip", threeChains(),
          [this] { row().onAddPattern(); },
          allSections, 0, startChain, 0, UndoEffect::noStep, "Select Pattern" },
        { "Delete All", threeChains(),
          [this] { chooseFromChipMenu (1, R::deleteAllId); },
          allSections, 0, startChain, 0, UndoEffect::noStep, "Choose One Pattern" },
        { "Delete on the only chip of the second of three sections", threeChains (1),
          [this] { chooseFromChipMenu (0, R::deleteId); },
          { "Verse", "Bridge" }, 1, { "R1" }, 0, UndoEffect::oneStep },
        { "Delete on the only chip of the only section", makeProject ({ makeSection ("Solo", { named ("P1") }) }),
          [this] { chooseFromChipMenu (0, R::deleteId); },
          { "Solo" }, 0, { "Init" }, 0, UndoEffect::oneStep },
        { "a browser choice for the second slot", threeChains(),
          [this] { EXPECT_TRUE (ed().replacePatternInChainAndSelect (named ("New"), 5, 1)); },
          allSections, 0, { "P1", "New", "" }, 1, UndoEffect::oneStep },
        { "a browser choice for the whole chain", threeChains(),
          [this] { EXPECT_TRUE (ed().replaceChainWithSinglePatternAndSelect (named ("New"), 5)); },
          allSections, 0, { "New" }, 0, UndoEffect::emptied },
        { "a browser choice for a slot that is gone", threeChains(),
          [this] { EXPECT_FALSE (ed().replacePatternInChainAndSelect (named ("New"), 5, 3)); },
          allSections, 0, startChain, 0, UndoEffect::noStep },
    };

    for (const auto& c : cases)
    {
        // Reopens the editor on this case's project and records the grid click, so expectUndo can
        // tell the undo effects apart.
        openOn (c.start);
        c.act();
        pump (30);

        EXPECT_EQ (sectionNames(), c.sections) << c.what;
        EXPECT_EQ (project().activeSectionIndex, c.active) << c.what;
        EXPECT_EQ (chainNames (c.active), c.chain) << c.what;
        EXPECT_EQ (selectedSlot(), c.slot) << c.what;
        // The slot the case expects shown; its instruments must be what the engine has in the
        // grid.
        const auto shownSlot = project().sections[(size_t) c.active].sequence[(size_t) c.slot];
        EXPECT_TRUE (processor.liveEngine.getCurrentPatternSnapshot().instruments == shownSlot.instruments)
            << c.what << ": the slot is in the grid";
        EXPECT_EQ (row().activeSlot, c.slot) << c.what;
        EXPECT_EQ (row().chain.size(), c.chain.size()) << c.what << ": the row follows the engine";
        EXPECT_EQ (openBrowserTitle(), c.browserTitle) << c.what;
        EXPECT_FALSE (EditorTestAccess::statusMessagePending (ed())) << c.what;

        // Hidden before the undo check, so a browser or prompt this case opened does not stay up
        // through undo or into the next case.
        EditorTestAccess::patternBrowser (ed()).setVisible (false);
        EditorTestAccess::namePrompt (ed()).setVisible (false);
        expectUndo (c.undo, c.what);
    }
}

TEST_F (ChainActions, PassCountsAndChoicesReachTheProject)
{
    // Pass count 4 on the first of three one-pass chips: the section is
    // 3 more passes (12 beats) longer.
    openOn (threeChains());
    // Pass count 4 on a one-pass chip adds three passes; the test expects the section to grow by 3
    // bars.
    const int barsBefore = SectionStripComponent::getSectionLengthBars (project().sections[0]);
    row().repeatButtons[0]->onRepeatCountChosen (4);
    pump (20);
    EXPECT_EQ (project().sections[0].sequence[0].repeatCount, 4);
    EXPECT_EQ (SectionStripComponent::getSectionLengthBars (project().sections[0]), barsBefore + 3);

    // A chosen pattern for a slot: the browser index is kept, the edit
    // stays pending, the audio thread reloads its slot.
    openOn (threeChains());
    // A playing slot is set beforehand, so the test can see the choice reset it to -1, which asks
    // the audio thread to reload.
    processor.playingSlotIndex.store (2);
    // Puts "New" into slot 1 with 5 as its browser index, which must then be the processor's
    // selected pattern index.
    ed().replacePatternInChainAndSelect (named ("New"), 5, 1);
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        EXPECT_EQ (processor.selectedPatternIndex, 5);
    }
    EXPECT_EQ (processor.playingSlotIndex.load(), -1);
    EXPECT_TRUE (bufferDirty());
    EXPECT_TRUE (writeEnabled());

    // Delete All and a choice: one pattern, nothing to undo or redo.
    openOn (threeChains());
    // Delete All opens the browser. It is hidden, and the whole-chain replacement it would lead to
    // is called directly; the result is a single pattern and an empty history.
    chooseFromChipMenu (0, SongRowComponent::deleteAllId);
    EditorTestAccess::patternBrowser (ed()).setVisible (false);
    ed().replaceChainWithSinglePatternAndSelect (named ("New"), 5);
    EXPECT_EQ (chainNames (0), (Names { "New" }));
    EXPECT_EQ (undoSteps(), 0u);
    EXPECT_EQ (redoSteps(), 0u);
}

TEST_F (ChainActions, FullChainsTakeNoCopy)
{
    std::vector<Kadro::PatternData> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back (named ("P" + std::to_string (i + 1)));
    openOn (makeProject ({ makeSection ("Full", sixteen) }));

    // The row's own rules; and should a copy be asked for anyway, the
    // chain stays at 16.
    for (const auto& entry : KadroTest::readMenu (row().buildChipMenu (0)))
        if (entry.text == "Copy")
            EXPECT_FALSE (entry.enabled);
    // Asks for a copy directly, past the disabled menu entry. The chain stays at 16, and only the
    // setup's grid click is in the history.
    row().copyPatternAt (3);
    pump (20);
    EXPECT_EQ (project().sections[0].sequence.size(), 16u);
    EXPECT_EQ (undoSteps(), 1u);
}

TEST_F (ChainActions, AnEmptyChainFromOutsideGetsInit)
{
    // A project loaded without patterns: rebuilding the row puts "Init" into
    // the section and selects slot 0.
    auto start = makeProject ({ makeSection ("Empty") });
    // Set on the engine directly rather than through loadProject, so the editor finds a section
    // with no patterns when it builds the row.
    processor.liveEngine.setSectionedProject (start);
    openEditor();
    EXPECT_EQ (chainNames (0), (Names { "Init" }));
    EXPECT_EQ (selectedSlot(), 0);
    EXPECT_EQ (row().chain.size(), 1u);
}
} // namespace
