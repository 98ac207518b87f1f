#pragma once

#include "Limits.h"

#include <array>
#include <string>
#include <vector>

namespace Kadro
{
// One decoded drum row. It always has room for 32 steps; stepCount says how
// many are in use (16-32). Slots at or beyond stepCount keep their defaults.
struct RowData
{
    static constexpr int maxSteps = Limits::maxSteps;
    static constexpr int minSteps = Limits::minSteps;

    static constexpr int accentVelocity = 127;
    static constexpr int normalVelocity = 110;
    static constexpr int ghostVelocity = 70;

    RowData();

    std::array<int, maxSteps> velocities;             // 0 is a rest
    std::array<int, maxSteps> chances;                // percent, 0-100
    std::array<std::vector<int>, maxSteps> ratchets;  // sub-hit velocities; empty plays once
    int stepCount = minSteps;

    bool operator== (const RowData& other) const;
    bool operator!= (const RowData& other) const { return ! operator== (other); }
};

// Step string vocabulary, one step each:
//   "a"/"A" accent 127, "x"/"X" normal 110, "g"/"G" ghost 70,
//   "2"-"9" velocity 110 with that many sub-hits of 110,
//   "[...]" one sub-hit per character inside (a 127, x 110, g 70, anything
//   else 0), the step velocity being the first sub-hit's,
//   any other byte a rest.

// Decodes a step string (UTF-8 bytes) leniently; never fails. The text is
// walked byte by byte without trimming; at most 32 steps are read and the
// step count is at least 16. Chances are left at their defaults.
RowData decodeStepString (const std::string& text);

// Encodes the first stepCount steps of a row in canonical form: ".", "a",
// "x", "g", a digit for 2-9 plain sub-hits, or a bracket group. Never fails.
std::string encodeStepString (const RowData& row);

// Strict check of a text in canonical form (upper-case letters accepted):
// the number of steps, or -1 when the text is malformed. The empty text
// gives 0. There is no upper limit on the count.
int countEncodedPatternSteps (const std::string& text);
} // namespace Kadro
