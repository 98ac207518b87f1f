/*
 * Implements the row and clock-division conversions declared in Instruments.h by lookups into its
 * constant tables. Rows map to canonical keys through a switch; keys, older keys and labels map
 * back through the header's maps. The functions keep no state and need no call order.
 */
#include "Instruments.h"

namespace Kadro
{
std::string instrumentToCanonicalKey (Instrument instrument)
{
    switch (instrument)
    {
        case Instrument::BD: return "BD";
        case Instrument::SN: return "SN";
        case Instrument::D1: return "D1";
        case Instrument::D2: return "D2";
        case Instrument::CH: return "CH";
        case Instrument::OH: return "OH";
    }

    // Reached for values outside 0-5, such as static_cast<Instrument> (6).
    return {};
}

bool isValidInstrument (Instrument instrument)
{
    const auto value = static_cast<int> (instrument);
    return value >= 0 && value < numInstruments;
}

bool instrumentFromKey (const std::string& key, Instrument& result)
{
    const auto found = StringToInstrument.find (key);

    if (found == StringToInstrument.end())
        return false;

    result = found->second;
    return true;
}

bool isCanonicalInstrumentKey (const std::string& key)
{
    // Compares against the switch's six keys, so older keys like "CL", though valid row keys, give
    // false.
    for (const auto instrument : allInstruments)
        if (key == instrumentToCanonicalKey (instrument))
            return true;

    return false;
}

int legacyKeyMidiNote (const std::string& key)
{
    const auto found = LegacyKeyMidiNote.find (key);
    // "HT" is a row key but has no entry here, so it gives -1.
    return found == LegacyKeyMidiNote.end() ? -1 : found->second;
}

std::string clockDivisionToLabel (ClockDivision division)
{
    // A division cast from 7 matches no pair and falls through to the empty string.
    for (const auto& [value, label] : ClockDivisionLabels)
        if (value == division)
            return label;

    return {};
}

bool clockDivisionFromLabel (const std::string& label, ClockDivision& result)
{
    const auto found = StringToClockDivision.find (label);

    if (found == StringToClockDivision.end())
        return false;

    result = found->second;
    return true;
}
} // namespace Kadro
