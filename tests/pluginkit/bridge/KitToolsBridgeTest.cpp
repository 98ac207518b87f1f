// The bridge side of the kit tools: how product operations reach the owner's
// callback, how its answers become responses, and that the tools which change
// kits obey the instance's read-only state like project changes do.

#include "BridgeTestSupport.h"

namespace KadroTest
{
namespace
{
// The four tools that change kits and must be refused on a read-only instance, and the three that
// only read and stay allowed, make up the seven names the bridge accepts.
const std::vector<std::string> changingTools = { "kadro_create_output_profile", "kadro_update_output_profile",
                                                 "kadro_delete_output_profile", "kadro_set_active_output_profile" };
const std::vector<std::string> readingTools = { "kadro_list_output_profiles", "kadro_get_output_profile",
                                                "kadro_validate_output_profile" };
} // namespace

// The bridge is built in start() rather than in SetUp, so each test can first choose whether the
// owner offers a productResource callback and what that callback answers.
class KitToolsBridgeTest : public BridgeFixture
{
protected:
    // What the callback saw and what it answers.
    std::vector<std::pair<juce::String, juce::var>> calls;
    // When empty, the callback answers ok and leaves the response as it is.
    std::function<juce::Result (Bridge::ProductResourceResponse&)> answer;
    bool withCallback = true;

    // Does nothing, so no bridge exists until a test calls start().
    void SetUp() override {}

    void start()
    {
        auto config = owner.makeConfig();

        // Without the callback, productResource stays unset in the Config, and the bridge then
        // answers UNSUPPORTED_OPERATION, as RequestsThatNeverReachTheCallback checks.
        if (withCallback)
            config.productResource = [this] (const juce::String& operation, const juce::var& payload,
                                             Bridge::ProductResourceResponse& response)
            {
                // Keeps a clone of the payload so it can be compared after the call.
                calls.emplace_back (operation, payload.clone());
                return answer ? answer (response) : juce::Result::ok();
            };

        // Follows the same steps as startBridge, but with the config that carries the callback.
        bridge = std::make_unique<Bridge> (std::move (config), manualOptions());
        ASSERT_TRUE (Access::isInitialised (*bridge)) << bridge->getLastError();

        client.emplace (McpTestClient::instancesDirectoryIn (ScopedTempHome::configFolder().getFullPathName().toStdString()));
        auto found = client->findInstance (now);
        ASSERT_TRUE (found.has_value());
        instance = *found;
    }

    // Defaults to an empty object, because a request without a payload object is refused before
    // the callback runs.
    Json tool (const std::string& operation, Json payload = Json::makeObject())
    {
        auto r = request (operation);
        r.set ("payload", std::move (payload));
        return call (r);
    }
};

TEST_F (KitToolsBridgeTest, OperationAndPayloadReachTheCallbackAndItsAnswerIsSent)
{
    answer = [] (Bridge::ProductResourceResponse& response)
    {
        response.payload = parseVar (R"({"activeProfileId": "gm_standard", "contentChanged": true})");
        response.contentChanged = true;
        return juce::Result::ok();
    };
    start();

    auto payload = Json::makeObject();
    payload.set ("profileId", "gm_standard");
    // Counted just before the request, so the check below covers only the export made for this
    // request.
    const int exportsBefore = owner.exportCalls;

    auto r = request ("kadro_set_active_output_profile");
    r.set ("payload", payload);
    r.set ("changeId", "kit-change");
    // changeId and expectedRevision 7 are set to show that tool calls ignore them: the response
    // carries an empty changeId and revision 1, and no applied change or undo state follows.
    r.set ("expectedRevision", 7);
    const auto response = call (r);

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].first, "kadro_set_active_output_profile");
    EXPECT_EQ (toJson (calls[0].second), payload);

    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["operation"].asString(), "kadro_set_active_output_profile");
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (response["changeId"].asString(), "");   // request-level ids play no part
    EXPECT_TRUE (response["project"].isNull());
    EXPECT_EQ (response["payload"]["activeProfileId"].asString(), "gm_standard");
    EXPECT_EQ (response["revision"], Json (1));

    // One export for the request file; none more before the tool.
    EXPECT_EQ (owner.exportCalls, exportsBefore + 1);
    EXPECT_TRUE (owner.appliedChangeIds.empty());
    EXPECT_FALSE (Access::undo (*bridge).has_value());
}

TEST_F (KitToolsBridgeTest, CallbackOutcomesBecomeResponses)
{
    struct Case
    {
        const char* name;
        std::function<juce::Result (Bridge::ProductResourceResponse&)> answer;
        bool ok;
        const char* code;
        const char* message;
        std::string payloadText;
    };

    // Each row gives what the callback does and the response it must produce. A missing error
    // code, or one the bridge rejects, falls back to PRODUCT_RESOURCE_FAILED. A payload that is
    // not an object is rejected whether the callback succeeded or failed. A payload left unset is
    // sent as {}.
    const Case cases[] = {
        { "tool's own code and payload",
          [] (auto& r) { r.errorCode = "VALIDATION_FAILED"; r.payload = parseVar (R"({"valid": false})"); return juce::Result::fail ("Bad kit"); },
          false, "VALIDATION_FAILED", "Bad kit", R"({"valid": false})" },
        { "empty code", [] (auto&) { return juce::Result::fail ("Broken"); }, false, "PRODUCT_RESOURCE_FAILED", "Broken", "{}" },
        { "unsafe code", [] (auto& r) { r.errorCode = "BAD CODE"; return juce::Result::fail ("Broken"); },
          false, "PRODUCT_RESOURCE_FAILED", "Broken", "{}" },
        { "array payload, though ok", [] (auto& r) { r.payload = parseVar ("[1]"); return juce::Result::ok(); },
          false, "INVALID_PRODUCT_RESOURCE_RESPONSE", "Product resource response payload must be a JSON object", "{}" },
        { "text payload, tested before the failure",
          [] (auto& r) { r.payload = "text"; r.errorCode = "X"; return juce::Result::fail ("Broken"); },
          false, "INVALID_PRODUCT_RESOURCE_RESPONSE", "Product resource response payload must be a JSON object", "{}" },
        { "void payload", [] (auto&) { return juce::Result::ok(); }, true, "", "", "{}" },
    };

    std::function<juce::Result (Bridge::ProductResourceResponse&)> current;
    // answer forwards to current, so one bridge serves every case and only current changes between
    // them.
    answer = [&current] (Bridge::ProductResourceResponse& r) { return current (r); };
    start();

    for (const auto& c : cases)
    {
        current = c.answer;
        const auto response = tool ("kadro_list_output_profiles");
        EXPECT_EQ (response["ok"], Json (c.ok)) << c.name;
        EXPECT_EQ (response["errorCode"].asString(), c.code) << c.name;
        EXPECT_EQ (response["errorMessage"].asString(), c.message) << c.name;
        EXPECT_EQ (writeJson (response["payload"]), c.payloadText) << c.name;
        // No case sets contentChanged, so it must stay false throughout.
        EXPECT_EQ (response["contentChanged"], Json (false)) << c.name;
    }
}

TEST_F (KitToolsBridgeTest, RequestsThatNeverReachTheCallback)
{
    withCallback = false;
    start();

    auto response = tool ("kadro_list_output_profiles");
    EXPECT_EQ (response["errorCode"].asString(), "UNSUPPORTED_OPERATION");
    EXPECT_EQ (response["errorMessage"].asString(), "Product resource operations are not supported by this plugin");

    // Destroys the first bridge before a second one is started, this time with the callback.
    bridge.reset();
    withCallback = true;
    start();

    // No payload object.
    response = call (request ("kadro_get_output_profile"));
    EXPECT_EQ (response["errorCode"].asString(), "INVALID_REQUEST");
    EXPECT_EQ (response["errorMessage"].asString(), "This operation requires a payload object");

    // Names that differ from the seven in case or by a character.
    for (const char* name : { "KADRO_LIST_OUTPUT_PROFILES", "kadro_list_output_profile", "kadro_list_output_profiles " })
    {
        response = tool (name);
        EXPECT_EQ (response["errorCode"].asString(), "UNSUPPORTED_OPERATION") << name;
        EXPECT_EQ (response["errorMessage"].asString(), "Unsupported MCP operation") << name;
    }

    // None of the requests above may reach the callback.
    EXPECT_TRUE (calls.empty());
}

TEST_F (KitToolsBridgeTest, ReadOnlyInstanceRefusesTheToolsThatChangeKits)
{
    start();
    // describe returns the owner's current description, so edits made after start() are seen by
    // later requests, as the assertions below expect.
    owner.description.writable = false;
    owner.description.readOnlyReason = "The host is rendering";
    // When a reason and a code are given, the refusal uses them as they stand.
    owner.description.readOnlyErrorCode = "INSTANCE_LOCKED";

    for (const auto& name : changingTools)
    {
        const auto response = tool (name);
        EXPECT_EQ (response["ok"], Json (false)) << name;
        EXPECT_EQ (response["errorCode"].asString(), "INSTANCE_LOCKED") << name;
        EXPECT_EQ (response["errorMessage"].asString(), "The host is rendering") << name;
    }

    EXPECT_TRUE (calls.empty());

    owner.description.readOnlyReason = {};
    owner.description.readOnlyErrorCode = {};
    // Without them, the bridge refuses with its own code, INSTANCE_READ_ONLY.
    EXPECT_EQ (tool (changingTools.front())["errorCode"].asString(), "INSTANCE_READ_ONLY");

    // Reading goes on.
    for (const auto& name : readingTools)
        EXPECT_EQ (tool (name)["ok"], Json (true)) << name;

    // Only the reading tools reached the callback, once each.
    EXPECT_EQ (calls.size(), readingTools.size());

    owner.description.writable = true;
    // Once the instance is writable again, every changing tool reaches the callback and succeeds.
    for (const auto& name : changingTools)
        EXPECT_EQ (tool (name)["ok"], Json (true)) << name;
}
} // namespace KadroTest
