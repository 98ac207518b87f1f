#pragma once

#include <juce_core/juce_core.h>

namespace KadroTest
{
// Records the callbacks a component raised, in order, as short texts that a
// test compares with one expected line ("rename 2, delete 2").
struct CallLog
{
    void add (const juce::String& call) { calls.add (call); }

    // Everything recorded since the last take, then forgotten.
    juce::String take()
    {
        const auto all = calls.joinIntoString (", ");
        calls.clear();
        return all;
    }

    juce::StringArray calls;
};
} // namespace KadroTest
