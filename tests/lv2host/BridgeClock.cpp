#include "lv2host/BridgeClock.h"

#include "lv2host/HostTestSupport.h"
#include "pluginkit/bridge/McpBridgeClockFeature.h"

#include <atomic>

namespace
{
// The time the bridges' clock stands at; 0 while it is the wall clock. The
// bridge reads it on the plug-in's message thread.
std::atomic<int64_t> heldAtMs { 0 };

long long readClock (void*)
{
    return KadroTest::bridgeNowMs();
}

const mirale::McpBridgeClockFeature clockData { nullptr, readClock };
const LV2_Feature clockFeature { mirale::mcpBridgeClockFeatureUri, const_cast<mirale::McpBridgeClockFeature*> (&clockData) };
} // namespace

namespace KadroTest
{
const LV2_Feature* bridgeClockFeature()
{
    return &clockFeature;
}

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
