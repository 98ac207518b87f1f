/*
 * Step edits of the live pattern: setting a velocity, reverting a step to its baseline and
 * changing a step's ratchet count. Each public method declares a PlaybackChangeNotice before
 * taking engineLock, so onPlaybackChanged runs after the lock is released, early returns included.
 * The edits keep userEditedSteps matched to liveRows: a step is marked only when it sounds live
 * where the baseline has no hit. recomputeUserEditedStepsLocked rebuilds the whole map by that
 * same rule.
 */
#include "PatternEngine.h"

#include "RowCompare.h"
#include "model/Limits.h"

#include <algorithm>

namespace
{
// True only when the baseline row exists, the step lies below both its stepCount and maxSteps, and
// its velocity is above zero; every other step reads as a rest.
bool baselineHasHitAt (const PatternEngine::RowMap& baselineRows, Kadro::Instrument instrument, int step)
{
    const auto found = baselineRows.find (instrument);
    if (found == baselineRows.end())
        return false;

    const auto& row = found->second;
    return step >= 0 && step < row.stepCount && step < Kadro::RowData::maxSteps && row.velocities[(size_t) step] > 0;
}
} // namespace

void PatternEngine::setStepVelocity (Kadro::Instrument instrument, int step, int velocity)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    auto& row = liveRows[instrument]; // an absent row starts as the default row and stays
    if (step < 0 || step >= row.stepCount || step >= Kadro::RowData::maxSteps)
        return;

    const auto index = (size_t) step;
    if (velocity >= 1)
    {
        row.velocities[index] = velocity;
    }
    else
    {
        row.velocities[index] = 0;
        row.ratchets[index].clear();
    }

    // A step that the baseline already hits loses its mark even when the velocities differ; a step
    // set to a rest loses it too.
    auto& edited = userEditedSteps[instrument];
    if (baselineHasHitAt (baselineRows, instrument, step))
        edited.erase (step);
    else if (row.velocities[index] > 0)
        edited.insert (step);
    else
        edited.erase (step);
}

void PatternEngine::recomputeUserEditedStepsLocked()
{
    userEditedSteps.clear();

    for (const auto& [instrument, row] : liveRows)
    {
        const int steps = std::min (row.stepCount, Kadro::RowData::maxSteps);
        for (int s = 0; s < steps; ++s)
            if (row.velocities[(size_t) s] > 0 && ! baselineHasHitAt (baselineRows, instrument, s))
                userEditedSteps[instrument].insert (s);
    }
}

bool PatternEngine::revertStepToBaseline (Kadro::Instrument instrument, int step)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    const auto liveFound = liveRows.find (instrument);
    const auto baselineFound = baselineRows.find (instrument);
    const bool hasBaseline = baselineFound != baselineRows.end();

    if (step < 0 || step >= Kadro::RowData::maxSteps)
        return false;

    // Compare without copying: an absent row reads as the default row.
    const Kadro::RowData defaultRow;
    const auto& liveView = liveFound != liveRows.end() ? liveFound->second : defaultRow;
    const auto& baselineView = hasBaseline ? baselineFound->second : defaultRow;

    // Nothing to revert when the step already matches, and liveRows is left untouched.
    if (rowStepsMatchForDirtyIndicator (liveView, baselineView, step))
        return false;

    // An absent live row becomes a whole copy of the baseline row (or the default row), so its
    // other steps take those values as well.
    if (liveFound == liveRows.end())
        liveRows[instrument] = baselineView;

    auto& row = liveRows[instrument];
    if (step >= row.stepCount)
        return false;

    const auto index = (size_t) step;
    // With no baseline row, or a baseline shorter than the step, the step reverts to a rest with
    // chance 100.
    if (! hasBaseline || step >= baselineFound->second.stepCount)
    {
        row.velocities[index] = 0;
        row.ratchets[index].clear();
        row.chances[index] = 100;
    }
    else
    {
        const auto& baseline = baselineFound->second;
        row.velocities[index] = baseline.velocities[index];
        row.ratchets[index] = baseline.ratchets[index];
        row.chances[index] = baseline.chances[index];
    }

    userEditedSteps[instrument].erase (step);
    return true;
}

void PatternEngine::cycleRatchet (Kadro::Instrument instrument, int step, int delta)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    auto& row = liveRows[instrument];
    if (step < 0 || step >= row.stepCount || step >= Kadro::RowData::maxSteps)
        return;

    const auto index = (size_t) step;
    auto& velocity = row.velocities[index];
    auto& subHits = row.ratchets[index];

    int current = 0;
    // A rest counts as 0 hits. A sounding step counts as 1 unless its ratchet list holds at least
    // minRatchetHits entries, in which case it counts as the list size. For example, a plain hit
    // with delta +1 gives target 2.
    if (velocity > 0)
        current = subHits.size() >= (size_t) Kadro::Limits::minRatchetHits ? static_cast<int> (subHits.size()) : 1;

    // Work in 64 bits so that extreme deltas cannot overflow.
    const long long target = static_cast<long long> (current) + delta;

    // A target of 0 or below makes the step a rest and drops its edited mark.
    if (target <= 0)
    {
        velocity = 0;
        subHits.clear();
        userEditedSteps[instrument].erase (step);
        return;
    }

    // A rest brought back to sound takes normalVelocity.
    const int previousVelocity = velocity > 0 ? velocity : Kadro::RowData::normalVelocity;

    if (target == 1)
    {
        velocity = previousVelocity;
        subHits.clear();
    }
    else
    {
        // The count is capped at maxRatchetHits. Existing sub-hits keep their velocities in order,
        // and added ones take previousVelocity. For example, velocity 90 with sub-hits {90, 70}
        // and delta +1 gives {90, 70, 90}.
        const auto count = (size_t) std::min<long long> (target, Kadro::Limits::maxRatchetHits);
        std::vector<int> figure (count, previousVelocity);
        for (size_t i = 0; i < count && i < subHits.size(); ++i)
            figure[i] = subHits[i];

        subHits = std::move (figure);
        // The step's velocity follows the first sub-hit.
        velocity = subHits.front();
    }

    // Only ever adds a mark here; a step the baseline hits keeps whatever mark it already had.
    if (! baselineHasHitAt (baselineRows, instrument, step))
        userEditedSteps[instrument].insert (step);
}
