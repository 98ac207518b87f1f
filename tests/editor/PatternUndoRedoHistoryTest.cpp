// The undo history's stacks without a window: a table of random edits, undos
// and redos against a plain reference model, the 64-step caps and what counts
// as the same state.

#include "editor/PatternUndoRedoHistory.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Kadro::Instrument;

// A state that differs from others by its pattern's kick row.
PatternUndoRedoSnapshot stateNumber (int n)
{
    PatternUndoRedoSnapshot s;
    s.project = KadroTest::makeProject ({ KadroTest::makeSection ("A", { KadroTest::makePattern ("P") }) });
    s.livePattern = KadroTest::makePattern ("P", { { Instrument::BD, std::string ((size_t) (n % 31) + 1, 'x') } });
    s.livePattern.repeatCount = 1 + n / 31 % 8;
    s.baselinePattern = s.livePattern;
    return s;
}

// The editor's part in undo: take the target, apply it (here: it simply is
// the present state afterwards), tell the history.
struct Document
{
    PatternUndoRedoHistory history;
    PatternUndoRedoSnapshot present;

    void edit (PatternUndoRedoSnapshot next)
    {
        present = std::move (next);
        history.commit (present);
    }

    bool undo()
    {
        auto target = history.takeUndoTarget (present);
        if (! target)
            return false;
        present = *target;
        history.arrivedAt (std::move (*target));
        return true;
    }

    bool redo()
    {
        auto target = history.takeRedoTarget (present);
        if (! target)
            return false;
        present = *target;
        history.arrivedAt (std::move (*target));
        return true;
    }
};

// The reference: a list of states and a position, with the 64-step limit
// measured from the position.
struct Reference
{
    std::vector<int> states { 0 };
    size_t position = 0;
    size_t oldestReachable = 0;

    void edit (int n)
    {
        states.resize (position + 1);
        states.push_back (n);
        ++position;
        oldestReachable = std::max (oldestReachable, position > 64 ? position - 64 : 0);
    }
    bool undo()
    {
        if (position == oldestReachable)
            return false;
        --position;
        return true;
    }
    bool redo()
    {
        if (position + 1 >= states.size())
            return false;
        ++position;
        return true;
    }
};

TEST (PatternUndoRedoHistory, RandomEditsUndosAndRedosFollowTheReference)
{
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        std::mt19937 random (seed);
        Document document;
        document.present = stateNumber (0);
        document.history.reset (document.present);
        Reference reference;
        int next = 1;

        for (int action = 0; action < 400; ++action)
        {
            const auto kind = random() % 10;
            if (kind < 4)
            {
                document.edit (stateNumber (next));
                reference.edit (next);
                ++next;
            }
            else if (kind < 7)
            {
                ASSERT_EQ (document.undo(), reference.undo()) << "seed " << seed << " action " << action;
            }
            else
            {
                ASSERT_EQ (document.redo(), reference.redo()) << "seed " << seed << " action " << action;
            }

            ASSERT_TRUE (PatternUndoRedoHistory::snapshotsMatch (document.present, stateNumber (reference.states[reference.position])))
                << "seed " << seed << " action " << action;
            ASSERT_LE (document.history.undoStack.size(), 64u);
            ASSERT_LE (document.history.redoStack.size(), 64u);
        }

        // Undo as far as possible, then redo all: back where the run ended.
        while (document.undo())
            ASSERT_TRUE (reference.undo());
        EXPECT_FALSE (reference.undo());
        while (document.redo())
            ASSERT_TRUE (reference.redo());
        EXPECT_TRUE (PatternUndoRedoHistory::snapshotsMatch (document.present, stateNumber (reference.states.back())));
    }
}

TEST (PatternUndoRedoHistory, SixtyFiveChangesGiveSixtyFourUndos)
{
    Document document;
    document.present = stateNumber (0);
    document.history.reset (document.present);

    for (int n = 1; n <= 65; ++n)
        document.edit (stateNumber (n));

    int undone = 0;
    while (document.undo())
        ++undone;
    EXPECT_EQ (undone, 64);
    EXPECT_TRUE (PatternUndoRedoHistory::snapshotsMatch (document.present, stateNumber (1)));
    EXPECT_FALSE (document.undo());

    // A new change after an undo empties the redo stack.
    document.redo();
    document.edit (stateNumber (500));
    EXPECT_TRUE (document.history.redoStack.empty());
}

TEST (PatternUndoRedoHistory, WhatCountsAsTheSameState)
{
    const auto base = stateNumber (3);

    auto mode = base;
    mode.project.playbackMode = SongMode::advanceSectionsMode;
    EXPECT_TRUE (PatternUndoRedoHistory::snapshotsMatch (base, mode)) << "the playback mode alone";

    auto a = base, b = base;
    a.project.sections[0].humanize = 0.201f;
    b.project.sections[0].humanize = 0.204f;
    EXPECT_TRUE (PatternUndoRedoHistory::snapshotsMatch (a, b)) << "humanize 0.201 and 0.204 are both 20 %";
    b.project.sections[0].humanize = 0.206f;
    EXPECT_FALSE (PatternUndoRedoHistory::snapshotsMatch (a, b));

    auto slot = base;
    slot.selectedSongSlotIndex = 1;
    EXPECT_FALSE (PatternUndoRedoHistory::snapshotsMatch (base, slot)) << "the selected slot counts";

    auto written = base;
    written.livePattern.instruments[Instrument::SN] = "................";
    EXPECT_FALSE (PatternUndoRedoHistory::snapshotsMatch (base, written)) << "stored form counts";

    auto fill = base;
    fill.fillBasePattern = base.livePattern;
    EXPECT_FALSE (PatternUndoRedoHistory::snapshotsMatch (base, fill));

    // A commit of the same state records nothing.
    PatternUndoRedoHistory history;
    history.reset (base);
    EXPECT_FALSE (history.commit (mode));
    EXPECT_TRUE (history.undoStack.empty());
}
} // namespace
