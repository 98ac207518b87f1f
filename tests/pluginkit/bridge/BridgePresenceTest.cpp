/*
 * Tests how a Bridge publishes itself under the fixture's instances folder, using the fixture's
 * manual clock (now) and tick(). Starting creates an owner-only instance folder with requests and
 * responses subfolders and a presence.json holding the description and a lease, which is renewed
 * on a five-second interval. Other tests cover which clock a bridge reads, how description fields
 * become the display name and read-only reason, and the callbacks required before a bridge counts
 * as initialised. The JSON file writer is tested for size limits, links and failure handling. The
 * last tests check that destruction removes only the bridge's own folder, including when it runs
 * on another thread during a tick.
 */
#include "BridgeTestSupport.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SyncCounter.h"

#include <atomic>
#include <thread>
#include <unistd.h>

namespace KadroTest
{
namespace
{
// A missing or unreadable file gives an empty string, so presenceOf reports a parse failure
// instead of throwing.
std::string fileText (const juce::File& file)
{
    return readFileBytes (file.getFullPathName().toStdString()).value_or ("");
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void. A file that fails to parse therefore gives an empty Json and a recorded failure.
Json presenceOf (const juce::File& instanceDirectory)
{
    Json presence;
    EXPECT_TRUE (parseJson (fileText (instanceDirectory.getChildFile ("presence.json")), presence));
    return presence;
}
} // namespace

// Adds nothing to BridgeFixture. Each test calls startBridge itself, so some tests can prepare
// folders or callbacks before the bridge exists.
class BridgePresenceTest : public BridgeFixture
{
};

TEST_F (BridgePresenceTest, StartPublishesOwnerOnlyFoldersAndPresence)
{
    // An instances folder left with a wider mode by someone else is tightened.
    ASSERT_TRUE (instancesFolder().createDirectory().wasOk());
    // Loosened to 0755 before the start, so the 0700 check on this folder below proves that the
    // start tightens it.
    ASSERT_EQ (::chmod (instancesFolder().getFullPathName().toRawUTF8(), 0755), 0);

    startBridge();

    const auto directory = Access::instanceDirectory (*bridge);
    EXPECT_EQ (directory.getParentDirectory(), instancesFolder());
    EXPECT_EQ (directory.getFileName(), bridge->getInstanceId());
    // The instance id is 36 characters drawn only from lowercase hex digits and dashes. Its first
    // 8 characters are used in the generated display name.
    EXPECT_TRUE (bridge->getInstanceId().containsOnly ("0123456789abcdef-"));
    EXPECT_EQ (bridge->getInstanceId().length(), 36);

    for (const auto& folder : { instancesFolder(), directory, directory.getChildFile ("requests"), directory.getChildFile ("responses") })
        EXPECT_EQ (modeOf (folder), 0700) << folder.getFullPathName();

    EXPECT_EQ (modeOf (directory.getChildFile ("presence.json")), 0600);
    EXPECT_TRUE (bridge->getLastError().isEmpty());
}

// A clock put up for the bridges built meanwhile (the LV2 entry point puts
// up the one its host hands over while the instance is built) is theirs for
// their whole life; the innermost one counts, and a bridge built outside
// any, or given a clock of its own, never reads it.
TEST_F (BridgePresenceTest, BridgesBuiltWhileAClockStandsReadItForTheirWholeLife)
{
    // Two distinct fixed times, so each bridge's updatedAtMs shows which clock it read.
    juce::int64 outerClock = 1500000000000;
    juce::int64 innerClock = 1600000000000;
    // With no timer, presence is renewed only by calling timerCallback directly.
    Bridge::Options withoutClock;
    withoutClock.runTimer = false;

    std::unique_ptr<Bridge> underOuter, underInner, ownClock;
    {
        const Bridge::ScopedClockForNewBridges outer ([&outerClock] { return outerClock; });
        {
            const Bridge::ScopedClockForNewBridges inner ([&innerClock] { return innerClock; });
            underInner = std::make_unique<Bridge> (owner.makeConfig(), withoutClock);
            // Built inside the inner scope but given manualOptions, whose own clock wins. That is
            // why its presence carries the fixture's now rather than innerClock.
            ownClock = std::make_unique<Bridge> (owner.makeConfig(), manualOptions());
        }
        underOuter = std::make_unique<Bridge> (owner.makeConfig(), withoutClock);
    }
    // Built outside both scopes with no clock of its own, so it reads wall time. Bracketing the
    // construction with two wall-clock reads bounds its updatedAtMs.
    const auto wallBefore = juce::Time::currentTimeMillis();
    const auto wallClock = std::make_unique<Bridge> (owner.makeConfig(), withoutClock);
    const auto wallAfter = juce::Time::currentTimeMillis();

    const auto updatedAt = [] (const Bridge& b) { return presenceOf (Access::instanceDirectory (b))["updatedAtMs"].asInt(); };
    EXPECT_EQ (updatedAt (*underInner), innerClock);
    EXPECT_EQ (updatedAt (*underOuter), outerClock);
    EXPECT_EQ (updatedAt (*ownClock), now);
    EXPECT_GE (updatedAt (*wallClock), wallBefore);
    EXPECT_LE (updatedAt (*wallClock), wallAfter);

    // Both scopes are gone; the bridges built under them still read their
    // clocks, and renew their presence when those say it is due.
    outerClock += Bridge::presenceIntervalMs;
    innerClock += Bridge::presenceIntervalMs;
    underInner->timerCallback();
    underOuter->timerCallback();
    EXPECT_EQ (updatedAt (*underInner), innerClock);
    EXPECT_EQ (updatedAt (*underOuter), outerClock);
}

TEST_F (BridgePresenceTest, PresenceFileHoldsTheInstanceAndItsLease)
{
    startBridge();
    const auto directory = Access::instanceDirectory (*bridge);
    const auto text = fileText (directory.getChildFile ("presence.json"));

    // CRLF line ends, no bare LF, no byte-order mark.
    EXPECT_NE (text.find ("\r\n"), std::string::npos);
    EXPECT_EQ (text.find ("\xEF\xBB\xBF"), std::string::npos);

    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r');

    Json presence;
    ASSERT_TRUE (parseJson (text, presence));

    const std::vector<std::string> keys { "format", "version", "instanceId", "product", "pluginVersion", "displayName",
                                          "instanceName", "roleId", "instrumentId", "activeSectionName", "sectionCount",
                                          "writable", "readOnlyReason", "revision", "contentRevision", "updatedAtMs",
                                          "leaseUntilMs" };
    // The keys are compared as a vector, so their order in the file matters, not just the set.
    EXPECT_EQ (presence.keys(), keys);
    EXPECT_EQ (presence["format"].asString(), "mirale-mcp-instance");
    EXPECT_EQ (presence["version"], Json (1));
    EXPECT_EQ (presence["instanceId"].asString(), bridge->getInstanceId().toStdString());
    EXPECT_EQ (presence["product"].asString(), "Kadro");
    EXPECT_EQ (presence["pluginVersion"].asString(), "1.3.5");
    // The default display name is product, active section, then the first 8 characters of the
    // instance id, joined by " - ".
    EXPECT_EQ (presence["displayName"].asString(), "Kadro - Intro - " + bridge->getInstanceId().substring (0, 8).toStdString());
    EXPECT_EQ (presence["sectionCount"], Json (1));
    EXPECT_EQ (presence["writable"], Json (true));
    EXPECT_EQ (presence["readOnlyReason"].asString(), "");
    EXPECT_EQ (presence["revision"], Json (1));
    EXPECT_EQ (presence["contentRevision"].asString(), Access::current (*bridge).contentRevision.toStdString());
    EXPECT_EQ (presence["updatedAtMs"].asInt(), now);
    // The lease runs 15000 ms past the write time.
    EXPECT_EQ (presence["leaseUntilMs"].asInt(), now + 15000);
}

TEST_F (BridgePresenceTest, PresenceIsRewrittenEveryFiveSeconds)
{
    startBridge();
    const auto directory = Access::instanceDirectory (*bridge);
    const auto started = now;

    // At 4999 ms renewal is not yet due, so updatedAtMs must still be the start time.
    now = started + 4999;
    tick();
    EXPECT_EQ (presenceOf (directory)["updatedAtMs"].asInt(), started);

    now = started + 5000;
    tick();
    auto presence = presenceOf (directory);
    EXPECT_EQ (presence["updatedAtMs"].asInt(), started + 5000);
    // A renewal at +5000 moves the lease to +20000, which is again 15000 past the write. The
    // revision stays 1 because the project has not changed.
    EXPECT_EQ (presence["leaseUntilMs"].asInt(), started + 20000);
    EXPECT_EQ (presence["revision"], Json (1));

    // A change made by the owner shows in the next presence.
    owner.project = parseVar (R"({"name": "Edited"})");
    // The owner's project was changed directly, and the next renewal reports revision 2.
    now = started + 10000;
    tick();
    presence = presenceOf (directory);
    EXPECT_EQ (presence["revision"], Json (2));
    EXPECT_EQ (presence["updatedAtMs"].asInt(), started + 10000);
}

// Presence is rebuilt at every start and renewed every five seconds: it is
// published without disk syncs. Responses keep them.
TEST_F (BridgePresenceTest, PresenceIsPublishedWithoutDiskSyncsAndResponsesWithThem)
{
    if (! diskSyncsAreCounted())
        GTEST_SKIP() << "the sanitizer runtime stands in front of the sync calls";

    // Counts only syncs on this thread, which is where startBridge, tick and call do their work
    // here.
    auto syncs = diskSyncCallsOnThisThread();
    startBridge();
    const auto directory = Access::instanceDirectory (*bridge);
    EXPECT_EQ (diskSyncCallsOnThisThread() - syncs, 0) << "first presence";

    now += 5000;
    syncs = diskSyncCallsOnThisThread();
    tick();
    EXPECT_EQ (presenceOf (directory)["updatedAtMs"].asInt(), now);
    EXPECT_EQ (diskSyncCallsOnThisThread() - syncs, 0) << "renewed presence";

    syncs = diskSyncCallsOnThisThread();
    const auto response = call (request ("get_json"));
    EXPECT_FALSE (response.isNull());
    EXPECT_GT (diskSyncCallsOnThisThread() - syncs, 0) << "response";
}

TEST_F (BridgePresenceTest, DescriptionRules)
{
    struct Case
    {
        const char* name;
        std::function<void (Bridge::Description&)> change;
        std::string displayName;   // "<id>" stands for the first 8 characters of the instance id
        int sectionCount;
        std::string readOnlyReason;
    };

    // Rules shown by these cases. Product and section are trimmed. A blank product becomes
    // "Plugin" and a blank section is left out. A non-blank display name is kept untrimmed. A
    // negative section count becomes 0. Read-only without a reason gets INSTANCE_READ_ONLY, and a
    // writable instance drops any reason given.
    const Case cases[] = {
        { "blank name, product and section", [] (auto& d) { d.displayName = "   "; d.product = ""; d.activeSectionName = " "; },
          "Plugin - <id>", 1, "" },
        { "trimmed product and section", [] (auto& d) { d.product = " Kadro "; d.activeSectionName = " Verse "; },
          "Kadro - Verse - <id>", 1, "" },
        { "own display name kept as given", [] (auto& d) { d.displayName = " Drums A "; }, " Drums A ", 1, "" },
        { "negative section count", [] (auto& d) { d.sectionCount = -3; }, "Kadro - Intro - <id>", 0, "" },
        { "read-only without reason", [] (auto& d) { d.writable = false; }, "Kadro - Intro - <id>", 1, "INSTANCE_READ_ONLY" },
        { "read-only with reason", [] (auto& d) { d.writable = false; d.readOnlyReason = "INSTANCE_LOCKED: busy"; },
          "Kadro - Intro - <id>", 1, "INSTANCE_LOCKED: busy" },
        { "writable drops a reason", [] (auto& d) { d.readOnlyReason = "stale"; }, "Kadro - Intro - <id>", 1, "" },
    };

    startBridge();
    const auto base = owner.description;
    const auto shortId = bridge->getInstanceId().substring (0, 8).toStdString();

    for (const auto& c : cases)
    {
        // Restoring the base description makes each case change only its own fields.
        owner.description = base;
        c.change (owner.description);

        // Moves the clock a full interval so this tick rewrites presence with the changed
        // description.
        now += 5000;
        tick();
        const auto presence = presenceOf (Access::instanceDirectory (*bridge));

        auto expectedName = c.displayName;

        // Replaces the first "<id>" placeholder with the real short id. Names without the
        // placeholder are compared as given.
        if (const auto at = expectedName.find ("<id>"); at != std::string::npos)
            expectedName.replace (at, 4, shortId);

        EXPECT_EQ (presence["displayName"].asString(), expectedName) << c.name;
        EXPECT_EQ (presence["sectionCount"].asInt(), c.sectionCount) << c.name;
        EXPECT_EQ (presence["readOnlyReason"].asString(), c.readOnlyReason) << c.name;
        EXPECT_EQ (presence["writable"].asBool(), owner.description.writable) << c.name;
    }
}

TEST_F (BridgePresenceTest, StartNeedsTheFourRequiredCallbacks)
{
    struct Case
    {
        const char* message;
        std::function<void (Bridge::Config&)> remove;
    };

    const Case cases[] = {
        { "Missing MCP exportJson callback", [] (auto& c) { c.exportJson = nullptr; } },
        { "Missing MCP validateJson callback", [] (auto& c) { c.validateJson = nullptr; } },
        { "Missing MCP applyJson callback", [] (auto& c) { c.applyJson = nullptr; } },
        { "Missing MCP describe callback", [] (auto& c) { c.describe = nullptr; } },
    };

    for (const auto& c : cases)
    {
        auto config = owner.makeConfig();
        // The optional callbacks are cleared too, so the only thing that can block initialisation
        // is the one required callback each case removes.
        config.onApplied = nullptr;
        config.productResource = nullptr;
        c.remove (config);

        Bridge incomplete (std::move (config), manualOptions());
        EXPECT_FALSE (Access::isInitialised (incomplete)) << c.message;
        EXPECT_EQ (incomplete.getLastError(), c.message);
        // A bridge that fails this check creates no instance folder.
        EXPECT_FALSE (Access::instanceDirectory (incomplete).exists()) << c.message;
    }

    // The optional ones may be missing.
    auto config = owner.makeConfig();
    config.onApplied = nullptr;
    config.productResource = nullptr;
    Bridge minimal (std::move (config), manualOptions());
    EXPECT_TRUE (Access::isInitialised (minimal)) << minimal.getLastError();
}

TEST_F (BridgePresenceTest, InstancesFolderAsLinkBlocksTheStartUntilReplaced)
{
    const auto elsewhere = home.getHome().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (instancesFolder().getParentDirectory().createDirectory().wasOk());
    // The instances folder is a link to another directory, which the bridge must not follow.
    ASSERT_TRUE (elsewhere.createSymbolicLink (instancesFolder(), true));

    bridge = std::make_unique<Bridge> (owner.makeConfig(), manualOptions());
    EXPECT_FALSE (Access::isInitialised (*bridge));
    EXPECT_EQ (bridge->getLastError(), "MCP bridge path is not a real directory: " + instancesFolder().getFullPathName());
    // Nothing was written through the link into its target.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Replaced by a real folder: nothing happens before the retry time.
    ASSERT_TRUE (instancesFolder().deleteFile());
    // Once the link is replaced by nothing, the bridge retries no earlier than 1000 ms after its
    // failed start: at 999 ms it is still uninitialised, and at 1000 ms it starts and publishes
    // presence.
    now += 999;
    tick();
    EXPECT_FALSE (Access::isInitialised (*bridge));

    now += 1;
    tick();
    EXPECT_TRUE (Access::isInitialised (*bridge));
    EXPECT_TRUE (bridge->getLastError().isEmpty());
    EXPECT_TRUE (Access::instanceDirectory (*bridge).getChildFile ("presence.json").existsAsFile());
}

TEST_F (BridgePresenceTest, BuiltOffTheMessageThreadStartsOnTheFirstTick)
{
    // Built on another thread: construction alone neither reads the project nor creates the
    // folder. The first tick on this thread does both.
    std::thread builder ([this] { bridge = std::make_unique<Bridge> (owner.makeConfig(), manualOptions()); });
    builder.join();

    ASSERT_NE (bridge, nullptr);
    EXPECT_FALSE (Access::isInitialised (*bridge));
    EXPECT_EQ (owner.exportCalls, 0);
    EXPECT_FALSE (Access::instanceDirectory (*bridge).exists());

    tick();
    EXPECT_TRUE (Access::isInitialised (*bridge));
    EXPECT_TRUE (Access::instanceDirectory (*bridge).getChildFile ("presence.json").existsAsFile());
}

TEST_F (BridgePresenceTest, FileWriterRefusesLinksAndOversizedText)
{
    startBridge();
    const auto folder = home.getHome().getChildFile ("out");
    const auto target = folder.getChildFile ("file.json");
    const auto victim = home.getHome().getChildFile ("victim.txt");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (victim.replaceWithText ("keep"));
    ASSERT_TRUE (victim.createSymbolicLink (target, true));

    // The writer refuses a target that is a symbolic link and does not write through it, so the
    // file it points at keeps "keep".
    auto result = Access::writeJson (*bridge, target, juce::var ("x"), Bridge::maxResponseFileBytes);
    EXPECT_EQ (result.getErrorMessage(), "MCP output path cannot be a symbolic link: " + target.getFullPathName());
    EXPECT_TRUE (target.isSymbolicLink());
    EXPECT_EQ (victim.loadFileAsString(), "keep");

    ASSERT_TRUE (target.deleteFile());

    // A top-level string is written as its text in quotes: 2 bytes more.
    const auto exactly = juce::String::repeatedString ("x", static_cast<int> (Bridge::maxResponseFileBytes - 2));
    EXPECT_TRUE (Access::writeJson (*bridge, target, juce::var (exactly), Bridge::maxResponseFileBytes).wasOk());
    EXPECT_EQ (target.getSize(), Bridge::maxResponseFileBytes);
    EXPECT_EQ (modeOf (target), 0600);
    EXPECT_EQ (modeOf (folder), 0700);

    result = Access::writeJson (*bridge, target, juce::var (exactly + "x"), Bridge::maxResponseFileBytes);
    EXPECT_EQ (result.getErrorMessage(), "MCP JSON output exceeds the 8 MB limit");
    // The refused write leaves the previous file at its full size.
    EXPECT_EQ (target.getSize(), Bridge::maxResponseFileBytes);

    // The same text under the smaller presence limit is refused, with the limit named in the
    // message.
    result = Access::writeJson (*bridge, target, juce::var (exactly), Bridge::maxPresenceFileBytes);
    EXPECT_EQ (result.getErrorMessage(), "MCP JSON output exceeds the 4 MB limit");

    // No staging files left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (BridgePresenceTest, FileWriterFailuresKeepTheOldFileAndNameTheStep)
{
    startBridge();
    const auto folder = home.getHome().getChildFile ("out");
    const auto target = folder.getChildFile ("file.json");
    // FullDisk works on this folder. full.mode() is printed with the failure message for
    // diagnosis.
    KadroTest::FullDisk full (folder);

    ASSERT_TRUE (Access::writeJson (*bridge, target, juce::var ("old"), Bridge::maxResponseFileBytes).wasOk());
    const auto before = KadroTest::bytesOf (target);

    // With the disk filled, staging the 20000-character write fails. The error names the staging
    // step, the old file's bytes are unchanged, and no staging file is left beside it.
    full.fill (0);
    const auto big = juce::var (juce::String::repeatedString ("x", 20000));
    auto result = Access::writeJson (*bridge, target, big, Bridge::maxResponseFileBytes);
    EXPECT_EQ (result.getErrorMessage(), "Could not stage MCP JSON file: " + target.getFullPathName())
        << full.mode();
    EXPECT_EQ (KadroTest::bytesOf (target), before);
    EXPECT_EQ (KadroTest::namesIn (folder), juce::StringArray ("file.json"));
    full.drain();

    // A folder standing at the target cannot be replaced.
    const auto blocked = folder.getChildFile ("blocked.json");
    // A directory with a file inside stands at the target name. Staging succeeds but publishing
    // fails, and the directory and its contents are left in place.
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    result = Access::writeJson (*bridge, blocked, juce::var ("x"), Bridge::maxResponseFileBytes);
    EXPECT_EQ (result.getErrorMessage(), "Could not publish MCP JSON file: " + blocked.getFullPathName());
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (KadroTest::namesIn (folder), juce::StringArray ("blocked.json", "file.json"));
}

TEST_F (BridgePresenceTest, DestructionRemovesOnlyItsOwnFolder)
{
    startBridge();
    const auto mine = Access::instanceDirectory (*bridge);

    Bridge other (owner.makeConfig(), manualOptions());
    const auto theirs = Access::instanceDirectory (other);
    const auto stray = instancesFolder().getChildFile ("crashed-host");
    ASSERT_TRUE (stray.createDirectory().wasOk());

    // A leftover response file inside the folder does not stop the folder from being removed.
    ASSERT_TRUE (mine.getChildFile ("responses").getChildFile ("left.json").replaceWithText ("{}"));
    bridge.reset();

    // Only the destroyed bridge's folder goes. The other live bridge's presence and an unrelated
    // folder under instances stay.
    EXPECT_FALSE (mine.exists());
    EXPECT_TRUE (theirs.getChildFile ("presence.json").existsAsFile());
    EXPECT_TRUE (stray.isDirectory());
}

// The LV2 wrapper deletes the plug-in on the host's thread while the message
// thread may be in the middle of a tick.
TEST_F (BridgePresenceTest, DestroyedOnAnotherThreadWaitsForTheTickInProgress)
{
    std::atomic<bool> armed { false };
    std::atomic<bool> destroyed { false };
    std::atomic<int> callsAfterDestruction { 0 };
    juce::WaitableEvent tickStarted, release;

    // Every tick reads the clock first: an armed clock holds the tick there
    // until the host thread is about to destroy the bridge.
    Bridge::Options options;
    options.runTimer = true;
    options.clock = [&]
    {
        // exchange(false) makes only the first armed clock read block. That read signals the host
        // thread and waits until the host is about to reset the bridge.
        if (armed.exchange (false))
        {
            tickStarted.signal();
            release.wait();
        }

        return juce::Time::currentTimeMillis();
    };

    // The tick's first read of the project then gives the host thread time to
    // finish (it cannot while it rightly waits for this tick).
    std::atomic<bool> holdNextExport { false };
    juce::WaitableEvent hostFinished;

    owner.exportHook = [&]
    {
        // Waits at most 500 ms for the host to finish. While bridge destruction waits for this
        // tick, the host cannot finish, so this wait is expected to time out and the tick then
        // runs on. Any export after destroyed is set counts as a call after destruction.
        if (holdNextExport.exchange (false))
            hostFinished.wait (500);

        if (destroyed)
            ++callsAfterDestruction;

        return owner.project.clone();
    };

    bridge = std::make_unique<Bridge> (owner.makeConfig(), options);
    const auto directory = Access::instanceDirectory (*bridge);
    ASSERT_TRUE (directory.isDirectory());

    // Work for the tick: each request reads the project a few times.
    McpTestClient assistant (McpTestClient::instancesDirectoryIn (ScopedTempHome::configFolder().getFullPathName().toStdString()));
    const auto found = assistant.findInstance (juce::Time::currentTimeMillis());
    ASSERT_TRUE (found.has_value());

    // Twenty pending requests give the tick work that reads the project, so the held export is
    // reached inside the tick that the clock stopped.
    for (int i = 0; i < 20; ++i)
        assistant.sendRequest (*found, assistant.makeRequest (*found, "get_json", juce::Time::currentTimeMillis()));

    // The export hold is set before the clock is armed, so the tick that stops at the clock then
    // meets the held export.
    holdNextExport = true;
    armed = true;
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        tickStarted.wait();
        release.signal();
        bridge.reset();
        destroyed = true;
        hostFinished.signal();
        done = true;
    });

    // Pumps this thread's message loop so that timer ticks run while the host thread destroys the
    // bridge.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    host.join();

    // Later timer messages reach nothing, and the handed-over timer goes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_EQ (callsAfterDestruction, 0);
    EXPECT_FALSE (directory.exists());
}

// Destroyed on the message thread once its own timer has ticked: the timer
// goes with it and the folder is removed.
TEST_F (BridgePresenceTest, DestroyedOnTheMessageThreadWithItsTimer)
{
    // Every tick reads the clock first.
    auto clockReads = std::make_shared<std::atomic<int>> (0);
    Bridge::Options options;
    options.runTimer = true;
    options.clock = [clockReads]
    {
        ++*clockReads;
        return juce::Time::currentTimeMillis();
    };
    bridge = std::make_unique<Bridge> (owner.makeConfig(), options);
    const auto directory = Access::instanceDirectory (*bridge);
    ASSERT_TRUE (directory.isDirectory());

    const auto readsAtStart = clockReads->load();
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    // Waits, for up to 60 s, until the timer has read the clock at least once beyond the reads
    // made during construction.
    while (clockReads->load() == readsAtStart && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_GT (clockReads->load(), readsAtStart) << "the bridge's timer did not tick";

    bridge.reset();
    EXPECT_FALSE (directory.exists());

    // What the timer had queued by then runs and reaches nothing.
    const auto readsAtEnd = clockReads->load();
    std::atomic<bool> drained { false };
    // Posted after the reset, this message is queued behind any timer messages already pending.
    // Once it has run, those messages have run too, and an unchanged read count shows they reached
    // nothing.
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    const auto drainEnd = juce::Time::getMillisecondCounter() + 60000;
    while (! drained && juce::Time::getMillisecondCounter() < drainEnd)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (drained);
    EXPECT_EQ (clockReads->load(), readsAtEnd);
}
} // namespace KadroTest
