// Two-phase project changes. prepare_set stages a validated candidate under a
// 30-second lease without touching the project; commit applies it; finalize
// closes the transaction and keeps a rollback window open; rollback (and its
// synonym abort_transaction) takes back a prepared, committed or finalized
// transaction. At most one transaction is open at a time. The timer ends
// rollback windows and recovers an open transaction whose lease ran out: a
// prepared one is dropped, a committed one rolled back unless the project has
// changed since.
//
// Repeated requests for a transaction are answered from this state (not from
// the response cache), so an assistant may safely retry any step.

#include "McpPluginBridge.h"

#include <algorithm>
#include <limits>

namespace mirale
{
namespace
{
// Linear search of the remembered ids, so the cost of one check grows with the list, which
// remember caps at maxRememberedTransactionIds.
bool contains (const std::deque<juce::String>& ids, const juce::String& id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// Appends id to a bounded first-in, first-out list. Empty ids and ids already present are ignored,
// so a retried step never stores an id twice. Once the list is over the limit, the oldest ids are
// dropped from the front and contains stops knowing them: with a limit of 3 holding a, b, c,
// remembering d leaves b, c, d.
void remember (std::deque<juce::String>& ids, const juce::String& id)
{
    if (id.isEmpty() || contains (ids, id))
        return;

    ids.push_back (id);

    while (ids.size() > McpPluginBridge::maxRememberedTransactionIds)
        ids.pop_front();
}

// A changeId given with commit, finalize or rollback is optional, but when
// present it must be the transaction's own.
bool changeIdMismatches (const juce::String& requested, const juce::String& own)
{
    return requested.isNotEmpty() && requested != own;
}

const char* const busyMessage = "Another MCP transaction is active";
const char* const mismatchMessage = "changeId does not match the transaction";
const char* const completedMessage = "transactionId has already completed";
// Stored as lastRecoveryError both by the timer's recovery and by endTransactionChangedElsewhere
// when a committed transaction is abandoned.
const char* const changedIndependentlyMessage = "Committed project changed independently; automatic rollback was skipped";
} // namespace

//==============================================================================
const McpPluginBridge::FinalizedTransaction* McpPluginBridge::findFinalizedTransaction (const juce::String& transactionId) const
{
    for (const auto& entry : finalizedTransactions)
        if (entry.transactionId == transactionId)
            return &entry;

    return nullptr;
}

// Erase-remove idiom: every entry with this id goes, and an unknown id leaves the container as it
// was.
void McpPluginBridge::removeFinalizedTransaction (const juce::String& transactionId)
{
    finalizedTransactions.erase (std::remove_if (finalizedTransactions.begin(), finalizedTransactions.end(),
                                                 [&transactionId] (const FinalizedTransaction& entry)
                                                 { return entry.transactionId == transactionId; }),
                                 finalizedTransactions.end());
}

bool McpPluginBridge::hasTerminalTransactionId (const juce::String& transactionId) const
{
    return contains (terminalTransactionIds, transactionId);
}

bool McpPluginBridge::hasCompletedRollbackTransactionId (const juce::String& transactionId) const
{
    return contains (completedRollbackTransactionIds, transactionId);
}

void McpPluginBridge::rememberTerminalTransactionId (const juce::String& transactionId)
{
    remember (terminalTransactionIds, transactionId);
}

void McpPluginBridge::rememberCompletedRollbackTransactionId (const juce::String& transactionId)
{
    remember (completedRollbackTransactionIds, transactionId);
}

// A rolled-back id goes into both lists: the terminal one makes prepare_set, commit and finalize
// refuse it, and the completed-rollback one lets a repeated rollback answer success again.
void McpPluginBridge::rememberRolledBackTransaction (const juce::String& transactionId)
{
    rememberTerminalTransactionId (transactionId);
    rememberCompletedRollbackTransactionId (transactionId);
}

//==============================================================================
juce::var McpPluginBridge::executePrepareSet (const Request& request)
{
    // Checked before the id, so even a repeated prepare_set for the transaction that is open gets
    // TRANSACTION_BUSY.
    if (transaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_BUSY", busyMessage);

    // A reused id is refused only while it is still in finalizedTransactions or in the bounded
    // terminal list.
    if (findFinalizedTransaction (request.transactionId) != nullptr || hasTerminalTransactionId (request.transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", "transactionId has already been used");

    Snapshot candidate;

    // makeChangeCandidate returns the error response to send when it refuses the request;
    // otherwise candidate holds the staged project.
    if (auto refused = makeChangeCandidate (request, candidate))
        return *refused;

    TransactionState opened;
    opened.transactionId = request.transactionId;
    opened.changeId = request.changeId;
    // before is what commit later compares the project against to detect any change made since
    // prepare_set.
    opened.before = currentSnapshot;
    opened.next = candidate;
    opened.nextExpectedContentRevision = expectedContentRevision (candidate);
    // next.revision starts at the current revision and is raised by one only when the content
    // would change: revision 7 with a differing expected content revision gives 8, an unchanged
    // one keeps 7, and at the int64 maximum it stays there.
    opened.next.revision = currentSnapshot.revision;

    if (opened.nextExpectedContentRevision != currentSnapshot.contentRevision
        && currentSnapshot.revision < std::numeric_limits<juce::int64>::max())
        opened.next.revision = currentSnapshot.revision + 1;

    // Commit must happen before leaseUntilMs; after it the timer drops the prepared transaction.
    opened.leaseUntilMs = nowMs() + transactionLeaseMs;
    opened.phase = Phase::prepared;
    opened.nextRecoveryAttemptMs = 0;
    transaction = std::move (opened);

    // Spent from now on, whatever becomes of the transaction.
    rememberCompletedChangeId (request.changeId);

    // Success with changed false and the current project JSON, since nothing has been applied yet.
    return makeResponse (request, true, false, request.changeId, currentSnapshot.json, {}, {}, {});
}

juce::var McpPluginBridge::executeCommit (const Request& request)
{
    // A repeated commit of a finalized transaction is answered from its record; changed is true
    // when its before and after content revisions differ.
    if (const auto* finalized = findFinalizedTransaction (request.transactionId))
    {
        if (changeIdMismatches (request.changeId, finalized->changeId))
            return makeErrorResponse (request, "CHANGE_ID_MISMATCH", mismatchMessage);

        return makeResponse (request, true, finalized->before.contentRevision != finalized->after.contentRevision,
                             finalized->changeId, finalized->after.json, {}, {}, {});
    }

    // Ids that were rolled back, abandoned after an independent change, or finalized and then aged
    // out of their rollback window.
    if (hasTerminalTransactionId (request.transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", completedMessage);

    if (! transaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_NOT_FOUND", "Transaction is not prepared");

    auto& open = *transaction;

    if (open.transactionId != request.transactionId)
        return makeErrorResponse (request, "TRANSACTION_BUSY", busyMessage);

    if (changeIdMismatches (request.changeId, open.changeId))
        return makeErrorResponse (request, "CHANGE_ID_MISMATCH", mismatchMessage);

    // A repeated commit: the same answer again, lease or not.
    if (open.phase == Phase::committed)
        return makeResponse (request, true, open.before.contentRevision != open.applied.contentRevision,
                             open.changeId, open.applied.json, {}, {}, {});

    // Tested after the committed case above, so only a transaction still prepared can expire here.
    if (nowMs() >= open.leaseUntilMs)
        return makeErrorResponse (request, "TRANSACTION_EXPIRED", "Transaction has expired");

    // Any change to either counter since prepare_set refuses the commit, and the assistant must
    // prepare again.
    if (currentSnapshot.contentRevision != open.before.contentRevision || currentSnapshot.revision != open.before.revision)
        return makeErrorResponse (request, "TRANSACTION_CONFLICT", "Project changed after prepare_set");

    if (const auto writable = ensureWritable(); writable.failed())
        return makeErrorResponse (request, writable);

    // Nothing to change: committed without touching the project.
    if (open.nextExpectedContentRevision == open.before.contentRevision)
    {
        open.applied = currentSnapshot;
        open.phase = Phase::committed;
        // Committing renews the lease, giving finalize or rollback a fresh transactionLeaseMs.
        open.leaseUntilMs = nowMs() + transactionLeaseMs;
        return makeResponse (request, true, false, open.changeId, currentSnapshot.json, {}, {}, {});
    }

    // The project as it is now equals the prepared one in its exported form;
    // captured in full it is what a rollback puts back. Copies: applySnapshot
    // refreshes currentSnapshot, and the transaction's own snapshots must not
    // be read through references it might replace.
    open.before = captureCurrent();
    const auto next = open.next;
    const auto before = open.before;
    Snapshot applied;
    juce::String errorCode, errorMessage;

    // applySnapshot reports failure through errorCode and errorMessage; the phase stays prepared,
    // though before now holds the freshly captured project.
    if (applySnapshot (next, before, applied, errorCode, errorMessage).failed())
        return makeErrorResponse (request, errorCode, errorMessage);

    open.applied = applied;
    open.phase = Phase::committed;
    open.leaseUntilMs = nowMs() + transactionLeaseMs;
    const auto changeId = open.changeId;

    notifyApplied (changeId);
    writePresenceNow();
    return makeResponse (request, true, true, changeId, applied.json, {}, {}, {});
}

juce::var McpPluginBridge::executeFinalize (const Request& request)
{
    // A repeated finalize is answered from the record, with changed false and the project JSON as
    // finalized.
    if (const auto* finalized = findFinalizedTransaction (request.transactionId))
    {
        if (changeIdMismatches (request.changeId, finalized->changeId))
            return makeErrorResponse (request, "CHANGE_ID_MISMATCH", mismatchMessage);

        return makeResponse (request, true, false, finalized->changeId, finalized->after.json, {}, {}, {});
    }

    if (hasTerminalTransactionId (request.transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", completedMessage);

    if (! transaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_NOT_FOUND", "Transaction is not active");

    const auto& open = *transaction;

    if (open.transactionId != request.transactionId)
        return makeErrorResponse (request, "TRANSACTION_BUSY", busyMessage);

    if (changeIdMismatches (request.changeId, open.changeId))
        return makeErrorResponse (request, "CHANGE_ID_MISMATCH", mismatchMessage);

    // A prepared transaction cannot be finalized: nothing has been applied yet.
    if (open.phase != Phase::committed)
        return makeErrorResponse (request, "TRANSACTION_NOT_COMMITTED", "Transaction must be committed first");

    const auto now = nowMs();

    if (now >= open.leaseUntilMs)
        return makeErrorResponse (request, "TRANSACTION_EXPIRED", "Transaction has expired");

    // Only content is compared here, whereas commit also compared the revision.
    if (currentSnapshot.contentRevision != open.applied.contentRevision)
        return makeErrorResponse (request, "TRANSACTION_CONFLICT", "Project changed after commit");

    // The rollback window ends at the later of the lease and now plus rollbackWindowMs: with the
    // lease ending at 40 000 and now plus the window at 30 000, rollback stays possible until 40
    // 000.
    FinalizedTransaction entry { open.transactionId, open.changeId, open.before, open.applied,
                                 std::max (open.leaseUntilMs, now + rollbackWindowMs) };

    // A transaction that changed the project becomes the one undo step.
    if (open.before.contentRevision != open.applied.contentRevision)
        undoState = UndoState { open.before, open.applied.contentRevision, open.transactionId };

    // Copied here because entry is moved into the list on the next line.
    const auto changeId = entry.changeId;
    finalizedTransactions.push_back (std::move (entry));
    // Frees the single transaction slot for a new prepare_set; the finalized entry keeps the id
    // reserved until its rollback window ends.
    transaction.reset();

    return makeResponse (request, true, false, changeId, currentSnapshot.json, {}, {}, {});
}

juce::var McpPluginBridge::executeRollback (const Request& request)
{
    // A finalized transaction can be undone only while the project still holds exactly the content
    // finalize left.
    if (const auto* finalized = findFinalizedTransaction (request.transactionId))
    {
        if (changeIdMismatches (request.changeId, finalized->changeId))
            return makeErrorResponse (request, "CHANGE_ID_MISMATCH", mismatchMessage);

        if (currentSnapshot.contentRevision != finalized->after.contentRevision)
            return makeErrorResponse (request, "ROLLBACK_CONFLICT", "Project changed after finalize");

        // Copies: the entry is removed below.
        const auto entry = *finalized;

        // Nothing was changed, so undoing it is only bookkeeping.
        if (entry.before.contentRevision == entry.after.contentRevision)
        {
            removeFinalizedTransaction (entry.transactionId);
            rememberRolledBackTransaction (entry.transactionId);
            return makeResponse (request, true, false, entry.changeId, currentSnapshot.json, {}, {}, {});
        }

        Snapshot applied;
        juce::String errorCode, errorMessage;

        // Puts before back; captureCurrent() supplies the present project as the second argument,
        // the role before plays in commit.
        if (applySnapshot (entry.before, captureCurrent(), applied, errorCode, errorMessage).failed())
            return makeErrorResponse (request, errorCode, errorMessage);

        notifyApplied (entry.changeId);

        // The undo step goes only when this transaction made it; a later
        // set_json's step stays.
        if (undoState.has_value() && undoState->transactionId == entry.transactionId)
            undoState.reset();

        removeFinalizedTransaction (entry.transactionId);
        rememberRolledBackTransaction (entry.transactionId);
        writePresenceNow();
        return makeResponse (request, true, true, entry.changeId, applied.json, {}, {}, {});
    }

    // Checked before the terminal list, which also holds every rolled-back id; the transaction is
    // gone, so the request's own changeId is echoed.
    if (hasCompletedRollbackTransactionId (request.transactionId))
        return makeResponse (request, true, false, request.changeId, currentSnapshot.json, {}, {}, {});

    if (hasTerminalTransactionId (request.transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", completedMessage);

    if (! transaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_NOT_FOUND", "Transaction is not active");

    if (transaction->transactionId != request.transactionId)
        return makeErrorResponse (request, "TRANSACTION_BUSY", busyMessage);

    if (changeIdMismatches (request.changeId, transaction->changeId))
        return makeErrorResponse (request, "CHANGE_ID_MISMATCH", mismatchMessage);

    // Copied because transaction is reset below.
    const auto open = *transaction;

    // A prepared transaction applied nothing, so dropping the staged candidate is the whole
    // rollback.
    if (open.phase == Phase::prepared)
    {
        transaction.reset();
        rememberRolledBackTransaction (open.transactionId);
        return makeResponse (request, true, false, open.changeId, currentSnapshot.json, {}, {}, {});
    }

    // The transaction stays open and committed, to be ended by lease recovery or
    // endTransactionChangedElsewhere.
    if (currentSnapshot.contentRevision != open.applied.contentRevision)
        return makeErrorResponse (request, "ROLLBACK_CONFLICT", "Project changed after commit");

    if (open.before.contentRevision == open.applied.contentRevision)
    {
        transaction.reset();
        rememberRolledBackTransaction (open.transactionId);
        return makeResponse (request, true, false, open.changeId, currentSnapshot.json, {}, {}, {});
    }

    Snapshot applied;
    juce::String errorCode, errorMessage;

    // On failure the transaction stays committed, so the rollback can be requested again.
    if (applySnapshot (open.before, captureCurrent(), applied, errorCode, errorMessage).failed())
        return makeErrorResponse (request, errorCode, errorMessage);

    notifyApplied (open.changeId);
    transaction.reset();
    rememberRolledBackTransaction (open.transactionId);
    writePresenceNow();
    return makeResponse (request, true, true, open.changeId, applied.json, {}, {}, {});
}

juce::var McpPluginBridge::executeAbortTransaction (const Request& request)
{
    return executeRollback (request);
}

juce::var McpPluginBridge::executeGetTransactionStatus (const Request& request)
{
    // Wrapped in a var at once, so the reference-counted object is owned by payload.
    auto* status = new juce::DynamicObject();
    juce::var payload (status);
    // With no transaction, every transaction field below falls back to an empty string, zero or a
    // void var.
    const auto* open = transaction.has_value() ? &*transaction : nullptr;

    status->setProperty ("phase", open == nullptr ? "IDLE" : (open->phase == Phase::committed ? "COMMITTED" : "PREPARED"));
    status->setProperty ("transactionId", open != nullptr ? open->transactionId : juce::String());
    status->setProperty ("changeId", open != nullptr ? open->changeId : juce::String());
    status->setProperty ("leaseUntilMs", open != nullptr ? open->leaseUntilMs : juce::int64 { 0 });
    status->setProperty ("currentRevision", currentSnapshot.revision);
    status->setProperty ("currentContentRevision", currentSnapshot.contentRevision);
    status->setProperty ("currentJson", currentSnapshot.json);
    status->setProperty ("nextRevision", open != nullptr ? open->next.revision : juce::int64 { 0 });
    status->setProperty ("nextContentRevision", open != nullptr ? open->next.contentRevision : juce::String());
    status->setProperty ("nextJson", open != nullptr ? open->next.json : juce::var());
    // Both values come from the most recent timer recovery or endTransactionChangedElsewhere.
    status->setProperty ("lastRecoveryTransactionId", lastRecoveryTransactionId);
    status->setProperty ("lastRecoveryError", lastRecoveryError);

    // The status travels in the payload argument, with no changeId or project JSON of its own.
    return makeResponse (request, true, false, {}, juce::var(), {}, {}, payload);
}

//==============================================================================
void McpPluginBridge::expireFinalizedTransactions (juce::int64 now)
{
    // Every entry is examined: windows need not end in finalize order.
    for (auto it = finalizedTransactions.begin(); it != finalizedTransactions.end();)
    {
        // A window ending exactly at now counts as over; the id moves to the terminal list, so
        // every later step for it gets DUPLICATE_TRANSACTION.
        if (it->rollbackUntilMs <= now)
        {
            rememberTerminalTransactionId (it->transactionId);
            // erase returns the following element, so nothing is skipped.
            it = finalizedTransactions.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void McpPluginBridge::expireTransactionIfNeeded (juce::int64 now)
{
    // Nothing happens before the lease has run out.
    if (! transaction.has_value() || now < transaction->leaseUntilMs)
        return;

    const auto id = transaction->transactionId;

    // Shared by the three outcomes that end the transaction as rolled back, clearing any earlier
    // recovery error.
    const auto recordRolledBack = [this, &id]
    {
        lastRecoveryTransactionId = id;
        lastRecoveryError.clear();
        rememberRolledBackTransaction (id);
        transaction.reset();
    };

    // A prepared transaction applied nothing and is dropped at once.
    if (transaction->phase == Phase::prepared)
    {
        recordRolledBack();
        return;
    }

    // After a failed attempt, the next one waits recoveryRetryDelayMs; the zero set by prepare_set
    // allows the first attempt immediately.
    if (now < transaction->nextRecoveryAttemptMs)
        return;

    // Refreshed first, so the comparison below uses the project's present content rather than an
    // older snapshot.
    const auto refreshed = refreshCurrentSnapshot();

    if (refreshed.failed())
    {
        setLastError (refreshed.getErrorMessage());
        transaction->nextRecoveryAttemptMs = now + recoveryRetryDelayMs;
        return;
    }

    // Copied because transaction is reset on every ending path below.
    const auto open = *transaction;

    // Someone changed the project after the commit: their change wins.
    if (currentSnapshot.contentRevision != open.applied.contentRevision)
    {
        lastRecoveryTransactionId = id;
        lastRecoveryError = changedIndependentlyMessage;
        // Only the terminal list, not the completed-rollback one, so a later rollback request gets
        // DUPLICATE_TRANSACTION instead of success.
        rememberTerminalTransactionId (id);
        transaction.reset();
        return;
    }

    if (open.before.contentRevision == open.applied.contentRevision)
    {
        recordRolledBack();
        return;
    }

    Snapshot applied;
    juce::String errorCode, errorMessage;

    // On failure the transaction stays committed and the attempt is repeated after
    // recoveryRetryDelayMs.
    if (applySnapshot (open.before, captureCurrent(), applied, errorCode, errorMessage).failed())
    {
        setLastError ("Automatic MCP rollback failed: " + errorMessage);
        lastRecoveryTransactionId = id;
        lastRecoveryError = errorMessage;
        transaction->nextRecoveryAttemptMs = now + recoveryRetryDelayMs;
        return;
    }

    notifyApplied (open.changeId);
    recordRolledBack();
    writePresenceNow();
}

void McpPluginBridge::endTransactionChangedElsewhere()
{
    // Acts only on a committed transaction whose applied content no longer matches the current
    // snapshot; anything else is left alone.
    if (! transaction.has_value() || transaction->phase != Phase::committed
        || currentSnapshot.contentRevision == transaction->applied.contentRevision)
        return;

    // What the timer's recovery does once the lease has run out, done now:
    // waiting for the lease would only refuse every change meanwhile.
    const auto id = transaction->transactionId;
    lastRecoveryTransactionId = id;
    lastRecoveryError = changedIndependentlyMessage;
    rememberTerminalTransactionId (id);
    transaction.reset();
}
} // namespace mirale
