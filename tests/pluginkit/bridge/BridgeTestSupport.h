#pragma once

#include "pluginkit/bridge/McpPluginBridge.h"
#include "tests/support/FileChecks.h"
#include "tests/support/McpTestClient.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <sys/stat.h>

namespace mirale
{
// Reaches the bridge's internals for tests of single rules.
struct McpPluginBridgeTestAccess
{
    using Bridge = McpPluginBridge;

    static Bridge::Snapshot& current (Bridge& b) { return b.currentSnapshot; }
    using CodedResult = Bridge::CodedResult;

    static CodedResult refresh (Bridge& b) { return b.refreshCurrentSnapshot(); }
    static CodedResult candidate (const Bridge& b, const juce::var& project, Bridge::Snapshot& out)
    {
        return b.makeCandidateSnapshot (project, out);
    }
    // The same failure as the given one, in other words.
    static CodedResult reworded (const CodedResult& failure, const juce::String& message)
    {
        return CodedResult::fail (failure.errorCode.toRawUTF8(), message);
    }
    static juce::var errorResponse (const Bridge& b, const CodedResult& failure)
    {
        return b.makeErrorResponse (Bridge::Request {}, failure);
    }
    static juce::Result apply (Bridge& b, const Bridge::Snapshot& candidate, const Bridge::Snapshot& previous,
                               Bridge::Snapshot& applied, juce::String& code, juce::String& message)
    {
        return b.applySnapshot (candidate, previous, applied, code, message);
    }
    static CodedResult writeJson (const Bridge& b, const juce::File& target, const juce::var& value, juce::int64 limit)
    {
        return b.writeJsonAtomically (target, value, limit);
    }
    static CodedResult writable (const Bridge& b) { return b.ensureWritable(); }
    static juce::var respond (Bridge& b, const juce::String& fileId, const std::string& bytes)
    {
        return b.respondToRequestData (fileId, bytes.data(), bytes.size()).response;
    }
    static Bridge::Description description (const Bridge& b) { return b.getDescription(); }
    static bool isInitialised (const Bridge& b) { return b.initialised; }
    static const std::optional<Bridge::UndoState>& undo (const Bridge& b) { return b.undoState; }
    static juce::File instanceDirectory (const Bridge& b) { return b.instanceDirectory; }
    static int responseWriteAttempts (const Bridge& b) { return b.responseWriteAttempts; }
};
} // namespace mirale

namespace KadroTest
{
using Bridge = mirale::McpPluginBridge;
using Access = mirale::McpPluginBridgeTestAccess;

// The owner side of the bridge: a project held as a JSON value, with knobs to
// make each callback misbehave.
struct FakeOwner
{
    juce::var project;
    Bridge::Description description;
    juce::Result validation = juce::Result::ok();

    // Optional overrides; the defaults export and apply `project` faithfully.
    std::function<juce::var()> exportHook;
    std::function<juce::Result (const juce::var&)> applyHook;
    std::function<juce::Result (const juce::var&, juce::var&)> canonicalizer;
    std::function<void (const std::function<void()>&)> exclusive;

    int exportCalls = 0;
    int validateCalls = 0;
    int applyCalls = 0;
    std::vector<juce::String> appliedChangeIds;

    FakeOwner();

    Bridge::Config makeConfig();
};

juce::var parseVar (const std::string& json);

// A failure the bridge finds (made by make), the code it must carry and
// another wording of its message.
struct CodedFailureCase
{
    const char* name;
    std::function<Access::CodedResult()> make;
    const char* code;
    const char* rewording;
};

// Each case fails with its code, and the error answer made from it names
// that code, also when the same failure is worded otherwise.
void expectEachFailureCarriesItsCode (const Bridge& bridge, const std::vector<CodedFailureCase>& cases);
Json toJson (const juce::var& value);
juce::var toVar (const Json& value);

// A bridge with a hand-driven clock and no timer, in a temporary home, and a
// client that plays the assistant.
class BridgeFixture : public ::testing::Test
{
protected:
    ScopedTempHome home;
    juce::int64 now = 1700000000000;
    FakeOwner owner;
    std::unique_ptr<Bridge> bridge;
    std::optional<McpTestClient> client;
    McpTestClient::Instance instance;

    // Builds the bridge (starting it at once) and attaches the client.
    void startBridge();

    Bridge::Options manualOptions();

    void tick() { bridge->timerCallback(); }

    // A request for the bridge's instance, created now.
    Json request (const std::string& operation);

    // Sends a request, runs one tick, returns the response (null when none).
    Json call (const Json& request);

    // Writes raw bytes as requests/<fileName> whose last change lies well in
    // the past, so the bridge takes it as complete even when it does not
    // parse (a fresh file that does not parse may still be being written).
    bool writeSettledRequestFile (const std::string& fileName, const std::string& bytes);

    // set_json with the current revision and a fresh change id.
    Json setProject (const Json& project, const std::string& changeId);

    juce::int64 currentRevision() { return Access::current (*bridge).revision; }

    juce::File instancesFolder() const { return Bridge::getDefaultInstancesDirectory(); }

    int changeCounter = 0;
};
} // namespace KadroTest
