#pragma once

#include "model/StepStrings.h"

// Whether one step of a live row still counts as unchanged against its
// baseline row: equal chance, equal velocity (0 at or beyond a row's
// stepCount) and, for a hit, the same sub-hit figure (a list of fewer than
// two entries counting as a plain hit). Steps outside 0-31 count as
// unchanged. Pure; used by the grid's edit markers and the engine's revert.
bool rowStepsMatchForDirtyIndicator (const Kadro::RowData& liveRow, const Kadro::RowData& baselineRow, int step);
