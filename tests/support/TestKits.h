#pragma once

#include "model/DeviceProfile.h"
#include "model/Instruments.h"

namespace KadroTest
{
// A complete user kit: every row with two candidate notes (36 + 2 × row as
// the default, the next note as the other) on one channel.
inline DeviceProfiles::DeviceProfile makeTwoNoteKit (const juce::String& id, const juce::String& name, int channel = 5)
{
    DeviceProfiles::DeviceProfile kit;
    kit.id = id;
    kit.name = name;
    kit.vendor = "Tests";
    kit.isFactory = false;
    for (const auto row : Kadro::allInstruments)
    {
        DeviceProfiles::DeviceProfile::InstrumentMapping mapping;
        const int base = 36 + 2 * (int) row;
        mapping.notes = { { base, "Main", true }, { base + 1, "Other", false } };
        mapping.channel = channel;
        kit.instruments[row] = mapping;
    }
    return kit;
}
} // namespace KadroTest
