/*
 * Supplies the shared pieces of the bridge tests. FakeOwner stands in for the plugin: it turns its
 * fields and hooks into the Bridge::Config callbacks and counts each call. BridgeFixture builds a
 * Bridge on a hand-driven clock and attaches an McpTestClient that finds the instance under the
 * temporary home. A request goes out through the client, one tick() lets the bridge process it,
 * and the response is read back, so startBridge must run before request or call. parseVar, toJson
 * and toVar convert between juce::var and Json through JSON text, and they fail the current test
 * when the text does not parse.
 */
#include "BridgeTestSupport.h"

#include "model/JsonText.h"

#include <chrono>
#include <filesystem>

namespace KadroTest
{
FakeOwner::FakeOwner()
{
    // The starting project has one section named Intro, and the description below matches it with
    // a section count of 1 and Intro as the active section.
    project = parseVar (R"({"name": "Song", "sections": [{"name": "Intro", "repeat": 2}], "tempo": 120})");
    description.product = "Kadro";
    description.pluginVersion = "1.3.5";
    description.activeSectionName = "Intro";
    description.sectionCount = 1;
}

void expectEachFailureCarriesItsCode (const Bridge& bridge, const std::vector<CodedFailureCase>& cases)
{
    // Each case's code is checked on the failure itself, then on the error response built from it,
    // and then on a response built from a reworded copy, which must keep the code, take the new
    // message and report ok as false.
    for (const auto& c : cases)
    {
        const auto failure = c.make();
        ASSERT_TRUE (failure.failed()) << c.name;
        EXPECT_EQ (failure.errorCode, c.code) << c.name;
        EXPECT_EQ (toJson (Access::errorResponse (bridge, failure))["errorCode"].asString(), c.code) << c.name;

        const auto response = toJson (Access::errorResponse (bridge, Access::reworded (failure, c.rewording)));
        EXPECT_EQ (response["errorCode"].asString(), c.code) << c.name;
        EXPECT_EQ (response["errorMessage"].asString(), c.rewording) << c.name;
        EXPECT_EQ (response["ok"], Json (false)) << c.name;
    }
}

Bridge::Config FakeOwner::makeConfig()
{
    Bridge::Config config;

    // Every callback captures this, so the FakeOwner must outlive any Bridge built from the
    // returned config; when exportHook is set it replaces exporting project, and the call is
    // counted either way.
    config.exportJson = [this]
    {
        ++exportCalls;
        return exportHook ? exportHook() : project.clone();
    };

    config.validateJson = [this] (const juce::var&)
    {
        ++validateCalls;
        return validation;
    };

    // When applyHook is set it decides the result and leaves project untouched; otherwise the
    // candidate is cloned into project, so later exports return what was applied.
    config.applyJson = [this] (const juce::var& candidate)
    {
        ++applyCalls;

        if (applyHook)
            return applyHook (candidate);

        project = candidate.clone();
        return juce::Result::ok();
    };

    config.describe = [this] { return description; };
    config.onApplied = [this] (const juce::String& changeId) { appliedChangeIds.push_back (changeId); };

    // canonicalizer and exclusive are copied into the Config only when given, so empty functions
    // are never installed.
    if (canonicalizer)
        config.canonicalizeCandidate = canonicalizer;

    if (exclusive)
        config.runExclusive = exclusive;

    return config;
}

juce::var parseVar (const std::string& json)
{
    juce::var value;
    // A parse failure fails the test but still returns whatever value holds, so the caller keeps
    // running.
    EXPECT_TRUE (Kadro::JsonText::parse (juce::String::fromUTF8 (json.data(), (int) json.size()), value)) << json;
    return value;
}

Json toJson (const juce::var& value)
{
    Json json;
    const auto text = Kadro::JsonText::toSingleLine (value);
    EXPECT_TRUE (parseJson (text.toStdString(), json)) << text;
    return json;
}

juce::var toVar (const Json& value)
{
    return parseVar (writeJson (value));
}

//==============================================================================
Bridge::Options BridgeFixture::manualOptions()
{
    Bridge::Options options;
    // The bridge takes time only from now, so tests move time by changing it, and with runTimer
    // false nothing is processed until tick().
    options.clock = [this] { return now; };
    options.runTimer = false;
    return options;
}

void BridgeFixture::startBridge()
{
    bridge = std::make_unique<Bridge> (owner.makeConfig(), manualOptions());
    ASSERT_TRUE (Access::isInitialised (*bridge)) << bridge->getLastError();

    // The client searches the instances folder inside the temporary home's config folder and must
    // find the instance that the bridge just registered, as seen at time now.
    client.emplace (McpTestClient::instancesDirectoryIn (ScopedTempHome::configFolder().getFullPathName().toStdString()));
    auto found = client->findInstance (now);
    ASSERT_TRUE (found.has_value());
    instance = *found;
}

Json BridgeFixture::request (const std::string& operation)
{
    return client->makeRequest (instance, operation, now);
}

Json BridgeFixture::call (const Json& requestJson)
{
    const auto id = client->sendRequest (instance, requestJson);
    // One tick is what lets the bridge read the request and write its answer; if no response
    // exists afterwards, the result is a null Json.
    tick();
    auto response = client->takeResponse (instance, id);
    return response.has_value() ? *response : Json();
}

bool BridgeFixture::writeSettledRequestFile (const std::string& fileName, const std::string& bytes)
{
    if (! client->writeRequestFile (instance, fileName, bytes))
        return false;

    std::error_code error;
    const auto path = client->requestsFolder (instance) / fileName;
    // Moving the modification time ten seconds back makes the file look settled, and failing to
    // set that time reports false.
    std::filesystem::last_write_time (path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds (10), error);
    return ! error;
}

Json BridgeFixture::setProject (const Json& project, const std::string& changeId)
{
    auto r = request ("set_json");
    // The request is made against the revision the bridge holds at this moment.
    r.set ("expectedRevision", static_cast<long long> (currentRevision()));
    r.set ("changeId", changeId);
    r.set ("project", project);
    return call (r);
}
} // namespace KadroTest
