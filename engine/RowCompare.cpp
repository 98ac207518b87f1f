/*
 * Compares one step of two rows field by field for the dirty markers, reading a velocity as 0 at
 * or past a row's step count.
 */
#include "RowCompare.h"

#include "model/Limits.h"

namespace
{
int velocityAt (const Kadro::RowData& row, int step)
{
    return step < row.stepCount ? row.velocities[(size_t) step] : 0;
}
} // namespace

bool rowStepsMatchForDirtyIndicator (const Kadro::RowData& liveRow, const Kadro::RowData& baselineRow, int step)
{
    // An out-of-range step counts as matching, so callers may pass any index.
    if (step < 0 || step >= Kadro::RowData::maxSteps)
        return true;

    const auto index = (size_t) step;

    if (liveRow.chances[index] != baselineRow.chances[index])
        return false;

    const int liveVelocity = velocityAt (liveRow, step);
    const int baselineVelocity = velocityAt (baselineRow, step);
    if (liveVelocity != baselineVelocity)
        return false;

    // When both steps are silent, differing sub-hit lists do not count as a change.
    if (liveVelocity < 1 && baselineVelocity < 1)
        return true;

    const auto& liveHits = liveRow.ratchets[index];
    const auto& baselineHits = baselineRow.ratchets[index];
    // A list shorter than minRatchetHits counts as a plain hit, so two such lists compare equal
    // whatever their entries.
    const bool liveIsRatchet = liveHits.size() >= (size_t) Kadro::Limits::minRatchetHits;
    const bool baselineIsRatchet = baselineHits.size() >= (size_t) Kadro::Limits::minRatchetHits;

    if (! liveIsRatchet && ! baselineIsRatchet)
        return true;
    if (liveIsRatchet != baselineIsRatchet)
        return false;

    return liveHits == baselineHits;
}
