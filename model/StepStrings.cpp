/*
 * Converts drum rows between RowData and the compact step-string text, one character or one
 * bracket group per step. decodeStepString reads leniently and encodeStepString writes the
 * canonical form, and both share the velocity and letter mapping in the anonymous helpers.
 * countEncodedPatternSteps checks a text strictly against that canonical form without building a
 * row. PatternData's parseRow and encodeRow only forward to these two functions.
 */
#include "StepStrings.h"

#include "PatternData.h"

#include <algorithm>

namespace Kadro
{
namespace
{
// Velocity of a letter step or of one character inside a bracket group.
int velocityOfCharacter (char c)
{
    switch (c)
    {
        case 'a':
        case 'A': return RowData::accentVelocity;
        case 'x':
        case 'X': return RowData::normalVelocity;
        case 'g':
        case 'G': return RowData::ghostVelocity;
        default:  return 0;
    }
}

// Maps any velocity to a letter by band: above 119 'a', 100-119 'x', 1-99 'g', otherwise '.', so
// 127, 110 and 70 each map back to their own letter.
char letterForVelocity (int velocity)
{
    if (velocity > 119)
        return 'a';
    if (velocity >= 100)
        return 'x';
    if (velocity >= 1)
        return 'g';
    return '.';
}

// The characters a strict text may hold inside brackets, '.' included; digits are accepted by the
// caller only outside brackets.
bool isCanonicalStepLetter (char c)
{
    switch (c)
    {
        case '.':
        case 'a': case 'A':
        case 'x': case 'X':
        case 'g': case 'G':
            return true;
        default:
            return false;
    }
}
} // namespace

RowData::RowData()
{
    // Every slot starts as a rest with a 100% chance, including the slots beyond stepCount.
    velocities.fill (0);
    chances.fill (100);
}

bool RowData::operator== (const RowData& other) const
{
    return stepCount == other.stepCount
        && velocities == other.velocities
        && chances == other.chances
        && ratchets == other.ratchets;
}

RowData decodeStepString (const std::string& text)
{
    RowData row;
    const size_t length = text.size();
    size_t pos = 0;
    int step = 0;

    // Each pass consumes one step's worth of text, so characters after the 32nd step are ignored.
    while (pos < length && step < RowData::maxSteps)
    {
        const char c = text[pos++];

        if (c == '[')
        {
            std::vector<int> subHits;

            // An unclosed bracket takes the rest of the text as sub-hits, and any other character
            // inside, '.' or a nested '[' included, becomes a 0 sub-hit.
            while (pos < length && text[pos] != ']')
                subHits.push_back (velocityOfCharacter (text[pos++]));

            if (pos < length)
                ++pos; // the closing ']'

            // An empty "[]" still uses up a step, which stays a rest.
            if (! subHits.empty())
            {
                row.velocities[(size_t) step] = subHits.front();
                row.ratchets[(size_t) step] = std::move (subHits);
            }
        }
        else if (c >= '2' && c <= '9')
        {
            row.velocities[(size_t) step] = RowData::normalVelocity;
            row.ratchets[(size_t) step].assign ((size_t) (c - '0'), RowData::normalVelocity);
        }
        else
        {
            row.velocities[(size_t) step] = velocityOfCharacter (c);
        }

        ++step;
    }

    // Short texts are padded: "x[ag]3" decodes three steps (110; 127 with sub-hits 127 and 70; 110
    // with three sub-hits of 110) yet gets a stepCount of 16.
    row.stepCount = std::max (step, static_cast<int> (RowData::minSteps));
    return row;
}

std::string encodeStepString (const RowData& row)
{
    std::string text;
    const int count = std::clamp (row.stepCount, 0, static_cast<int> (RowData::maxSteps));

    for (int step = 0; step < count; ++step)
    {
        const int velocity = row.velocities[(size_t) step];
        const auto& subHits = row.ratchets[(size_t) step];

        // A rest wins over any stored sub-hits, which are then left out of the text.
        if (velocity < 1)
        {
            text += '.';
        }
        else if (subHits.size() >= (size_t) Limits::minRatchetHits)
        {
            const bool allNormal = std::all_of (subHits.begin(), subHits.end(),
                                                [] (int v) { return v == RowData::normalVelocity; });

            // Only uniform sub-hits of 110 collapse into a digit; any other mix, such as {127,
            // 70}, is written as "[ag]".
            if (allNormal && subHits.size() <= (size_t) Limits::maxRatchetHits)
            {
                text += static_cast<char> ('0' + subHits.size());
            }
            else
            {
                text += '[';
                for (const int hit : subHits)
                    text += letterForVelocity (hit);
                text += ']';
            }
        }
        else
        {
            // A step with fewer sub-hits than the ratchet minimum is written as a single letter
            // for its velocity.
            text += letterForVelocity (velocity);
        }
    }

    return text;
}

int countEncodedPatternSteps (const std::string& text)
{
    const size_t length = text.size();
    int steps = 0;

    for (size_t pos = 0; pos < length; ++pos)
    {
        const char c = text[pos];

        if (isCanonicalStepLetter (c) || (c >= '2' && c <= '9'))
        {
            ++steps;
            continue;
        }

        if (c != '[')
            return -1;

        // A bracket group counts as one step, and the scan resumes after its ']', so "x[ag]."
        // gives 3.
        const auto close = text.find (']', pos + 1);

        if (close == std::string::npos)
            return -1;

        const size_t inside = close - pos - 1;

        if (inside == 0 || inside > (size_t) Limits::maxRatchetHits)
            return -1;

        for (size_t i = pos + 1; i < close; ++i)
            if (! isCanonicalStepLetter (text[i]))
                return -1;

        ++steps;
        pos = close;
    }

    return steps;
}

RowData PatternData::parseRow (const std::string& stepString)
{
    return decodeStepString (stepString);
}

std::string PatternData::encodeRow (const RowData& row)
{
    return encodeStepString (row);
}
} // namespace Kadro
