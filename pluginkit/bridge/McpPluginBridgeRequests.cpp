#include "McpPluginBridge.h"

#include "KitTools.h"
#include "model/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale
{
namespace
{
const juce::String jsonExtension (".json");

juce::var makeEmptyObject()
{
    return juce::var (new juce::DynamicObject());
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF and
// no NUL byte (JUCE's strings end at one).
bool isCleanUtf8 (const unsigned char* data, size_t size)
{
    size_t i = 0;

    while (i < size)
    {
        const auto lead = data[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 codePoint = 0;
        juce::uint32 smallest = 0;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
        else return false;

        if (size - i <= static_cast<size_t> (extra))
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = data[i + static_cast<size_t> (k)];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += static_cast<size_t> (extra) + 1;
    }

    return true;
}

juce::String toText (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
}

enum class ReadOutcome
{
    ok,
    notRegular,
    unreadable,
    empty,
    tooLarge
};

// Reads a request file without following a link and without blocking on a
// FIFO, and never more than the size limit plus one byte.
ReadOutcome readRequestBytes (const std::string& path, std::string& bytes)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return errno == ELOOP ? ReadOutcome::notRegular : ReadOutcome::unreadable;

    struct stat info {};

    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        return ReadOutcome::unreadable;
    }

    if (! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return ReadOutcome::notRegular;
    }

    if (info.st_size <= 0)
    {
        ::close (fd);
        return ReadOutcome::empty;
    }

    if (info.st_size > McpPluginBridge::maxRequestFileBytes)
    {
        ::close (fd);
        return ReadOutcome::tooLarge;
    }

    const auto limit = static_cast<size_t> (McpPluginBridge::maxRequestFileBytes) + 1;
    bytes.resize (static_cast<size_t> (info.st_size) + 1);
    size_t total = 0;

    for (;;)
    {
        if (total == bytes.size())
        {
            if (bytes.size() >= limit)
                break;

            bytes.resize (std::min (limit, bytes.size() * 2));
        }

        const auto got = ::read (fd, bytes.data() + total, bytes.size() - total);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            ::close (fd);
            return ReadOutcome::unreadable;
        }

        if (got == 0)
            break;

        total += static_cast<size_t> (got);
    }

    ::close (fd);
    bytes.resize (total);

    if (total == 0)
        return ReadOutcome::empty;

    if (total > static_cast<size_t> (McpPluginBridge::maxRequestFileBytes))
        return ReadOutcome::tooLarge;

    return ReadOutcome::ok;
}
} // namespace

//==============================================================================
bool McpPluginBridge::isSafeIdentifier (const juce::String& text)
{
    const auto length = text.length();

    if (length < 1 || length > 128 || text[0] == '.')
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                             || c == '.' || c == '_' || c == '-';

        if (! allowed)
            return false;
    }

    return true;
}

bool McpPluginBridge::isReadOnlyErrorCode (const juce::String& code)
{
    return code.length() <= 128 && code.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
           && code.startsWith ("INSTANCE_");
}

bool McpPluginBridge::readIntegerProperty (const juce::var& object, const juce::Identifier& name, juce::int64& out)
{
    auto* dynamicObject = object.getDynamicObject();

    if (dynamicObject == nullptr)
        return false;

    const auto& value = dynamicObject->getProperties()[name];

    if (! value.isInt() && ! value.isInt64())
        return false;

    out = static_cast<juce::int64> (value);
    return true;
}

bool McpPluginBridge::readStringProperty (const juce::var& object, const juce::Identifier& name, juce::String& out)
{
    auto* dynamicObject = object.getDynamicObject();

    if (dynamicObject == nullptr)
        return false;

    const auto& value = dynamicObject->getProperties()[name];

    if (! value.isString())
        return false;

    out = value.toString();
    return true;
}

// Checks request text before JUCE's parser sees it. The parser recurses once
// per nested array or object (hostile nesting overflows the stack) and
// silently wraps integer literals beyond 64 bits (so a revision or a time
// could read as a different, valid number). Brackets and digits inside
// strings (double- or single-quoted, as JUCE accepts both) do not count.
bool McpPluginBridge::checkRequestText (const char* data, size_t size, juce::String& problem)
{
    constexpr auto largest = static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max());
    int depth = 0;
    char quote = 0;
    size_t i = 0;

    while (i < size)
    {
        const char c = data[i];

        if (quote != 0)
        {
            if (c == '\\')
                i += 2;
            else
            {
                if (c == quote)
                    quote = 0;

                ++i;
            }

            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
            ++i;
            continue;
        }

        if (c == '[' || c == '{')
        {
            if (++depth > maxJsonNestingDepth)
            {
                problem = "Request JSON is nested too deeply";
                return false;
            }

            ++i;
            continue;
        }

        if (c == ']' || c == '}')
        {
            if (depth > 0)
                --depth;

            ++i;
            continue;
        }

        if (c == '-' || (c >= '0' && c <= '9'))
        {
            if (c == '-')
                ++i;

            juce::uint64 value = 0;
            bool overflow = false;

            while (i < size && data[i] >= '0' && data[i] <= '9')
            {
                const auto digit = static_cast<juce::uint64> (data[i] - '0');

                if (value > (largest - digit) / 10)
                    overflow = true;
                else
                    value = value * 10 + digit;

                ++i;
            }

            if (i < size && (data[i] == '.' || data[i] == 'e' || data[i] == 'E'))
            {
                // A fraction or exponent: read as a double, which cannot wrap.
                while (i < size && ((data[i] >= '0' && data[i] <= '9') || data[i] == '.'
                                    || data[i] == 'e' || data[i] == 'E' || data[i] == '+' || data[i] == '-'))
                    ++i;

                continue;
            }

            if (overflow)
            {
                problem = "Request contains an integer that is out of range";
                return false;
            }

            continue;
        }

        ++i;
    }

    return true;
}

//==============================================================================
const McpPluginBridge::Operation* McpPluginBridge::findOperation (const juce::String& name)
{
    // The dispatch table: every operation a request may name, what the request
    // must carry for it, and its handler. Product operations skip the project
    // refresh before dispatch; they are the kit tools, taken from the kit
    // tools' own table.
    static const auto operations = []
    {
        std::vector<Operation> table = {
            { "get_json",      &McpPluginBridge::executeGetJson,      0 },
            { "validate_json", &McpPluginBridge::executeValidateJson, needsProject },
            { "set_json",      &McpPluginBridge::executeSetJson,      needsProject | needsExpectedRevision | needsChangeId },
            { "undo",          &McpPluginBridge::executeUndo,         needsExpectedRevision | needsChangeId },
            { "prepare_set",   &McpPluginBridge::executePrepareSet,
              needsProject | needsExpectedRevision | needsChangeId | needsTransactionId },
            { "commit",                 &McpPluginBridge::executeCommit,               needsTransactionId },
            { "finalize",               &McpPluginBridge::executeFinalize,             needsTransactionId },
            { "rollback",               &McpPluginBridge::executeRollback,             needsTransactionId },
            { "get_transaction_status", &McpPluginBridge::executeGetTransactionStatus, 0 },
            { "abort_transaction",      &McpPluginBridge::executeAbortTransaction,     needsTransactionId },
        };

        for (const auto& tool : getKitToolOperations())
        {
            const int requirements = tool.changesKits ? productOperation | productChange : productOperation;
            table.push_back ({ tool.operation, &McpPluginBridge::executeProductResource, requirements });
        }

        return table;
    }();

    for (const auto& operation : operations)
        if (name == operation.name)
            return &operation;

    return nullptr;
}

juce::String McpPluginBridge::makeFreshId() const
{
    return juce::Uuid().toDashedString().toLowerCase();
}

//==============================================================================
void McpPluginBridge::pollRequests()
{
    // A requests folder swapped for a link (or anything else) is not read.
    if (getPathKind (requestsDirectory) != PathKind::directory)
        return;

    const auto folderPath = requestsDirectory.getFullPathName().toStdString();
    auto* folder = ::opendir (folderPath.c_str());

    if (folder == nullptr)
        return;

    std::vector<std::string> names;

    while (const auto* entry = ::readdir (folder))
    {
        const std::string name (entry->d_name);

        if (name.size() < 5 || name.compare (name.size() - 5, 5, ".json") != 0)
            continue;

        struct stat info {};

        if (::lstat ((folderPath + "/" + name).c_str(), &info) != 0 || S_ISDIR (info.st_mode))
            continue;

        names.push_back (name);
    }

    ::closedir (folder);

    // Byte order, which is code point order for UTF-8 names.
    std::sort (names.begin(), names.end());

    // Files that went away while waiting to parse are forgotten.
    for (auto it = unparsedRequestsSeenAtMs.begin(); it != unparsedRequestsSeenAtMs.end();)
    {
        if (std::binary_search (names.begin(), names.end(), it->first))
            ++it;
        else
            it = unparsedRequestsSeenAtMs.erase (it);
    }

    const auto count = std::min (names.size(), static_cast<size_t> (maxRequestsPerTick));

    for (size_t i = 0; i < count; ++i)
        processRequestFile (names[i]);
}

void McpPluginBridge::processRequestFile (const std::string& fileName)
{
    refreshCurrentSnapshot();

    const auto path = requestsDirectory.getFullPathName().toStdString() + "/" + fileName;
    const auto stem = fileName.substr (0, fileName.size() - 5);
    const bool nameIsSafe = isCleanUtf8 (reinterpret_cast<const unsigned char*> (stem.data()), stem.size())
                            && isSafeIdentifier (toText (stem));
    const auto fileId = nameIsSafe ? toText (stem) : makeFreshId();
    const auto responseFile = responsesDirectory.getChildFile (fileId + jsonExtension);

    Request request;
    request.requestId = fileId;
    request.instanceId = instanceId;

    const auto removeRequest = [this, &path, &fileName]
    {
        ::unlink (path.c_str());
        unparsedRequestsSeenAtMs.erase (fileName);
    };

    // Writes an answer. The request is first moved aside under a name no
    // listing picks up, so that it is out of the folder before its answer
    // appears: a client that sends its next request under the same name as
    // soon as it reads the answer (a retry of a body that never parsed) never
    // has that request removed along with the old one. Once the answer is
    // out the request is gone; a failed write puts it back for a later tick
    // (unless a new request took its name meanwhile), a limited number of
    // times.
    const auto answer = [&] (juce::var response, const Request& answered, bool cache)
    {
        const auto aside = path + ".answering";
        const bool movedAside = ::rename (path.c_str(), aside.c_str()) == 0;
        const auto written = writeResponse (responseFile, answered, response);

        if (cache)
            cacheResponse (fileId, response);

        const bool done = written.wasOk() || giveUpAfterFailedWrite (fileId);

        if (written.wasOk())
        {
            failedResponseWrites.erase (fileId);
            clearLastError();
        }
        else
        {
            setLastError (written.getErrorMessage());
        }

        if (movedAside)
        {
            if (! done)
                ::link (aside.c_str(), path.c_str()); // fails, as it should, over a newer request
            ::unlink (aside.c_str());

            if (done)
                unparsedRequestsSeenAtMs.erase (fileName);
        }
        else if (done)
        {
            removeRequest(); // it could not be moved: removed where it is
        }
    };

    // Links and special files are answered without being opened.
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0)
    {
        unparsedRequestsSeenAtMs.erase (fileName);
        return;
    }

    if (! S_ISREG (info.st_mode))
    {
        const auto message = S_ISLNK (info.st_mode) ? "Request files cannot be symbolic links"
                                                    : "Request files must be regular files";
        answer (makeErrorResponse (request, "INVALID_REQUEST", message), request, false);
        return;
    }

    if (nameIsSafe)
    {
        if (const auto* cached = findCachedResponse (fileId))
        {
            // Answered already and the answer still waiting: drop the repeat.
            // Only an answer this bridge wrote counts: a stale file under the
            // id that it never wrote does not make a new request vanish.
            if (failedResponseWrites.count (fileId) == 0 && getPathKind (responseFile) == PathKind::regularFile)
            {
                removeRequest();
                return;
            }

            answer (cached->response, request, false);
            return;
        }
    }

    // A file that does not parse yet and changed less than a second ago may
    // still be being written (a client that writes in parts): it is left for
    // a later tick, for a few seconds at most after it was first seen.
    const auto changedAtMs = static_cast<juce::int64> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    const auto seenAt = unparsedRequestsSeenAtMs.emplace (fileName, nowMs()).first->second;
    const bool mayStillBeWritten = juce::Time::currentTimeMillis() - changedAtMs < unparsedRequestSettleMs
                                   && nowMs() - seenAt < maxUnparsedRequestWaitMs;

    RequestOutcome outcome;
    outcome.request = request;
    std::string bytes;

    switch (readRequestBytes (path, bytes))
    {
        case ReadOutcome::ok:
            outcome = respondToRequestData (fileId, bytes.data(), bytes.size(), ! mayStillBeWritten);
            break;

        case ReadOutcome::notRegular:
            outcome.response = makeErrorResponse (request, "INVALID_REQUEST", "Request files must be regular files");
            break;

        case ReadOutcome::unreadable:
            outcome.response = makeErrorResponse (request, "INVALID_REQUEST", "Request file could not be read");
            break;

        case ReadOutcome::empty:
            if (! mayStillBeWritten)
                outcome.response = makeErrorResponse (request, "INVALID_REQUEST", "Request file is empty");
            break;

        case ReadOutcome::tooLarge:
            outcome.response = makeErrorResponse (request, "MESSAGE_TOO_LARGE", "Request exceeds the 4 MB limit");
            break;
    }

    // Not complete yet: asked again on a later tick.
    if (outcome.response.isVoid())
        return;

    // Answers always go under the file's own id. Only answers to requests
    // that parsed are cached: a body that never parsed may be sent again
    // under the same id and then runs afresh. A fresh id stands in for a name
    // that is no safe id; nobody can ask for it again, so it is not cached.
    answer (outcome.response, outcome.request, nameIsSafe && outcome.bodyParsed);
}

McpPluginBridge::CodedResult McpPluginBridge::writeResponse (const juce::File& responseFile, const Request& request,
                                                             juce::var& response)
{
    ++responseWriteAttempts;
    auto written = writeJsonAtomically (responseFile, response, maxResponseFileBytes);

    // Too large for the protocol: the smallest answer there is instead, that
    // failure, so the request gets an answer and is never built and written
    // again. Any other failure leaves the answer as it is, to be written
    // again on a later tick.
    if (written.failed() && written.hasCode ("MESSAGE_TOO_LARGE"))
    {
        response = makeErrorResponse (request, written);
        ++responseWriteAttempts;
        written = writeJsonAtomically (responseFile, response, maxResponseFileBytes);
    }

    return written;
}

bool McpPluginBridge::giveUpAfterFailedWrite (const juce::String& requestId)
{
    if (++failedResponseWrites[requestId] < maxResponseWriteAttempts)
        return false;

    failedResponseWrites.erase (requestId);
    return true;
}

McpPluginBridge::RequestOutcome McpPluginBridge::respondToRequestData (const juce::String& fileId, const char* data, size_t size,
                                                                       bool answerUnparsed)
{
    RequestOutcome outcome;
    auto& request = outcome.request;
    request.requestId = fileId;
    request.instanceId = instanceId;

    if (size == 0)
    {
        if (answerUnparsed)
            outcome.response = makeErrorResponse (request, "INVALID_REQUEST", "Request file is empty");

        return outcome;
    }

    if (size > static_cast<size_t> (maxRequestFileBytes))
    {
        outcome.response = makeErrorResponse (request, "MESSAGE_TOO_LARGE", "Request exceeds the 4 MB limit");
        return outcome;
    }

    juce::String problem;

    if (! checkRequestText (data, size, problem))
    {
        outcome.response = makeErrorResponse (request, "INVALID_REQUEST", problem);
        return outcome;
    }

    // A UTF-8 byte-order mark is skipped; text that is not clean UTF-8 is no
    // JSON document.
    if (size >= 3 && static_cast<unsigned char> (data[0]) == 0xef && static_cast<unsigned char> (data[1]) == 0xbb
        && static_cast<unsigned char> (data[2]) == 0xbf)
    {
        data += 3;
        size -= 3;
    }

    juce::var document;

    if (isCleanUtf8 (reinterpret_cast<const unsigned char*> (data), size))
        Kadro::JsonText::parse (juce::String::fromUTF8 (data, static_cast<int> (size)), document);

    outcome.bodyParsed = document.getDynamicObject() != nullptr;

    if (! outcome.bodyParsed && ! answerUnparsed)
        return outcome;

    juce::String errorCode, errorMessage;

    if (parseRequest (document, fileId, request, errorCode, errorMessage))
        runExclusive ([this, &outcome, &request] { outcome.response = executeRequest (request); });
    else
        outcome.response = makeErrorResponse (request, errorCode, errorMessage);

    return outcome;
}

bool McpPluginBridge::parseRequest (const juce::var& document, const juce::String& fileId, Request& request,
                                    juce::String& errorCode, juce::String& errorMessage) const
{
    const auto fail = [&] (const char* code, const char* message)
    {
        errorCode = code;
        errorMessage = message;
        return false;
    };

    auto* object = document.getDynamicObject();

    if (object == nullptr)
        return fail ("INVALID_REQUEST", "Request is not a JSON object");

    const auto& properties = object->getProperties();
    juce::String text;
    juce::int64 number = 0;

    if (! readStringProperty (document, "format", text) || text != "mirale-mcp-request")
        return fail ("UNSUPPORTED_FORMAT", "Unsupported MCP request format");

    if (! readIntegerProperty (document, "version", number) || number != 1)
        return fail ("UNSUPPORTED_VERSION", "Unsupported MCP request version");

    // The request id never comes from the document: the answer is written
    // and cached under the file's own id, so a document naming another
    // request can neither overwrite that request's answer nor get it dropped.
    juce::String documentRequestId;

    if (! readStringProperty (document, "requestId", documentRequestId) || ! isSafeIdentifier (documentRequestId))
        return fail ("INVALID_REQUEST", "Request ID is invalid");

    if (documentRequestId != fileId)
        return fail ("INVALID_REQUEST", "Request filename must match requestId");

    if (! readStringProperty (document, "instanceId", text) || text != instanceId)
        return fail ("WRONG_INSTANCE", "Request targets a different plugin instance");

    if (readStringProperty (document, "operation", text))
        request.operation = text;

    const auto* operation = findOperation (request.operation);

    if (operation == nullptr)
        return fail ("UNSUPPORTED_OPERATION", "Unsupported MCP operation");

    if (! readIntegerProperty (document, "createdAtMs", request.createdAtMs)
        || ! readIntegerProperty (document, "expiresAtMs", request.expiresAtMs)
        || request.createdAtMs <= 0 || request.createdAtMs >= request.expiresAtMs)
        return fail ("INVALID_REQUEST", "Request timestamps are invalid");

    const auto now = nowMs();

    if (request.createdAtMs > now + maxClockAheadMs)
        return fail ("INVALID_REQUEST", "Request creation time is in the future");

    if (now >= request.expiresAtMs)
        return fail ("REQUEST_EXPIRED", "Request has expired");

    if (properties.contains ("expectedRevision"))
    {
        if (! readIntegerProperty (document, "expectedRevision", request.expectedRevision) || request.expectedRevision < 1)
            return fail ("INVALID_REQUEST", "expectedRevision is invalid");

        request.hasExpectedRevision = true;
    }

    if (properties.contains ("project"))
        request.project = properties["project"].clone();

    if (properties.contains ("payload"))
    {
        request.payload = properties["payload"].clone();

        if (request.payload.getDynamicObject() == nullptr)
            return fail ("INVALID_REQUEST", "payload must be a JSON object");
    }

    if (properties.contains ("transactionId"))
    {
        const bool isString = readStringProperty (document, "transactionId", request.transactionId);

        if (! isString || ! isSafeIdentifier (request.transactionId))
            return fail ("INVALID_REQUEST", "transactionId is invalid");
    }

    if (properties.contains ("changeId"))
    {
        const bool isString = readStringProperty (document, "changeId", request.changeId);

        if (! isString || ! isSafeIdentifier (request.changeId))
            return fail ("INVALID_REQUEST", "changeId is invalid");
    }

    const auto requirements = operation->requirements;

    if ((requirements & needsProject) != 0 && request.project.getDynamicObject() == nullptr)
        return fail ("INVALID_REQUEST", "This operation requires a project object");

    if ((requirements & needsExpectedRevision) != 0 && ! request.hasExpectedRevision)
        return fail ("INVALID_REQUEST", "This operation requires expectedRevision");

    if ((requirements & needsTransactionId) != 0 && request.transactionId.isEmpty())
        return fail ("INVALID_REQUEST", "This operation requires transactionId");

    if ((requirements & needsChangeId) != 0 && request.changeId.isEmpty())
        return fail ("INVALID_REQUEST", "This operation requires changeId");

    if ((requirements & productOperation) != 0 && request.payload.getDynamicObject() == nullptr)
        return fail ("INVALID_REQUEST", "This operation requires a payload object");

    return true;
}

juce::var McpPluginBridge::executeRequest (const Request& request)
{
    const auto* operation = findOperation (request.operation);

    if (operation == nullptr)
        return makeErrorResponse (request, "UNSUPPORTED_OPERATION", "Unsupported MCP operation");

    if ((operation->requirements & productOperation) == 0)
    {
        const auto refreshed = refreshCurrentSnapshot();

        if (refreshed.failed())
            return makeErrorResponse (request, refreshed);

        endTransactionChangedElsewhere();
    }

    return (this->*(operation->handler)) (request);
}

//==============================================================================
juce::var McpPluginBridge::makeResponse (const Request& request, bool ok, bool contentChanged, const juce::String& changeId,
                                         const juce::var& project, const juce::String& errorCode,
                                         const juce::String& errorMessage, const juce::var& payload) const
{
    auto* object = new juce::DynamicObject();
    juce::var response (object);

    object->setProperty ("format", "mirale-mcp-response");
    object->setProperty ("version", 1);
    object->setProperty ("requestId", request.requestId);
    object->setProperty ("instanceId", instanceId);
    object->setProperty ("operation", request.operation);
    object->setProperty ("ok", ok);
    object->setProperty ("revision", currentSnapshot.revision);
    object->setProperty ("contentRevision", currentSnapshot.contentRevision);
    object->setProperty ("contentChanged", contentChanged);
    object->setProperty ("changeId", changeId);
    object->setProperty ("project", project.clone());
    object->setProperty ("payload", payload.getDynamicObject() != nullptr ? payload.clone() : makeEmptyObject());
    object->setProperty ("errorCode", errorCode);
    object->setProperty ("errorMessage", errorMessage);
    return response;
}

juce::var McpPluginBridge::makeErrorResponse (const Request& request, const juce::String& errorCode,
                                              const juce::String& errorMessage) const
{
    return makeResponse (request, false, false, request.changeId, juce::var(), errorCode, errorMessage, juce::var());
}

juce::var McpPluginBridge::makeErrorResponse (const Request& request, const CodedResult& failure) const
{
    return makeErrorResponse (request, failure.errorCode, failure.getErrorMessage());
}

//==============================================================================
const McpPluginBridge::CachedResponse* McpPluginBridge::findCachedResponse (const juce::String& requestId) const
{
    for (const auto& entry : cachedResponses)
        if (entry.requestId == requestId)
            return &entry;

    return nullptr;
}

void McpPluginBridge::cacheResponse (const juce::String& requestId, const juce::var& response)
{
    if (findCachedResponse (requestId) != nullptr)
        return;

    cachedResponses.push_back ({ requestId, response.clone() });

    while (cachedResponses.size() > maxCachedResponses)
        cachedResponses.pop_front();
}

bool McpPluginBridge::hasCompletedChangeId (const juce::String& changeId) const
{
    return std::find (completedChangeIds.begin(), completedChangeIds.end(), changeId) != completedChangeIds.end();
}

void McpPluginBridge::rememberCompletedChangeId (const juce::String& changeId)
{
    if (changeId.isEmpty() || hasCompletedChangeId (changeId))
        return;

    completedChangeIds.push_back (changeId);

    while (completedChangeIds.size() > maxCompletedChangeIds)
        completedChangeIds.pop_front();
}
} // namespace mirale
