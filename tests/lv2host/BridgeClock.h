#pragma once

// The clock of the assistant bridges in the plug-in this test process loads.
// The process defines the function the bridge asks for its time
// (mirale_mcp_bridge_clock_ms, see pluginkit/bridge/McpPluginBridge.cpp). It
// is the wall clock until a test holds it still, and then moves only when the
// test moves it: a test lets a transaction's lease run out without waiting
// for it, and no load on the machine moves the bridge's time meanwhile.

#include <cstdint>

namespace KadroTest
{
// Wall-clock milliseconds as the bridges read them now.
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
