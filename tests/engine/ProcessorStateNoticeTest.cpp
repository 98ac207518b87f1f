// The processor's notice to the host that its saved state changed: every
// change a user or an assistant makes marks it, a flush tells the host once
// however many changes came before it, and nothing marks it for playback, a
// host's save or restore, or the parameters (which the host hears of as
// parameters). The assistant bridge's tick flushes while no editor is open.

#include "support/HostNoticeListener.h"
#include "engine/ProcessorHarness.h"
#include "kit-editor/KitEditorHooks.h"
#include "model/JsonText.h"
#include "pluginkit/bridge/BridgeTestSupport.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
using KadroTest::Json;
using KadroTest::McpTestClient;
using KadroTest::ProcessorHarness;

using KadroTest::HostListener;

// Failure is recorded with EXPECT rather than ASSERT, so the helper still returns a var and the
// test goes on; the JSON text is put in the failure message so the failing document can be seen.
juce::var parse (const char* json)
{
    juce::var value;
    EXPECT_TRUE (Kadro::JsonText::parse (json, value)) << json;
    return value;
}

// A project of two sections, each with one pattern, in advanceSections mode. The apply cases use
// it as a real change. The playback case uses it because playback must move from Verse into Chorus
// on its own.
const char* const twoSectionsAdvancing = R"({
  "activeSectionIndex": 0,
  "sectionPlaybackMode": "advanceSections",
  "sections": [
    {"name": "Verse", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."}}]},
    {"name": "Chorus", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "B", "instruments": {"SN": "....x.......x..."}}]}
  ]
})";

// Each test has one harness-owned processor with a counting host listener attached for its whole
// length. SetUp and TearDown are a pair, so the listener is never left registered after the
// fixture is gone.
class ProcessorStateNotice : public ::testing::Test
{
protected:
    void SetUp() override { processor().addListener (&host); }
    void TearDown() override { processor().removeListener (&host); }

    KadroAudioProcessor& processor() { return *harness.processor; }

    // Flushes and gives the notices the host got since the last call.
    int flushed()
    {
        processor().flushStateChange();
        // std::exchange reads the count and resets it to zero in one step, so each call reports
        // only the notices since the previous call or reset.
        return std::exchange (host.notices, 0);
    }

    ProcessorHarness harness;
    HostListener host;
};

//==============================================================================
TEST_F (ProcessorStateNotice, ManyChangesBeforeAFlushGiveOneNotice)
{
    auto& p = processor();
    EXPECT_EQ (flushed(), 0) << "a new instance has nothing to tell";

    // A burst of changes of every origin between two flushes.
    ASSERT_TRUE (p.applyPortableProject (parse (twoSectionsAdvancing)).wasOk());
    // A hundred direct marks between two flushes must still collapse into a single notice, not a
    // hundred.
    for (int i = 0; i < 100; ++i)
        p.markStateChanged();
    p.notifyKitChanged (true);
    p.onAssistantBridgeApplied ("change-1");
    ASSERT_TRUE (KitEditorHooks::activateProfile (p, "multi_channel", nullptr).wasOk());
    EXPECT_EQ (host.notices, 0) << "nothing reaches the host before the flush";

    // flushStateChange returns whether a change was pending; it does here because of the burst
    // above, and the host must then have exactly one notice.
    EXPECT_TRUE (p.flushStateChange());
    EXPECT_EQ (std::exchange (host.notices, 0), 1);

    // The next flush has nothing left to tell; a later change is told again.
    EXPECT_FALSE (p.flushStateChange());
    EXPECT_EQ (host.notices, 0);
    p.markStateChanged();
    // flushed() flushes and reads in one step, so a single fresh mark shows up as exactly one
    // notice.
    EXPECT_EQ (flushed(), 1);
}

TEST_F (ProcessorStateNotice, OnlyChangesOfTheSavedStateByAUserOrAnAssistantAreMarked)
{
    // Each case on an instance of its own: what `prepare` does is flushed
    // before `act`, whose notices are counted.
    struct Case
    {
        const char* name;
        std::function<void (ProcessorHarness&)> prepare;
        std::function<void (ProcessorHarness&)> act;
        int notices;
    };

    // Used as `prepare` by the cases that need no starting state beyond a new instance.
    const auto nothing = [] (ProcessorHarness&) {};
    const auto applyTwoSections = [] (ProcessorHarness& h)
    {
        ASSERT_TRUE (h.processor->applyPortableProject (parse (twoSectionsAdvancing)).wasOk());
    };
    // Writes the processor's state and reads the same bytes back through the host interface, as a
    // host's save followed by its restore would.
    const auto saveAndRestore = [] (ProcessorHarness& h)
    {
        juce::MemoryBlock state;
        h.processor->getStateInformation (state);
        h.processor->setStateInformation (state.getData(), (int) state.getSize());
    };

    const Case cases[] = {
        { "a project applied", nothing, applyTwoSections, 1 },
        { "a project that does not validate", nothing,
          [] (ProcessorHarness& h) { EXPECT_TRUE (h.processor->applyPortableProject (parse (R"({"sections": 3})")).failed()); }, 0 },
        { "a kit chosen in the kit library", nothing,
          [] (ProcessorHarness& h) { ASSERT_TRUE (KitEditorHooks::activateProfile (*h.processor, "multi_channel", nullptr).wasOk()); }, 1 },
        { "a kit chosen by an assistant's tool", nothing,
          [] (ProcessorHarness& h)
          {
              // The object is handed to a juce::var, which holds it by reference count, so the
              // object is released with the var and needs no delete.
              auto* payload = new juce::DynamicObject();
              payload->setProperty ("profileId", "multi_channel");
              juce::var response;
              juce::String code;
              bool changed = false;
              // handleMcpProductResource reports through `changed` whether the tool altered the
              // state; the case expects true and, after the flush, one notice.
              ASSERT_TRUE (h.processor->handleMcpProductResource ("kadro_set_active_output_profile", juce::var (payload),
                                                                   response, code, changed).wasOk());
              EXPECT_TRUE (changed);
          },
          1 },
        { "the kit folder looked at, unchanged", nothing, [] (ProcessorHarness& h) { h.processor->describeForAssistantBridge(); }, 0 },
        { "the parameters moved", nothing,
          [] (ProcessorHarness& h)
          {
              auto& p = *h.processor;
              for (const char* id : { "humanize", "muteSN", "fillMode" })
                  p.parameterState.getParameter (id)->setValueNotifyingHost (1.0f);
              // The Section parameter is moved as well; like the tree's parameters it reaches the
              // host as a parameter change, so no state notice is expected.
              p.sectionParameter->setValueNotifyingHost (1.0f);
          },
          0 },
        { "two sections played through with Auto-Advance", applyTwoSections,
          [] (ProcessorHarness& h)
          {
              h.playing = true;
              h.run (300, 512); // 6.4 beats at 120 BPM: into the second section's bar
              EXPECT_EQ (h.processor->playingSectionIndex.load(), 1);
          },
          0 },
        { "the state saved by the host", applyTwoSections,
          [] (ProcessorHarness& h)
          {
              juce::MemoryBlock state;
              h.processor->getStateInformation (state);
          },
          0 },
        { "a state restored by the host", applyTwoSections, saveAndRestore, 0 },
    };

    // Each case gets a new harness, so one case's pending mark cannot leak into the next. The
    // flush after `prepare` empties whatever `prepare` marked, and the listener is added only
    // afterwards, so only `act` is counted.
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        c.prepare (h);
        h.processor->flushStateChange();

        HostListener listener;
        h.processor->addListener (&listener);
        c.act (h);
        // Marks turn into notices only at a flush; without this one, every case would read 0 and
        // the marked cases would wrongly fail.
        h.processor->flushStateChange();
        EXPECT_EQ (listener.notices, c.notices) << c.name;
        h.processor->removeListener (&listener);
    }
}

TEST_F (ProcessorStateNotice, AStateRestoredByTheHostForgetsTheChangesBeforeIt)
{
    auto& p = processor();
    juce::MemoryBlock state;
    // Captured before any change, so restoring it puts back the new instance's state.
    p.getStateInformation (state);

    ASSERT_TRUE (p.applyPortableProject (parse (twoSectionsAdvancing)).wasOk());
    // The restore comes right after a marked apply, with no flush in between; the test expects the
    // restore to drop that pending mark rather than pass it on.
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (flushed(), 0) << "the host set the state itself";

    p.markStateChanged();
    EXPECT_EQ (flushed(), 1) << "a change after the restore is told";
}

//==============================================================================
// The processor's own bridge configuration, driven by hand: each call is one
// tick, after which the bridge flushes.
class ProcessorBridgeNotice : public ProcessorStateNotice
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the host listener is attached before the bridge exists and
        // sees every notice the bridge causes.
        ProcessorStateNotice::SetUp();

        mirale::McpPluginBridge::Options options;
        // The bridge reads its time from `now`, so requests, responses and instance discovery all
        // share a clock the test controls.
        options.clock = [this] { return now; };
        // With its own timer off, the bridge ticks only when the test calls timerCallback, so each
        // batch of requests is handled in one known tick.
        options.runTimer = false;
        bridge = std::make_unique<mirale::McpPluginBridge> (processor().makeAssistantBridgeConfig(), options);

        // The client looks for instances in the folder under the scoped temporary configuration
        // folder, where this bridge advertises itself.
        client.emplace (McpTestClient::instancesDirectoryIn (KadroTest::ScopedTempHome::configFolder().getFullPathName().toStdString()));
        // Picks out this bridge's own instance by id; if none matches, the instance id stays empty
        // and the assertion below stops the test.
        for (const auto& found : client->findInstances (now))
            if (found.instanceId == bridge->getInstanceId().toStdString())
                instance = found;
        ASSERT_FALSE (instance.instanceId.empty());
    }

    Json request (const std::string& operation) { return client->makeRequest (instance, operation, now); }

    // Sends the requests, runs one tick and gives the answers.
    std::vector<Json> callInOneTick (const std::vector<Json>& requests)
    {
        std::vector<std::string> ids;
        // Every request is sent before the single tick, so one timerCallback handles them all
        // together.
        for (const auto& r : requests)
            ids.push_back (client->sendRequest (instance, r));
        bridge->timerCallback();

        std::vector<Json> answers;
        for (const auto& id : ids)
            answers.push_back (client->takeResponse (instance, id).value_or (Json()));
        return answers;
    }

    Json call (const Json& r) { return callInOneTick ({ r }).front(); }

    // The revision is read through get_json; the first bridge test relies on this read causing no
    // notice.
    juce::int64 revision() { return call (request ("get_json"))["revision"].asInt(); }

    // Builds a set_json request that replaces the project with a one-section loop named
    // sectionName. expectedRevision lets the bridge refuse the request once the project has moved
    // past that revision.
    Json setJson (const std::string& changeId, const std::string& sectionName, juce::int64 expectedRevision)
    {
        Json project;
        KadroTest::parseJson (R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
            {"name": ")" + sectionName + R"(", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
             "sequence": [{"name": "Kick", "instruments": {"BD": "x.x.x.x.x.x.x.x."}}]}]})", project);

        auto r = request ("set_json");
        r.set ("changeId", changeId);
        r.set ("expectedRevision", (long long) expectedRevision);
        r.set ("project", project);
        return r;
    }

    // A fixed clock value, passed to every request and instance lookup so nothing depends on the
    // real time.
    juce::int64 now = 1700000000000;
    std::unique_ptr<mirale::McpPluginBridge> bridge;
    std::optional<McpTestClient> client;
    McpTestClient::Instance instance;
};

TEST_F (ProcessorBridgeNotice, EachTickTellsTheHostOnceOfWhatItsRequestsChanged)
{
    const auto start = revision();
    EXPECT_EQ (host.notices, 0) << "reading the project changes nothing";

    // Two changes in one tick: one notice, as the tick ends.
    const auto answers = callInOneTick ({ setJson ("set-1", "One", start), setJson ("set-2", "Two", start + 1) });
    ASSERT_EQ (answers[0]["ok"], Json (true)) << KadroTest::writeJson (answers[0]);
    ASSERT_EQ (answers[1]["ok"], Json (true)) << KadroTest::writeJson (answers[1]);
    EXPECT_EQ (processor().liveEngine.getProjectSectionName (0), "Two");
    EXPECT_EQ (std::exchange (host.notices, 0), 1);

    auto undo = request ("undo");
    undo.set ("changeId", "undo-1");
    // The undo names the revision of the second answer, the current one, so it is accepted.
    undo.set ("expectedRevision", answers[1]["revision"]);
    ASSERT_EQ (call (undo)["ok"], Json (true));
    EXPECT_EQ (std::exchange (host.notices, 0), 1);

    auto kit = request ("kadro_set_active_output_profile");
    kit.set ("payload", Json::makeObject().set ("profileId", "multi_channel"));
    ASSERT_EQ (call (kit)["ok"], Json (true));
    EXPECT_EQ (std::exchange (host.notices, 0), 1);

    // A refused change and the ticks with nothing to do tell nothing.
    EXPECT_EQ (call (setJson ("set-3", "Three", start))["ok"], Json (false));
    bridge->timerCallback();
    EXPECT_EQ (host.notices, 0);
}

TEST_F (ProcessorBridgeNotice, TheTickLeavesTheNoticeToAnOpenEditor)
{
    KADRO_REQUIRE_DISPLAY();

    // An editor of the processor's own making; its tick is not run here.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const auto start = revision();
    // call runs a bridge tick; with an editor open, the test expects that tick to leave the flush
    // to the editor, so no notice arrives yet.
    ASSERT_EQ (call (setJson ("set-1", "One", start))["ok"], Json (true));
    EXPECT_EQ (host.notices, 0) << "the editor's tick tells the host";

    editor.reset();
    // With the editor destroyed, a tick with no requests still flushes the mark set-1 left, giving
    // exactly one notice.
    bridge->timerCallback();
    EXPECT_EQ (host.notices, 1) << "once the window is closed, the bridge's tick does";
}
} // namespace
