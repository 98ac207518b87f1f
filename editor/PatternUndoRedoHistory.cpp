/*
 * Keeps undo by whole states: commit compares a fresh snapshot with current and, when they differ,
 * pushes current onto the undo stack. takeUndoTarget and takeRedoTarget pop the newest entry from
 * one stack and save the present state on the other, while arrivedAt then records the applied
 * target as current. The caller must call arrivedAt after applying a target, or the next commit
 * compares against the state held before the jump.
 */
#include "editor/PatternUndoRedoHistory.h"

namespace
{
// Controls are compared after sectionUnitValueToPercent, so two values that convert to the same
// percentage count as equal and record no step.
bool sectionsMatchExactly (const SongMode::ProjectSection& a, const SongMode::ProjectSection& b)
{
    return a.repeatCount == b.repeatCount
        && a.name == b.name
        && a.speed == b.speed
        && SongMode::sectionUnitValueToPercent (a.humanize) == SongMode::sectionUnitValueToPercent (b.humanize)
        && SongMode::sectionUnitValueToPercent (a.drift) == SongMode::sectionUnitValueToPercent (b.drift)
        && SongMode::sectionUnitValueToPercent (a.chaos) == SongMode::sectionUnitValueToPercent (b.chaos)
        && a.sequence == b.sequence;
}

std::optional<PatternUndoRedoSnapshot> takeTarget (std::vector<PatternUndoRedoSnapshot>& from,
                                                   std::vector<PatternUndoRedoSnapshot>& to,
                                                   const PatternUndoRedoSnapshot& present)
{
    if (from.empty())
        return std::nullopt;

    auto target = std::move (from.back());
    from.pop_back();

    // When the present already equals the target, nothing is pushed, so the opposite stack gains
    // no step that would change nothing.
    if (! PatternUndoRedoHistory::snapshotsMatch (present, target))
        PatternUndoRedoHistory::pushCapped (to, present);

    return target;
}
} // namespace

bool PatternUndoRedoHistory::snapshotsMatch (const PatternUndoRedoSnapshot& a, const PatternUndoRedoSnapshot& b)
{
    if (a.patternPickerIndex != b.patternPickerIndex
        || a.selectedSongSlotIndex != b.selectedSongSlotIndex
        || a.fillModeEnabled != b.fillModeEnabled)
        return false;

    // Normalised copies leave the caller's snapshots untouched.
    auto pa = a.project;
    auto pb = b.project;
    pa.normalize();
    pb.normalize();

    if (pa.activeSectionIndex != pb.activeSectionIndex || pa.sections.size() != pb.sections.size())
        return false;

    for (size_t i = 0; i < pa.sections.size(); ++i)
        if (! sectionsMatchExactly (pa.sections[i], pb.sections[i]))
            return false;

    return a.livePattern == b.livePattern
        && a.baselinePattern == b.baselinePattern
        && a.fillBasePattern == b.fillBasePattern
        && a.fillBaseBaseline == b.fillBaseBaseline;
}

void PatternUndoRedoHistory::pushCapped (std::vector<PatternUndoRedoSnapshot>& stack, PatternUndoRedoSnapshot snapshot)
{
    stack.push_back (std::move (snapshot));
    // Erasing the front drops the oldest entry: a 65th push removes index 0 and keeps 64.
    if (stack.size() > maxSteps)
        stack.erase (stack.begin());
}

void PatternUndoRedoHistory::reset (PatternUndoRedoSnapshot fresh)
{
    undoStack.clear();
    redoStack.clear();
    current = std::move (fresh);
    hasCurrent = true;
}

bool PatternUndoRedoHistory::commit (PatternUndoRedoSnapshot fresh)
{
    // The first state has nothing to undo to, so it records no step.
    if (! hasCurrent)
    {
        current = std::move (fresh);
        hasCurrent = true;
        return false;
    }

    if (snapshotsMatch (current, fresh))
        return false;

    pushCapped (undoStack, std::move (current));
    // A new change branches away from undone states, so they can no longer be redone.
    redoStack.clear();
    current = std::move (fresh);
    return true;
}

std::optional<PatternUndoRedoSnapshot> PatternUndoRedoHistory::takeUndoTarget (const PatternUndoRedoSnapshot& present)
{
    return takeTarget (undoStack, redoStack, present);
}

std::optional<PatternUndoRedoSnapshot> PatternUndoRedoHistory::takeRedoTarget (const PatternUndoRedoSnapshot& present)
{
    return takeTarget (redoStack, undoStack, present);
}

void PatternUndoRedoHistory::arrivedAt (PatternUndoRedoSnapshot target)
{
    current = std::move (target);
    hasCurrent = true;
}
