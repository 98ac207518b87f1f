// Assistant changes on a song the portable form cannot hold, seen from the
// outside: the built plug-in in the LV2 test host restores a state with 40
// sections, a 32-step row and pattern names the portable form refuses; an
// assistant's change taken back (undo, rollback) leaves the state the host
// saves exactly as it was, and a state the host restores under a committed
// transaction ends that transaction.

#include "lv2host/BridgeHostFixture.h"

namespace
{
using KadroTest::Json;

std::string text (const Json& value) { return KadroTest::writeJson (value); }

// The project JSON of the song: 40 sections; the first pattern with a 32-step
// row, a category, tags, a note mapping and note layers; a 300-byte and an
// empty pattern name.
std::string unportableSongJson()
{
    std::string sections;
    for (int i = 0; i < 40; ++i)
    {
        std::string pattern;
        if (i == 0)
            pattern = R"({"name": "Long", "section": "Grooves", "tags": ["warm", "live"],)"
                      R"( "instruments": {"BD": "x...x...x...x...x.x.x.x.x.x.x.x.", "SN": "....x.......x..."},)"
                      R"( "note_layers": {"SN": [38, 40]}, "note_mappings": {"BD": 35}})";
        else if (i == 1)
            pattern = "{\"name\": \"" + std::string (300, 'N') + "\", \"instruments\": {\"BD\": \"x...............\"}}";
        else if (i == 2)
            pattern = R"({"name": "", "instruments": {"SN": "....x..........."}})";
        else
            pattern = "{\"name\": \"P" + std::to_string (i) + "\", \"instruments\": {\"CH\": \"x.x.x.x.x.x.x.x.\"}}";

        sections += (i == 0 ? "" : ", ")
                    + ("{\"name\": \"Part " + std::to_string (i + 1)
                       + "\", \"speed\": 2, \"humanize\": 0, \"drift\": 0, \"chaos\": 0, \"sequence\": [" + pattern + "]}");
    }
    return "{\"activeSectionIndex\": 4, \"sectionPlaybackMode\": \"loopSection\", \"sections\": [" + sections + "]}";
}

std::string unportableSongState()
{
    const auto xml = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState selectedSection=\"Part 5\""
                                  " selectedPatternIndex=\"-1\" selectedSongSlotIndex=\"0\" patternBufferDirty=\"0\""
                                  " octaveOffset=\"0\" deviceProfileId=\"gm_standard\"><SectionedProject jsonPayload=\"")
                     + KadroTest::escapeXmlAttribute (unportableSongJson()) + "\"/></KadroState>";
    return KadroTest::toJuceBase64 (KadroTest::wrapXml (xml));
}

Json smallProject()
{
    Json project;
    KadroTest::parseJson (R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
        {"name": "New", "speed": 3, "humanize": 10, "drift": 0, "chaos": 0,
         "sequence": [{"name": "Kick", "instruments": {"BD": "x.x.x.x.x.x.x.x."}}]}]})", project);
    return project;
}

class BridgeFullFormEndToEnd : public KadroTest::BridgeHostFixture
{
protected:
    void SetUp() override
    {
        BridgeHostFixture::SetUp();
        ASSERT_EQ (host->restoreStateProperty (KadroTest::stateStringProperty, unportableSongState()), 0);
        pump();
    }

    std::string savedState() { return host->savedProperties()[KadroTest::stateStringProperty]; }

    long long revision() { return call (request ("get_json"))["revision"].asInt(); }

    Json prepareAndCommit (const std::string& transactionId)
    {
        auto prepare = request ("prepare_set");
        prepare.set ("transactionId", transactionId);
        prepare.set ("changeId", transactionId + "-change");
        prepare.set ("expectedRevision", revision());
        prepare.set ("project", smallProject());
        const auto prepared = call (prepare);
        EXPECT_EQ (prepared["ok"], Json (true)) << text (prepared);
        return transactionStep ("commit", transactionId);
    }
};

TEST_F (BridgeFullFormEndToEnd, UndoAndRollbackLeaveTheSavedStateByteForByte)
{
    const auto before = savedState();
    ASSERT_FALSE (before.empty());

    // set_json, then undo.
    auto set = request ("set_json");
    set.set ("expectedRevision", revision());
    set.set ("changeId", "set-1");
    set.set ("project", smallProject());
    const auto applied = call (set);
    ASSERT_EQ (applied["ok"], Json (true)) << text (applied);
    EXPECT_NE (savedState(), before);

    auto undo = request ("undo");
    undo.set ("expectedRevision", applied["revision"]);
    undo.set ("changeId", "undo-1");
    const auto undone = call (undo);
    ASSERT_EQ (undone["ok"], Json (true)) << text (undone);
    EXPECT_EQ (savedState(), before);

    // prepare, commit, rollback.
    const auto committed = prepareAndCommit ("txn-1");
    ASSERT_EQ (committed["ok"], Json (true)) << text (committed);
    EXPECT_NE (savedState(), before);

    const auto rolledBack = transactionStep ("rollback", "txn-1");
    ASSERT_EQ (rolledBack["ok"], Json (true)) << text (rolledBack);
    EXPECT_EQ (savedState(), before);
}

TEST_F (BridgeFullFormEndToEnd, AStateRestoredBetweenCommitAndFinalizeEndsTheTransaction)
{
    const auto before = savedState();
    ASSERT_EQ (prepareAndCommit ("txn-1")["ok"], Json (true));

    // The host's undo: the state from before the change comes back.
    ASSERT_EQ (host->restoreStateProperty (KadroTest::stateStringProperty, before), 0);

    const auto current = status();
    EXPECT_EQ (current["phase"].asString(), "IDLE");
    EXPECT_EQ (current["lastRecoveryTransactionId"].asString(), "txn-1");
    EXPECT_EQ (current["lastRecoveryError"].asString(), "Committed project changed independently; automatic rollback was skipped");
    EXPECT_EQ (transactionStep ("finalize", "txn-1")["errorCode"].asString(), "DUPLICATE_TRANSACTION");

    auto set = request ("set_json");
    set.set ("expectedRevision", revision());
    set.set ("changeId", "after-restore");
    set.set ("project", smallProject());
    const auto applied = call (set);
    EXPECT_EQ (applied["ok"], Json (true)) << text (applied);
}
} // namespace
