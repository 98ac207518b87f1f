// Two-phase project changes through the bridge's request files, with the
// bridge's clock driven by hand: prepare, commit, finalize and roll back, the
// lease and the automatic recovery of an abandoned transaction.

#include "BridgeTestSupport.h"

namespace KadroTest
{
namespace
{
// Every project built here has only a name and a tempo of 120. None equals the bridge's starting
// "Song" project, which also has sections, so preparing any of them is a real change.
Json projectNamed (const std::string& name)
{
    auto project = Json::makeObject();
    project.set ("name", name);
    project.set ("tempo", 120);
    return project;
}

// The lease in milliseconds. A prepare or commit at time now gives leaseUntilMs of now + 30000.
constexpr juce::int64 leaseMs = 30000;
} // namespace

class TransactionTest : public BridgeFixture
{
protected:
    // Each test gets a newly started bridge.
    void SetUp() override { startBridge(); }

    // A negative expectedRevision, the default, means the current revision read at call time.
    // Passing an explicit number lets a case send a stale one.
    Json prepare (const std::string& transactionId, const std::string& changeId, const Json& project,
                  juce::int64 expectedRevision = -1)
    {
        auto r = request ("prepare_set");
        r.set ("transactionId", transactionId);
        r.set ("changeId", changeId);
        r.set ("expectedRevision", static_cast<long long> (expectedRevision < 0 ? currentRevision() : expectedRevision));
        r.set ("project", project);
        return call (r);
    }

    // commit, finalize, rollback or abort_transaction.
    Json step (const std::string& operation, const std::string& transactionId, const std::string& changeId = {})
    {
        auto r = request (operation);
        r.set ("transactionId", transactionId);

        if (! changeId.empty())
            r.set ("changeId", changeId);

        return call (r);
    }

    Json status() { return call (request ("get_transaction_status"))["payload"]; }

    Json ownerProject() { return toJson (owner.project); }

    // Reads the revision the bridge publishes for this instance through the client. The tests use
    // it to show that it follows every applied change.
    int presenceRevision() { return (int) client->readPresence (instance).value_or (Json())["revision"].asInt(); }

    // Lets the clock reach `at` after the tick's expiry steps but before the
    // operation runs: the bridge exports the project once per request file,
    // between the two.
    void advanceClockDuringNextRequest (juce::int64 at)
    {
        // std::max keeps the clock from going backwards. The hook stays installed until a test
        // clears it, which is why the callers reset it and wind now back themselves.
        owner.exportHook = [this, at]
        {
            now = std::max (now, at);
            return owner.project.clone();
        };
    }

    // Every refusal is also checked to carry no project.
    static void expectRefused (const Json& response, const char* code, const char* message, const std::string& context = {})
    {
        EXPECT_EQ (response["ok"], Json (false)) << context;
        EXPECT_EQ (response["errorCode"].asString(), code) << context;
        EXPECT_EQ (response["errorMessage"].asString(), message) << context;
        EXPECT_TRUE (response["project"].isNull()) << context;
    }
};

TEST_F (TransactionTest, PrepareCommitFinalizeChangesTheProjectOnce)
{
    // prepare_set only stages the project: revision 1 and "Song" are unchanged, and the owner has
    // applied nothing.
    auto response = prepare ("tx-1", "change-1", projectNamed ("Staged"));
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["operation"].asString(), "prepare_set");
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (response["changeId"].asString(), "change-1");
    EXPECT_EQ (response["project"]["name"].asString(), "Song");   // still the current project
    EXPECT_EQ (response["revision"], Json (1));
    EXPECT_EQ (owner.applyCalls, 0);

    auto s = status();
    // The status keys come in this exact order.
    EXPECT_EQ (s.keys(), (std::vector<std::string> { "phase", "transactionId", "changeId", "leaseUntilMs", "currentRevision",
                                                      "currentContentRevision", "currentJson", "nextRevision",
                                                      "nextContentRevision", "nextJson", "lastRecoveryTransactionId",
                                                      "lastRecoveryError" }));
    EXPECT_EQ (s["phase"].asString(), "PREPARED");
    EXPECT_EQ (s["transactionId"].asString(), "tx-1");
    EXPECT_EQ (s["changeId"].asString(), "change-1");
    EXPECT_EQ (s["leaseUntilMs"].asInt(), now + leaseMs);
    EXPECT_EQ (s["currentRevision"], Json (1));
    EXPECT_EQ (s["nextRevision"], Json (2));
    EXPECT_EQ (s["nextJson"], projectNamed ("Staged"));
    // The staged content gets a 64-character revision of its own.
    EXPECT_EQ (s["nextContentRevision"].asString().size(), 64u);

    // One-step changes wait for the transaction.
    EXPECT_EQ (setProject (projectNamed ("Other"), "set-1")["errorCode"].asString(), "TRANSACTION_BUSY");

    // The clock moves so that the lease renewed by the commit differs visibly from the one set at
    // prepare.
    now += 1000;
    response = step ("commit", "tx-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (response["changeId"].asString(), "change-1");
    EXPECT_EQ (response["project"], projectNamed ("Staged"));
    EXPECT_EQ (response["revision"], Json (2));
    EXPECT_EQ (ownerProject(), projectNamed ("Staged"));
    EXPECT_EQ (owner.appliedChangeIds, std::vector<juce::String> { "change-1" });
    EXPECT_EQ (presenceRevision(), 2);

    s = status();
    EXPECT_EQ (s["phase"].asString(), "COMMITTED");
    EXPECT_EQ (s["leaseUntilMs"].asInt(), now + leaseMs);   // renewed by the commit

    // A repeated commit answers the same without applying again.
    response = step ("commit", "tx-1", "change-1");
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (owner.applyCalls, 1);

    // Finalize changes no content, since the content changed at commit, and it returns the phase
    // to IDLE.
    response = step ("finalize", "tx-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (response["changeId"].asString(), "change-1");
    EXPECT_EQ (response["project"], projectNamed ("Staged"));
    EXPECT_EQ (status()["phase"].asString(), "IDLE");

    // The finalized change is the undo step, and replays answer from state.
    ASSERT_TRUE (Access::undo (*bridge).has_value());
    EXPECT_EQ (Access::undo (*bridge)->transactionId, "tx-1");
    EXPECT_EQ (Access::undo (*bridge)->before.revision, 1);

    // After finalize both steps can be replayed. Commit's replay still says contentChanged true
    // and finalize's says false. A different change id is refused even on a replay.
    for (const char* operation : { "commit", "finalize" })
    {
        response = step (operation, "tx-1");
        EXPECT_EQ (response["ok"], Json (true)) << operation;
        EXPECT_EQ (response["contentChanged"], Json (std::string (operation) == "commit")) << operation;
        EXPECT_EQ (response["project"], projectNamed ("Staged")) << operation;
        expectRefused (step (operation, "tx-1", "other"), "CHANGE_ID_MISMATCH", "changeId does not match the transaction", operation);
    }

    // The spent change id and the used transaction id.
    expectRefused (prepare ("tx-2", "change-1", projectNamed ("Again")), "DUPLICATE_CHANGE", "changeId has already been used");
    expectRefused (prepare ("tx-1", "change-2", projectNamed ("Again")), "DUPLICATE_TRANSACTION",
                   "transactionId has already been used");

    // undo takes back a finalized transaction like a set_json.
    auto u = request ("undo");
    u.set ("expectedRevision", static_cast<long long> (currentRevision()));
    u.set ("changeId", "undo-1");
    response = call (u);
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
}

TEST_F (TransactionTest, PrepareSetChecksInOrder)
{
    // The set spends "set-used" and moves the revision to 2, so revision 1 is stale for the cases
    // below.
    ASSERT_EQ (setProject (projectNamed ("First"), "set-used")["ok"], Json (true));

    struct Case
    {
        const char* name;
        std::string transactionId;
        std::string changeId;
        // A value of 0 is replaced by the current revision when the request is built.
        juce::int64 expectedRevision; // 0: the current one
        std::string projectText;
        std::function<void()> arrange;
        const char* code;
        const char* message;
    };

    const auto valid = writeJson (projectNamed ("Second"));

    // The cases run in check order. The spent change id is refused even though revision 1 is
    // stale. The stale revision is refused while the instance is writable. The read-only case
    // sends 1e999 and gets INSTANCE_LOCKED, so writability is checked before the project text is
    // read. Without a reason, the code doubles as the message. Owner validation comes last, on an
    // otherwise valid project.
    const Case cases[] = {
        { "spent change id", "tx-a", "set-used", 1, valid, nullptr, "DUPLICATE_CHANGE", "changeId has already been used" },
        { "stale revision", "tx-a", "ch-a", 1, valid, nullptr, "REVISION_CONFLICT", "Project revision has changed" },
        { "read-only, before the project", "tx-a", "ch-a", 0, R"({"a": 1e999})",
          [this] { owner.description.writable = false; owner.description.readOnlyReason = "The host is exporting";
                   owner.description.readOnlyErrorCode = "INSTANCE_LOCKED"; },
          "INSTANCE_LOCKED", "The host is exporting" },
        { "read-only without a reason", "tx-a", "ch-a", 0, valid, [this] { owner.description.writable = false; },
          "INSTANCE_READ_ONLY", "INSTANCE_READ_ONLY" },
        { "non-finite number", "tx-a", "ch-a", 0, R"({"a": 1e999})", nullptr, "INVALID_PROJECT", "Project contains a non-finite number" },
        { "owner refuses", "tx-a", "ch-a", 0, valid, [this] { owner.validation = juce::Result::fail ("Sections need names"); },
          "VALIDATION_FAILED", "Sections need names" },
    };

    for (const auto& c : cases)
    {
        // Owner state is reset before each case, so one case's arrangement cannot leak into the
        // next.
        owner.description.writable = true;
        owner.description.readOnlyReason = {};
        owner.description.readOnlyErrorCode = {};
        owner.validation = juce::Result::ok();

        if (c.arrange)
            c.arrange();

        auto r = request ("prepare_set");
        r.set ("transactionId", c.transactionId);
        r.set ("changeId", c.changeId);
        r.set ("expectedRevision", static_cast<long long> (c.expectedRevision > 0 ? c.expectedRevision : currentRevision()));
        // A placeholder stands in for the project because 1e999 cannot be built as a Json value.
        // The raw text is spliced in after writing. The 11 is the placeholder's length with its
        // quotes: 9 characters plus 2.
        r.set ("project", "@PROJECT@");
        auto text = writeJson (r);
        text.replace (text.find ("\"@PROJECT@\""), 11, c.projectText);
        const auto id = r["requestId"].asString();
        // The request file is written by hand and a single tick processes it, the same path call()
        // takes with generated text.
        ASSERT_TRUE (writeSettledRequestFile (id + ".json", text));
        tick();

        const auto response = client->takeResponse (instance, id).value_or (Json());
        expectRefused (response, c.code, c.message, c.name);
        // Even a refusal echoes the request's changeId.
        EXPECT_EQ (response["changeId"].asString(), c.changeId) << c.name;
        EXPECT_EQ (status()["phase"].asString(), "IDLE") << c.name;
    }

    owner.description.writable = true;
    owner.validation = juce::Result::ok();

    // Refusals spend nothing: the same ids go through now.
    ASSERT_EQ (prepare ("tx-a", "ch-a", projectNamed ("Second"))["ok"], Json (true));

    // Another transaction while one is open is busy, before any other check.
    expectRefused (prepare ("tx-b", "set-used", projectNamed ("Third"), 1), "TRANSACTION_BUSY", "Another MCP transaction is active");

    // The request checks: a transaction id is required.
    auto r = request ("prepare_set");
    r.set ("changeId", "ch-c");
    r.set ("expectedRevision", static_cast<long long> (currentRevision()));
    r.set ("project", projectNamed ("Third"));
    expectRefused (call (r), "INVALID_REQUEST", "This operation requires transactionId");

    for (const char* operation : { "commit", "finalize", "rollback", "abort_transaction" })
        expectRefused (call (request (operation)), "INVALID_REQUEST", "This operation requires transactionId", operation);
}

TEST_F (TransactionTest, CommitFinalizeAndRollbackRefuseOutOfTurn)
{
    // With nothing prepared, commit says "not prepared" while finalize and rollback say "not
    // active".
    expectRefused (step ("commit", "tx-1"), "TRANSACTION_NOT_FOUND", "Transaction is not prepared");
    expectRefused (step ("finalize", "tx-1"), "TRANSACTION_NOT_FOUND", "Transaction is not active");
    expectRefused (step ("rollback", "tx-1"), "TRANSACTION_NOT_FOUND", "Transaction is not active");

    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));

    for (const char* operation : { "commit", "finalize", "rollback" })
    {
        // A step naming another transaction is busy. One naming this transaction with the wrong
        // change id is a mismatch.
        expectRefused (step (operation, "tx-other"), "TRANSACTION_BUSY", "Another MCP transaction is active", operation);
        expectRefused (step (operation, "tx-1", "change-other"), "CHANGE_ID_MISMATCH",
                       "changeId does not match the transaction", operation);
    }

    // Finalize is refused in PREPARED whatever the clock says.
    expectRefused (step ("finalize", "tx-1"), "TRANSACTION_NOT_COMMITTED", "Transaction must be committed first");

    // Past the lease but not yet dropped by the timer: finalize still says
    // "not committed"; commit says expired.
    advanceClockDuringNextRequest (now + leaseMs);
    expectRefused (step ("finalize", "tx-1"), "TRANSACTION_NOT_COMMITTED", "Transaction must be committed first");
    owner.exportHook = nullptr;
    now -= leaseMs;

    advanceClockDuringNextRequest (now + leaseMs);
    // At exactly leaseUntilMs the commit counts as expired.
    expectRefused (step ("commit", "tx-1"), "TRANSACTION_EXPIRED", "Transaction has expired");
    owner.exportHook = nullptr;
    now -= leaseMs;

    // Neither refusal ended the transaction or applied anything, because the timer never ran with
    // the later clock.
    EXPECT_EQ (status()["phase"].asString(), "PREPARED");
    EXPECT_EQ (owner.applyCalls, 0);

    // A committed transaction's finalize checks the lease too.
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));
    const auto committedAt = now;
    // After the commit the lease is committedAt + leaseMs. Reaching it mid-request makes finalize
    // refuse as expired.
    advanceClockDuringNextRequest (committedAt + leaseMs);
    expectRefused (step ("finalize", "tx-1"), "TRANSACTION_EXPIRED", "Transaction has expired");
    owner.exportHook = nullptr;
}

TEST_F (TransactionTest, ChangesMadeBesideTheTransactionAreConflicts)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));

    // An edit in the editor after prepare_set.
    owner.project = toVar (projectNamed ("Edited"));
    expectRefused (step ("commit", "tx-1"), "TRANSACTION_CONFLICT", "Project changed after prepare_set");
    EXPECT_EQ (status()["phase"].asString(), "PREPARED");

    // Taking the edit back by hand still leaves the revision moved on.
    owner.project = parseVar (R"({"name": "Song", "sections": [{"name": "Intro", "repeat": 2}], "tempo": 120})");
    expectRefused (step ("commit", "tx-1"), "TRANSACTION_CONFLICT", "Project changed after prepare_set");
    ASSERT_EQ (step ("rollback", "tx-1")["ok"], Json (true));

    // An edit after commit can be neither finalized nor rolled back: the
    // transaction ends at once as recovered, the edit kept, and the next
    // change is taken.
    ASSERT_EQ (prepare ("tx-2", "change-2", projectNamed ("Staged"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-2")["ok"], Json (true));
    // An edit after commit is noticed no later than the next request the bridge handles, here the
    // status call.
    owner.project = toVar (projectNamed ("Edited after commit"));
    const auto ended = status();
    EXPECT_EQ (ended["phase"].asString(), "IDLE");
    EXPECT_EQ (ended["lastRecoveryTransactionId"].asString(), "tx-2");
    EXPECT_EQ (ended["lastRecoveryError"].asString(), "Committed project changed independently; automatic rollback was skipped");
    // The transaction counts as completed, so every later step for it is refused.
    for (const char* operation : { "finalize", "rollback", "abort_transaction" })
        expectRefused (step (operation, "tx-2"), "DUPLICATE_TRANSACTION", "transactionId has already completed", operation);
    EXPECT_EQ (ownerProject(), projectNamed ("Edited after commit"));
    // The bridge is free again for one-step changes.
    EXPECT_EQ (setProject (projectNamed ("After the edit"), "set-after")["ok"], Json (true));
}

TEST_F (TransactionTest, FailedCommitLeavesTheTransactionPrepared)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));

    // The owner refuses the apply. The commit reports APPLY_FAILED with the owner's message and
    // records no change id.
    owner.applyHook = [] (const juce::var&) { return juce::Result::fail ("Engine refused"); };
    expectRefused (step ("commit", "tx-1"), "APPLY_FAILED", "Engine refused");
    EXPECT_EQ (status()["phase"].asString(), "PREPARED");
    EXPECT_TRUE (owner.appliedChangeIds.empty());

    // With the hook gone, the same commit succeeds on the next try.
    owner.applyHook = nullptr;
    const auto response = step ("commit", "tx-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (ownerProject(), projectNamed ("Staged"));
}

TEST_F (TransactionTest, RollbackTakesBackEachPhase)
{
    // Prepared: dropped, nothing applied.
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));
    // A prepared rollback drops the staged project and applies nothing, so the project is still
    // "Song".
    auto response = step ("rollback", "tx-1", "change-1");
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (response["project"]["name"].asString(), "Song");
    EXPECT_EQ (status()["phase"].asString(), "IDLE");

    // Rolled back: a replay with the request's own change id; commit is over.
    response = step ("rollback", "tx-1");
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["changeId"].asString(), "");
    // After a rollback, commit is refused as completed and prepare as a used id.
    expectRefused (step ("commit", "tx-1"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectRefused (prepare ("tx-1", "change-9", projectNamed ("Again")), "DUPLICATE_TRANSACTION",
                   "transactionId has already been used");

    // Committed: restored, through the synonym.
    ASSERT_EQ (prepare ("tx-2", "change-2", projectNamed ("Staged"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-2")["ok"], Json (true));
    ASSERT_EQ (currentRevision(), 2);
    // abort_transaction acts as rollback and is echoed by its own name. Restoring a committed
    // change gives a new revision, 3, rather than a return to 1. The restore is applied under the
    // transaction's change id, so change-2 appears twice.
    response = step ("abort_transaction", "tx-2");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["operation"].asString(), "abort_transaction");
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (response["changeId"].asString(), "change-2");
    EXPECT_EQ (response["project"]["name"].asString(), "Song");
    EXPECT_EQ (response["revision"], Json (3));
    EXPECT_EQ (presenceRevision(), 3);
    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
    EXPECT_EQ (owner.appliedChangeIds, (std::vector<juce::String> { "change-2", "change-2" }));
    // An unfinalized transaction leaves no undo step.
    EXPECT_FALSE (Access::undo (*bridge).has_value());

    // Finalized, within its window: restored, and its undo step goes.
    ASSERT_EQ (prepare ("tx-3", "change-3", projectNamed ("Kept"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-3")["ok"], Json (true));
    ASSERT_EQ (step ("finalize", "tx-3")["ok"], Json (true));
    ASSERT_TRUE (Access::undo (*bridge).has_value());
    // 29000 ms is still inside the 30000 ms window after finalize.
    now += 29000;
    response = step ("rollback", "tx-3");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
    // Rolling back the finalized transaction removes its undo step, and a second rollback is
    // answered as a replay.
    EXPECT_FALSE (Access::undo (*bridge).has_value());
    EXPECT_EQ (step ("rollback", "tx-3")["ok"], Json (true));   // replay
}

TEST_F (TransactionTest, FinalizedRollbackKeepsALaterSetJsonsUndoStep)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("From the transaction"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));
    ASSERT_EQ (step ("finalize", "tx-1")["ok"], Json (true));

    // A later set_json takes over the undo step; the project moved on, so the
    // transaction can no longer be rolled back.
    ASSERT_EQ (setProject (projectNamed ("From set_json"), "set-1")["ok"], Json (true));
    expectRefused (step ("rollback", "tx-1"), "ROLLBACK_CONFLICT", "Project changed after finalize");

    // Back to the transaction's result by hand: the rollback goes through but
    // the set_json's undo step stays.
    owner.project = toVar (projectNamed ("From the transaction"));
    const auto response = step ("rollback", "tx-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    ASSERT_TRUE (Access::undo (*bridge).has_value());
    EXPECT_TRUE (Access::undo (*bridge)->transactionId.isEmpty());
}

TEST_F (TransactionTest, RollbackWindowEndsOnTheFirstTickAtItsEnd)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));
    // Worked through: prepare at t, commit at t + 10000 with the lease to t + 40000 (windowEnd),
    // finalize at t + 15000. The window ends at the later of t + 40000 and t + 45000, that is
    // windowEnd + 5000.
    now += 10000;
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));   // lease until now + 30000
    const auto windowEnd = now + leaseMs;
    now += 5000;
    ASSERT_EQ (step ("finalize", "tx-1")["ok"], Json (true));   // window: the later of lease and now + 30000

    // One millisecond before the window ends a tick leaves the transaction finalized, so commit is
    // still answered as a replay.
    now = windowEnd + 5000 - 1;
    tick();
    EXPECT_EQ (step ("commit", "tx-1")["ok"], Json (true));   // still finalized

    // At the window's end the next request finds the transaction completed. Rollback is refused
    // and the staged project stays.
    now = windowEnd + 5000;
    expectRefused (step ("rollback", "tx-1"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectRefused (step ("commit", "tx-1"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    EXPECT_EQ (ownerProject(), projectNamed ("Staged"));   // permanent
}

TEST_F (TransactionTest, AProjectThatIsAlreadyCurrentIsCommittedWithoutApplying)
{
    // The current project in another key order.
    auto same = Json::makeObject();
    same.set ("tempo", 120);
    auto section = Json::makeObject();
    section.set ("repeat", 2);
    section.set ("name", "Intro");
    same.set ("sections", Json::makeArray ({ section }));
    same.set ("name", "Song");

    ASSERT_EQ (prepare ("tx-1", "change-1", same)["ok"], Json (true));
    // nextRevision equal to the current 1 marks a prepare with no change in content.
    EXPECT_EQ (status()["nextRevision"], Json (1));

    // Committing a no-change transaction calls no apply. Finalizing it leaves no undo step, and
    // rolling it back changes nothing, so the revision stays 1.
    auto response = step ("commit", "tx-1");
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (owner.applyCalls, 0);
    EXPECT_TRUE (owner.appliedChangeIds.empty());

    ASSERT_EQ (step ("finalize", "tx-1")["ok"], Json (true));
    EXPECT_FALSE (Access::undo (*bridge).has_value());

    response = step ("rollback", "tx-1");
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (owner.applyCalls, 0);
    EXPECT_EQ (currentRevision(), 1);
}

// The owner leaves "repeat": 1 out of its export: a candidate that spells it
// out is the current project all the same.
TEST_F (TransactionTest, NoChangeIsJudgedInTheOwnersExportForm)
{
    // Only a top-level "repeat" equal to 1 is dropped. Everything else passes through the clone
    // unchanged.
    owner.canonicalizer = [] (const juce::var& in, juce::var& out)
    {
        out = in.clone();

        if (auto* object = out.getDynamicObject(); object != nullptr && object->getProperty ("repeat") == juce::var (1))
            object->removeProperty ("repeat");

        return juce::Result::ok();
    };
    owner.project = toVar (projectNamed ("Loop"));
    // The bridge is rebuilt after the canonicalizer and project are set.
    bridge.reset();
    startBridge();

    auto spelledOut = projectNamed ("Loop");
    spelledOut.set ("repeat", 1);

    // After canonicalizing, the spelled-out candidate equals the current project. It stays at
    // revision 1 and commits without applying.
    ASSERT_EQ (prepare ("tx-1", "change-1", spelledOut)["ok"], Json (true));
    EXPECT_EQ (status()["nextRevision"], Json (1));
    EXPECT_EQ (step ("commit", "tx-1")["contentChanged"], Json (false));
    EXPECT_EQ (owner.applyCalls, 0);
}

TEST_F (TransactionTest, AbandonedPreparedTransactionIsDroppedAfterItsLease)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));

    // One millisecond short of the lease, the tick leaves the transaction prepared.
    now += leaseMs - 1;
    tick();
    EXPECT_EQ (status()["phase"].asString(), "PREPARED");

    // At exactly the lease end the tick drops it.
    now += 1;
    tick();
    const auto s = status();
    EXPECT_EQ (s["phase"].asString(), "IDLE");
    EXPECT_EQ (s["transactionId"].asString(), "");
    // The staged state is cleared. The dropped id is recorded, and an empty error means the drop
    // itself succeeded.
    EXPECT_EQ (s["leaseUntilMs"], Json (0));
    EXPECT_EQ (s["nextRevision"], Json (0));
    EXPECT_TRUE (s["nextJson"].isNull());
    EXPECT_EQ (s["lastRecoveryTransactionId"].asString(), "tx-1");
    EXPECT_EQ (s["lastRecoveryError"].asString(), "");
    EXPECT_EQ (owner.applyCalls, 0);

    // The dropped transaction answers rollback as a replay and refuses commit. Its change id stays
    // spent.
    EXPECT_EQ (step ("rollback", "tx-1")["ok"], Json (true));
    expectRefused (step ("commit", "tx-1"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectRefused (prepare ("tx-2", "change-1", projectNamed ("Again")), "DUPLICATE_CHANGE", "changeId has already been used");
}

TEST_F (TransactionTest, AbandonedCommittedTransactionIsRolledBack)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));
    ASSERT_EQ (currentRevision(), 2);

    // At the lease end the tick rolls back the committed project. The restore is applied under
    // change-1 and raises the revision to 3.
    now += leaseMs;
    tick();

    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
    EXPECT_EQ (owner.appliedChangeIds, (std::vector<juce::String> { "change-1", "change-1" }));
    EXPECT_EQ (currentRevision(), 3);
    EXPECT_EQ (presenceRevision(), 3);

    const auto s = status();
    EXPECT_EQ (s["phase"].asString(), "IDLE");
    EXPECT_EQ (s["lastRecoveryTransactionId"].asString(), "tx-1");
    EXPECT_EQ (s["lastRecoveryError"].asString(), "");
    // The recovered transaction answers rollback as a replay, and one-step changes are accepted
    // again.
    EXPECT_EQ (step ("rollback", "tx-1")["ok"], Json (true));
    EXPECT_EQ (setProject (projectNamed ("Free again"), "set-1")["ok"], Json (true));
}

TEST_F (TransactionTest, AbandonedCommitKeepsAnEditMadeAfterIt)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));
    // The hand edit lands after the commit, so automatic recovery must not overwrite it.
    owner.project = toVar (projectNamed ("Edited by hand"));

    now += leaseMs;
    tick();

    EXPECT_EQ (ownerProject(), projectNamed ("Edited by hand"));
    const auto s = status();
    EXPECT_EQ (s["phase"].asString(), "IDLE");
    EXPECT_EQ (s["lastRecoveryTransactionId"].asString(), "tx-1");
    // The edit is kept, and the skip is recorded as the recovery error.
    EXPECT_EQ (s["lastRecoveryError"].asString(), "Committed project changed independently; automatic rollback was skipped");
    expectRefused (step ("rollback", "tx-1"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
}

TEST_F (TransactionTest, FailingAutomaticRollbackIsRetriedOncePerSecond)
{
    ASSERT_EQ (prepare ("tx-1", "change-1", projectNamed ("Staged"))["ok"], Json (true));
    ASSERT_EQ (step ("commit", "tx-1")["ok"], Json (true));

    // The engine refuses every apply and stays as it is.
    owner.applyHook = [] (const juce::var&) { return juce::Result::fail ("Engine busy"); };
    const int appliesBefore = owner.applyCalls;

    // The first attempt comes at the lease end. It fails and leaves the transaction COMMITTED with
    // the error recorded.
    now += leaseMs;
    tick();
    EXPECT_EQ (owner.applyCalls, appliesBefore + 1);

    auto s = status();
    EXPECT_EQ (s["phase"].asString(), "COMMITTED");
    EXPECT_EQ (s["lastRecoveryTransactionId"].asString(), "tx-1");
    EXPECT_EQ (s["lastRecoveryError"].asString(), "Engine busy");

    // Ten ticks within the next second: no further attempt.
    for (int i = 0; i < 9; ++i)
    {
        now += 100;
        tick();
    }

    EXPECT_EQ (owner.applyCalls, appliesBefore + 1);

    // At 1000 ms the retry is due. It fails again, and the bridge's last error gets the "Automatic
    // MCP rollback failed: " prefix.
    now += 100;
    tick();
    EXPECT_EQ (owner.applyCalls, appliesBefore + 2);
    EXPECT_EQ (bridge->getLastError(), "Automatic MCP rollback failed: Engine busy");
    EXPECT_EQ (status()["phase"].asString(), "COMMITTED");

    // An export that fails also waits a second.
    owner.exportHook = [] { return juce::var ("not an object"); };
    now += 1000;
    tick();
    EXPECT_EQ (bridge->getLastError(), "exportJson must return a JSON object");
    EXPECT_EQ (owner.applyCalls, appliesBefore + 2);
    owner.exportHook = nullptr;

    // Once the engine takes it, the next due attempt restores the project.
    owner.applyHook = nullptr;
    // 999 ms after the failed export nothing happens yet, so a failed export also restarts the
    // one-second wait. The next millisecond brings the attempt that restores "Song".
    now += 999;
    tick();
    EXPECT_EQ (ownerProject(), projectNamed ("Staged"));
    now += 1;
    tick();
    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
    s = status();
    EXPECT_EQ (s["phase"].asString(), "IDLE");
    EXPECT_EQ (s["lastRecoveryError"].asString(), "");
}

TEST_F (TransactionTest, RememberedTransactionIdsAreTheNewest256)
{
    // 257 transactions, tx-0 to tx-256, each prepared and rolled back, which spends both ids.
    for (int i = 0; i <= 256; ++i)
    {
        const auto id = "tx-" + std::to_string (i);
        ASSERT_EQ (prepare (id, "change-" + std::to_string (i), projectNamed ("Staged"))["ok"], Json (true)) << i;
        ASSERT_EQ (step ("rollback", id)["ok"], Json (true)) << i;
    }

    // The first was pushed out of both memories; the second is still known.
    auto response = prepare ("tx-0", "again-0", projectNamed ("Staged"));
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    ASSERT_EQ (step ("rollback", "tx-0")["ok"], Json (true));
    expectRefused (prepare ("tx-2", "again-2", projectNamed ("Staged")), "DUPLICATE_TRANSACTION",
                   "transactionId has already been used");
}
} // namespace KadroTest
