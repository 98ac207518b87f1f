#pragma once

#include "model/PatternData.h"
#include "model/SongMode.h"

#include <optional>
#include <vector>

// One state of everything the user edits in the editor: the sectioned project,
// the view's pattern with its baseline, the fill and the selection. The undo
// history stores states, not operations; each snapshot owns full copies.
struct PatternUndoRedoSnapshot
{
    SongMode::SectionedProject project;
    Kadro::PatternData livePattern;
    Kadro::PatternData baselinePattern;
    std::optional<Kadro::PatternData> fillBasePattern;
    std::optional<Kadro::PatternData> fillBaseBaseline;
    int patternPickerIndex = -1;
    int selectedSongSlotIndex = 0;
    bool fillModeEnabled = false;
};

// The editor's pattern undo history: older states on the undo stack, undone
// states on the redo stack (both oldest first, at most 64 each), and the state
// the history believes the editor is in. The editor drives it; the stacks'
// rules (caps, what a commit, undo and redo move where) are here, so they can
// be tested without a window.
struct PatternUndoRedoHistory
{
    static constexpr size_t maxSteps = 64;

    std::vector<PatternUndoRedoSnapshot> undoStack;
    std::vector<PatternUndoRedoSnapshot> redoStack;
    PatternUndoRedoSnapshot current;
    bool hasCurrent = false;

    // The same state: equal selection, fill flag and picker index; projects
    // (normalised copies) with the same active section and sections equal in
    // name, repeat count, speed, controls as whole percentages and chains as
    // stored; view, baseline and fill patterns equal as stored. The playback
    // mode is not compared.
    static bool snapshotsMatch (const PatternUndoRedoSnapshot& a, const PatternUndoRedoSnapshot& b);

    // Appends a state to a stack, dropping the oldest beyond 64.
    static void pushCapped (std::vector<PatternUndoRedoSnapshot>& stack, PatternUndoRedoSnapshot snapshot);

    // Both stacks emptied; the fresh state becomes current.
    void reset (PatternUndoRedoSnapshot fresh);

    // After a change: the first state only becomes current; a different one
    // pushes current onto the undo stack, empties the redo stack and becomes
    // current. Returns whether an undo step was recorded.
    bool commit (PatternUndoRedoSnapshot fresh);

    // Takes the state to go back to (the newest undo entry), pushing the
    // present state onto the redo stack when it differs from that target.
    // Empty when there is nothing to undo (and nothing changes).
    std::optional<PatternUndoRedoSnapshot> takeUndoTarget (const PatternUndoRedoSnapshot& present);

    // The same with the stacks exchanged.
    std::optional<PatternUndoRedoSnapshot> takeRedoTarget (const PatternUndoRedoSnapshot& present);

    // After a target was applied: it is the current state.
    void arrivedAt (PatternUndoRedoSnapshot target);
};
