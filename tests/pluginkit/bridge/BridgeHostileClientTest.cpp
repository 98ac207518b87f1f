// The request and response layer against clients that misbehave and folders
// that change under the bridge: answers too large for the protocol, request
// files written in parts, and an instance folder that is removed or replaced.

#include "BridgeTestSupport.h"

#include <fstream>

namespace KadroTest
{
namespace fs = std::filesystem;

class BridgeHostileClientTest : public BridgeFixture
{
protected:
    int productCalls = 0;
    juce::var productPayload;

    void SetUp() override
    {
        auto config = owner.makeConfig();
        config.productResource = [this] (const juce::String&, const juce::var&, Bridge::ProductResourceResponse& response)
        {
            ++productCalls;
            response.payload = productPayload;
            return juce::Result::ok();
        };

        bridge = std::make_unique<Bridge> (std::move (config), manualOptions());
        ASSERT_TRUE (Access::isInitialised (*bridge)) << bridge->getLastError();
        client.emplace (McpTestClient::instancesDirectoryIn (ScopedTempHome::configFolder().getFullPathName().toStdString()));
        auto found = client->findInstance (now);
        ASSERT_TRUE (found.has_value());
        instance = *found;
    }

    fs::path requests() const { return client->requestsFolder (instance); }
    fs::path responses() const { return client->responsesFolder (instance); }

    bool requestWaits (const std::string& id) const { return fs::exists (requests() / (id + ".json")); }

    // Writes straight into requests/<id>.json, as a client that writes its
    // file in place does (no temporary name).
    void writeInPlace (const std::string& id, const std::string& bytes, bool append = false) const
    {
        std::ofstream stream (requests() / (id + ".json"), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        stream.write (bytes.data(), (std::streamsize) bytes.size());
    }
};

//==============================================================================
// An answer larger than the protocol's 8 MB is replaced by the smallest answer
// there is; the request is removed and nothing is built or written again.
TEST_F (BridgeHostileClientTest, AnAnswerTooLargeToWriteIsAnsweredMessageTooLargeOnce)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("profiles", juce::String::repeatedString ("x", (int) Bridge::maxResponseFileBytes));
    productPayload = juce::var (object);

    auto r = request ("kadro_list_output_profiles");
    r.set ("payload", Json::makeObject());
    const auto id = client->sendRequest (instance, r);
    tick();

    const auto response = client->takeResponse (instance, id, true);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["ok"], Json (false));
    EXPECT_EQ ((*response)["operation"].asString(), "kadro_list_output_profiles");
    EXPECT_EQ ((*response)["errorCode"].asString(), "MESSAGE_TOO_LARGE");
    EXPECT_EQ ((*response)["errorMessage"].asString(), "MCP JSON output exceeds the 8 MB limit");
    EXPECT_TRUE ((*response)["project"].isNull());
    EXPECT_EQ ((*response)["payload"], Json::makeObject());
    EXPECT_FALSE (requestWaits (id));
    EXPECT_TRUE (bridge->getLastError().isEmpty());

    // One attempt with the large answer, one with the small one; then nothing.
    EXPECT_EQ (Access::responseWriteAttempts (*bridge), 2);
    EXPECT_EQ (productCalls, 1);

    for (int i = 0; i < 30; ++i)
        tick();

    EXPECT_EQ (Access::responseWriteAttempts (*bridge), 2);
    EXPECT_EQ (productCalls, 1);

    // A repeat after the answer was taken gets the small answer again.
    fs::remove (responses() / (id + ".json"));
    client->sendRequest (instance, r);
    tick();
    EXPECT_EQ (client->takeResponse (instance, id).value_or (Json())["errorCode"].asString(), "MESSAGE_TOO_LARGE");
    EXPECT_EQ (productCalls, 1);
}

//==============================================================================
// A request file written in two parts: the first part does not parse and was
// changed just now, so it waits; the complete file is answered once.
TEST_F (BridgeHostileClientTest, ARequestWrittenInTwoPartsIsAnsweredOnceWhenComplete)
{
    const auto r = request ("get_json");
    const auto id = r["requestId"].asString();
    const auto text = writeJson (r);
    const auto half = text.size() / 2;

    writeInPlace (id, text.substr (0, half));
    tick();
    EXPECT_TRUE (requestWaits (id));
    EXPECT_FALSE (fs::exists (responses() / (id + ".json")));

    writeInPlace (id, text.substr (half), true);
    tick();

    const auto response = client->takeResponse (instance, id);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["ok"], Json (true)) << writeJson (*response);
    EXPECT_FALSE (requestWaits (id));

    tick();
    EXPECT_FALSE (fs::exists (responses() / (id + ".json")));

    // An empty file just created waits the same way.
    const auto empty = request ("get_json")["requestId"].asString();
    writeInPlace (empty, "");
    tick();
    EXPECT_TRUE (requestWaits (empty));
}

// A file that never becomes a request is answered once it has settled, or
// after a few seconds of the bridge's clock however often it is touched.
TEST_F (BridgeHostileClientTest, ABodyThatNeverParsesIsAnsweredButNotCached)
{
    // Settled: answered at once.
    const auto id = request ("get_json")["requestId"].asString();
    ASSERT_TRUE (writeSettledRequestFile (id + ".json", "{\"format\": "));
    tick();
    auto response = client->takeResponse (instance, id, true);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["errorMessage"].asString(), "Request is not a JSON object");
    EXPECT_FALSE (requestWaits (id));

    // The same id sent again, correctly, runs afresh even while the first
    // answer still lies in the responses folder.
    auto retry = request ("get_json");
    retry.set ("requestId", id);
    client->sendRequest (instance, retry);
    tick();
    response = client->takeResponse (instance, id);
    ASSERT_TRUE (response.has_value());
    EXPECT_EQ ((*response)["ok"], Json (true)) << writeJson (*response);
    EXPECT_FALSE (requestWaits (id));

    // Kept fresh for ever: answered once the wait is over.
    const auto stuck = request ("get_json")["requestId"].asString();
    writeInPlace (stuck, "{\"format\"");
    tick();
    EXPECT_TRUE (requestWaits (stuck));

    now += Bridge::maxUnparsedRequestWaitMs - 1;
    writeInPlace (stuck, "{\"format\"");
    tick();
    EXPECT_TRUE (requestWaits (stuck));

    now += 1;
    writeInPlace (stuck, "{\"format\"");
    tick();
    EXPECT_FALSE (requestWaits (stuck));
    EXPECT_EQ (client->takeResponse (instance, stuck).value_or (Json())["errorMessage"].asString(),
               "Request is not a JSON object");
}

//==============================================================================
// The instance folder removed, or its parts replaced: the next tick puts
// them back (owner-only) with presence, and requests are answered again.
TEST_F (BridgeHostileClientTest, TheInstanceFolderIsPutBackWheneverItsPartsGoMissing)
{
    // Each damage says whether it was done; one that was not fails the case.
    struct Case
    {
        const char* label;
        std::function<bool()> damage;
    };

    const Case cases[] = {
        { "instance folder removed",
          [this] { return fs::remove_all (instance.directory) > 0 && ! fs::exists (fs::symlink_status (instance.directory)); } },
        { "requests replaced by a file",
          [this]
          {
              fs::remove_all (requests());
              std::ofstream (requests()) << "not a folder";
              return fs::is_regular_file (fs::symlink_status (requests()));
          } },
        { "responses replaced by a link",
          [this]
          {
              fs::remove_all (responses());
              fs::create_directory_symlink (home.getHome().getFullPathName().toStdString(), responses());
              return fs::is_symlink (fs::symlink_status (responses()));
          } },
        { "presence removed", [this] { return fs::remove (instance.directory / "presence.json"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (c.damage());
        tick();

        for (const auto& folder : { instance.directory, requests(), responses() })
        {
            EXPECT_TRUE (fs::is_directory (fs::symlink_status (folder))) << folder;
            EXPECT_EQ (modeOf (juce::File (juce::String (folder.string()))), 0700) << folder;
        }

        EXPECT_TRUE (client->findInstance (now).has_value());
        EXPECT_EQ (call (request ("get_json"))["ok"], Json (true));
    }

    // The home the link pointed at was not touched.
    EXPECT_FALSE (fs::exists (fs::path (home.getHome().getFullPathName().toStdString()) / "presence.json"));
}

// A file under a request's id in the responses folder that the bridge never
// wrote does not make the request vanish unanswered.
TEST_F (BridgeHostileClientTest, AStaleResponseFileDoesNotSwallowANewRequest)
{
    const auto r = request ("get_json");
    const auto id = r["requestId"].asString();
    std::ofstream (responses() / (id + ".json")) << "left over";

    const auto response = call (r);
    EXPECT_EQ (response["ok"], Json (true)) << writeJson (response);
    EXPECT_EQ (response["requestId"].asString(), id);
    EXPECT_FALSE (requestWaits (id));
}
} // namespace KadroTest
