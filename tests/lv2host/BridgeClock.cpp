#include "lv2host/BridgeClock.h"

#include "lv2host/HostTestSupport.h"

#include <atomic>

namespace
{
// The time the bridges' clock stands at; 0 while it is the wall clock. The
// bridge reads it on the plug-in's message thread.
std::atomic<int64_t> heldAtMs { 0 };
} // namespace

// The bridge asks this for its time in place of juce::Time (the test binary
// exports its symbols, so the loaded plug-in finds it).
extern "C" long long mirale_mcp_bridge_clock_ms()
{
    return KadroTest::bridgeNowMs();
}

namespace KadroTest
{
int64_t bridgeNowMs()
{
    const auto held = heldAtMs.load();
    return held != 0 ? held : nowMs();
}

ScopedBridgeClock::ScopedBridgeClock()
{
    heldAtMs.store (nowMs());
}

ScopedBridgeClock::~ScopedBridgeClock()
{
    heldAtMs.store (0);
}

void ScopedBridgeClock::advance (int64_t ms)
{
    heldAtMs.fetch_add (ms);
}
} // namespace KadroTest
