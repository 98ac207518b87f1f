#pragma once

// The LV2 feature through which the host that instantiates the plug-in may
// hand its assistant bridges a clock in place of the wall clock (for their
// leases, expiries and presence). Only that host can give it, and only on
// purpose: nothing else in the host's process reaches the features of an
// instantiation. The LV2 test host gives one, so that a test can let a
// transaction's lease run out without waiting for it; without the feature,
// as in every real host, the bridges read the wall clock.
//
// The feature's data is a McpBridgeClockFeature. It must stay valid for as
// long as the instance lives, and nowMs may be called on the plug-in's
// message thread at any time meanwhile.
//
// Plain declarations only, so that a host can include this without the
// plug-in's libraries.

namespace mirale
{
constexpr const char* mcpBridgeClockFeatureUri = "urn:mirale:kadro:bridge-clock";

struct McpBridgeClockFeature
{
    void* handle;
    // Wall-clock milliseconds as the bridges are to read them now.
    long long (*nowMs) (void* handle);
};
} // namespace mirale
