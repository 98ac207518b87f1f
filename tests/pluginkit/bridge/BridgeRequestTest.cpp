/*
 * Drives the request folder of a running bridge from end to end. Most tests write request files
 * through the test client, call tick() to let the bridge work through the folder once, and read
 * back the response files it publishes. The fixture's helpers list a folder's names in sorted
 * order, write raw bytes, and take the single response answering an id. With these the tests check
 * each refusal code, message and echoed field, then special files, replays answered from a cache,
 * the per-tick limit, a responses folder swapped for a link, and answers that cannot be written.
 * The last tests call the identifier and read-only code predicates directly.
 */
#include "BridgeTestSupport.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/types.h>

namespace KadroTest
{
namespace fs = std::filesystem;

// Starts a bridge before each test and adds helpers over the client's requests and responses
// folders for the fixture's instance.
class BridgeRequestTest : public BridgeFixture
{
protected:
    // Every test here needs a running bridge. Its start-up read is what the revision 1 expected in
    // later checks refers to.
    void SetUp() override { startBridge(); }

    // Folder paths come from the client for this instance, so the tests and the bridge agree on
    // where files go.
    fs::path requests() const { return client->requestsFolder (instance); }
    fs::path responses() const { return client->responsesFolder (instance); }

    // Returns the bare file names in a folder. std::filesystem::directory_iterator throws if the
    // folder does not exist, so this is only called where the folder is known to exist.
    std::vector<std::string> names (const fs::path& folder) const
    {
        std::vector<std::string> result;

        for (const auto& entry : fs::directory_iterator (folder))
            result.push_back (entry.path().filename().string());

        // Directory iteration order is unspecified, so the names are sorted before being compared
        // with expected vectors.
        std::sort (result.begin(), result.end());
        return result;
    }

    // Writes raw bytes as requests/<fileName>, ticks once and returns the
    // response written under responseId (null when none).
    Json callRaw (const std::string& fileName, const std::string& bytes, const std::string& responseId)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void, and this one returns the response.
        EXPECT_TRUE (writeSettledRequestFile (fileName, bytes));
        tick();
        // A missing response becomes a default Json, so the caller's field checks fail and are
        // reported instead of throwing on an empty optional.
        return client->takeResponse (instance, responseId).value_or (Json());
    }

    // The one response file that appeared under an id nobody chose.
    Json takeOnlyResponse()
    {
        // Used when the bridge had to choose the response id itself. The test then expects exactly
        // one file in the responses folder.
        const auto files = names (responses());
        EXPECT_EQ (files.size(), 1u);

        if (files.size() != 1)
            return {};

        // Strips the five characters of ".json" to get the id. For example, "abc.json" (8
        // characters) gives substr (0, 3), which is "abc".
        const auto id = files.front().substr (0, files.front().size() - 5);
        // The id the bridge chose must itself pass the same identifier rule that request ids are
        // held to.
        EXPECT_TRUE (Bridge::isSafeIdentifier (id)) << id;
        return client->takeResponse (instance, id).value_or (Json());
    }
};

//==============================================================================
TEST_F (BridgeRequestTest, ResponseCarriesAllFourteenKeysInOrder)
{
    // sendRequest returns the id it wrote the request under, and the response file is named after
    // that id.
    const auto id = client->sendRequest (instance, request ("get_json"));
    tick();

    // The raw text is read before parsing so the line endings and file mode can be checked as well
    // as the content.
    const auto text = readFileBytes (responses() / (id + ".json")).value_or ("");
    // The published response uses CRLF line endings.
    EXPECT_NE (text.find ("\r\n"), std::string::npos);
    // Response files are created readable and writable by the owner only.
    EXPECT_EQ (modeOf (juce::File (juce::String ((responses() / (id + ".json")).string()))), 0600);

    Json response;
    ASSERT_TRUE (parseJson (text, response));

    // The order of the response keys is fixed, so the parsed key list must match this exact
    // sequence of fourteen names.
    const std::vector<std::string> keys { "format", "version", "requestId", "instanceId", "operation", "ok", "revision",
                                          "contentRevision", "contentChanged", "changeId", "project", "payload",
                                          "errorCode", "errorMessage" };
    EXPECT_EQ (response.keys(), keys);
    EXPECT_EQ (response["format"].asString(), "mirale-mcp-response");
    EXPECT_EQ (response["version"], Json (1));
    EXPECT_EQ (response["requestId"].asString(), id);
    EXPECT_EQ (response["instanceId"].asString(), instance.instanceId);
    EXPECT_EQ (response["operation"].asString(), "get_json");
    EXPECT_EQ (response["ok"], Json (true));
    // A successful get_json here answers with an empty payload object, not null.
    EXPECT_EQ (response["payload"], Json::makeObject());
    EXPECT_EQ (response["errorCode"].asString(), "");

    // The request file is gone once answered.
    EXPECT_TRUE (names (requests()).empty());

    // An error: null project, empty payload.
    auto wrong = request ("get_json");
    // A different instanceId makes the request fail the instance check while every other field
    // stays valid.
    wrong.set ("instanceId", "someone-else");
    // Even a refused request carries the current revision and contentRevision of the bridge's
    // snapshot, as the next checks show.
    const auto error = call (wrong);
    EXPECT_EQ (error["ok"], Json (false));
    EXPECT_TRUE (error["project"].isNull());
    EXPECT_EQ (error["payload"], Json::makeObject());
    EXPECT_EQ (error["revision"], Json (1));
    EXPECT_EQ (error["contentRevision"].asString(), instance.presence["contentRevision"].asString());
}

// Each case breaks one field of an otherwise valid request. Because the response only echoes
// fields that the checks got past, the expected echoes also show how far the checks ran.
TEST_F (BridgeRequestTest, EveryRequestCheckInOrder)
{
    // echoedOperation and echoedChangeId default to empty for cases whose response must carry no
    // operation or changeId.
    struct Case
    {
        const char* name;
        std::string operation;
        // The current time is passed in so that timestamp cases can be set relative to the
        // fixture's clock.
        std::function<void (Json&, juce::int64 now)> change;
        const char* code;
        const char* message;
        std::string echoedOperation = "";
        std::string echoedChangeId = "";
    };

    // Used where the operation name itself is the fault, so the request body needs no change.
    const auto noChange = [] (Json&, juce::int64) {};

    // The timestamp cases pin down the bounds. Creation up to 5000 ms ahead of now passes, but
    // 5001 ms is refused. An expiry equal to now is already expired. createdAtMs must be a
    // positive integer strictly below expiresAtMs. The two changeId cases show that changeId is
    // echoed even when invalid, and that it is checked before set_json's project.
    const Case cases[] = {
        { "format missing", "get_json", [] (Json& r, auto) { r.remove ("format"); }, "UNSUPPORTED_FORMAT", "Unsupported MCP request format" },
        { "format other", "get_json", [] (Json& r, auto) { r.set ("format", "mirale-mcp-response"); }, "UNSUPPORTED_FORMAT", "Unsupported MCP request format" },
        { "version 1.0", "get_json", [] (Json& r, auto) { r.set ("version", 1.0); }, "UNSUPPORTED_VERSION", "Unsupported MCP request version" },
        { "version as text", "get_json", [] (Json& r, auto) { r.set ("version", "1"); }, "UNSUPPORTED_VERSION", "Unsupported MCP request version" },
        { "version 2", "get_json", [] (Json& r, auto) { r.set ("version", 2); }, "UNSUPPORTED_VERSION", "Unsupported MCP request version" },
        { "requestId a number", "get_json", [] (Json& r, auto) { r.set ("requestId", 5); }, "INVALID_REQUEST", "Request ID is invalid" },
        { "requestId unsafe", "get_json", [] (Json& r, auto) { r.set ("requestId", "a/b"); }, "INVALID_REQUEST", "Request ID is invalid" },
        { "requestId of another file", "get_json", [] (Json& r, auto) { r.set ("requestId", "other"); }, "INVALID_REQUEST", "Request filename must match requestId" },
        { "instanceId missing", "get_json", [] (Json& r, auto) { r.remove ("instanceId"); }, "WRONG_INSTANCE", "Request targets a different plugin instance" },
        { "instanceId upper case", "get_json",
          [] (Json& r, auto) { auto id = r["instanceId"].asString(); for (auto& ch : id) ch = (char) std::toupper (ch); r.set ("instanceId", id); },
          "WRONG_INSTANCE", "Request targets a different plugin instance" },
        { "operation in upper case", "GET_JSON", noChange, "UNSUPPORTED_OPERATION", "Unsupported MCP operation", "GET_JSON" },
        { "operation not offered", "redo", noChange, "UNSUPPORTED_OPERATION", "Unsupported MCP operation", "redo" },
        { "operation a number", "get_json", [] (Json& r, auto) { r.set ("operation", 5); }, "UNSUPPORTED_OPERATION", "Unsupported MCP operation" },
        { "createdAtMs with fraction", "get_json", [] (Json& r, auto now) { r.set ("createdAtMs", (double) now + 0.5); },
          "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "createdAtMs 0", "get_json", [] (Json& r, auto) { r.set ("createdAtMs", 0); }, "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "created equals expires", "get_json", [] (Json& r, auto now) { r.set ("expiresAtMs", (long long) now); r.set ("createdAtMs", (long long) now); },
          "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "expiresAtMs missing", "get_json", [] (Json& r, auto) { r.remove ("expiresAtMs"); }, "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "created 5001 ms ahead", "get_json", [] (Json& r, auto now) { r.set ("createdAtMs", (long long) now + 5001); },
          "INVALID_REQUEST", "Request creation time is in the future", "get_json" },
        { "expires now", "get_json", [] (Json& r, auto now) { r.set ("createdAtMs", (long long) now - 10); r.set ("expiresAtMs", (long long) now); },
          "REQUEST_EXPIRED", "Request has expired", "get_json" },
        { "expectedRevision 0", "get_json", [] (Json& r, auto) { r.set ("expectedRevision", 0); }, "INVALID_REQUEST", "expectedRevision is invalid", "get_json" },
        { "expectedRevision 1.0", "get_json", [] (Json& r, auto) { r.set ("expectedRevision", 1.0); }, "INVALID_REQUEST", "expectedRevision is invalid", "get_json" },
        { "expectedRevision null", "get_json", [] (Json& r, auto) { r.set ("expectedRevision", nullptr); }, "INVALID_REQUEST", "expectedRevision is invalid", "get_json" },
        { "payload null", "get_json", [] (Json& r, auto) { r.set ("payload", nullptr); }, "INVALID_REQUEST", "payload must be a JSON object", "get_json" },
        { "payload array", "get_json", [] (Json& r, auto) { r.set ("payload", Json::makeArray()); }, "INVALID_REQUEST", "payload must be a JSON object", "get_json" },
        { "transactionId unsafe", "get_json", [] (Json& r, auto) { r.set ("transactionId", "a b"); }, "INVALID_REQUEST", "transactionId is invalid", "get_json" },
        { "changeId unsafe, echoed", "get_json", [] (Json& r, auto) { r.set ("changeId", ".hidden"); },
          "INVALID_REQUEST", "changeId is invalid", "get_json", ".hidden" },
        { "changeId checked before the project", "set_json", [] (Json& r, auto) { r.set ("changeId", "x y"); },
          "INVALID_REQUEST", "changeId is invalid", "set_json", "x y" },
        { "validate_json without project", "validate_json", noChange, "INVALID_REQUEST", "This operation requires a project object", "validate_json" },
        { "set_json with an array project", "set_json", [] (Json& r, auto) { r.set ("project", Json::makeArray()); },
          "INVALID_REQUEST", "This operation requires a project object", "set_json" },
        { "set_json without expectedRevision", "set_json", [] (Json& r, auto) { r.set ("project", Json::makeObject()); },
          "INVALID_REQUEST", "This operation requires expectedRevision", "set_json" },
        { "undo without changeId", "undo", [] (Json& r, auto) { r.set ("expectedRevision", 1); },
          "INVALID_REQUEST", "This operation requires changeId", "undo" },
    };

    for (const auto& c : cases)
    {
        // request() builds a valid request for the given operation, which the case then breaks in
        // one place.
        auto r = request (c.operation);
        c.change (r, now);

        // A second request() call is made only for its generated id, which gives each case a fresh
        // file name.
        const auto fileId = request ("get_json")["requestId"].asString();
        // A body id that starts with "req-" is treated as generated and renamed to match the file.
        // Cases that set their own id (5, "a/b", "other") keep it, so the id checks see the fault.
        if (r["requestId"].isString() && r["requestId"].asString().rfind ("req-", 0) == 0)
            r.set ("requestId", fileId);

        // The response is looked up under the file's id even when the body's requestId is bad. A
        // refusal is always addressed by file name.
        const auto response = callRaw (fileId + ".json", writeJson (r), fileId);
        EXPECT_EQ (response["ok"], Json (false)) << c.name;
        EXPECT_EQ (response["requestId"].asString(), fileId) << c.name;
        EXPECT_EQ (response["errorCode"].asString(), c.code) << c.name;
        EXPECT_EQ (response["errorMessage"].asString(), c.message) << c.name;
        EXPECT_EQ (response["operation"].asString(), c.echoedOperation) << c.name;
        EXPECT_EQ (response["changeId"].asString(), c.echoedChangeId) << c.name;
        // A refused request file is removed just as an answered one is, so nothing is left to be
        // retried.
        EXPECT_TRUE (names (requests()).empty()) << c.name;
    }

    // The edges that pass: 5000 ms ahead, created 1 ms before expiry,
    // unknown keys, a project that get_json does not need.
    auto r = request ("get_json");
    // 5000 ms ahead is the largest accepted skew. An expiry 1 ms after creation still keeps
    // creation strictly before expiry.
    r.set ("createdAtMs", (long long) now + 5000);
    r.set ("expiresAtMs", (long long) now + 5001);
    // Keys the bridge does not know are ignored, and so is a project that is not an object when
    // the operation does not use it.
    r.set ("somethingElse", Json::makeArray ({ 1, 2 }));
    r.set ("project", "not needed");
    EXPECT_EQ (call (r)["ok"], Json (true));
}

TEST_F (BridgeRequestTest, UnreadableTextIsRefusedBeforeParsing)
{
    // Produces the bytes of a valid get_json request under a given id. The broken cases are built
    // from it.
    const auto valid = [this] (const std::string& id)
    {
        auto r = request ("get_json");
        r.set ("requestId", id);
        return writeJson (r);
    };

    struct Case
    {
        const char* name;
        std::function<std::string (const std::string& id)> bytes;
        const char* code;
        const char* message;
    };

    // Drops the final character of the valid text and appends ", key: value}". This assumes
    // writeJson's output ends with the closing brace. For example, {"a": 1} becomes {"a": 1, "x":
    // 2}.
    const auto withKey = [&] (const std::string& id, const std::string& keyAndValue)
    {
        auto text = valid (id);
        return text.substr (0, text.size() - 1) + ", " + keyAndValue + "}";
    };

    // These files fail before any field is read. The 50000 '[' bytes are reported as too deep, not
    // as broken JSON. 600 nested brackets are refused, while 500 pass below. Of the integers,
    // 2^64+1 and -2^63 are refused. A file of spaces only one byte over the limit gets
    // MESSAGE_TOO_LARGE, so size is checked before parsing.
    const Case cases[] = {
        { "empty", [] (auto&) { return std::string(); }, "INVALID_REQUEST", "Request file is empty" },
        { "not JSON", [] (auto&) { return std::string ("hello"); }, "INVALID_REQUEST", "Request is not a JSON object" },
        { "an array", [] (auto&) { return std::string ("[1, 2]"); }, "INVALID_REQUEST", "Request is not a JSON object" },
        { "broken UTF-8", [&] (auto& id) { return "\xff" + valid (id); }, "INVALID_REQUEST", "Request is not a JSON object" },
        { "a NUL byte", [&] (auto& id) { return withKey (id, std::string ("\"x\": \"a") + '\0' + "b\""); }, "INVALID_REQUEST", "Request is not a JSON object" },
        { "50 KB of brackets", [] (auto&) { return std::string (50000, '['); }, "INVALID_REQUEST", "Request JSON is nested too deeply" },
        { "deep project", [&] (auto& id) { return withKey (id, "\"project\": " + std::string (600, '[') + std::string (600, ']')); },
          "INVALID_REQUEST", "Request JSON is nested too deeply" },
        { "revision beyond 64 bits", [&] (auto& id) { return withKey (id, "\"expectedRevision\": 18446744073709551617"); },
          "INVALID_REQUEST", "Request contains an integer that is out of range" },
        { "time beyond 64 bits", [&] (auto& id) { return withKey (id, "\"x\": -9223372036854775808"); },
          "INVALID_REQUEST", "Request contains an integer that is out of range" },
        { "4 MB and one byte", [] (auto&) { return std::string ((size_t) Bridge::maxRequestFileBytes + 1, ' '); },
          "MESSAGE_TOO_LARGE", "Request exceeds the 4 MB limit" },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh id, so responses from earlier cases cannot be mistaken for this
        // one.
        const auto id = request ("get_json")["requestId"].asString();
        const auto response = callRaw (id + ".json", c.bytes (id), id);
        EXPECT_EQ (response["errorCode"].asString(), c.code) << c.name;
        EXPECT_EQ (response["errorMessage"].asString(), c.message) << c.name;
        // Even when the body could not be parsed, the response names the id taken from the file
        // name.
        EXPECT_EQ (response["requestId"].asString(), id) << c.name;
        EXPECT_TRUE (names (requests()).empty()) << c.name;
    }

    // Within the bounds: brackets inside strings do not count, the largest
    // integer is read, a project nested below the bound parses, and a file of
    // exactly 4 MB is read.
    struct Passing
    {
        const char* name;
        std::function<std::string (const std::string& id)> bytes;
    };

    // Bracket counting skips string contents. The int64 maximum and -(2^63 - 1) are accepted. A
    // project nested 500 deep parses.
    const Passing passing[] = {
        { "brackets in a string", [&] (auto& id) { return withKey (id, "\"x\": \"" + std::string (600, '[') + "\""); } },
        { "largest integer", [&] (auto& id) { return withKey (id, "\"x\": 9223372036854775807, \"y\": -9223372036854775807"); } },
        { "nested below the bound", [&] (auto& id) { return withKey (id, "\"x\": " + std::string (500, '[') + std::string (500, ']')); } },
        { "exactly 4 MB", [&] (auto& id)
          {
              auto text = valid (id);
              // Pads a valid request with trailing spaces to exactly maxRequestFileBytes. The
              // passing result shows the size limit is inclusive.
              return text + std::string ((size_t) Bridge::maxRequestFileBytes - text.size(), ' ');
          } },
    };

    for (const auto& p : passing)
    {
        const auto id = request ("get_json")["requestId"].asString();
        const auto response = callRaw (id + ".json", p.bytes (id), id);
        EXPECT_EQ (response["ok"], Json (true)) << p.name << ": " << response["errorMessage"].asString();
    }
}

TEST_F (BridgeRequestTest, FileNamedForOneRequestCannotAnswerAnother)
{
    // A real request waits in "abd"; the file "abc" claims to be "abd".
    auto real = request ("get_json");
    // Both bodies claim the id "abd", but only one is stored under that name.
    real.set ("requestId", "abd");
    auto impostor = request ("get_json");
    impostor.set ("requestId", "abd");

    // writeRequestFile names the file directly, unlike sendRequest, so a body and its file name
    // can disagree.
    ASSERT_TRUE (client->writeRequestFile (instance, "abd.json", writeJson (real)));
    ASSERT_TRUE (client->writeRequestFile (instance, "abc.json", writeJson (impostor)));
    // A single tick handles both files.
    tick();

    // The impostor is answered under its own file name, never under the id its body claims.
    const auto refused = client->takeResponse (instance, "abc");
    ASSERT_TRUE (refused.has_value());
    EXPECT_EQ ((*refused)["requestId"].asString(), "abc");
    EXPECT_EQ ((*refused)["errorMessage"].asString(), "Request filename must match requestId");

    // The real request ran and got its own answer.
    const auto answered = client->takeResponse (instance, "abd");
    ASSERT_TRUE (answered.has_value());
    EXPECT_EQ ((*answered)["ok"], Json (true));
    // Both request files are consumed, the refused one and the answered one.
    EXPECT_TRUE (names (requests()).empty());

    // An answer already waiting for "abd" is never overwritten by such a file.
    ASSERT_TRUE (client->writeRequestFile (instance, "abe.json", writeJson (impostor)));
    // The folder is created first, because the earlier takeResponse calls may have left it in any
    // state.
    fs::create_directories (responses());
    { std::ofstream (responses() / "abd.json") << "answer"; }
    tick();
    // The existing answer keeps its bytes.
    EXPECT_EQ (readFileBytes (responses() / "abd.json").value_or (""), "answer");
    // The refusal is published under "abe" instead.
    EXPECT_TRUE (client->takeResponse (instance, "abe").has_value());
}

TEST_F (BridgeRequestTest, UnsafeFileNamesAreAnsweredUnderAFreshId)
{
    // The names cover a leading dot, a space, 129 characters (one over the 128 that SafeIdentifier
    // allows), an empty stem and a non-ASCII UTF-8 name.
    for (const std::string name : { std::string (".hidden.json"), std::string ("a b.json"), std::string (129, 'a') + ".json",
                                    std::string (".json"), std::string ("caf\xc3\xa9.json") })
    {
        auto r = request ("get_json");
        // The body's requestId matches the file stem, so the refusal comes from the name itself
        // and not from a mismatch.
        r.set ("requestId", name.substr (0, name.size() - 5));
        ASSERT_TRUE (client->writeRequestFile (instance, name, writeJson (r))) << name;
        tick();

        // A stem that is not a safe identifier cannot name a response file, so the answer appears
        // under an id the bridge generated.
        const auto response = takeOnlyResponse();
        EXPECT_EQ (response["errorCode"].asString(), "INVALID_REQUEST") << name;
        EXPECT_EQ (response["errorMessage"].asString(), "Request ID is invalid") << name;
        // Generated ids are 36 characters long.
        EXPECT_EQ (response["requestId"].asString().size(), 36u) << name;
        EXPECT_TRUE (names (requests()).empty()) << name;
    }
}

TEST_F (BridgeRequestTest, SpecialFilesAreAnsweredWithoutBeingOpened)
{
    // A link to a file elsewhere: answered, the link removed, its target kept.
    const auto target = home.getHome().getChildFile ("secret.json");
    // The link target lies in the temporary home, outside the requests folder, and holds a valid
    // request.
    ASSERT_TRUE (target.replaceWithText (writeJson (request ("get_json"))));
    fs::create_symlink (target.getFullPathName().toStdString(), requests() / "linked.json");

    // A FIFO would block a reader forever.
    ASSERT_EQ (::mkfifo ((requests() / "pipe.json").c_str(), 0600), 0);

    // A folder named like a request is not a request.
    fs::create_directory (requests() / "folder.json");

    // All three special entries are seen in one tick.
    tick();

    auto linked = client->takeResponse (instance, "linked");
    ASSERT_TRUE (linked.has_value());
    EXPECT_EQ ((*linked)["errorCode"].asString(), "INVALID_REQUEST");
    EXPECT_EQ ((*linked)["errorMessage"].asString(), "Request files cannot be symbolic links");
    // Removing the link leaves the file it pointed to in place.
    EXPECT_TRUE (target.existsAsFile());

    auto pipe = client->takeResponse (instance, "pipe");
    ASSERT_TRUE (pipe.has_value());
    EXPECT_EQ ((*pipe)["errorMessage"].asString(), "Request files must be regular files");

    // A directory is neither answered nor removed, so it stays as the only entry.
    EXPECT_EQ (names (requests()), std::vector<std::string> { "folder.json" });
    EXPECT_FALSE (client->takeResponse (instance, "folder").has_value());
}

TEST_F (BridgeRequestTest, RepeatedRequestsAreNotRunTwice)
{
    auto project = Json::makeObject();
    project.set ("name", "Changed");
    auto r = request ("set_json");
    r.set ("expectedRevision", 1);
    r.set ("changeId", "change-1");
    r.set ("project", project);

    // A set_json with changeId "change-1" moves the project from revision 1 to 2.
    const auto id = client->sendRequest (instance, r);
    tick();
    // The change is applied once.
    ASSERT_EQ (owner.applyCalls, 1);

    // While the answer waits, a repeat is dropped and the answer left alone.
    const auto responsePath = responses() / (id + ".json");
    // The first answer is kept so later ticks can be compared byte for byte.
    const auto firstAnswer = readFileBytes (responsePath).value_or ("");
    { std::ofstream (responsePath, std::ios::app) << " "; }
    // The same request is sent again while its answer is still waiting, after a space was appended
    // to the answer file, so any rewrite would show.
    client->sendRequest (instance, r);
    tick();
    // The repeat is consumed without being answered.
    EXPECT_TRUE (names (requests()).empty());
    // The response file still has the appended space, so it was not rewritten.
    EXPECT_EQ (readFileBytes (responsePath).value_or (""), firstAnswer + " ");

    // Once the assistant took the answer, a repeat gets the same answer again
    // without the change being made again.
    fs::remove (responsePath);
    // Once the answer file is gone, the same request is answered again.
    client->sendRequest (instance, r);
    tick();
    // The replayed answer equals the first, without the appended space. It comes from the bridge's
    // cache.
    EXPECT_EQ (readFileBytes (responsePath).value_or (""), firstAnswer);
    // The project was not changed a second time.
    EXPECT_EQ (owner.applyCalls, 1);
    // Revision 2 counts only the one real change.
    EXPECT_EQ (currentRevision(), 2);
}

TEST_F (BridgeRequestTest, AtMostThirtyTwoRequestsPerTickInNameOrder)
{
    std::vector<std::string> ids;

    // Forty requests named r39 down to r00 are written in reverse order, so name order and write
    // order differ.
    for (int i = 0; i < 40; ++i)
    {
        auto r = request ("get_json");
        char name[16];
        // %02d pads the number, so for example i = 0 gives "r39" and i = 39 gives "r00", and
        // string order matches numeric order.
        std::snprintf (name, sizeof (name), "r%02d", 39 - i); // written in reverse order
        r.set ("requestId", name);
        client->sendRequest (instance, r);
        ids.push_back (name);
    }

    // One tick answers at most 32 requests.
    tick();

    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (names (responses()).size(), 32u);

    // After sorting, ids[i] is "r" followed by i in two digits. Exactly r00 to r31 must be
    // answered, which shows the files are taken in name order.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (fs::exists (responses() / (ids[i] + ".json")), i < 32) << ids[i];

    // The eight requests left over, r32 to r39, wait for the next tick.
    EXPECT_EQ (names (requests()).size(), 8u);

    // The second tick answers the rest.
    tick();
    EXPECT_EQ (names (responses()).size(), 40u);
    EXPECT_TRUE (names (requests()).empty());
}

TEST_F (BridgeRequestTest, ResponsesFolderSwappedForALinkIsPutBackAndTheAnswerComesFromTheCache)
{
    // The responses folder swapped for a link.
    const auto elsewhere = home.getHome().getChildFile ("elsewhere");
    // Files placed in "elsewhere" would show that the bridge followed the link.
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    fs::remove_all (responses());
    // The real responses folder is replaced by a directory symlink.
    fs::create_directory_symlink (elsewhere.getFullPathName().toStdString(), responses());

    auto project = Json::makeObject();
    project.set ("name", "Changed");
    auto r = request ("set_json");
    r.set ("expectedRevision", 1);
    r.set ("changeId", "change-1");
    r.set ("project", project);
    // A set_json is used so that a repeated apply would show in applyCalls.
    const auto id = client->sendRequest (instance, r);

    // The answer cannot go through the link; the same tick removes the link
    // (never following it) and puts a real folder back.
    tick();
    // With no answer published, the request file stays for the next tick.
    EXPECT_EQ (names (requests()), std::vector<std::string> { id + ".json" });
    // Nothing was written through the link.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (fs::is_symlink (responses()));
    EXPECT_TRUE (fs::is_directory (responses()));
    // The folder put back is private to the owner.
    EXPECT_EQ (modeOf (juce::File (juce::String (responses().string()))), 0700);
    // The change was made on the first tick, even though its answer could not be published.
    EXPECT_EQ (owner.applyCalls, 1);

    // The cached answer is written, the change not made again.
    tick();
    // A successful publish leaves no error recorded.
    EXPECT_TRUE (bridge->getLastError().isEmpty());
    const auto response = client->takeResponse (instance, id);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["ok"], Json (true));
    // The cached answer still reports that the content changed, although this tick made no change.
    EXPECT_EQ ((*response)["contentChanged"], Json (true));
    // Publishing from the cache did not apply the project again.
    EXPECT_EQ (owner.applyCalls, 1);
    EXPECT_TRUE (names (requests()).empty());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (BridgeRequestTest, AnAnswerThatCannotBeWrittenIsRetriedFromTheCacheAFewTimesThenGivenUp)
{
    auto project = Json::makeObject();
    project.set ("name", "Changed");
    auto r = request ("set_json");
    r.set ("expectedRevision", 1);
    r.set ("changeId", "change-1");
    r.set ("project", project);
    // The id is taken before sending, so the blocking folder can be created under that name first.
    const auto id = r["requestId"].asString();

    // A folder where the answer should go: no file can be renamed over it.
    fs::create_directory (responses() / (id + ".json"));
    // The request is sent after the directory is in place, so the first publish fails.
    client->sendRequest (instance, r);

    tick();
    // The first failed publish records an error naming the blocked path.
    EXPECT_EQ (bridge->getLastError(), "Could not publish MCP JSON file: " + juce::String ((responses() / (id + ".json")).string()));
    // The request file stays so the answer can be retried.
    EXPECT_EQ (names (requests()), std::vector<std::string> { id + ".json" });

    // Each later tick tries the cached answer again, never the change.
    for (int i = 1; i < Bridge::maxResponseWriteAttempts; ++i)
    {
        // Before each retry the request is still waiting. Counting the first tick, the bridge
        // makes maxResponseWriteAttempts attempts in all.
        ASSERT_EQ (names (requests()), std::vector<std::string> { id + ".json" }) << i;
        tick();
    }

    // Every retry used the cached answer, so the change ran once.
    EXPECT_EQ (owner.applyCalls, 1);
    // After the last attempt the request is dropped.
    EXPECT_TRUE (names (requests()).empty());
    // The counter stops at the limit.
    EXPECT_EQ (Access::responseWriteAttempts (*bridge), Bridge::maxResponseWriteAttempts);

    const auto attempts = Access::responseWriteAttempts (*bridge);
    // Further ticks make no more attempts.
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ (Access::responseWriteAttempts (*bridge), attempts);
    // The last error stays recorded after giving up.
    EXPECT_FALSE (bridge->getLastError().isEmpty());
}

TEST_F (BridgeRequestTest, CacheKeepsTheNewest256Answers)
{
    auto project = Json::makeObject();
    project.set ("name", "Checked");
    std::vector<Json> sent;

    for (int i = 0; i < 257; ++i)
    {
        // validate_json with a project runs the owner's validation once per request that is not
        // cached.
        auto r = request ("validate_json");
        r.set ("project", project);
        client->sendRequest (instance, r);
        sent.push_back (r);

        // A tick is taken after every 32 sends because a tick answers at most 32. i = 31, 63, …,
        // 255 gives eight ticks covering 256 requests.
        if (i % 32 == 31)
            tick();
    }

    // This tick answers the 257th request.
    tick();
    ASSERT_EQ (owner.validateCalls, 257);
    // The responses folder is cleared so that only the two replays' answers are counted.
    fs::remove_all (responses());
    fs::create_directory (responses());

    // The oldest answer was dropped: that request runs again; the second is
    // still cached.
    client->sendRequest (instance, sent[0]);
    // sent[1] is still in the cache, so it is answered without validating.
    client->sendRequest (instance, sent[1]);
    tick();
    // Only one extra validation ran.
    EXPECT_EQ (owner.validateCalls, 258);
    // Both replays are answered, one from a fresh run and one from the cache.
    EXPECT_EQ (names (responses()).size(), 2u);
}

// The answer a failure is refused with names the code chosen where the
// failure was found, however its message is worded.
TEST_F (BridgeRequestTest, EachWriterAndReadOnlyFailureCarriesItsCode)
{
    // The test only needs a path here.
    const auto target = home.getHome().getChildFile ("answer.json");
    // Returns a check that writes a string of limit characters. Its JSON text is longer than
    // limit, so the write is refused for size.
    const auto overLimit = [this, target] (juce::int64 limit)
    {
        return [this, target, limit]
        {
            const auto text = juce::String::repeatedString ("x", static_cast<int> (limit));
            return Access::writeJson (*bridge, target, juce::var (text), limit);
        };
    };
    // The code is the one the owner names with its read-only state; the
    // reason is only the message, however it reads.
    const auto readOnly = [this] (const char* code, const char* reason)
    {
        return [this, code, reason]
        {
            owner.description.writable = false;
            owner.description.readOnlyErrorCode = code;
            owner.description.readOnlyReason = reason;
            return Access::writable (*bridge);
        };
    };

    // Each entry gives a failing call, the code its result must carry, and a different message
    // text. The read-only rows show that a code is kept only when it passes isReadOnlyErrorCode.
    // An empty code or "LOCKED" falls back to INSTANCE_READ_ONLY. A reason that looks like a code
    // is never used as one.
    expectEachFailureCarriesItsCode (*bridge, {
        { "answer over 8 MB", overLimit (Bridge::maxResponseFileBytes), "MESSAGE_TOO_LARGE", "The answer does not fit" },
        { "presence over 4 MB", overLimit (Bridge::maxPresenceFileBytes), "MESSAGE_TOO_LARGE", "Presence too long" },
        { "read-only with its own code", readOnly ("INSTANCE_LOCKED", "The host is rendering"),
          "INSTANCE_LOCKED", "INSTANCE_BUSY: reworded" },
        { "a reason that reads like another code", readOnly ("INSTANCE_LOCKED", "INSTANCE_BUSY: the host is rendering"),
          "INSTANCE_LOCKED", "Reworded" },
        { "a reason that reads like a code, no code", readOnly ("", "INSTANCE_LOCKED: the host is rendering"),
          "INSTANCE_READ_ONLY", "INSTANCE_LOCKED: reworded" },
        { "read-only with a plain reason", readOnly ("", "The host is rendering"),
          "INSTANCE_READ_ONLY", "INSTANCE_LOCKED: reworded" },
        { "read-only without a reason", readOnly ("", ""), "INSTANCE_READ_ONLY", "Locked for now" },
        { "a code outside the read-only family", readOnly ("LOCKED", "The host is rendering"),
          "INSTANCE_READ_ONLY", "Locked for now" },
    });

    // Writable again: no failure, whatever code and reason are left.
    owner.description.writable = true;
    // With writable set, the leftover code and reason from the last row have no effect.
    EXPECT_TRUE (Access::writable (*bridge).wasOk());

    // Failing to write a file is no answer to anybody: it names no code.
    ASSERT_TRUE (target.createDirectory().wasOk());
    // A directory at the target path makes the write fail for a reason other than size.
    const auto blocked = Access::writeJson (*bridge, target, juce::var ("x"), Bridge::maxResponseFileBytes);
    ASSERT_TRUE (blocked.failed());
    // The failure carries no error code.
    EXPECT_TRUE (blocked.errorCode.isEmpty()) << blocked.errorCode;
}

//==============================================================================
TEST (BridgeIdentifiers, SafeIdentifier)
{
    // The cases accept letters, digits, '-', '_' and '.' up to 128 characters. They refuse an
    // empty string, a leading dot, space, '/', '\\', ':', non-ASCII text, and 129 characters.
    const std::pair<juce::String, bool> cases[] = {
        { "a", true }, { "A-z_0.9", true }, { juce::String::repeatedString ("a", 128), true },
        { "", false }, { ".a", false }, { "a b", false }, { "a/b", false }, { "a\\b", false },
        { juce::String::repeatedString ("a", 129), false }, { juce::String::fromUTF8 ("caf\xc3\xa9"), false }, { "a:b", false },
    };

    for (const auto& [text, safe] : cases)
        EXPECT_EQ (Bridge::isSafeIdentifier (text), safe) << text;
}

TEST (BridgeIdentifiers, ReadOnlyErrorCode)
{
    // A code is accepted when it is "INSTANCE_" followed by upper-case letters, digits or
    // underscores, including nothing at all. Lower-case letters, leading spaces, other prefixes
    // and trailing text after a colon are refused.
    const std::pair<const char*, bool> cases[] = {
        { "INSTANCE_LOCKED", true },
        { "INSTANCE_READ_ONLY", true },
        { "INSTANCE_", true },
        { "INSTANCE_LOCKED_2", true },
        { "", false },
        { "  INSTANCE_BUSY", false },
        { "INSTANCE_LOCKED: the session is being recorded", false },
        { "instance_locked", false },
        { "INSTANCE_Locked", false },
        { "LOCKED", false },
    };

    for (const auto& [code, accepted] : cases)
        EXPECT_EQ (Bridge::isReadOnlyErrorCode (code), accepted) << code;

    // "INSTANCE_" is 9 characters plus 119, which makes 128 in all. This is the longest accepted
    // code, and one more character is refused.
    const auto longest = "INSTANCE_" + juce::String::repeatedString ("X", 119);
    EXPECT_TRUE (Bridge::isReadOnlyErrorCode (longest));
    EXPECT_FALSE (Bridge::isReadOnlyErrorCode (longest + "X"));
}
} // namespace KadroTest
