// Two-phase project changes and the kit tools end to end: the built plug-in
// runs in the LV2 test host with its blocks going, and a test client in the
// role of the outside assistant prepares and commits a project, abandons a
// transaction and watches it recover, and creates, activates and deletes kits
// while listening to the notes the plug-in plays.

#include "lv2host/BridgeClock.h"
#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";

using KadroTest::Json;
using KadroTest::Lv2TestHost;
using KadroTest::McpTestClient;
using KadroTest::MidiEvent;
using KadroTest::Transport;

using KadroTest::nowMs;

std::string text (const Json& value) { return KadroTest::writeJson (value); }

class BridgeKitEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scopedHome = std::make_unique<KadroTest::ScopedHome> ("kadro-lv2-bridge-kits");
        home = scopedHome->path();

        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        // The bridge reads the test's clock, which a test may hold still.
        host->addFeature (KadroTest::bridgeClockFeature());
        ASSERT_TRUE (host->instantiate (kadroUri));
        client = std::make_unique<McpTestClient> (McpTestClient::instancesDirectoryIn (home / ".config"));

        for (int i = 0; i < KadroTest::patientPumps && ! instance.has_value(); ++i)
        {
            instance = client->findInstance (nowMs(), "Kadro");
            if (! instance.has_value())
                pump();
        }
        ASSERT_TRUE (instance.has_value()) << "no presence file appeared";
    }

    void TearDown() override
    {
        host.reset();
        scopedHome.reset();
    }

    // Lets the plug-in run: one block, and time for its message thread.
    void pump()
    {
        host->run (1, 512, transport);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Created at the bridge's time, which a test may hold still and move.
    Json request (const std::string& operation)
    {
        return client->makeRequest (*instance, operation, KadroTest::bridgeNowMs());
    }

    Json call (const Json& r) { return client->call (*instance, r, [this] { pump(); }, KadroTest::patientPumps).value_or (Json()); }

    Json tool (const std::string& operation, const Json& payload)
    {
        auto r = request (operation);
        r.set ("payload", payload);
        return call (r);
    }

    Json transactionStep (const std::string& operation, const std::string& transactionId)
    {
        auto r = request (operation);
        r.set ("transactionId", transactionId);
        return call (r);
    }

    Json status() { return call (request ("get_transaction_status"))["payload"]; }

    // The note-ons of the next blocks.
    std::vector<MidiEvent> listen (int blocks)
    {
        std::vector<MidiEvent> ons;
        for (int i = 0; i < blocks; ++i)
            for (const auto& e : host->run (1, 512, transport))
                if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
                    ons.push_back (e);
        return ons;
    }

    // The current project with one section playing a kick on every eighth.
    Json eighthsProject (const Json& current)
    {
        auto project = current;
        auto section = project["sections"].array.at (0);
        auto pattern = Json::makeObject();
        pattern.set ("name", "Eighths");
        auto rows = Json::makeObject();
        rows.set ("BD", "x.x.x.x.x.x.x.x.");
        pattern.set ("instruments", rows);
        section.set ("sequence", Json::makeArray ({ pattern }));
        auto sections = project["sections"];
        sections.array[0] = section;
        project.set ("sections", sections);
        return project;
    }

    // Stages and commits the eighths project; returns the commit's response.
    Json prepareAndCommit (const std::string& transactionId)
    {
        const auto current = call (request ("get_json"));
        EXPECT_EQ (current["ok"], Json (true)) << text (current);

        auto prepare = request ("prepare_set");
        prepare.set ("transactionId", transactionId);
        prepare.set ("changeId", transactionId + "-change");
        prepare.set ("expectedRevision", current["revision"]);
        prepare.set ("project", eighthsProject (current["project"]));
        const auto prepared = call (prepare);
        EXPECT_EQ (prepared["ok"], Json (true)) << text (prepared);
        EXPECT_EQ (status()["phase"].asString(), "PREPARED");

        // Staged only: nothing plays yet.
        EXPECT_TRUE (listen (60).empty());

        return transactionStep ("commit", transactionId);
    }

    static void expectKicksEveryEighth (const std::vector<MidiEvent>& ons, int status, int note)
    {
        ASSERT_GE (ons.size(), 4u);
        for (size_t i = 0; i < ons.size(); ++i)
        {
            EXPECT_EQ (ons[i].bytes[0], status) << i;
            EXPECT_EQ (ons[i].bytes[1], note) << i;
            if (i > 0)
                EXPECT_EQ (ons[i].frame - ons[i - 1].frame, 12000) << i;
        }
    }

    // Creates a copy of General MIDI whose kick is note 60 on channel 3.
    Json createKit (bool activate)
    {
        const auto gm = tool ("kadro_get_output_profile", Json::makeObject().set ("profileId", "gm_standard"));
        EXPECT_EQ (gm["ok"], Json (true)) << text (gm);

        auto profile = gm["payload"]["profile"];
        profile.set ("name", "Assistant Kick Kit");
        auto instruments = profile["instruments"];
        auto kick = Json::makeObject();
        kick.set ("notes", Json::makeArray ({ 60 }));
        kick.set ("labels", Json::makeArray ({ "Big Kick" }));
        kick.set ("default_index", 0);
        kick.set ("channel", 3);
        instruments.set ("BD", kick);
        profile.set ("instruments", instruments);

        auto payload = Json::makeObject();
        payload.set ("profile", profile);
        if (activate)
            payload.set ("activate", true);
        return tool ("kadro_create_output_profile", payload);
    }

    std::filesystem::path home;
    std::unique_ptr<KadroTest::ScopedHome> scopedHome;
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<McpTestClient> client;
    std::optional<McpTestClient::Instance> instance;
    Transport transport;
};

TEST_F (BridgeKitEndToEnd, APreparedAndCommittedProjectPlays)
{
    const auto committed = prepareAndCommit ("e2e-tx");
    ASSERT_EQ (committed["ok"], Json (true)) << text (committed);
    EXPECT_EQ (committed["contentChanged"], Json (true));
    EXPECT_EQ (status()["phase"].asString(), "COMMITTED");

    listen (4);
    expectKicksEveryEighth (listen (94), 0x99, 36);   // General MIDI: channel 10, note 36

    const auto finalized = transactionStep ("finalize", "e2e-tx");
    ASSERT_EQ (finalized["ok"], Json (true)) << text (finalized);
    EXPECT_EQ (status()["phase"].asString(), "IDLE");

    // Finalized means kept.
    expectKicksEveryEighth (listen (94), 0x99, 36);
}

TEST_F (BridgeKitEndToEnd, AnAbandonedTransactionIsRolledBackAfterItsLease)
{
    // The bridge's time moves only when the test moves it.
    KadroTest::ScopedBridgeClock clock;

    const auto committed = prepareAndCommit ("e2e-abandoned");
    ASSERT_EQ (committed["ok"], Json (true)) << text (committed);
    listen (4);
    ASSERT_FALSE (listen (94).empty());

    // The assistant goes away. The lease of 30 seconds from the commit
    // holds to its last millisecond...
    clock.advance (30000 - 1);
    auto s = status();
    ASSERT_EQ (s["phase"].asString(), "COMMITTED") << text (s);
    ASSERT_EQ (s["leaseUntilMs"].asInt(), KadroTest::bridgeNowMs() + 1);

    // ...and once it has run out, the plug-in's own timer takes the change
    // back. A tick that began before the clock moved may still answer the
    // first status request; every later tick sees the lease over.
    clock.advance (1);
    for (int i = 0; i < 3 && s["phase"].asString() != "IDLE"; ++i)
        s = status();

    EXPECT_EQ (s["phase"].asString(), "IDLE") << text (s);
    EXPECT_EQ (s["lastRecoveryTransactionId"].asString(), "e2e-abandoned");
    EXPECT_EQ (s["lastRecoveryError"].asString(), "");

    // The empty project is back, and the transaction is over.
    listen (4);
    EXPECT_TRUE (listen (94).empty());
    EXPECT_EQ (transactionStep ("commit", "e2e-abandoned")["errorCode"].asString(), "DUPLICATE_TRANSACTION");
}

TEST_F (BridgeKitEndToEnd, AKitCreatedByTheClientIsListedActivatedAndPlayed)
{
    ASSERT_EQ (prepareAndCommit ("e2e-song")["ok"], Json (true));
    ASSERT_EQ (transactionStep ("finalize", "e2e-song")["ok"], Json (true));

    const auto created = createKit (false);
    ASSERT_EQ (created["ok"], Json (true)) << text (created);
    EXPECT_EQ (created["contentChanged"], Json (true));
    const auto id = created["payload"]["profile"]["profileId"].asString();

    // Listed, not active yet; the notes still follow General MIDI.
    const auto list = tool ("kadro_list_output_profiles", Json::makeObject());
    ASSERT_EQ (list["ok"], Json (true));
    EXPECT_EQ (list["payload"]["activeProfileId"].asString(), "gm_standard");
    bool listed = false;
    for (const auto& record : list["payload"]["profiles"].array)
        if (record["profileId"].asString() == id)
            listed = record["isActive"] == Json (false) && record["profile"]["name"].asString() == "Assistant Kick Kit";
    EXPECT_TRUE (listed);
    EXPECT_EQ (list["payload"]["profiles"].array.size(), 29u);
    expectKicksEveryEighth (listen (94), 0x99, 36);

    const auto activated = tool ("kadro_set_active_output_profile", Json::makeObject().set ("profileId", id));
    ASSERT_EQ (activated["ok"], Json (true)) << text (activated);
    EXPECT_EQ (activated["contentChanged"], Json (true));

    // The next notes use the kit's routing: note 60 on channel 3.
    listen (4);
    expectKicksEveryEighth (listen (94), 0x92, 60);
}

TEST_F (BridgeKitEndToEnd, DeletingTheActiveKitNeedsAReplacement)
{
    ASSERT_EQ (prepareAndCommit ("e2e-song")["ok"], Json (true));
    ASSERT_EQ (transactionStep ("finalize", "e2e-song")["ok"], Json (true));

    const auto created = createKit (true);
    ASSERT_EQ (created["ok"], Json (true)) << text (created);
    const auto record = created["payload"]["profile"];
    const auto id = record["profileId"].asString();
    EXPECT_EQ (created["payload"]["activeProfileId"].asString(), id);

    auto payload = Json::makeObject();
    payload.set ("profileId", id);
    payload.set ("expectedRevision", record["revision"]);
    auto refused = tool ("kadro_delete_output_profile", payload);
    EXPECT_EQ (refused["ok"], Json (false));
    EXPECT_EQ (refused["errorCode"].asString(), "OUTPUT_PROFILE_REPLACEMENT_REQUIRED");
    EXPECT_EQ (refused["errorMessage"].asString(), "This output profile is active; select a replacement before deleting it");

    // Still there, still active, still playing.
    const auto list = tool ("kadro_list_output_profiles", Json::makeObject());
    EXPECT_EQ (list["payload"]["activeProfileId"].asString(), id);
    listen (4);
    expectKicksEveryEighth (listen (94), 0x92, 60);

    payload.set ("replacementProfileId", "gm_standard");
    const auto deleted = tool ("kadro_delete_output_profile", payload);
    ASSERT_EQ (deleted["ok"], Json (true)) << text (deleted);
    EXPECT_EQ (deleted["payload"]["activeProfileId"].asString(), "gm_standard");
    listen (4);
    expectKicksEveryEighth (listen (94), 0x99, 36);
}
} // namespace
