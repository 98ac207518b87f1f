// The plug-in at rest in a host: no window, the transport stopped, nothing
// arriving. Its threads sleep until their own timers need them (the assistant
// bridge's 100 ms tick, JUCE's timer thread) instead of polling, and the
// presence file it keeps renewing is never synced to the disk.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"
#include "support/SyncCounter.h"
#include "support/ThreadActivity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

namespace
{
using namespace KadroTest;
using Clock = std::chrono::steady_clock;

// The "updatedAtMs" of the one presence file below the configuration folder.
std::optional<int64_t> presenceUpdatedAt (const std::filesystem::path& configFolder)
{
    const auto instances = McpTestClient::instancesDirectoryIn (configFolder);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (instances, error))
    {
        Json presence;
        if (parseJson (ThreadActivity::readText ((entry.path() / "presence.json").string()), presence)
            && presence["updatedAtMs"].isInteger())
            return presence["updatedAtMs"].asInt();
    }
    return std::nullopt;
}

// Waits (a hang only reaches the limit) until the presence file exists and,
// when `after` is given, was written again since.
std::optional<int64_t> waitForPresence (const std::filesystem::path& configFolder, std::optional<int64_t> after = {})
{
    const auto limit = Clock::now() + std::chrono::seconds (60);
    while (Clock::now() < limit)
    {
        const auto updated = presenceUpdatedAt (configFolder);
        if (updated.has_value() && (! after.has_value() || *updated != *after))
            return updated;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return std::nullopt;
}

TEST (IdleInHost, ThreadsSleepUntilTheirTimersAndPresenceIsRenewedWithoutDiskSyncs)
{
    ScopedHome home ("kadro-lv2-idle");
    const auto configFolder = home.path() / ".config";

    std::set<int> hostThreads;
    for (const auto tid : ThreadActivity::threadIds())
        hostThreads.insert (tid);

    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (host.instantiate ("urn:mirale:kadro"));
    Transport stopped;
    stopped.rolling = false;
    host.run (8, 256, stopped);

    // From one presence write to the next (five seconds at rest), the
    // plug-in's threads are watched.
    const auto first = waitForPresence (configFolder);
    ASSERT_TRUE (first.has_value()) << "no presence file appeared";

    const auto threadsBefore = ThreadActivity::countsExcept (hostThreads);
    const auto syncsBefore = diskSyncCalls();
    const auto start = Clock::now();

    const auto renewed = waitForPresence (configFolder, first);
    ASSERT_TRUE (renewed.has_value()) << "the presence file was not renewed";

    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    const auto wakeups = ThreadActivity::wakeupsBetween (threadsBefore, ThreadActivity::countsExcept (hostThreads));

    if (diskSyncsAreCounted())
        EXPECT_EQ (diskSyncCalls() - syncsBefore, 0);

    // About 20 a second (the bridge's ticks and JUCE's timer thread); a
    // message thread that polls its queue wakes about a thousand times.
    EXPECT_LT ((double) wakeups / seconds, 100.0) << wakeups << " wakeups in " << seconds << " s";
}
} // namespace
