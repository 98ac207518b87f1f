#pragma once

#include "model/Limits.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirale
{
// The assistant bridge: a folder-based request/response protocol through which
// outside assistant servers (processes of the same user) find a running
// plug-in instance, read, validate, replace and undo its project, change it in
// two phases under a lease (prepare, commit, finalize, roll back), and run the
// product's own resource operations (the kit tools).
//
// Each instance owns the folder <config>/MIRALE/MCP/bridge/v1/instances/<id>
// with "presence.json" (rewritten every 5000 ms with a 15000 ms lease), a
// "requests" folder the assistant drops request files into and a "responses"
// folder the bridge answers in. Folders are 0700, files 0600, symbolic links
// are refused everywhere.
//
// The bridge never looks inside the project: it reads and changes it only
// through the callbacks of its Config, works on canonical snapshots of it and
// counts a revision that rises whenever it observes a change of content.
//
// All work runs on the message thread from a 100 ms timer. The bridge may be
// built on another thread (it then starts on its first tick) and destroyed on
// another thread (the destructor parks the timer and waits for a tick in
// progress before anything is torn down).
class McpPluginBridge
{
public:
    // What the owner tells the bridge about the instance (published in the
    // presence file).
    struct Description
    {
        juce::String product;
        juce::String pluginVersion;
        juce::String displayName;
        juce::String instanceName;
        juce::String roleId;
        juce::String instrumentId;
        juce::String activeSectionName;
        int sectionCount = 0;
        bool writable = true;
        juce::String readOnlyReason;
        // The protocol error code that changes are refused with while the
        // instance is read-only, chosen by the owner with the state it
        // names: "INSTANCE_" and upper-case letters, digits or '_', at most
        // 128 characters (isReadOnlyErrorCode). Empty or of any other form
        // it is INSTANCE_READ_ONLY. The reason's wording never changes it.
        juce::String readOnlyErrorCode;
    };

    // Filled by the productResource callback.
    struct ProductResourceResponse
    {
        juce::var payload;
        juce::String errorCode;
        bool contentChanged = false;
    };

    // The owner's callbacks, all called on the message thread. The first four
    // are required; the bridge does not start without them.
    struct Config
    {
        // The live project as a JSON object.
        std::function<juce::var()> exportJson;
        // Checks a candidate project without changing anything.
        std::function<juce::Result (const juce::var&)> validateJson;
        // Replaces the live project with the given one.
        std::function<juce::Result (const juce::var&)> applyJson;
        std::function<Description()> describe;
        // Optional: told the change id of every change the bridge applied.
        std::function<void (const juce::String&)> onApplied;
        // Optional: product-specific resource operations.
        std::function<juce::Result (const juce::String&, const juce::var&, ProductResourceResponse&)> productResource;
        // Optional: turns a validated candidate into the exact form exportJson
        // will return once it has been applied (the owner's own normalisation).
        // When set, an apply is verified against that form, so a document that
        // spells the same project differently (an omitted default, say) is not
        // rolled back as a mismatch; without it the candidate is compared as
        // submitted.
        std::function<juce::Result (const juce::var&, juce::var&)> canonicalizeCandidate;
        // Optional, as a pair: the live project in the owner's own full form
        // (everything the exported JSON cannot hold), as an opaque value, and
        // the way to put such a value back. With them undo, rollback and the
        // recovery of an expired transaction restore exactly the project a
        // change replaced, instead of applying its exported JSON again (which
        // the owner may not take back, or only in part).
        std::function<juce::var()> captureProject;
        std::function<juce::Result (const juce::var&)> restoreProject;
        // Optional: runs the given work while the owner keeps everything else
        // that reads or replaces the project (a host's state save and restore)
        // away from it. The bridge runs each request, and each rollback of an
        // expired transaction, through it, so that between its reading,
        // changing and checking of the project nothing else changes it: a
        // change from elsewhere is seen before or after, as a conflict, and
        // never rolled back as a failed apply. Without it the work runs as it is.
        std::function<void (const std::function<void()>&)> runExclusive;
        // Optional: called at the end of every tick, whatever the tick did
        // (the owner tells its host once about what the tick's requests
        // changed).
        std::function<void()> afterTick;
    };

    // One state of the project as the bridge sees it.
    struct Snapshot
    {
        juce::var json;                 // canonical form, owned by the snapshot
        juce::String canonicalText;     // json as canonical text
        juce::String contentRevision;   // SHA-256 hex of canonicalText's UTF-8
        juce::int64 revision = 0;       // 0 in candidates; 1 or more once current
        // The same project in the owner's full form (Config::captureProject)
        // when it was captured to be restored later; void otherwise.
        juce::var fullProject;
    };

    // A parsed request file.
    struct Request
    {
        juce::String requestId;
        juce::String instanceId;
        juce::String operation;
        juce::int64 createdAtMs = 0;
        juce::int64 expiresAtMs = 0;
        bool hasExpectedRevision = false;
        juce::int64 expectedRevision = 0;
        juce::var project;
        juce::var payload;
        juce::String transactionId;
        juce::String changeId;
    };

    // The one remembered undo step.
    struct UndoState
    {
        Snapshot before;
        juce::String afterContentRevision;
        juce::String transactionId;
    };

    struct CachedResponse
    {
        juce::String requestId;
        juce::var response;
    };

    // Phase of the open two-phase transaction.
    enum class Phase : juce::int32
    {
        prepared = 0,
        committed = 1
    };

    // The open transaction: a validated candidate staged by prepare_set and,
    // once committed, the project that the commit produced.
    struct TransactionState
    {
        juce::String transactionId;
        juce::String changeId;
        Snapshot before;                  // the current snapshot at prepare_set
        Snapshot next;                    // the candidate, with the predicted revision
        Snapshot applied;                 // what commit produced; empty while prepared
        juce::int64 leaseUntilMs = 0;
        Phase phase = Phase::prepared;
        juce::int64 nextRecoveryAttemptMs = 0;
        // The content revision the candidate will show once applied (the
        // owner's normal form when it has one); decides whether the
        // transaction changes anything at all.
        juce::String nextExpectedContentRevision;
    };

    // A finalized transaction during its rollback window.
    struct FinalizedTransaction
    {
        juce::String transactionId;
        juce::String changeId;
        Snapshot before;
        Snapshot after;
        juce::int64 rollbackUntilMs = 0;
    };

    // Ways to drive the bridge without a running message loop or real time.
    struct Options
    {
        // Wall-clock milliseconds; empty means the clock of a
        // ScopedClockForNewBridges standing on the building thread, else
        // juce::Time::currentTimeMillis.
        std::function<juce::int64()> clock;
        // False: no timer is started and the owner calls timerCallback().
        bool runTimer = true;
    };

    // Limits of the protocol.
    static constexpr juce::int64 maxCanonicalTextBytes = Kadro::Limits::maxBridgeProjectTextBytes;
    static constexpr juce::int64 maxRequestFileBytes = Kadro::Limits::maxBridgeMessageBytes;
    static constexpr juce::int64 maxPresenceFileBytes = Kadro::Limits::maxBridgeMessageBytes;
    static constexpr juce::int64 maxResponseFileBytes = 8388608;
    static constexpr int maxRequestsPerTick = 32;
    static constexpr size_t maxCachedResponses = 256;
    static constexpr size_t maxCompletedChangeIds = 256;
    static constexpr int tickIntervalMs = 100;
    static constexpr juce::int64 startRetryDelayMs = 1000;
    static constexpr juce::int64 presenceIntervalMs = 5000;
    static constexpr juce::int64 presenceLeaseMs = 15000;
    static constexpr juce::int64 maxClockAheadMs = 5000;
    static constexpr juce::int64 transactionLeaseMs = 30000;
    static constexpr juce::int64 rollbackWindowMs = 30000;
    static constexpr juce::int64 recoveryRetryDelayMs = 1000;
    static constexpr size_t maxRememberedTransactionIds = 256;
    // A request file that does not parse yet and was changed less than this
    // long ago may still be being written: it is left for a later tick...
    static constexpr juce::int64 unparsedRequestSettleMs = 1000;
    // ...but for no longer than this after the bridge first saw it.
    static constexpr juce::int64 maxUnparsedRequestWaitMs = 5000;
    // Ticks on which an answer that cannot be written is tried again before
    // the request is given up (its file removed, the failure kept in the
    // last error).
    static constexpr int maxResponseWriteAttempts = 50;
    // Deepest nesting of arrays and objects accepted in request text and in
    // any project the bridge canonicalises (JUCE's parser and every tree walk
    // recurse once per level).
    static constexpr int maxJsonNestingDepth = 512;

    // While it stands, every bridge built on this thread without a clock of
    // its own (Options::clock) reads this clock instead of the wall clock,
    // for its whole life. The plug-in's LV2 entry point puts one up, while
    // the instance is being built, for the clock its host handed it
    // (McpBridgeClockFeature.h): the processor builds its bridge then. They
    // nest; the innermost counts.
    class ScopedClockForNewBridges
    {
    public:
        explicit ScopedClockForNewBridges (std::function<juce::int64()> clock);
        ~ScopedClockForNewBridges();

    private:
        friend class McpPluginBridge;

        std::function<juce::int64()> clock;
        ScopedClockForNewBridges* outer;

        JUCE_DECLARE_NON_COPYABLE (ScopedClockForNewBridges)
    };

    explicit McpPluginBridge (Config config);
    McpPluginBridge (Config config, Options options);
    ~McpPluginBridge();

    // <user config folder>/MIRALE/MCP/bridge/v1/instances.
    static juce::File getDefaultInstancesDirectory();

    // Lower-case dashed UUID of this instance; never changes.
    juce::String getInstanceId() const { return instanceId; }

    // The last start, presence or response-writing failure (empty when the
    // last such step succeeded). Safe to call from any thread.
    juce::String getLastError() const;

    // One tick: start when not started yet, end rollback windows and expired
    // transactions, serve up to 32 requests, rewrite the presence file when
    // due, then call the owner's afterTick. Called by the bridge's own 100 ms
    // timer.
    void timerCallback();

    // Builds the canonical form of a JSON value: object keys sorted, integral
    // doubles in the 64-bit range as integers; fails with one sentence for
    // values without a JSON form, non-finite numbers and over-deep nesting.
    static juce::Result canonicaliseJson (const juce::var& input, juce::var& output);

    // 1 to 128 characters of ASCII letters, digits, '.', '_' and '-', not
    // beginning with '.'.
    static bool isSafeIdentifier (const juce::String& text);

    // Whether a Description's readOnlyErrorCode is one the protocol answers
    // with: not empty, at most 128 characters, only upper-case ASCII letters,
    // digits and '_', beginning with "INSTANCE_".
    static bool isReadOnlyErrorCode (const juce::String& code);

    // The canonical text of a value and the SHA-256 hex of its UTF-8 bytes.
    static juce::String makeCanonicalText (const juce::var& canonical);
    static juce::String makeContentRevision (const juce::String& canonicalText);

    // Text of every bridge file: canonical writer output with CRLF line ends.
    static juce::String makeFileText (const juce::var& value);

    // chmod 0700 / 0600 with the system error text on failure.
    static juce::Result restrictDirectoryToCurrentUser (const juce::File& directory);
    static juce::Result restrictFileToCurrentUser (const juce::File& file);

private:
    friend struct McpPluginBridgeTestAccess;

    class TickTimer;
    using Handler = juce::var (McpPluginBridge::*) (const Request&);

    enum OperationRequirement
    {
        needsProject = 1,
        needsExpectedRevision = 2,
        needsChangeId = 4,
        needsTransactionId = 8,
        productOperation = 16,
        // A product operation that changes the product's resources: refused,
        // like every project change, while the instance is read-only.
        productChange = 32
    };

    struct Operation
    {
        const char* name;
        Handler handler;
        int requirements;
    };

    // Outcome of reading and checking one request file's bytes.
    struct RequestOutcome
    {
        Request request;
        juce::var response;
        // False when the text never became a JSON object (empty, broken,
        // half written): such an answer is not cached under the request id.
        bool bodyParsed = false;
    };

    enum class PathKind
    {
        missing,
        regularFile,
        directory,
        symbolicLink,
        other
    };

    // lstat: what the path itself is, symbolic links not followed.
    static PathKind getPathKind (const juce::File& path);

    // A result whose failure carries the protocol error code it is answered
    // with, chosen where the failure is found: rewording a message never
    // changes the code an assistant sees. It is a juce::Result, so callers
    // that only need the message take it as one.
    struct CodedResult : juce::Result
    {
        static CodedResult ok() { return CodedResult (juce::Result::ok(), {}); }
        static CodedResult fail (const char* code, const juce::String& message)
        {
            return CodedResult (juce::Result::fail (message), code);
        }
        // A failure no request is answered with (a file the bridge could not
        // write): it has no code.
        static CodedResult failWithoutCode (const juce::String& message)
        {
            return CodedResult (juce::Result::fail (message), {});
        }

        bool hasCode (const char* code) const { return errorCode == code; }

        juce::String errorCode; // empty when ok and for failures without a code

    private:
        CodedResult (juce::Result result, juce::String code) : juce::Result (std::move (result)), errorCode (std::move (code)) {}
    };

    // --- start-up, tick, presence, files (McpPluginBridge.cpp)
    juce::int64 nowMs() const;
    void runTick();
    juce::Result initialise();
    juce::Result prepareDirectory (const juce::File& directory) const;
    void writePresenceNow();
    Description getDescription() const;
    // Ok while the instance is writable; otherwise its read-only reason,
    // with the code its description names.
    CodedResult ensureWritable() const;
    void notifyApplied (const juce::String& changeId);
    // Durability::synced for responses; the presence file, rebuilt at every
    // start and renewed every few seconds, is not synced to the disk.
    enum class Durability
    {
        synced,
        notSynced
    };
    // A value whose text is over maxBytes fails with MESSAGE_TOO_LARGE (an
    // answer can carry it); the file system's failures carry no code (they
    // go to the last error).
    CodedResult writeJsonAtomically (const juce::File& target, const juce::var& value, juce::int64 maxBytes,
                                     Durability durability = Durability::synced) const;
    void setLastError (const juce::String& message);
    void clearLastError();
    void runExclusive (const std::function<void()>& work);
    void stopTimerWork();

    // --- snapshots (McpPluginBridgeSnapshots.cpp)

    // Failures: MESSAGE_TOO_LARGE for a project over maxCanonicalTextBytes,
    // EXPORT_FAILED for any other failure to read the owner's project or to
    // count its revision, INVALID_PROJECT for any other candidate that cannot be a snapshot.
    CodedResult readSnapshot (Snapshot& out) const;
    CodedResult refreshCurrentSnapshot();
    CodedResult makeCandidateSnapshot (const juce::var& project, Snapshot& out) const;
    juce::String expectedContentRevision (const Snapshot& candidate) const;
    juce::Result applySnapshot (const Snapshot& candidate, const Snapshot& previous, Snapshot& applied,
                                juce::String& errorCode, juce::String& errorMessage);
    bool restoreAndVerify (const Snapshot& previous);
    // The current snapshot with the project's full form captured now (when
    // the owner offers it): what a change must be able to go back to.
    Snapshot captureCurrent() const;
    // Puts a snapshot's project into the engine: its full form when it has
    // one and the owner can restore it, else its JSON through applyJson.
    juce::Result putProject (const Snapshot& snapshot);

    // --- requests and responses (McpPluginBridgeRequests.cpp)
    void pollRequests();
    void processRequestFile (const std::string& fileName);
    // Writes an answer; one too large for the protocol's limit is replaced
    // (in response too) by the smallest answer there is, MESSAGE_TOO_LARGE,
    // which is then what is written.
    CodedResult writeResponse (const juce::File& responseFile, const Request& request, juce::var& response);
    // After a failed write: counts the attempt and, once the attempts are
    // used up, gives the request up. True when it was given up.
    bool giveUpAfterFailedWrite (const juce::String& requestId);
    // Puts the instance folder, "requests" and "responses" back when they
    // went missing or were replaced (links and files are removed, never
    // followed) and makes presence due at once when it is missing. False
    // when the instances folder itself is no real folder any more.
    bool restoreInstanceFolder();
    // Checks, parses and executes one request's text. With answerUnparsed
    // false, text that does not become a JSON object (empty or incomplete)
    // gets no answer yet: the outcome's response stays void.
    RequestOutcome respondToRequestData (const juce::String& fileId, const char* data, size_t size,
                                         bool answerUnparsed = true);
    bool parseRequest (const juce::var& document, const juce::String& fileId, Request& request,
                       juce::String& errorCode, juce::String& errorMessage) const;
    juce::var executeRequest (const Request& request);
    juce::var makeResponse (const Request& request, bool ok, bool contentChanged, const juce::String& changeId,
                            const juce::var& project, const juce::String& errorCode,
                            const juce::String& errorMessage, const juce::var& payload) const;
    juce::var makeErrorResponse (const Request& request, const juce::String& errorCode,
                                 const juce::String& errorMessage) const;
    // The error response for a failure that carries its code.
    juce::var makeErrorResponse (const Request& request, const CodedResult& failure) const;
    const CachedResponse* findCachedResponse (const juce::String& requestId) const;
    void cacheResponse (const juce::String& requestId, const juce::var& response);
    bool hasCompletedChangeId (const juce::String& changeId) const;
    void rememberCompletedChangeId (const juce::String& changeId);
    juce::String makeFreshId() const;
    static const Operation* findOperation (const juce::String& name);
    static bool readIntegerProperty (const juce::var& object, const juce::Identifier& name, juce::int64& out);
    static bool readStringProperty (const juce::var& object, const juce::Identifier& name, juce::String& out);
    static bool checkRequestText (const char* data, size_t size, juce::String& problem);

    // --- project operations (McpPluginBridgeProject.cpp)
    juce::var executeGetJson (const Request& request);
    juce::var executeValidateJson (const Request& request);
    juce::var executeSetJson (const Request& request);
    juce::var executeUndo (const Request& request);
    bool hasOpenTransaction() const;
    // The request's project as a validated candidate snapshot; the error
    // response instead when it cannot be built or does not validate.
    std::optional<juce::var> makeValidatedCandidate (const Request& request, Snapshot& candidate) const;
    // As makeValidatedCandidate, after the checks of a project change: an
    // unused changeId, the expected project revision, a writable project.
    std::optional<juce::var> makeChangeCandidate (const Request& request, Snapshot& candidate) const;

    // --- transactions (McpPluginBridgeTransactions.cpp)
    juce::var executePrepareSet (const Request& request);
    juce::var executeCommit (const Request& request);
    juce::var executeFinalize (const Request& request);
    juce::var executeRollback (const Request& request);
    juce::var executeAbortTransaction (const Request& request);
    juce::var executeGetTransactionStatus (const Request& request);
    void expireFinalizedTransactions (juce::int64 now);
    void expireTransactionIfNeeded (juce::int64 now);
    // A committed transaction whose project was changed from outside the
    // bridge (the editor, or the host restoring a state) can be neither
    // finalized nor rolled back: it ends at once, recovered, the outside
    // change kept. Called after each refresh the bridge makes on its own.
    void endTransactionChangedElsewhere();
    const FinalizedTransaction* findFinalizedTransaction (const juce::String& transactionId) const;
    void removeFinalizedTransaction (const juce::String& transactionId);
    bool hasTerminalTransactionId (const juce::String& transactionId) const;
    bool hasCompletedRollbackTransactionId (const juce::String& transactionId) const;
    void rememberTerminalTransactionId (const juce::String& transactionId);
    void rememberCompletedRollbackTransactionId (const juce::String& transactionId);
    void rememberRolledBackTransaction (const juce::String& transactionId);

    // --- product resources (McpPluginBridgeProduct.cpp)
    juce::var executeProductResource (const Request& request);

    Config config;
    std::function<juce::int64()> clock;
    juce::File instancesDirectory;
    juce::String instanceId;
    juce::File instanceDirectory;
    juce::File presenceFile;
    juce::File requestsDirectory;
    juce::File responsesDirectory;
    Snapshot currentSnapshot;
    std::optional<UndoState> undoState;
    std::optional<TransactionState> transaction;
    std::deque<FinalizedTransaction> finalizedTransactions;
    std::deque<juce::String> terminalTransactionIds;
    std::deque<juce::String> completedRollbackTransactionIds;
    juce::String lastRecoveryTransactionId;
    juce::String lastRecoveryError;
    std::deque<CachedResponse> cachedResponses;
    std::deque<juce::String> completedChangeIds;
    // Request files that did not parse yet, by file name: when the bridge
    // first saw each (bridge clock).
    std::map<std::string, juce::int64> unparsedRequestsSeenAtMs;
    // Failed writes of answers still waiting to be written, by request id.
    std::map<juce::String, int> failedResponseWrites;
    // Every write of a response file the bridge attempted (for tests).
    int responseWriteAttempts = 0;
    bool initialised = false;
    juce::int64 retryAtMs = 0;
    juce::int64 nextPresenceAtMs = 0;
    mutable juce::SpinLock lastErrorLock;
    juce::String lastError;
    TickTimer* tickTimer = nullptr; // owned

    JUCE_DECLARE_NON_COPYABLE (McpPluginBridge)
};
} // namespace mirale
