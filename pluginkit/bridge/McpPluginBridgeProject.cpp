/*
 * Serves the one-step project requests: reading the current snapshot, validating a candidate
 * without applying it, setting a project and undoing the last set. Both changes refuse while a
 * two-phase transaction is open, then pass a fixed chain of checks before touching the project.
 * Candidates are built by makeCandidateSnapshot and checked by the owner's validateJson. A
 * successful change records its changeId, tells the owner through onApplied and rewrites the
 * presence file at once.
 */
#include "McpPluginBridge.h"

namespace mirale
{
// From prepare_set until the transaction is finalized, rolled back or
// expires, one-step changes are refused.
bool McpPluginBridge::hasOpenTransaction() const
{
    return transaction.has_value();
}

juce::var McpPluginBridge::executeGetJson (const Request& request)
{
    // Answers from the stored current snapshot; the owner's project is not exported again here.
    return makeResponse (request, true, false, {}, currentSnapshot.json, {}, {}, {});
}

juce::var McpPluginBridge::executeValidateJson (const Request& request)
{
    Snapshot candidate;

    if (auto refused = makeValidatedCandidate (request, candidate))
        return *refused;

    return makeResponse (request, true, false, {}, candidate.json, {}, {}, {});
}

std::optional<juce::var> McpPluginBridge::makeValidatedCandidate (const Request& request, Snapshot& candidate) const
{
    const auto made = makeCandidateSnapshot (request.project, candidate);

    if (made.failed())
        return makeErrorResponse (request, made);

    // A clone is passed so the owner's validator cannot alter the candidate's JSON, which is later
    // applied and compared.
    const auto validated = config.validateJson (candidate.json.clone());

    if (validated.failed())
        return makeErrorResponse (request, "VALIDATION_FAILED", validated.getErrorMessage());

    return std::nullopt;
}

std::optional<juce::var> McpPluginBridge::makeChangeCandidate (const Request& request, Snapshot& candidate) const
{
    // The duplicate check comes first, so a repeated changeId answers DUPLICATE_CHANGE even when
    // the revision has moved on too.
    if (hasCompletedChangeId (request.changeId))
        return makeErrorResponse (request, "DUPLICATE_CHANGE", "changeId has already been used");

    // Exact match only: expecting revision 3 while the current one is 4 answers REVISION_CONFLICT.
    if (request.expectedRevision != currentSnapshot.revision)
        return makeErrorResponse (request, "REVISION_CONFLICT", "Project revision has changed");

    if (const auto writable = ensureWritable(); writable.failed())
        return makeErrorResponse (request, writable);

    return makeValidatedCandidate (request, candidate);
}

juce::var McpPluginBridge::executeSetJson (const Request& request)
{
    if (hasOpenTransaction())
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    Snapshot candidate;

    if (auto refused = makeChangeCandidate (request, candidate))
        return *refused;

    // Already the project asked for (compared in the form export will show).
    if (expectedContentRevision (candidate) == currentSnapshot.contentRevision)
    {
        // A set that changes nothing still uses up its changeId and answers contentChanged false.
        // It keeps the existing undo step and sends no notification or presence write.
        rememberCompletedChangeId (request.changeId);
        return makeResponse (request, true, false, request.changeId, currentSnapshot.json, {}, {}, {});
    }

    // The project as it is, in full: what undo puts back.
    const auto previous = captureCurrent();

    Snapshot applied;
    juce::String errorCode, errorMessage;

    if (applySnapshot (candidate, previous, applied, errorCode, errorMessage).failed())
        return makeErrorResponse (request, errorCode, errorMessage);

    // Only one undo step is held, so this replaces any earlier one. Undo later needs the project
    // to still show exactly the applied content revision.
    undoState = UndoState { previous, applied.contentRevision, {} };
    rememberCompletedChangeId (request.changeId);
    notifyApplied (request.changeId);
    writePresenceNow();
    return makeResponse (request, true, true, request.changeId, applied.json, {}, {}, {});
}

juce::var McpPluginBridge::executeUndo (const Request& request)
{
    if (hasOpenTransaction())
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    if (hasCompletedChangeId (request.changeId))
        return makeErrorResponse (request, "DUPLICATE_CHANGE", "changeId has already been used");

    if (const auto writable = ensureWritable(); writable.failed())
        return makeErrorResponse (request, writable);

    if (! undoState.has_value())
        return makeErrorResponse (request, "NO_UNDO", "No MCP change is available to undo");

    if (currentSnapshot.contentRevision != undoState->afterContentRevision)
        return makeErrorResponse (request, "UNDO_CONFLICT", "Project changed after the MCP update");

    if (request.expectedRevision != currentSnapshot.revision)
        return makeErrorResponse (request, "REVISION_CONFLICT", "Project revision has changed");

    const auto before = undoState->before;
    const auto previous = captureCurrent();
    Snapshot applied;
    juce::String errorCode, errorMessage;

    if (applySnapshot (before, previous, applied, errorCode, errorMessage).failed())
        return makeErrorResponse (request, errorCode, errorMessage);

    // The step is used up, so a second undo answers NO_UNDO and an undo cannot itself be undone.
    undoState.reset();
    rememberCompletedChangeId (request.changeId);
    notifyApplied (request.changeId);
    writePresenceNow();
    return makeResponse (request, true, true, request.changeId, applied.json, {}, {}, {});
}
} // namespace mirale
