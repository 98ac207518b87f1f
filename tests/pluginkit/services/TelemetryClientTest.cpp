/*
 * Tests a telemetry client that posts JSON heartbeats to a local HTTP server only under current
 * consent, and tests the helpers that derive the OS major version, host name and plug-in format
 * those heartbeats report. The fixture gives each test a temporary home, a loopback server whose
 * reply the test can change, and a settings store on the client's settings path, so tests can
 * plant or read the telemetry section directly. Each send runs on a worker. Tests trigger a send
 * and pump the message loop until isSendInProgress turns false, then check the server's request
 * count or the stored state.
 */
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/services/TelemetryClient.h"
#include "pluginkit/services/TelemetryHostContext.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

using mirale::TelemetryClient;
using KadroTest::LoopbackHttpServer;

namespace
{
// Name of the settings section where the client keeps consent, install identity, the welcome
// version and the days on which heartbeats went out.
const juce::Identifier telemetry ("telemetry");

class TelemetryClientTest : public ::testing::Test
{
protected:
    // Every test needs the loopback server listening, so a failed start stops the test before any
    // client is built.
    void SetUp() override
    {
        ASSERT_TRUE (server.start());
    }

    // Builds a complete configuration aimed at the loopback server. A startupDelayMs of zero lets
    // a send begin at once. The format and dawName together make the host key, such as lv2:Reaper,
    // so two names get two separate daily records.
    mirale::TelemetryConfig config (const juce::String& dawName = "Reaper") const
    {
        mirale::TelemetryConfig c;
        c.product = "kadro";
        c.productName = "Kadro";
        c.version = "1.3.5";
        c.endpointUrl = server.url ("/api/telemetry/heartbeat");
        c.settingsPath = "MIRALE/Kadro";
        c.format = "lv2";
        c.defaultDawName = "Unknown";
        // The lambda captures dawName by value, so the provider stays valid after config returns.
        c.dawNameProvider = [dawName] { return dawName; };
        c.consentVersion = "2026-07-10";
        c.welcomeVersion = "2026-08-26";
        c.startupDelayMs = 0;
        c.timeoutMs = 4000;
        return c;
    }

    // Sends one daily heartbeat (or an editor-open one) and waits for the
    // worker pass to end.
    static void sendAndWait (TelemetryClient& client, bool onOpen = false)
    {
        if (onOpen)
            client.sendHeartbeatOnOpenIfAllowed();
        else
            client.sendDailyHeartbeatIfAllowed();

        ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! client.isSendInProgress(); }));
    }

    // Reads the telemetry section through the test's own settings store, so checks see what the
    // client persisted rather than asking the client.
    juce::var section() const { return settings.getSection (telemetry); }

    KadroTest::ScopedTempHome home;
    // The handler captures this and returns whatever reply holds at request time, so a test
    // changes reply to pick the status or to hold the answer.
    LoopbackHttpServer server { [this] (const LoopbackHttpServer::Request&) { return reply; } };
    // The default answer is 204 with an empty body. The last field is the hold flag, which keeps a
    // request waiting until releaseHeldReplies.
    LoopbackHttpServer::Response reply { 204, "", "application/json", false };
    // Same path as config(), so this store and the client share one file. The temporary home is
    // declared first, so it is in place before this store is built.
    mirale::SettingsStore settings { "MIRALE/Kadro" };
};
} // namespace

// Covers three ways of lacking consent: nothing stored, an enabled flag stored under an outdated
// consent version, and an explicit refusal. In none of them may the daily or the editor-open
// trigger reach the server.
TEST_F (TelemetryClientTest, WithoutCurrentConsentNothingIsSent)
{
    TelemetryClient client (config());
    sendAndWait (client);
    sendAndWait (client, true);
    EXPECT_FALSE (client.isTelemetryEnabled());

    // Consent given for an older consent text does not count.
    settings.setSection (telemetry, juce::JSON::parse (R"({"telemetry_enabled": true, "consent_version": "2025-01-01"})"));
    EXPECT_FALSE (client.isTelemetryEnabled());
    sendAndWait (client);

    // Switched off by the user.
    client.setTelemetryEnabled (false);
    sendAndWait (client);

    EXPECT_EQ (server.getRequestCount(), 0);
}

// Checks one daily heartbeat end to end: method, path, JSON headers, the exact order of the body's
// keys, and that install_id and first_seen_at match the state stored when consent was given.
TEST_F (TelemetryClientTest, HeartbeatCarriesItsHeadersAndBodyKeysInOrder)
{
    TelemetryClient client (config());
    client.setTelemetryEnabled (true);
    ASSERT_TRUE (client.isTelemetryEnabled());

    sendAndWait (client);
    ASSERT_EQ (server.getRequestCount(), 1);

    const auto request = server.getRequests().front();
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/telemetry/heartbeat");
    EXPECT_EQ (request.header ("Accept"), "application/json");
    EXPECT_EQ (request.header ("Content-Type"), "application/json");

    const auto body = juce::JSON::parse (request.body);
    EXPECT_TRUE (request.body.containsChar ('\n')) << "multi-line JSON text";
    // Comparing the joined key list checks both which properties the body has and the order they
    // are written in.
    EXPECT_EQ (KadroTest::keysOf (body).joinIntoString (","),
               "schema,product,version,install_id,first_seen_at,platform,os_major_version,arch,"
               "format,daw,consent_version,internal_build,event_type,event_at");

    const auto state = client.loadState();
    EXPECT_EQ ((int) body["schema"], 1);
    EXPECT_EQ (body["product"].toString(), "kadro");
    EXPECT_EQ (body["version"].toString(), "1.3.5");
    EXPECT_EQ (body["install_id"].toString(), state.installId);
    EXPECT_EQ (body["first_seen_at"].toString(), state.firstSeenAtUtc);
    EXPECT_EQ (body["platform"].toString(), "linux");
    EXPECT_EQ (body["os_major_version"].toString(), "Unknown");
    EXPECT_EQ (body["arch"].toString(), "x64");
    EXPECT_EQ (body["format"].toString(), "lv2");
    EXPECT_EQ (body["daw"].toString(), "Reaper");
    EXPECT_EQ (body["consent_version"].toString(), "2026-07-10");
    EXPECT_TRUE (body["internal_build"].isBool());
    EXPECT_FALSE ((bool) body["internal_build"]);
    EXPECT_EQ (body["event_type"].toString(), "daily_heartbeat");
    // Only the first ten characters of event_at are compared, against the day string the client
    // produces itself, so the time of day does not matter.
    EXPECT_EQ (body["event_at"].toString().substring (0, 10), TelemetryClient::getTodayDateString());
    // The stored install id has 36 characters.
    EXPECT_EQ (state.installId.length(), 36);
}

// The daily heartbeat is limited per host key, built as format:daw. An editor-open heartbeat
// ignores that record and is sent on every trigger.
TEST_F (TelemetryClientTest, OneDailyHeartbeatPerHostKeyButEveryEditorOpenSends)
{
    const auto today = TelemetryClient::getTodayDateString();

    {
        TelemetryClient reaper (config ("Reaper"));
        reaper.setTelemetryEnabled (true);

        sendAndWait (reaper);
        ASSERT_EQ (server.getRequestCount(), 1);
        // A 2xx send writes today under the host key and also in the overall last_ping_date.
        EXPECT_EQ (section()["last_ping_dates_by_host"]["lv2:Reaper"].toString(), today);
        EXPECT_EQ (section()["last_ping_date"].toString(), today);

        sendAndWait (reaper);
        EXPECT_EQ (server.getRequestCount(), 1) << "the day's heartbeat for lv2:Reaper went out already";

        sendAndWait (reaper, true);
        EXPECT_EQ (server.getRequestCount(), 2) << "an editor-open heartbeat is sent anyway";
    }

    // Another instance in the same host shares the stored day.
    TelemetryClient secondReaper (config ("Reaper"));
    // secondReaper never enables telemetry itself. It reads the consent and the day stored by the
    // first client from the settings file, so its daily trigger sends nothing.
    sendAndWait (secondReaper);
    EXPECT_EQ (server.getRequestCount(), 2);

    // Another host application has a day of its own.
    TelemetryClient ardour (config ("Ardour"));
    // The key lv2:Ardour has no date yet, so the shared consent lets its first daily send go out
    // as the third request.
    sendAndWait (ardour);
    EXPECT_EQ (server.getRequestCount(), 3);

    const auto byHost = section()["last_ping_dates_by_host"];
    EXPECT_EQ (byHost["lv2:Reaper"].toString(), today);
    EXPECT_EQ (byHost["lv2:Ardour"].toString(), today);
}

// Each case deletes the settings file so the client starts with no consent and no dates. Statuses
// 200, 204 and 299 must store a date. Statuses 301, 404 and 500 store none and leave the daily
// trigger armed.
TEST_F (TelemetryClientTest, OnlyA2xxReplyRecordsTheDay)
{
    struct Case { int status; bool recorded; };
    const Case cases[] = { { 200, true }, { 204, true }, { 299, true }, { 301, false }, { 404, false }, { 500, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        settings.getSettingsFile().deleteFile();
        // Every case returns the same non-empty body, so whether a day is recorded depends on the
        // status alone.
        reply = { c.status, "{\"ok\": true}", "application/json", false };

        TelemetryClient client (config());
        client.setTelemetryEnabled (true);
        const auto requestsBefore = server.getRequestCount();

        sendAndWait (client);
        EXPECT_EQ (server.getRequestCount(), requestsBefore + 1);

        const auto state = client.loadState();
        // lastPingDatesByHost is checked for being an object at all; after a failed send the map
        // is not even created.
        EXPECT_EQ (state.lastPingDate.isNotEmpty(), c.recorded);
        EXPECT_EQ (state.lastPingDatesByHost.isObject(), c.recorded);

        // A failure is not recorded, so the next trigger tries again.
        if (! c.recorded)
        {
            sendAndWait (client);
            EXPECT_EQ (server.getRequestCount(), requestsBefore + 2);
        }
    }
}

TEST_F (TelemetryClientTest, NoServerReachableIsSilentAndRecordsNothing)
{
    auto c = config();
    // findClosedPort gives a local port with nothing listening, so the connection is refused. The
    // send must still end quietly and record no date.
    c.endpointUrl = "http://127.0.0.1:" + juce::String (LoopbackHttpServer::findClosedPort()) + "/api/telemetry/heartbeat";
    TelemetryClient client (c);
    client.setTelemetryEnabled (true);

    sendAndWait (client);
    EXPECT_TRUE (client.loadState().lastPingDate.isEmpty());
}

// Refusing on an empty store still writes the current consent version but no install id. Enabling
// creates the install id and first-seen time once, and later toggles keep both unchanged.
TEST_F (TelemetryClientTest, ConsentAndWelcomeAreStoredInTheTelemetrySection)
{
    TelemetryClient client (config());

    client.setTelemetryEnabled (false);
    auto stored = section();
    EXPECT_FALSE ((bool) stored["telemetry_enabled"]);
    EXPECT_EQ (stored["consent_version"].toString(), "2026-07-10");
    EXPECT_TRUE (stored["install_id"].toString().isEmpty());
    // The full key list appears even after a refusal, so the section is written whole, in this
    // order, whatever the choice.
    EXPECT_EQ (KadroTest::keysOf (stored).joinIntoString (","),
               "schema,install_id,first_seen_at_utc,telemetry_enabled,consent_version,internal_build,"
               "welcome_version,last_ping_date,last_ping_dates_by_host");

    client.setTelemetryEnabled (true);
    const auto installId = client.loadState().installId;
    const auto firstSeen = client.loadState().firstSeenAtUtc;
    EXPECT_EQ (installId.length(), 36);
    EXPECT_FALSE (firstSeen.isEmpty());

    client.setTelemetryEnabled (false);
    client.setTelemetryEnabled (true);
    EXPECT_EQ (client.loadState().installId, installId);
    EXPECT_EQ (client.loadState().firstSeenAtUtc, firstSeen);

    // The welcome counts as seen only after acknowledgeWelcome stores the configured welcome
    // version. Acknowledging leaves consent untouched.
    EXPECT_TRUE (client.shouldShowWelcome());
    client.acknowledgeWelcome();
    EXPECT_FALSE (client.shouldShowWelcome());
    EXPECT_EQ (section()["welcome_version"].toString(), "2026-08-26");
    EXPECT_TRUE (client.isTelemetryEnabled()) << "acknowledging keeps the consent";
}

// getStoredConsentDecision tells whether the user ever chose. It is nullopt when no boolean
// telemetry_enabled is stored, and otherwise that boolean, under any consent version.
// isTelemetryEnabled is stricter: it needs true under the current consent version.
TEST_F (TelemetryClientTest, StoredConsentDecisionTellsAnEarlierChoiceFromNeverAsked)
{
    struct Case
    {
        const char* what;
        const char* storedSection;   // nullptr: no settings file at all
        std::optional<bool> decision;
        bool enabledNow;
    };

    const Case cases[] = {
        { "fresh machine", nullptr, std::nullopt, false },
        { "empty section", "{}", std::nullopt, false },
        { "section without the flag", R"({"install_id": "x"})", std::nullopt, false },
        { "flag that is not a boolean", R"({"telemetry_enabled": "no"})", std::nullopt, false },
        { "refused under this consent", R"({"telemetry_enabled": false, "consent_version": "2026-07-10"})", false, false },
        { "refused under an older consent and welcome",
          R"({"telemetry_enabled": false, "consent_version": "2025-01-01", "welcome_version": "2025-02-01"})", false, false },
        { "refused before consent versions existed", R"({"telemetry_enabled": false, "consent_version": ""})", false, false },
        { "agreed under an older consent", R"({"telemetry_enabled": true, "consent_version": "2025-01-01"})", true, false },
        { "agreed under this consent", R"({"telemetry_enabled": true, "consent_version": "2026-07-10"})", true, true },
    };

    // One client serves every case while the file is replaced between cases, so the client must
    // read the stored section on each call rather than keep what it saw at construction.
    TelemetryClient client (config());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settings.getSettingsFile().deleteFile();

        if (c.storedSection != nullptr)
        {
            ASSERT_TRUE (settings.setSection (telemetry, juce::JSON::parse (c.storedSection)));
        }

        EXPECT_EQ (client.getStoredConsentDecision(), c.decision);
        EXPECT_EQ (client.isTelemetryEnabled(), c.enabledNow);
    }

    // Each way the product stores a choice counts as a decision.
    settings.getSettingsFile().deleteFile();
    // With the file deleted, a refusal, then a welcome acknowledgement, then an agreement each
    // leave a stored decision. Acknowledging the welcome must not erase the earlier refusal.
    client.setTelemetryEnabled (false);
    EXPECT_EQ (client.getStoredConsentDecision(), std::optional<bool> (false));
    client.acknowledgeWelcome();
    EXPECT_EQ (client.getStoredConsentDecision(), std::optional<bool> (false));
    client.setTelemetryEnabled (true);
    EXPECT_EQ (client.getStoredConsentDecision(), std::optional<bool> (true));

    // Without a settings path there is nowhere to read a decision from, so none is reported.
    auto noPath = config();
    noPath.settingsPath = {};
    EXPECT_EQ (TelemetryClient (noPath).getStoredConsentDecision(), std::nullopt);
}

// Consent is first stored through a full configuration, so in each loop only the removed field can
// stop the send. isSendInProgress being false right after the trigger shows that no worker pass
// was started at all.
TEST_F (TelemetryClientTest, IncompleteConfigurationNeverSends)
{
    const std::function<void (mirale::TelemetryConfig&)> removals[] = {
        [] (auto& c) { c.product = {}; },
        [] (auto& c) { c.version = {}; },
        [] (auto& c) { c.endpointUrl = {}; },
        [] (auto& c) { c.settingsPath = {}; },
    };

    TelemetryClient (config()).setTelemetryEnabled (true);

    for (const auto& remove : removals)
    {
        auto c = config();
        remove (c);
        TelemetryClient client (c);
        client.sendDailyHeartbeatIfAllowed();
        EXPECT_FALSE (client.isSendInProgress());
    }

    EXPECT_EQ (server.getRequestCount(), 0);

    auto noPath = config();
    noPath.settingsPath = {};
    // A client without a settings path also reports telemetry off and never asks to show the
    // welcome.
    TelemetryClient disabled (noPath);
    EXPECT_FALSE (disabled.isTelemetryEnabled());
    EXPECT_FALSE (disabled.shouldShowWelcome());
}

// At 48000 Hz, five seconds is 240000 samples. 468 playing blocks of 512 make 239616, just short
// of the limit; the 469th block brings the total to 240128 and starts a send. The 600000 ms
// startup delay keeps any other send from arriving during the test.
TEST_F (TelemetryClientTest, FiveSecondsOfPlaybackStartOneSendADayWithoutTheStartupDelay)
{
    auto c = config();
    c.startupDelayMs = 600000;   // only a playback-started send can arrive
    TelemetryClient client (c);
    client.setTelemetryEnabled (true);

    // The sample rate given here turns five seconds of playback into a sample count.
    client.prepareForHostPlayback (48000.0);

    // Stopped transport counts nothing; 468 blocks of 512 are short of 240000.
    for (int i = 0; i < 1000; ++i)
        client.recordHostPlayback (512, false);

    for (int i = 0; i < 468; ++i)
        client.recordHostPlayback (512, true);

    // Waiting 700 ms shows that nothing leaves while the count is still short.
    KadroTest::pumpFor (700);
    EXPECT_EQ (server.getRequestCount(), 0);

    client.recordHostPlayback (512, true);
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return server.getRequestCount() == 1; }));
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! client.isSendInProgress(); }));

    // A second crossing on the same day starts nothing from this client.
    settings.getSettingsFile().deleteFile();
    // The deleted file and the re-enable clear the stored day, yet 500 more blocks (256000
    // samples) start nothing. So the client keeps its own record of the day's playback send, apart
    // from the settings file.
    client.setTelemetryEnabled (true);

    for (int i = 0; i < 500; ++i)
        client.recordHostPlayback (512, true);

    KadroTest::pumpFor (700);
    EXPECT_FALSE (client.isSendInProgress());
    EXPECT_EQ (server.getRequestCount(), 1);
}

// The held reply keeps the request open while the client is destroyed. The watcher then confirms
// the worker thread ended without a forced kill. The held replies are released afterwards so the
// server can finish.
TEST_F (TelemetryClientTest, DestroyingTheClientAbortsAHeartbeatInFlight)
{
    reply.hold = true;
    KadroTest::ForcedThreadKillWatcher watcher;

    {
        TelemetryClient client (config());
        client.setTelemetryEnabled (true);
        client.sendDailyHeartbeatIfAllowed();
        ASSERT_TRUE (server.waitForRequestCount (1));
    }

    EXPECT_FALSE (watcher.sawForcedKill());
    server.releaseHeldReplies();
}

// The major version is the number that follows the OS name, up to the first dot. A leading zero,
// five digits, a letter in the number, or no number at all gives Unknown.
TEST (TelemetryHelpers, OperatingSystemMajorVersion)
{
    struct Case { const char* name; const char* expected; };
    const Case cases[] = { { "Windows 10", "10" }, { "Windows 11.2", "11" }, { "Mac OSX 14.1", "14" }, { "iOS 17.0", "17" },
                           { "Windows 012", "Unknown" }, { "Windows 12345", "Unknown" }, { "Windows 1a", "Unknown" },
                           { "Linux", "Unknown" }, { "Windows ", "Unknown" } };

    for (const auto& c : cases)
        EXPECT_EQ (TelemetryClient::getOperatingSystemMajorVersion (c.name), c.expected) << c.name;
}

// The program's file name is matched regardless of case and trailing digits, as REAPER and
// reaper64 show. bitwig-studio and jalv.gtk3 are not recognised and give Unknown.
TEST (TelemetryHelpers, HostNameFromTheHostProgram)
{
    KadroTest::ScopedTempHome home;
    const auto root = home.getHome();

    struct Case { const char* program; const char* expected; };
    const Case cases[] = { { "REAPER", "Reaper" }, { "reaper64", "Reaper" }, { "bitwig-studio", "Unknown" },
                           { "BitwigStudio", "Bitwig Studio" }, { "Waveform 12", "Tracktion Waveform" },
                           { "tracktion7", "Tracktion" }, { "ardour8", "Ardour" }, { "pluginval", "pluginval" },
                           { "AudioPluginHost", "JUCE AudioPluginHost" }, { "jalv.gtk3", "Unknown" } };

    for (const auto& c : cases)
        EXPECT_EQ (mirale::hostNameFromApplicationFile (root.getChildFile ("bin").getChildFile (c.program)), c.expected) << c.program;

    // A Renoise installation keeps its "renoise" program two folders above the
    // helper program that hosts plug-ins.
    const auto installRoot = root.getChildFile ("renoise-3/Resources");
    // Renoise is recognised only when a regular file named renoise sits beside the helper's
    // PluginServer folder. Replacing that file with a folder of the same name turns the answer
    // back to Unknown.
    installRoot.getChildFile ("PluginServer").createDirectory();
    installRoot.getChildFile ("renoise").replaceWithText ("");
    EXPECT_EQ (mirale::hostNameFromApplicationFile (installRoot.getChildFile ("PluginServer/PluginServer_x64")), "Renoise");
    installRoot.getChildFile ("renoise").deleteFile();
    installRoot.getChildFile ("renoise").createDirectory();
    EXPECT_EQ (mirale::hostNameFromApplicationFile (installRoot.getChildFile ("PluginServer/PluginServer_x64")), "Unknown")
        << "a folder of that name does not count";

    // Format names are lower case. Undefined and an out-of-range value such as 42 both give
    // unknown.
    EXPECT_EQ (mirale::telemetryFormatName (juce::AudioProcessor::wrapperType_LV2), "lv2");
    EXPECT_EQ (mirale::telemetryFormatName (juce::AudioProcessor::wrapperType_Undefined), "unknown");
    EXPECT_EQ (mirale::telemetryFormatName (static_cast<juce::AudioProcessor::WrapperType> (42)), "unknown");
}

// sanitiseHostName trims spaces and leading dashes and drops characters it does not allow, such as
// the non-ASCII character and the symbols in the last case. It returns empty for a path, a line
// break or the word unknown, and cuts results to 64 characters.
TEST (TelemetryHelpers, ReportedHostNamesAreCleaned)
{
    struct Case { const char* reported; const char* expected; };
    const Case cases[] = { { "Cubase", "Cubase" }, { "  --Studio One 6.5 (x64)  ", "Studio One 6.5 (x64)" },
                           { "C:\\Hosts\\x.exe", "" }, { "a/b", "" }, { "line\nbreak", "" }, { "unknown", "" },
                           { "Na\xc3\xafve$Host!", "NaveHost" } };

    for (const auto& c : cases)
        EXPECT_EQ (mirale::TelemetryHostContext::sanitiseHostName (juce::String::fromUTF8 (c.reported)), c.expected) << c.reported;

    EXPECT_EQ (mirale::TelemetryHostContext::sanitiseHostName (juce::String::repeatedString ("a", 100)).length(), 64);

    // For a VST3 wrapper the host name reported through the context is used. The standalone
    // wrapper gives Standalone whatever was reported.
    mirale::TelemetryHostContext context;
    context.setReportedHostName ("Cubase");
    EXPECT_EQ (mirale::detectTelemetryHostName (juce::AudioProcessor::wrapperType_VST3, context), "Cubase");
    EXPECT_EQ (mirale::detectTelemetryHostName (juce::AudioProcessor::wrapperType_Standalone, context), "Standalone");
}
