#pragma once

// The clock of the assistant bridges in the plug-in instances this test
// process hands it to: the LV2 feature the plug-in takes a bridge clock from
// at instantiation (pluginkit/bridge/McpBridgeClockFeature.h). It is the
// wall clock until a test holds it still, and then moves only when the test
// moves it: a test lets a transaction's lease run out without waiting for
// it, and no load on the machine moves the bridge's time meanwhile.

#include <lv2/core/lv2.h>

#include <cstdint>

namespace KadroTest
{
// The feature to pass at instantiation (Lv2TestHost::addFeature); it lives
// as long as the process.
const LV2_Feature* bridgeClockFeature();

// Wall-clock milliseconds as the bridges given the feature read them now.
int64_t bridgeNowMs();

// While it lives, the bridges' clock stands at the time it was made, plus
// what advance() added; it goes back to the wall clock when it goes.
class ScopedBridgeClock
{
public:
    ScopedBridgeClock();
    ~ScopedBridgeClock();

    ScopedBridgeClock (const ScopedBridgeClock&) = delete;
    ScopedBridgeClock& operator= (const ScopedBridgeClock&) = delete;

    void advance (int64_t ms);
};
} // namespace KadroTest
