// The pattern undo history in a real editor: grid edits are undone and redone
// through the engine, the history holds 64 steps, and choosing another slot
// or section starts it afresh.

#include "editor/EditorTestSupport.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Each test gets a project with section A holding the same one-hit pattern in two slots and
// section B holding it once, with the editor open on that project.
class EditorUndo : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // When the base fixture skips the test, nothing is loaded, so the test body must not rely
        // on the project.
        if (IsSkipped())
            return;

        const auto p = makePattern ("Start", { { Instrument::BD, "x..............." } }).build();
        loadProject (makeProject ({ makeSection ("A", { p, p }), makeSection ("B", { p }) }));
        openEditor();
    }

    Kadro::RowData liveRow (Instrument row) { return processor.liveEngine.getRow (row); }
};

TEST_F (EditorUndo, SixtyFiveChangesSixtyFourUndosThenRedo)
{
    // 65 changes: steps toggled on one by one across rows 1-5.
    std::vector<Kadro::PatternData> states { processor.liveEngine.getCurrentPatternSnapshot() };
    for (int change = 0; change < 65; ++change)
    {
        // Each change hits a different cell, so every click toggles a step on. The row is 1 +
        // change / 16 % 5 and the step is change % 16. For example, change 17 gives row 2, step 1,
        // and change 64 gives row 5, step 0.
        clickCell (1 + change / 16 % 5, change % 16);
        states.push_back (processor.liveEngine.getCurrentPatternSnapshot());
    }
    // The history keeps only the latest 64 of the 65 changes, so the very first one can no longer
    // be undone.
    ASSERT_EQ (EditorTestAccess::history (ed()).undoStack.size(), 64u);

    for (int undo = 1; undo <= 64; ++undo)
    {
        EditorTestAccess::undo (ed());
        // states holds 66 snapshots, the start plus one per change. Undo number k must bring back
        // states[65 - k], so the 64th undo lands on states[1], not the original pattern.
        ASSERT_EQ (processor.liveEngine.getCurrentPatternSnapshot(), states[(size_t) (65 - undo)]) << "undo " << undo;
    }
    EXPECT_EQ (statusText(), "Status: Pattern undone");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    // Undo changes the pattern in the project's slot as well as the live engine.
    EXPECT_EQ (project().sections[0].sequence[0], states[1]) << "the undone state is back in the slot too";

    // The 65th does nothing and shows nothing new.
    EditorTestAccess::statusLabel (ed()).setText ("marker", juce::dontSendNotification);
    // With the undo stack empty, this undo must leave both the pattern and the status label alone,
    // which the marker text shows.
    EditorTestAccess::undo (ed());
    EXPECT_EQ (processor.liveEngine.getCurrentPatternSnapshot(), states[1]);
    EXPECT_EQ (statusText(), "marker");

    EditorTestAccess::redo (ed());
    EXPECT_EQ (processor.liveEngine.getCurrentPatternSnapshot(), states[2]);
    EXPECT_EQ (statusText(), "Status: Pattern redone");

    // A new change empties the redo stack.
    clickCell (0, 8);
    EXPECT_TRUE (EditorTestAccess::history (ed()).redoStack.empty());
}

TEST_F (EditorUndo, UndoingTheFirstChangeEndsThePendingEditAndUndoAfterWriteBeginsOne)
{
    clickCell (2, 2);
    ASSERT_TRUE (bufferDirty());
    // Undoing the only change brings the buffer back to its baseline, so nothing is pending and
    // Write is turned off.
    EditorTestAccess::undo (ed());
    EXPECT_FALSE (bufferDirty()) << "back at the baseline";
    EXPECT_FALSE (writeEnabled());

    EditorTestAccess::redo (ed());
    EXPECT_TRUE (bufferDirty());
    user->click (EditorTestAccess::writeButton (ed()), { 30, 10 });
    // Pumping lets the Write click be handled before the buffer is checked.
    pump (20);
    ASSERT_FALSE (bufferDirty());
    const auto written = project();

    EditorTestAccess::undo (ed());
    EXPECT_TRUE (bufferDirty()) << "an undo after a Write is a new edit";
    ASSERT_TRUE (EditorTestAccess::pendingBaseline (ed()).has_value());
    auto expected = written;
    expected.normalize();
    // The new pending edit's baseline is the project as written, in normalized form.
    EXPECT_EQ (*EditorTestAccess::pendingBaseline (ed()), expected);
}

TEST_F (EditorUndo, ChoosingAnotherSlotOrSectionEmptiesBothStacks)
{
    clickCell (1, 1);
    clickCell (1, 2);
    EditorTestAccess::undo (ed());
    ASSERT_EQ (EditorTestAccess::history (ed()).undoStack.size(), 1u);
    ASSERT_EQ (EditorTestAccess::history (ed()).redoStack.size(), 1u);

    // According to the assertion below, this point on the song row is the second slot.
    user->click (EditorTestAccess::songRow (ed()), { 128 + 60, 15 });
    pump (20);
    EXPECT_EQ (selectedSlot(), 1);
    EXPECT_TRUE (EditorTestAccess::history (ed()).undoStack.empty());
    EXPECT_TRUE (EditorTestAccess::history (ed()).redoStack.empty());

    clickCell (4, 4);
    EditorTestAccess::undo (ed());
    ASSERT_EQ (EditorTestAccess::history (ed()).redoStack.size(), 1u);

    // The second section's chip in the strip.
    auto& strip = EditorTestAccess::sectionStrip (ed());
    const auto layout = strip.getLayout();
    // Clicks the middle of chip 1 in the strip, halfway down its height.
    user->click (strip, { (int) (layout.chipX (1) + layout.chipWidth / 2), strip.getHeight() / 2 });
    pump (20);
    EXPECT_EQ (processor.liveEngine.getActiveProjectSectionIndex(), 1);
    EXPECT_TRUE (EditorTestAccess::history (ed()).undoStack.empty());
    EXPECT_TRUE (EditorTestAccess::history (ed()).redoStack.empty());
}

TEST_F (EditorUndo, UndoRestoresTheFillItsBaseAndTheParameter)
{
    auto* fill = processor.parameterState.getParameter ("fillMode");
    fill->setValueNotifyingHost (1.0f);
    tick();
    {
        // The engine's fill flag is read only while engineLock is held.
        const juce::SpinLock::ScopedLockType lock (processor.liveEngine.engineLock);
        ASSERT_TRUE (processor.liveEngine.fillModeEnabled);
    }
    fill->setValueNotifyingHost (0.0f);
    tick();
    {
        const juce::SpinLock::ScopedLockType lock (processor.liveEngine.engineLock);
        ASSERT_FALSE (processor.liveEngine.fillModeEnabled);
    }

    // The history holds the change of the fill parameter back to off. Undoing it turns the fill on
    // again in the engine and sets the host parameter above its midpoint.
    EditorTestAccess::undo (ed());
    {
        const juce::SpinLock::ScopedLockType lock (processor.liveEngine.engineLock);
        EXPECT_TRUE (processor.liveEngine.fillModeEnabled) << "the fill is made again from its base";
    }
    EXPECT_GT (fill->getValue(), 0.5f);
}
} // namespace
