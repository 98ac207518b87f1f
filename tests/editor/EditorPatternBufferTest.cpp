// The pattern buffer and the dirty state, driven through the grid with real
// mouse events: an edit begins a pending project edit that Write accepts and
// Revert takes back, and the processor plays it from its next block.

#include "editor/EditorProjectTestSupport.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

class EditorPatternBuffer : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (IsSkipped())
            return;

        first = makePattern ("First", { { Instrument::BD, "x...x...x...x..." } }).category ("Tests").build();
        second = makePattern ("Second", { { Instrument::SN, "....x.......x..." } }).category ("Tests").build();
        loadProject (makeProject ({ makeSection ("Verse", { first, second }), makeSection ("Chorus", { second }) }));
        openEditor();
    }

    Kadro::PatternData slotPattern (int section, int slot)
    {
        return project().sections[(size_t) section].sequence[(size_t) slot];
    }

    Kadro::PatternData first, second;
};

TEST_F (EditorPatternBuffer, AnEditEnablesWriteAndRevertAndClickingItBackEndsTheEdit)
{
    EXPECT_FALSE (writeEnabled());
    EXPECT_FALSE (revertEnabled());
    EXPECT_NEAR (EditorTestAccess::writeButton (ed()).getAlpha(), 0.45f, 0.01f);

    // Snare at step 0 of the first slot: one click paints a normal hit.
    clickCell (1, 0);
    EXPECT_TRUE (writeEnabled());
    EXPECT_TRUE (revertEnabled());
    EXPECT_NEAR (EditorTestAccess::revertButton (ed()).getAlpha(), 1.0f, 0.01f);
    EXPECT_TRUE (bufferDirty());
    EXPECT_EQ (EditorTestAccess::songRow (ed()).dirtySlots, std::vector<int> { 0 });
    EXPECT_EQ (Kadro::PatternData::parseRow (slotPattern (0, 0).instruments[Instrument::SN]).velocities[0], 110)
        << "the edit is stored into the selected slot at once";

    tick();
    EXPECT_EQ (statusText(), "Status: Project edited - Write or Revert");
    EXPECT_EQ (statusColour(), KadroUi::accentWarning);
    EXPECT_EQ (EditorTestAccess::statusLabel (ed()).getBounds(), EditorTestAccess::statusBounds (ed()));

    // The same step erased again: the project is back at its baseline.
    clickCell (1, 0, true);
    EXPECT_FALSE (writeEnabled());
    EXPECT_FALSE (revertEnabled());
    EXPECT_FALSE (bufferDirty());
    EXPECT_TRUE (EditorTestAccess::songRow (ed()).dirtySlots.empty());
    EXPECT_FALSE (EditorTestAccess::pendingBaseline (ed()).has_value());

    tick();
    EXPECT_EQ (statusText(), "");
    EXPECT_TRUE (EditorTestAccess::statusLabel (ed()).getBounds().isEmpty());
}

TEST_F (EditorPatternBuffer, WriteKeepsTheEditAndRevertRestoresTheBaseline)
{
    clickCell (2, 3);
    user->click (EditorTestAccess::writeButton (ed()), { 30, 10 });
    pump (20);

    EXPECT_EQ (statusText(), "Status: Project changes written");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_FALSE (writeEnabled());
    EXPECT_FALSE (bufferDirty());
    EXPECT_EQ (Kadro::PatternData::parseRow (slotPattern (0, 0).instruments[Instrument::D1]).velocities[3], 110);

    // A message stays 2000 ms: the tick keeps it.
    tick();
    EXPECT_EQ (statusText(), "Status: Project changes written");

    // The first edit after a Write takes a new baseline; an edit of another
    // slot keeps it; Revert restores both slots.
    clickCell (0, 1);
    user->click (EditorTestAccess::songRow (ed()), { 128 + 60, 15 });
    pump (20);
    EXPECT_EQ (selectedSlot(), 1);
    EXPECT_TRUE (bufferDirty()) << "choosing another slot keeps the pending edit";
    clickCell (5, 7);
    EXPECT_EQ (EditorTestAccess::songRow (ed()).dirtySlots, (std::vector<int> { 0, 1 }));

    user->click (EditorTestAccess::revertButton (ed()), { 30, 10 });
    pump (20);
    EXPECT_EQ (statusText(), "Status: Project changes reverted");
    EXPECT_EQ (statusColour(), KadroUi::accentWarning);
    EXPECT_FALSE (bufferDirty());
    EXPECT_EQ (Kadro::PatternData::parseRow (slotPattern (0, 0).instruments[Instrument::D1]).velocities[3], 110)
        << "the written edit stays";
    EXPECT_EQ (Kadro::PatternData::parseRow (slotPattern (0, 0).instruments[Instrument::BD]).velocities[1], 0);
    EXPECT_EQ (slotPattern (0, 1).instruments.count (Instrument::OH), 0u);
    EXPECT_EQ (selectedSlot(), 1);
    EXPECT_TRUE (EditorTestAccess::history (ed()).undoStack.empty());
}

TEST_F (EditorPatternBuffer, AnEditIsHeardFromTheNextBlock)
{
    harness.playing = true;
    const int kick = processor.liveEngine.getMidiMapping (Instrument::BD);
    const int snare = processor.liveEngine.getMidiMapping (Instrument::SN);

    const auto notesOf = [] (const std::vector<OutputEvent>& events, int note)
    {
        return std::count_if (events.begin(), events.end(), [note] (const OutputEvent& e) { return e.isNoteOn() && e.data1 == note; });
    };

    // One bar at 120 BPM is 96000 samples: the snare row plays nothing yet.
    auto before = harness.run (188, 512);
    EXPECT_GT (notesOf (before, kick), 0);
    EXPECT_EQ (notesOf (before, snare), 0);

    // A snare on every beat, painted in one drag along the row.
    user->drag (EditorTestAccess::grid (ed()), cell (1, 2), cell (1, 14), 12);
    pump (20);

    harness.locate (0);
    auto after = harness.run (188, 512);
    EXPECT_GE (notesOf (after, snare), 13) << "the first block after the edit already plays it";
}

TEST_F (EditorPatternBuffer, APendingEditIsTakenOverByTheNextEditor)
{
    clickCell (3, 5);
    ASSERT_TRUE (bufferDirty());
    closeEditor();

    {
        const juce::ScopedLock lock (processor.editorStateLock);
        ASSERT_TRUE (processor.dirtyProjectBaseline.has_value());
    }

    openEditor();
    EXPECT_TRUE (writeEnabled()) << "Write and Revert enabled at once";
    EXPECT_TRUE (revertEnabled());
    EXPECT_EQ (EditorTestAccess::songRow (ed()).dirtySlots, std::vector<int> { 0 });

    user->click (EditorTestAccess::revertButton (ed()), { 30, 10 });
    pump (20);
    EXPECT_EQ (slotPattern (0, 0), first) << "Revert returns to the baseline the processor kept";
    EXPECT_FALSE (bufferDirty());
}

// The grid's marks as the grid reads them from the engine, one character a
// step and a line a row: '+' a hit the baseline lacks, '-' a baseline hit
// removed, '*' another difference from the baseline, '.' none.
juce::String stepMarks (const KadroAudioProcessor& p)
{
    const auto& engine = p.liveEngine;
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    juce::StringArray lines;
    for (const auto row : Kadro::allInstruments)
    {
        const auto live = engine.liveRows.find (row);
        const auto base = engine.baselineRows.find (row);
        const auto added = engine.userEditedSteps.find (row);
        juce::String line;
        for (int step = 0; step < 16; ++step)
        {
            const int lv = live != engine.liveRows.end() && step < live->second.stepCount ? live->second.velocities[(size_t) step] : 0;
            const int bv = base != engine.baselineRows.end() && step < base->second.stepCount ? base->second.velocities[(size_t) step] : 0;
            if (added != engine.userEditedSteps.end() && added->second.count (step) > 0)
                line << "+";
            else if (bv > 0 && lv <= 0)
                line << "-";
            else
                line << (lv != bv ? "*" : ".");
        }
        lines.add (line);
    }
    return lines.joinIntoString ("\n");
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// A state saved while an edit was pending brings the edit back whole: Write
// and Revert, the changed chain slot and the grid's per-step marks, however
// the state comes back; Revert then returns to the baseline.
TEST_F (EditorPatternBuffer, ARestoredPendingEditShowsTheSameStepMarks)
{
    // A snare added at step 2, the kick at step 4 removed.
    clickCell (1, 2);
    clickCell (0, 4, true);
    ASSERT_TRUE (bufferDirty());
    const auto marks = stepMarks (processor);
    ASSERT_EQ (marks.substring (0, 33), "....-...........\n..+.............");
    user->leaveWindow();
    pump (20);
    const auto gridImage = render (EditorTestAccess::grid (ed()));

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // Checks a window on a processor after the restore, then reverts there.
    const auto expectRestored = [&] (KadroAudioProcessorEditor& editor, KadroAudioProcessor& restored, UserInput& input)
    {
        EXPECT_EQ (stepMarks (restored), marks);
        EXPECT_TRUE (EditorTestAccess::writeButton (editor).isEnabled());
        EXPECT_TRUE (EditorTestAccess::revertButton (editor).isEnabled());
        EXPECT_EQ (EditorTestAccess::songRow (editor).dirtySlots, std::vector<int> { 0 });
        input.leaveWindow();
        pump (20);
        EXPECT_TRUE (samePixels (render (EditorTestAccess::grid (editor)), gridImage)) << "the grid looks as it did";

        input.click (EditorTestAccess::revertButton (editor), { 30, 10 });
        pump (20);
        EXPECT_EQ (restored.liveEngine.getSectionedProjectSnapshot().sections[0].sequence[0], first);
        EXPECT_EQ (stepMarks (restored).removeCharacters ("\n").containsAnyOf ("+-*"), false);
    };

    struct Case
    {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "the host session reopened (a new instance)", [&]
          {
              KadroAudioProcessor reopened;
              reopened.setStateInformation (state.getData(), (int) state.getSize());
              KadroAudioProcessorEditor editor (reopened);
              TestWindow reopenedWindow (editor, editor.getWidth(), editor.getHeight());
              UserInput input (reopenedWindow);
              pump (50);
              expectRestored (editor, reopened, input);
          } },
        { "restored into this instance while its window was closed", [&]
          {
              user->click (EditorTestAccess::revertButton (ed()), { 30, 10 });
              pump (20);
              closeEditor();
              processor.setStateInformation (state.getData(), (int) state.getSize());
              openEditor();
              expectRestored (ed(), processor, *user);
          } },
        { "restored while the window is open", [&]
          {
              ASSERT_FALSE (bufferDirty());
              processor.setStateInformation (state.getData(), (int) state.getSize());
              tick();
              expectRestored (ed(), processor, *user);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.run();
    }
}

TEST_F (EditorPatternBuffer, ABaselineWithoutTheFlagOnlyRefreshesAndRevertWithoutBaselineStillEnds)
{
    closeEditor();
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        processor.dirtyProjectBaseline = project();
        processor.patternBufferDirty = false;
    }
    openEditor();
    EXPECT_FALSE (writeEnabled());
    EXPECT_TRUE (EditorTestAccess::pendingBaseline (ed()).has_value());
    closeEditor();

    // A restored state that carries the flag but lost its baseline.
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        processor.dirtyProjectBaseline.reset();
        processor.patternBufferDirty = true;
    }
    openEditor();
    EXPECT_TRUE (writeEnabled());
    user->click (EditorTestAccess::revertButton (ed()), { 30, 10 });
    pump (20);
    EXPECT_EQ (statusText(), "Status: Project changes reverted");
    EXPECT_FALSE (bufferDirty());
    EXPECT_EQ (slotPattern (0, 0), first);
}

// A pending edit written in any way ends as Write ends it: the grid marks no
// step as changed afterwards, in the engine's marks and in what it draws,
// while the project keeps the edit.
class WrittenEdit : public ProjectFlowFixture
{
protected:
    // The middle of the changed-step dot in a cell's top right corner, as
    // the grid draws it now (16 columns, cell edges rounded as it rounds
    // them).
    juce::Colour dotPixel (int row, int step)
    {
        user->leaveWindow();
        pump (20);
        auto& grid = EditorTestAccess::grid (ed());
        const int right = juce::roundToInt ((float) ((step + 1) * grid.getWidth()) / 16.0f);
        const int top = juce::roundToInt ((float) (row * grid.getHeight()) / 6.0f);
        return render (grid).getPixelAt (right - 8, top + 7);
    }

    void closeLibrary()
    {
        if (library().isVisible())
            clickOn (library().closeButton);
    }

    // Asks for a project that cannot be read, with the edit pending: the
    // unsaved-project prompt opens, and whatever it saves stays in the window.
    void askToLoadUnreadable()
    {
        ASSERT_TRUE (projectsFolder().getChildFile ("Unreadable.json").replaceWithText ("{}"));
        loadFromLibrary ("Unreadable");
        ASSERT_TRUE (prompt().isVisible());
    }
};

TEST_F (WrittenEdit, EveryWayOfWritingClearsTheGridsMarks)
{
    using Palette = DrumGridComponent::Palette;
    const juce::Colour hit (Palette::hitNormal), mark (Palette::dirtyIndicator);
    const auto dot = blend (blend (hit, mark.withAlpha ((juce::uint8) 0x47)), mark.withAlpha ((juce::uint8) 0xf2));

    // The unsaved-project prompt offers "Save & Load" only with a project open.
    saveInLibrary ("Open");
    closeLibrary();

    // Each case adds a snare of its own where the row has none.
    struct Case
    {
        const char* what;
        int step;
        std::function<void()> write;
    };
    const Case cases[] = {
        { "Write", 1, [&] { clickOn (EditorTestAccess::writeButton (ed())); } },
        { "Ctrl+S", 2, [&]
          {
              clickOn (EditorTestAccess::patternsLabel (ed()));
              ASSERT_TRUE (user->press ('s', juce::ModifierKeys::ctrlModifier));
              pump (20);
          } },
        { "the project library's Save under a new name", 3, [&]
          {
              saveInLibrary ("New Name");
              closeLibrary();
          } },
        { "the project library's Save over the open project, confirmed", 5, [&]
          {
              saveInLibrary ("New Name");
              ASSERT_TRUE (library().confirmationOpen);
              clickOn (library().confirmButton);
              closeLibrary();
          } },
        { "the unsaved-project prompt's Save & Load", 6, [&]
          {
              askToLoadUnreadable();
              clickOn (prompt().saveAndLoadButton);
              closeLibrary();
          } },
        { "the unsaved-project prompt's Save As", 7, [&]
          {
              askToLoadUnreadable();
              clickOn (prompt().saveAsButton);
              typeInto (prompt().nameEditor, "Saved Copy");
              clickOn (prompt().saveCopyAndLoadButton);
              closeLibrary();
          } },
        { "a restore that brings the edit back without its baseline", 8, [&]
          {
              {
                  const juce::ScopedLock lock (processor.editorStateLock);
                  processor.dirtyProjectBaseline.reset();
              }
              processor.projectLoadGeneration.fetch_add (1);
              tick();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int step = c.step;
        clickCell (1, step);
        ASSERT_TRUE (bufferDirty());
        ASSERT_TRUE (stepMarks (processor).contains ("+"));
        ASSERT_TRUE (closeTo (dotPixel (1, step), dot, 3)) << dotPixel (1, step).toString();

        c.write();
        ASSERT_FALSE (prompt().isVisible());
        EXPECT_FALSE (bufferDirty());
        EXPECT_FALSE (writeEnabled());
        EXPECT_TRUE (EditorTestAccess::songRow (ed()).dirtySlots.empty());
        EXPECT_FALSE (stepMarks (processor).removeCharacters ("\n").containsAnyOf ("+-*")) << stepMarks (processor);
        EXPECT_TRUE (closeTo (dotPixel (1, step), hit, 3)) << dotPixel (1, step).toString();
        EXPECT_EQ (Kadro::PatternData::parseRow (project().sections[0].sequence[0].instruments[Instrument::SN]).velocities[(size_t) step], 110)
            << "the edit stays in the project";
    }
}
} // namespace
