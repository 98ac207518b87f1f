// The assistant bridge wired to a real processor, driven by the bridge test
// client with a hand-driven clock: undo, rollback and the recovery of an
// expired transaction put back exactly the project a change replaced, also
// when the portable form cannot hold it; a project changed from outside
// under a committed transaction ends that transaction.

#include "engine/ProcessorHarness.h"
#include "model/JsonText.h"
#include "pluginkit/bridge/BridgeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Kadro::Instrument;
using KadroTest::Json;
using KadroTest::McpTestClient;
using KadroTest::ProcessorHarness;
using Access = mirale::McpPluginBridgeTestAccess;

// A song the portable form cannot hold: 40 sections, a 32-step row, a
// 300-byte and an empty pattern name; its first pattern carries a category,
// tags, a note mapping and note layers, which the portable form leaves out.
SongMode::SectionedProject makeUnportableSong()
{
    SongMode::SectionedProject song;

    for (int i = 0; i < 40; ++i)
    {
        auto section = SongMode::makeDefaultSection ("Part " + juce::String (i + 1));
        Kadro::PatternData pattern;
        pattern.name = "Pattern " + std::to_string (i + 1);
        pattern.instruments[Instrument::BD] = "x...x...x...x...";

        if (i == 0)
        {
            pattern.section = "Grooves";
            pattern.tags = { "warm", "live" };
            pattern.instruments[Instrument::BD] = "x...x...x...x...x.x.x.x.x.x.x.x.";
            pattern.noteMappings[Instrument::BD] = 35;
            pattern.noteLayers[Instrument::SN] = { 38, 40 };
            pattern.instruments[Instrument::SN] = "....x.......x...";
        }
        else if (i == 1)
        {
            pattern.name = std::string (300, 'N');
        }
        else if (i == 2)
        {
            pattern.name.clear();
        }

        section.sequence = { pattern };
        song.sections.push_back (std::move (section));
    }

    song.activeSectionIndex = 3;
    song.playbackMode = SongMode::loopSectionMode;
    return song;
}

juce::MemoryBlock savedState (KadroAudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

class ProcessorBridgeFullForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& p = *harness.processor;
        p.liveEngine.setSectionedProject (makeUnportableSong());

        // The song as the host would hand it back: through the saved state.
        const auto state = savedState (p);
        p.setStateInformation (state.getData(), (int) state.getSize());

        mirale::McpPluginBridge::Options options;
        options.clock = [this] { return now; };
        options.runTimer = false;
        bridge = std::make_unique<mirale::McpPluginBridge> (p.makeAssistantBridgeConfig(), options);

        client.emplace (McpTestClient::instancesDirectoryIn (KadroTest::ScopedTempHome::configFolder().getFullPathName().toStdString()));
        for (const auto& found : client->findInstances (now))
            if (found.instanceId == bridge->getInstanceId().toStdString())
                instance = found;
        ASSERT_FALSE (instance.instanceId.empty());
    }

    void tick() { bridge->timerCallback(); }

    Json call (const Json& r)
    {
        const auto id = client->sendRequest (instance, r);
        tick();
        return client->takeResponse (instance, id).value_or (Json());
    }

    Json request (const std::string& operation) { return client->makeRequest (instance, operation, now); }

    juce::int64 revision() { return call (request ("get_json"))["revision"].asInt(); }

    // A small valid portable project.
    static Json smallProject()
    {
        Json project;
        KadroTest::parseJson (R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
            {"name": "New", "speed": 3, "humanize": 10, "drift": 0, "chaos": 0,
             "sequence": [{"name": "Kick", "instruments": {"BD": "x.x.x.x.x.x.x.x."}}]}]})", project);
        return project;
    }

    Json withIds (Json r, const std::string& changeId, const std::string& transactionId = {})
    {
        r.set ("changeId", changeId);
        if (! transactionId.empty())
            r.set ("transactionId", transactionId);
        return r;
    }

    Json setJson (const std::string& changeId)
    {
        auto r = withIds (request ("set_json"), changeId);
        r.set ("expectedRevision", (long long) revision());
        r.set ("project", smallProject());
        return call (r);
    }

    Json prepareAndCommit (const std::string& transactionId)
    {
        auto prepare = withIds (request ("prepare_set"), transactionId + "-change", transactionId);
        prepare.set ("expectedRevision", (long long) revision());
        prepare.set ("project", smallProject());
        EXPECT_EQ (call (prepare)["ok"], Json (true));

        auto commit = request ("commit");
        commit.set ("transactionId", transactionId);
        return call (commit);
    }

    Json transactionStep (const std::string& operation, const std::string& transactionId)
    {
        auto r = request (operation);
        r.set ("transactionId", transactionId);
        return call (r);
    }

    ProcessorHarness harness;
    juce::int64 now = 1700000000000;
    std::unique_ptr<mirale::McpPluginBridge> bridge;
    std::optional<McpTestClient> client;
    McpTestClient::Instance instance;
};
} // namespace

TEST_F (ProcessorBridgeFullForm, UndoPutsBackTheWholeSongExactly)
{
    auto& p = *harness.processor;
    const auto before = savedState (p);
    const auto songBefore = p.liveEngine.getSectionedProjectSnapshot();

    const auto applied = setJson ("set-1");
    ASSERT_EQ (applied["ok"], Json (true)) << KadroTest::writeJson (applied);
    EXPECT_EQ (p.liveEngine.getProjectSectionCount(), 1);

    auto undo = withIds (request ("undo"), "undo-1");
    undo.set ("expectedRevision", applied["revision"]);
    const auto undone = call (undo);
    ASSERT_EQ (undone["ok"], Json (true)) << KadroTest::writeJson (undone);

    // Categories, tags, note mappings and layers, 32 steps and 40 sections.
    EXPECT_TRUE (p.liveEngine.getSectionedProjectSnapshot() == songBefore);
    EXPECT_TRUE (savedState (p) == before);
}

TEST_F (ProcessorBridgeFullForm, UndoKeepsRoutingAndMutesChangedMeanwhile)
{
    auto& p = *harness.processor;

    // The song names a user kit that is not installed: General MIDI plays.
    {
        const auto state = savedState (p);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("deviceProfileId", "user_missing");
        juce::MemoryBlock missing;
        juce::AudioProcessor::copyXmlToBinary (*xml, missing);
        p.setStateInformation (missing.getData(), (int) missing.getSize());
        ASSERT_EQ (p.getSavedKitId(), "user_missing");
    }

    const auto songBefore = p.liveEngine.getSectionedProjectSnapshot();
    const auto applied = setJson ("set-1");
    ASSERT_EQ (applied["ok"], Json (true));

    // The user changes the kit, the octave and a mute before the undo.
    ASSERT_TRUE (p.activateDeviceProfile ("multi_channel", false, false));
    p.liveEngine.octaveOffset.store (2);
    p.parameterState.getParameter ("muteSN")->setValueNotifyingHost (1.0f);
    const auto layers = p.liveEngine.getNoteLayerMapSnapshot();
    const auto channels = p.liveEngine.getMidiChannelMapSnapshot();

    auto undo = withIds (request ("undo"), "undo-1");
    undo.set ("expectedRevision", (long long) revision());
    ASSERT_EQ (call (undo)["ok"], Json (true));

    EXPECT_TRUE (p.liveEngine.getSectionedProjectSnapshot() == songBefore);
    EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "multi_channel");
    EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), "multi_channel");
    EXPECT_EQ (p.liveEngine.octaveOffset.load(), 2);
    EXPECT_EQ (p.liveEngine.getNoteLayerMapSnapshot(), layers);
    EXPECT_EQ (p.liveEngine.getMidiChannelMapSnapshot(), channels);
    EXPECT_EQ (p.parameterState.getParameter ("muteSN")->getValue(), 1.0f);

    // The kit chosen meanwhile is the song's kit now, not the missing one
    // the undone project was saved with.
    EXPECT_EQ (p.getSavedKitId(), "multi_channel");
}

TEST_F (ProcessorBridgeFullForm, RollbackOfACommittedOrFinalizedTransactionPutsBackTheWholeSong)
{
    auto& p = *harness.processor;
    const auto before = savedState (p);

    // Committed, then rolled back.
    ASSERT_EQ (prepareAndCommit ("txn-1")["ok"], Json (true));
    EXPECT_FALSE (savedState (p) == before);
    const auto rolledBack = transactionStep ("rollback", "txn-1");
    ASSERT_EQ (rolledBack["ok"], Json (true)) << KadroTest::writeJson (rolledBack);
    EXPECT_TRUE (savedState (p) == before);

    // Finalized, then rolled back within its window.
    ASSERT_EQ (prepareAndCommit ("txn-2")["ok"], Json (true));
    ASSERT_EQ (transactionStep ("finalize", "txn-2")["ok"], Json (true));
    ASSERT_EQ (transactionStep ("rollback", "txn-2")["ok"], Json (true));
    EXPECT_TRUE (savedState (p) == before);
}

// A committed transaction left behind: once its lease runs out the timer
// puts the song back, the transaction ends, and new changes are taken.
TEST_F (ProcessorBridgeFullForm, AnExpiredCommittedTransactionRecoversAndTheBridgeTakesNewChanges)
{
    auto& p = *harness.processor;
    const auto before = savedState (p);
    ASSERT_EQ (prepareAndCommit ("txn-1")["ok"], Json (true));

    now += mirale::McpPluginBridge::transactionLeaseMs;
    tick();

    const auto status = call (request ("get_transaction_status"))["payload"];
    EXPECT_EQ (status["phase"].asString(), "IDLE");
    EXPECT_EQ (status["lastRecoveryTransactionId"].asString(), "txn-1");
    EXPECT_EQ (status["lastRecoveryError"].asString(), "");
    EXPECT_TRUE (savedState (p) == before);
    EXPECT_TRUE (bridge->getLastError().isEmpty()) << bridge->getLastError();

    EXPECT_EQ (setJson ("after-recovery")["ok"], Json (true));
}

// The host restores a state (a DAW undo, a preset) between commit and
// finalize: the transaction ends at once as recovered, the restored project
// stays, and the next change is accepted.
TEST_F (ProcessorBridgeFullForm, AStateRestoredUnderACommittedTransactionEndsIt)
{
    auto& p = *harness.processor;
    const auto before = savedState (p);
    ASSERT_EQ (prepareAndCommit ("txn-1")["ok"], Json (true));

    p.setStateInformation (before.getData(), (int) before.getSize());

    const auto status = call (request ("get_transaction_status"))["payload"];
    EXPECT_EQ (status["phase"].asString(), "IDLE");
    EXPECT_EQ (status["lastRecoveryTransactionId"].asString(), "txn-1");
    EXPECT_EQ (status["lastRecoveryError"].asString(), "Committed project changed independently; automatic rollback was skipped");

    const auto finalize = transactionStep ("finalize", "txn-1");
    EXPECT_EQ (finalize["errorCode"].asString(), "DUPLICATE_TRANSACTION");
    const auto rollback = transactionStep ("rollback", "txn-1");
    EXPECT_EQ (rollback["errorCode"].asString(), "DUPLICATE_TRANSACTION");
    EXPECT_TRUE (savedState (p) == before);

    const auto next = setJson ("after-restore");
    EXPECT_EQ (next["ok"], Json (true)) << KadroTest::writeJson (next);
}

// A prepared transaction is not ended by an outside change: its commit is
// refused as a conflict, and a rollback ends it.
TEST_F (ProcessorBridgeFullForm, APreparedTransactionStaysUntilRolledBack)
{
    auto& p = *harness.processor;
    auto prepare = withIds (request ("prepare_set"), "c-1", "txn-1");
    prepare.set ("expectedRevision", (long long) revision());
    prepare.set ("project", smallProject());
    ASSERT_EQ (call (prepare)["ok"], Json (true));

    auto changed = p.liveEngine.getSectionedProjectSnapshot();
    changed.sections[0].name = "Changed";
    p.liveEngine.setSectionedProject (changed);

    EXPECT_EQ (transactionStep ("commit", "txn-1")["errorCode"].asString(), "TRANSACTION_CONFLICT");
    EXPECT_EQ (call (request ("get_transaction_status"))["payload"]["phase"].asString(), "PREPARED");
    EXPECT_EQ (transactionStep ("rollback", "txn-1")["ok"], Json (true));
    EXPECT_EQ (call (request ("get_transaction_status"))["payload"]["phase"].asString(), "IDLE");
}
