// The plug-in at rest in a host: no window, the transport stopped, nothing
// arriving. Its threads sleep until their own timers need them (the assistant
// bridge's 100 ms tick, JUCE's timer thread) instead of polling, and the
// presence file it keeps renewing is never synced to the disk. Several
// instances in one host tick together, and each still answers its requests.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"
#include "support/SyncCounter.h"
#include "support/ThreadActivity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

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

// The bridges of several instances in one host process tick in one wakeup of
// the process's shared beat; each still answers its own requests: one
// request to every instance, sent together, is answered by each.
TEST (IdleInHost, EveryInstancesBridgeAnswersItsRequests)
{
    ScopedHome home ("kadro-lv2-idle-many");
    constexpr size_t instanceCount = 4;

    std::vector<std::unique_ptr<Lv2TestHost>> hosts;
    for (size_t i = 0; i < instanceCount; ++i)
    {
        hosts.push_back (std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR));
        ASSERT_TRUE (hosts.back()->instantiate ("urn:mirale:kadro"));
    }

    Transport stopped;
    stopped.rolling = false;
    const auto pump = [&]
    {
        for (auto& host : hosts)
            host->run (1, 256, stopped);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    };

    McpTestClient client (McpTestClient::instancesDirectoryIn (home.path() / ".config"));
    std::vector<McpTestClient::Instance> instances;
    for (int i = 0; i < patientPumps && instances.size() < instanceCount; ++i)
    {
        instances = client.findInstances (nowMs());
        if (instances.size() < instanceCount)
            pump();
    }
    ASSERT_EQ (instances.size(), instanceCount) << "not every instance published its presence";

    std::vector<std::string> requestIds;
    for (const auto& instance : instances)
        requestIds.push_back (client.sendRequest (instance, client.makeRequest (instance, "get_json", nowMs())));

    for (size_t i = 0; i < instances.size(); ++i)
    {
        SCOPED_TRACE (instances[i].instanceId);
        const auto response = client.waitForResponse (instances[i], requestIds[i], pump, patientPumps);
        ASSERT_TRUE (response.has_value()) << "no answer";
        EXPECT_EQ ((*response)["ok"], Json (true)) << writeJson (*response);
    }
}
} // namespace
