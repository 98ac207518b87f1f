// libFuzzer target: arbitrary bytes as the contents of a request file, fed to
// the assistant bridge's request reader and, when they pass its checks, to
// the operations behind it (against an in-memory project).
//
// The text "@I@" in an input is replaced by the bridge's instance id so that
// the fuzzer can reach past the instance check; inputs must name the request
// "fuzz-request" (the file id) to get further than the id check. An input may
// hold up to eight requests separated by "@@@", answered in order by the same
// bridge (a set_json followed by an undo, say). A request that begins with
// "@T@" is preceded by 15 seconds passing on the bridge's clock and the
// timer's expiry steps, so leases and rollback windows can run out. Payload
// keys "badPayload", "errorCode", "fail" and "changed" steer the product
// operations' answer.
//
// Besides memory errors, the target aborts when an answer breaks the
// protocol: every answer is a response object written under the file's own
// id, whatever the request says.

#include "pluginkit/bridge/McpPluginBridge.h"
#include "model/JsonText.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace mirale
{
struct McpPluginBridgeTestAccess
{
    static juce::var respond (McpPluginBridge& bridge, const juce::String& fileId, const std::string& bytes)
    {
        return bridge.respondToRequestData (fileId, bytes.data(), bytes.size()).response;
    }

    // Back to the state right after start-up, so every input runs alike.
    static void forgetEverything (McpPluginBridge& bridge)
    {
        bridge.currentSnapshot = {};
        bridge.undoState.reset();
        bridge.transaction.reset();
        bridge.finalizedTransactions.clear();
        bridge.terminalTransactionIds.clear();
        bridge.completedRollbackTransactionIds.clear();
        bridge.lastRecoveryTransactionId.clear();
        bridge.lastRecoveryError.clear();
        bridge.cachedResponses.clear();
        bridge.completedChangeIds.clear();
        bridge.refreshCurrentSnapshot();
    }

    // The timer's expiry steps, as a tick runs them before serving requests.
    static void expire (McpPluginBridge& bridge, juce::int64 now)
    {
        bridge.expireFinalizedTransactions (now);
        bridge.expireTransactionIfNeeded (now);
    }
};
} // namespace mirale

namespace
{
constexpr juce::int64 fuzzStartMs = 1000000;
juce::int64 fuzzNowMs = fuzzStartMs;
const char* const fileId = "fuzz-request";

// The owner: a project held as a value. Marker keys in a candidate make the
// callbacks misbehave the ways a real owner can.
struct Owner
{
    juce::var project;

    bool has (const juce::var& value, const char* key) const
    {
        auto* object = value.getDynamicObject();
        return object != nullptr && object->hasProperty (key);
    }

    mirale::McpPluginBridge::Config makeConfig()
    {
        mirale::McpPluginBridge::Config config;
        config.exportJson = [this] { return project.clone(); };
        config.validateJson = [this] (const juce::var& candidate)
        {
            return has (candidate, "invalid") ? juce::Result::fail ("Refused by the owner") : juce::Result::ok();
        };
        config.applyJson = [this] (const juce::var& candidate)
        {
            if (has (candidate, "failApply"))
                return juce::Result::fail ("Apply refused");

            project = candidate.clone();

            if (has (candidate, "mismatch"))
                project.getDynamicObject()->setProperty ("changedOnApply", true);

            return juce::Result::ok();
        };
        config.describe = [this]
        {
            mirale::McpPluginBridge::Description description;
            description.product = "Fuzz";
            description.writable = ! has (project, "readOnly");
            description.readOnlyReason = project.getProperty ("readOnly", {}).toString();
            return description;
        };
        config.onApplied = [] (const juce::String&) {};
        // Product operations: marker keys in the payload pick the answer.
        config.productResource = [this] (const juce::String&, const juce::var& payload,
                                         mirale::McpPluginBridge::ProductResourceResponse& response)
        {
            if (has (payload, "badPayload"))
                response.payload = payload["badPayload"].clone();
            else
                response.payload = payload.clone();

            response.errorCode = payload.getProperty ("errorCode", {}).toString();
            response.contentChanged = has (payload, "changed");

            return has (payload, "fail") ? juce::Result::fail (payload["fail"].toString()) : juce::Result::ok();
        };
        config.canonicalizeCandidate = [this] (const juce::var& candidate, juce::var& out)
        {
            if (has (candidate, "noCanonical"))
                return juce::Result::fail ("No canonical form");

            out = candidate.clone();
            return juce::Result::ok();
        };
        return config;
    }
};

struct World
{
    World()
    {
        // A home of its own, so the bridge's folders never touch the real one.
        char pattern[] = "/tmp/kadro-fuzz-home-XXXXXX";

        if (const char* made = ::mkdtemp (pattern))
            ::setenv ("HOME", made, 1);

        mirale::McpPluginBridge::Options options;
        options.clock = [] { return fuzzNowMs; };
        options.runTimer = false;
        bridge = std::make_unique<mirale::McpPluginBridge> (owner.makeConfig(), options);
    }

    ~World()
    {
        bridge.reset();
        juce::File (juce::String (std::getenv ("HOME"))).deleteRecursively (false);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Owner owner;
    std::unique_ptr<mirale::McpPluginBridge> bridge;
};

void require (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;

    // The same project and bridge state for every input keeps runs reproducible.
    Kadro::JsonText::parse (R"({"name": "Song", "sections": [{"name": "A"}]})", world.owner.project);
    fuzzNowMs = fuzzStartMs;
    mirale::McpPluginBridgeTestAccess::forgetEverything (*world.bridge);
    auto& bridge = *world.bridge;

    std::string input (reinterpret_cast<const char*> (data), size);
    const std::string instanceId = bridge.getInstanceId().toStdString();

    for (auto at = input.find ("@I@"); at != std::string::npos; at = input.find ("@I@", at + instanceId.size()))
        input.replace (at, 3, instanceId);

    size_t start = 0;

    for (int part = 0; part < 8 && start <= input.size(); ++part)
    {
        const auto end = input.find ("@@@", start);
        auto text = input.substr (start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? input.size() + 1 : end + 3;

        if (text.rfind ("@T@", 0) == 0)
        {
            text.erase (0, 3);
            fuzzNowMs += 15000;
            mirale::McpPluginBridgeTestAccess::expire (bridge, fuzzNowMs);
        }

        const auto response = mirale::McpPluginBridgeTestAccess::respond (bridge, fileId, text);

        require (response.getDynamicObject() != nullptr);
        require (response["format"].toString() == "mirale-mcp-response");
        require (response["requestId"].toString() == fileId);
        require (response["instanceId"].toString() == bridge.getInstanceId());
        require (response["payload"].getDynamicObject() != nullptr);
        require (static_cast<bool> (response["ok"]) == response["errorCode"].toString().isEmpty());

        // The answer must be writable as a bridge file.
        require (mirale::McpPluginBridge::makeFileText (response).isNotEmpty());
    }

    return 0;
}
