/*
 * Tests an update checker that fetches a JSON feed on start-up, compares its version with the
 * current one, and caches the answer in the updates settings section for a day. The fixture
 * provides a temporary home, a loopback server that returns the reply set with serve, and a
 * settings store on the checker's path, so tests can plant or read the cache. The fetch runs off
 * the message thread; tests pump the message loop until isFetchInProgress is false, then check the
 * status, the links and the cache. Failed fetches must leave the cache empty, and refused versions
 * or links must never be published as an update.
 */
#include "pluginkit/services/ServiceHttp.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/services/UpdateChecker.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

using mirale::UpdateChecker;
using Status = mirale::UpdateChecker::Status;
using KadroTest::LoopbackHttpServer;

namespace
{
const juce::Identifier updates ("updates");
// Default links for feed and cache. Both are https and carry a query, a fragment or parentheses,
// which the checker must still accept.
constexpr const char* safeDownload = "https://downloads.example.com/kadro/1.4?os=linux&arch=x64#top";
constexpr const char* safeNotes = "https://www.example.com/kadro/notes_(1.4)";

// Builds feed JSON holding the version, both links and a stable channel. Tests pass other version
// strings or links to check how they are refused.
juce::String feed (const juce::String& version, const juce::String& download = safeDownload,
                   const juce::String& notes = safeNotes)
{
    // The DynamicObject is handed to a var, which keeps it alive by reference count from then on.
    auto* o = new juce::DynamicObject();
    o->setProperty ("latest_version", version);
    o->setProperty ("download_url", download);
    o->setProperty ("release_notes_url", notes);
    o->setProperty ("channel", "stable");
    return juce::JSON::toString (juce::var (o));
}

class UpdateCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.start()); }

    // cacheForLocalFeed is inverted into alwaysFetchLocalFeed. The default true keeps the one-day
    // cache for this loopback feed; false makes every start-up fetch.
    UpdateChecker::Config config (bool cacheForLocalFeed = true) const
    {
        UpdateChecker::Config c;
        c.product = "kadro";
        c.productName = "Kadro";
        c.currentVersion = "1.3.5";
        c.feedUrl = server.url ("/api/updates/kadro.json");
        c.settingsPath = "MIRALE/Kadro";
        c.alwaysFetchLocalFeed = ! cacheForLocalFeed;
        return c;
    }

    // Runs the start-up check and waits until its fetch (if any) is over and
    // its change messages are delivered.
    static void checkAndWait (UpdateChecker& checker)
    {
        checker.checkOnStartup();
        ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! checker.isFetchInProgress(); }));
        KadroTest::pumpFor (20);
    }

    // Plants a cache entry whose last_checked_utc lies age in the past; a negative age writes a
    // future time. update_available is always stored as true, so tests show the checker weighs the
    // cached version itself.
    void writeCache (const juce::String& version, juce::RelativeTime age, const juce::String& download = safeDownload) const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("last_checked_utc", (juce::Time::getCurrentTime() - age).toISO8601 (true));
        o->setProperty ("latest_version", version);
        o->setProperty ("download_url", download);
        o->setProperty ("release_notes_url", safeNotes);
        o->setProperty ("update_available", true);
        ASSERT_TRUE (settings.setSection (updates, juce::var (o)));
    }

    void serve (int status, const juce::String& body) { reply = { status, body, "application/json", false }; }

    KadroTest::ScopedTempHome home;
    // Declared before server, so the reply exists before the handler that returns it. By default
    // the feed offers 1.4, which is newer than 1.3.5.
    LoopbackHttpServer::Response reply { 200, feed ("1.4"), "application/json", false };
    LoopbackHttpServer server { [this] (const LoopbackHttpServer::Request&) { return reply; } };
    mirale::SettingsStore settings { "MIRALE/Kadro" };
};

// Counts change notifications so a test can see that the checker announced a new state.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// compareVersions returns 1, -1 or 0. Missing parts count as zero, so 1.3 equals 1.3.0; a leading
// v or V and outer spaces are ignored. Any string that does not parse, because of a suffix, an
// empty part or empty text, compares as 0 rather than as newer.
TEST (UpdateCheckerVersions, ComparesDottedNumbersAndRefusesSuffixes)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "1.4", "1.3.5", 1 },         { "1.3.5", "1.3.10", -1 },  { "1.3", "1.3.0", 0 },
        { "v1.3.5", "1.3.5", 0 },      { "1.10", "1.9", 1 },       { " V2 ", "1.99.99", 1 },
        { "1.3.5-beta", "1.3.5", 0 },  { "1.3.6-beta", "1.3.5", 0 }, { "2.0-beta", "1.3.5", 0 },
        { "1.3 rc1", "1.3", 0 },       { "1..3", "1.2", 0 },       { ".5", "0.4", 0 },
        { "1.3.", "1.2", 0 },          { "", "1.0", 0 },           { "1.3.5", "", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;

    // parseVersion fills parts on success and leaves it empty on failure.
    std::vector<int> parts;
    EXPECT_TRUE (UpdateChecker::parseVersion (" v2.0 ", parts));
    EXPECT_EQ (parts, (std::vector<int> { 2, 0 }));
    EXPECT_FALSE (UpdateChecker::parseVersion ("1.3.5-beta", parts));
    EXPECT_TRUE (parts.empty());
}

// One start-up check against a newer feed. It expects a GET with a JSON Accept header, the update
// published in the snapshot and through a change message, and five cache keys written in this
// order with update_available as a real boolean.
TEST_F (UpdateCheckerTest, NewerFeedAnnouncesTheUpdateAndCachesIt)
{
    UpdateChecker checker (config());
    ChangeCounter changes;
    checker.addChangeListener (&changes);

    checkAndWait (checker);
    checker.removeChangeListener (&changes);

    ASSERT_EQ (server.getRequestCount(), 1);
    const auto request = server.getRequests().front();
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.path, "/api/updates/kadro.json");
    EXPECT_EQ (request.header ("Accept"), "application/json");

    const auto snapshot = checker.getSnapshot();
    EXPECT_EQ (snapshot.status, Status::updateAvailable);
    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.getLatestVersion(), "1.4");
    EXPECT_EQ (checker.getDownloadUrl(), safeDownload);
    EXPECT_EQ (snapshot.releaseNotesUrl, safeNotes);
    EXPECT_GE (changes.count, 1);

    const auto cache = settings.getSection (updates);
    EXPECT_EQ (KadroTest::keysOf (cache).joinIntoString (","),
               "last_checked_utc,latest_version,download_url,release_notes_url,update_available");
    EXPECT_EQ (cache["latest_version"].toString(), "1.4");
    EXPECT_EQ (cache["download_url"].toString(), safeDownload);
    EXPECT_TRUE ((bool) cache["update_available"]);
    EXPECT_TRUE (cache["update_available"].isBool());
    // The checker's settings file is the same one the store on the same path uses.
    EXPECT_EQ (checker.getSettingsFile(), settings.getSettingsFile());
}

TEST_F (UpdateCheckerTest, ChecksAtMostOnceIn24Hours)
{
    {
        UpdateChecker first (config());
        checkAndWait (first);
        checkAndWait (first);   // a second call on the same object does nothing
    }

    ASSERT_EQ (server.getRequestCount(), 1);

    // A new instance within the day takes the cached answer at once.
    UpdateChecker second (config());
    // The cache written by first is under a day old, so the status is known as soon as
    // checkOnStartup returns and no fetch starts.
    second.checkOnStartup();
    EXPECT_EQ (second.getStatus(), Status::updateAvailable);
    EXPECT_EQ (second.getDownloadUrl(), safeDownload);
    EXPECT_FALSE (second.isFetchInProgress());
    KadroTest::pumpFor (50);
    EXPECT_EQ (server.getRequestCount(), 1);
}

// A cache 23 hours old is fresh, one 25 hours old is stale and fetched, and a time two hours ahead
// counts as fresh. The server answers 500 throughout, so no fetch ever replaces the cached update.
TEST_F (UpdateCheckerTest, CacheAgeDecidesWhetherToFetch)
{
    struct Case { int ageHours; bool fetches; };
    const Case cases[] = { { 23, false }, { 25, true }, { -2, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ageHours);
        writeCache ("1.4", juce::RelativeTime::hours (c.ageHours));
        serve (500, "{}");
        const auto before = server.getRequestCount();

        UpdateChecker checker (config());
        checker.checkOnStartup();

        // The cached update is published at once either way ...
        EXPECT_EQ (checker.getStatus(), Status::updateAvailable);

        ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! checker.isFetchInProgress(); }));
        EXPECT_EQ (server.getRequestCount(), before + (c.fetches ? 1 : 0));

        // ... and stays when the fetch fails.
        EXPECT_EQ (checker.getStatus(), Status::updateAvailable);
    }
}

// A stale cache that offers no newer version shows only checking while the fetch runs, then
// upToDate once the feed confirms the same version.
TEST_F (UpdateCheckerTest, CachedVersionThatIsNotNewerStaysIdleUntilTheFetchAnswers)
{
    writeCache ("1.3.5", juce::RelativeTime::hours (30));
    serve (200, feed ("1.3.5"));

    UpdateChecker checker (config());
    checker.checkOnStartup();
    EXPECT_EQ (checker.getStatus(), Status::checking);
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! checker.isFetchInProgress(); }));
    EXPECT_EQ (checker.getStatus(), Status::upToDate);
}

TEST_F (UpdateCheckerTest, LocalFeedIsFetchedWhateverTheCacheSays)
{
    writeCache ("1.4", juce::RelativeTime::hours (1));
    serve (200, feed ("1.3.5"));

    // config(false) sets alwaysFetchLocalFeed, so the one-hour-old cache announcing 1.4 is ignored
    // and the fetched 1.3.5 decides the status.
    UpdateChecker checker (config (false));
    checkAndWait (checker);

    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (checker.getStatus(), Status::upToDate);
}

// Non-2xx statuses, even with a newer version in the body, text that is not JSON, a JSON array and
// an empty body all leave the status idle and the updates section void. The next instance
// therefore fetches again.
TEST_F (UpdateCheckerTest, FailedFetchesAreNotCached)
{
    struct Case { int status; const char* body; };
    const Case cases[] = {
        { 500, R"({"latest_version": "9.9", "download_url": "https://example.com/x"})" },
        { 404, R"({"latest_version": "1.3.5"})" },
        { 503, "Service Unavailable" },
        { 200, "not json at all" },
        { 200, R"(["latest_version", "1.4"])" },
        { 200, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.status) + " " + c.body);
        serve (c.status, c.body);
        const auto before = server.getRequestCount();

        UpdateChecker checker (config());
        checkAndWait (checker);

        EXPECT_EQ (server.getRequestCount(), before + 1) << "nothing cached, so every instance fetches";
        EXPECT_EQ (checker.getStatus(), Status::idle);
        EXPECT_TRUE (settings.getSection (updates).isVoid());
    }
}

TEST_F (UpdateCheckerTest, UnreachableFeedLeavesTheStatusIdle)
{
    auto c = config();
    c.feedUrl = "http://127.0.0.1:" + juce::String (LoopbackHttpServer::findClosedPort()) + "/api/updates/kadro.json";

    UpdateChecker checker (c);
    checkAndWait (checker);
    EXPECT_EQ (checker.getStatus(), Status::idle);
    EXPECT_TRUE (settings.getSection (updates).isVoid());
}

// The network library is loaded when first used; a system without it gives
// the same outcome as a feed that cannot be reached.
TEST_F (UpdateCheckerTest, WithoutTheNetworkLibraryTheStatusStaysIdle)
{
    // While this object lives the network library counts as absent, so no request reaches the
    // server at all.
    const mirale::ServiceHttp::Detail::ScopedMissingNetworkLibrary missing;
    const auto before = server.getRequestCount();

    UpdateChecker checker (config());
    checkAndWait (checker);
    EXPECT_EQ (checker.getStatus(), Status::idle);
    EXPECT_TRUE (settings.getSection (updates).isVoid());
    EXPECT_EQ (server.getRequestCount(), before);
}

// Each feed is a 200 JSON object with no usable update: the same version, suffixed versions, a
// newer version without a download link, a number instead of a version string, or an empty object.
// Each is cached as not available with a check time, so it counts as a completed check.
TEST_F (UpdateCheckerTest, FeedsThatAreNotAnUpdateAreCachedAsUpToDate)
{
    struct Case { juce::String body; };
    const Case cases[] = {
        { feed ("1.3.5") },
        { feed ("1.3.5-beta") },
        { feed ("1.3.6-beta") },
        { R"({"latest_version": "1.4"})" },
        { R"({"latest_version": 2, "download_url": "https://example.com/x"})" },
        { "{}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        settings.getSettingsFile().deleteFile();
        serve (200, c.body);

        UpdateChecker checker (config());
        checkAndWait (checker);

        EXPECT_EQ (checker.getStatus(), Status::upToDate);
        EXPECT_FALSE ((bool) settings.getSection (updates)["update_available"]);
        EXPECT_TRUE (settings.getSection (updates)["last_checked_utc"].toString().isNotEmpty());
    }
}

// Refused links include shell characters, quotes, spaces, a backslash or line break, plain http,
// other schemes, a missing scheme or host, a leading dash and non-ASCII text. For each one the
// feed counts as up to date, both links are dropped from the snapshot, and no download link is
// cached.
TEST_F (UpdateCheckerTest, HostileLinksFromTheFeedAreRefused)
{
    const char* const hostile[] = {
        "https://example.com/$(touch /tmp/kadro-pwned)",
        "https://example.com/`id`",
        "https://example.com/a\"b",
        "https://example.com/a'b",
        "https://example.com/a b",
        "https://example.com/a\\b",
        "https://example.com/a\nb",
        "https://example.com/a;$HOME",
        "http://example.com/kadro.zip",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "//example.com/kadro.zip",
        "https:///kadro.zip",
        "-https://example.com",
        "https://example.com/caf\xc3\xa9",
    };

    for (const auto* link : hostile)
    {
        SCOPED_TRACE (link);
        settings.getSettingsFile().deleteFile();
        serve (200, feed ("1.4", juce::String::fromUTF8 (link), juce::String::fromUTF8 (link)));

        UpdateChecker checker (config());
        checkAndWait (checker);

        const auto snapshot = checker.getSnapshot();
        EXPECT_EQ (snapshot.status, Status::upToDate);
        EXPECT_TRUE (snapshot.downloadUrl.isEmpty());
        EXPECT_TRUE (snapshot.releaseNotesUrl.isEmpty());
        EXPECT_TRUE (settings.getSection (updates)["download_url"].toString().isEmpty());
    }

    // A hostile link in a cache written by an older version is refused too.
    writeCache ("1.4", juce::RelativeTime::hours (1), "https://example.com/$(reboot)");
    // A fresh cache holding a refused link publishes nothing and leaves the status idle, whereas a
    // fetched feed with such a link ends as upToDate.
    UpdateChecker cached (config());
    cached.checkOnStartup();
    EXPECT_EQ (cached.getStatus(), Status::idle);
    EXPECT_TRUE (cached.getDownloadUrl().isEmpty());
}

// Without a feed URL or a current version, checkOnStartup stays idle and starts no fetch.
TEST_F (UpdateCheckerTest, MissingFeedUrlOrVersionChecksNothing)
{
    auto noUrl = config();
    noUrl.feedUrl = {};
    auto noVersion = config();
    noVersion.currentVersion = {};

    for (auto& c : { noUrl, noVersion })
    {
        UpdateChecker checker (c);
        checker.checkOnStartup();
        EXPECT_EQ (checker.getStatus(), Status::idle);
        EXPECT_FALSE (checker.isFetchInProgress());
    }

    EXPECT_EQ (server.getRequestCount(), 0);
}

// The held reply keeps the fetch open while the checker is destroyed. Destruction must end the
// worker without a forced kill and leave nothing cached.
TEST_F (UpdateCheckerTest, DestroyingTheCheckerAbortsAFetchInFlight)
{
    reply.hold = true;
    KadroTest::ForcedThreadKillWatcher watcher;

    {
        UpdateChecker checker (config());
        checker.checkOnStartup();
        ASSERT_TRUE (server.waitForRequestCount (1));
    }

    EXPECT_FALSE (watcher.sawForcedKill());
    EXPECT_TRUE (settings.getSection (updates).isVoid());
}
