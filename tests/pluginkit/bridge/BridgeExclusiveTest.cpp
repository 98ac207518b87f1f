// The owner's exclusive section around the bridge's requests: the host's
// state restore runs on a thread of its own and takes the same lock, so it
// lands before or after a request, never between the bridge's apply and the
// check of what the apply left.

#include "BridgeTestSupport.h"
#include "support/LockWaiters.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace KadroTest
{
namespace
{
Json projectNamed (const std::string& name)
{
    auto project = Json::makeObject();
    project.set ("name", name);
    project.set ("tempo", 120);
    return project;
}
} // namespace

class BridgeExclusiveTest : public BridgeFixture
{
protected:
    void SetUp() override
    {
        owner.exclusive = [this] (const std::function<void()>& work)
        {
            const std::lock_guard<std::recursive_mutex> hold (lock);
            ++depth;
            work();
            --depth;
        };
        // The owner's project is shared with the host's thread: read under the lock.
        owner.exportHook = [this]
        {
            const std::lock_guard<std::recursive_mutex> hold (lock);
            return owner.project.clone();
        };
        startBridge();
    }

    Json step (const std::string& operation, const std::string& transactionId)
    {
        auto r = request (operation);
        r.set ("transactionId", transactionId);
        return call (r);
    }

    std::recursive_mutex lock;
    int depth = 0;
};

// A restore that comes while the bridge applies waits for the request to end;
// the apply is not mistaken for a failed one and rolled back over it, and the
// next change against the old revision is a conflict.
TEST_F (BridgeExclusiveTest, ARestoreDuringAnApplyWaitsAndStands)
{
    std::thread host;
    std::atomic<int> hostThread { 0 };
    std::atomic<bool> restored { false };

    // The host's restore starts inside the apply; the apply goes on only once
    // the restore waits for the owner's lock, or has got through without it.
    owner.applyHook = [&] (const juce::var& candidate)
    {
        if (! host.joinable())
        {
            host = std::thread ([&]
            {
                hostThread = currentThreadId();
                const std::lock_guard<std::recursive_mutex> hold (lock);
                owner.project = toVar (projectNamed ("Restored by the host"));
                restored.store (true);
            });

            EXPECT_TRUE (waitUntilWaitingOn (hostThread, futexOf (lock), [&] { return restored.load(); }));
        }

        EXPECT_FALSE (restored.load());
        owner.project = candidate.clone();
        return juce::Result::ok();
    };

    const auto staleRevision = currentRevision();
    const auto response = setProject (projectNamed ("Asked for"), "change-1");
    host.join();
    owner.applyHook = nullptr;

    EXPECT_EQ (response["ok"], Json (true)) << response["errorCode"].asString();
    EXPECT_EQ (response["project"], projectNamed ("Asked for"));
    EXPECT_EQ (toJson (owner.exportHook()), projectNamed ("Restored by the host"));

    auto late = request ("set_json");
    late.set ("expectedRevision", static_cast<long long> (staleRevision + 1));
    late.set ("changeId", "change-2");
    late.set ("project", projectNamed ("Based on what the assistant saw"));
    const auto refused = call (late);
    EXPECT_EQ (refused["errorCode"].asString(), "REVISION_CONFLICT");
    EXPECT_EQ (toJson (owner.exportHook()), projectNamed ("Restored by the host"));
}

// Every apply of every request kind, and the rollback of an abandoned
// transaction, runs inside the owner's exclusive section.
TEST_F (BridgeExclusiveTest, EveryApplyRunsInsideTheExclusiveSection)
{
    int applies = 0, outside = 0;
    owner.applyHook = [&] (const juce::var& candidate)
    {
        ++applies;
        outside += depth == 0 ? 1 : 0;
        owner.project = candidate.clone();
        return juce::Result::ok();
    };

    ASSERT_EQ (setProject (projectNamed ("Set"), "change-1")["ok"], Json (true));

    auto undo = request ("undo");
    undo.set ("expectedRevision", static_cast<long long> (currentRevision()));
    undo.set ("changeId", "change-2");
    ASSERT_EQ (call (undo)["ok"], Json (true));

    const auto prepare = [&] (const std::string& id, const std::string& name)
    {
        auto r = request ("prepare_set");
        r.set ("transactionId", id);
        r.set ("changeId", id + "-change");
        r.set ("expectedRevision", static_cast<long long> (currentRevision()));
        r.set ("project", projectNamed (name));
        return call (r);
    };

    ASSERT_EQ (prepare ("tx-1", "Committed")["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));
    ASSERT_EQ (step ("rollback", "tx-1")["ok"], Json (true));

    // Abandoned after its commit: the bridge takes it back when the lease ends.
    ASSERT_EQ (prepare ("tx-2", "Abandoned")["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-2")["ok"], Json (true));
    const auto appliesBefore = applies;
    now += 30000;
    tick();
    EXPECT_GT (applies, appliesBefore);

    EXPECT_GE (applies, 6);
    EXPECT_EQ (outside, 0);
}
} // namespace KadroTest
