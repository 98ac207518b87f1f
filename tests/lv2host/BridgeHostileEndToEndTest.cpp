// The assistant bridge of the built plug-in, run in the LV2 test host, against
// a careless assistant and a changing folder: an answer too large for the
// protocol, a request file written in two parts, an instance folder removed
// while the plug-in runs.

#include "lv2host/BridgeHostFixture.h"

#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;
using KadroTest::Json;
using KadroTest::nowMs;

std::string text (const Json& value) { return KadroTest::writeJson (value); }

// Three kits of 3 MB each: listing them takes more than the protocol's 8 MB.
class BridgeLargeKitsEndToEnd : public KadroTest::BridgeHostFixture
{
protected:
    void prepareHome (const fs::path& config) override
    {
        for (int i = 0; i < 3; ++i)
            writeFile (kitFolderIn (config) / ("user_big" + std::to_string (i) + ".json"),
                       kitFileText ("user_big" + std::to_string (i), "Big " + std::to_string (i),
                                    std::string (3 * 1024 * 1024, 'x')));
    }
};

TEST_F (BridgeLargeKitsEndToEnd, AKitListTooLargeToSendIsAnsweredMessageTooLargeOnce)
{
    auto r = request ("kadro_list_output_profiles");
    r.set ("payload", Json::makeObject());
    const auto id = client->sendRequest (*instance, r);

    const auto responsePath = client->responsesFolder (*instance) / (id + ".json");
    ASSERT_TRUE (pumpUntil ([&] { return fs::exists (responsePath); }, 500));
    const auto response = client->takeResponse (*instance, id, true);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["ok"], Json (false));
    EXPECT_EQ ((*response)["errorCode"].asString(), "MESSAGE_TOO_LARGE");
    EXPECT_EQ ((*response)["errorMessage"].asString(), "MCP JSON output exceeds the 8 MB limit");
    EXPECT_EQ ((*response)["payload"], Json::makeObject());
    // The request file goes right after its answer is out.
    EXPECT_TRUE (pumpUntil ([&] { return ! fs::exists (client->requestsFolder (*instance) / (id + ".json")); }));

    // Nothing is written under the id again: the answer left in place keeps
    // its file (same inode, same time) while the plug-in runs on.
    struct stat before {};
    ASSERT_EQ (::stat (responsePath.c_str(), &before), 0);

    for (int i = 0; i < 50; ++i)
        pump();

    struct stat after {};
    ASSERT_EQ (::stat (responsePath.c_str(), &after), 0);
    EXPECT_EQ (after.st_ino, before.st_ino);
    EXPECT_EQ (after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ (after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // The bridge still answers.
    EXPECT_EQ (call (request ("get_json"))["ok"], Json (true));
}

class BridgeHostileEndToEnd : public KadroTest::BridgeHostFixture
{
};

// A client that writes its request file in place, in two parts 250 ms apart:
// the request is answered once, correctly.
TEST_F (BridgeHostileEndToEnd, ARequestWrittenInTwoPartsIsAnsweredOnce)
{
    const auto r = request ("get_json");
    const auto id = r["requestId"].asString();
    const auto path = client->requestsFolder (*instance) / (id + ".json");
    const auto body = text (r);

    writeFile (path, body.substr (0, body.size() / 2));
    const auto firstWrite = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - firstWrite < std::chrono::milliseconds (250))
        pump();

    {
        std::ofstream stream (path, std::ios::binary | std::ios::app);
        stream << body.substr (body.size() / 2);
    }

    const auto response = client->waitForResponse (*instance, id, [this] { pump(); }, 250);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["ok"], Json (true)) << text (*response);
    EXPECT_EQ ((*response)["operation"].asString(), "get_json");

    // Answered once: no second answer appears.
    for (int i = 0; i < 30; ++i)
        pump();
    EXPECT_FALSE (client->takeResponse (*instance, id).has_value());
    EXPECT_FALSE (fs::exists (path));
}

// A body that never parses is answered as such, and a retry under the same
// id runs afresh instead of getting the old error back.
TEST_F (BridgeHostileEndToEnd, ARetryOfAnIdWhoseBodyNeverParsedRunsAfresh)
{
    auto r = request ("get_json");
    const auto id = r["requestId"].asString();
    ASSERT_TRUE (client->writeRequestFile (*instance, id + ".json", "{\"format\": \"mirale-mcp-"));

    const auto refused = client->waitForResponse (*instance, id, [this] { pump(); }, 500);
    ASSERT_TRUE (refused.has_value());
    EXPECT_EQ ((*refused)["errorMessage"].asString(), "Request is not a JSON object");

    r.set ("createdAtMs", (long long) nowMs());
    const auto answered = call (r);
    EXPECT_EQ (answered["ok"], Json (true)) << text (answered);
    EXPECT_EQ (answered["requestId"].asString(), id);
}

// The instance folder removed while the plug-in runs comes back with its
// requests and responses folders, and the next request is answered.
TEST_F (BridgeHostileEndToEnd, TheInstanceFolderRemovedWhileRunningComesBack)
{
    // Moved away in one step (the bridge puts a new one back meanwhile).
    fs::rename (instance->directory, home / "removed-instance");

    ASSERT_TRUE (pumpUntil ([&]
    {
        return fs::is_directory (client->requestsFolder (*instance))
            && fs::is_directory (client->responsesFolder (*instance))
            && client->findInstance (nowMs(), "Kadro").has_value();
    }));

    EXPECT_EQ (call (request ("get_json"))["ok"], Json (true));

    // requests/ replaced by a file: the same.
    writeFile (home / "a-file", "not a folder");
    fs::rename (client->requestsFolder (*instance), home / "removed-requests");
    std::error_code error;
    fs::rename (home / "a-file", client->requestsFolder (*instance), error);
    ASSERT_TRUE (pumpUntil ([&] { return fs::is_directory (fs::symlink_status (client->requestsFolder (*instance))); }));
    EXPECT_EQ (call (request ("get_json"))["ok"], Json (true));
}
} // namespace
