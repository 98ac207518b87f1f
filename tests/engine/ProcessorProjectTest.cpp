/*
 * Tests that applying a portable project document to the processor replaces the song but keeps the
 * kit routing, resets editor selection, fill mode and previews, and carries the active section's
 * controls into the host parameters. It also tests that refused documents change nothing, that
 * equivalent spellings export in canonical form, that an engine result differing from the
 * validated candidate is rolled back, and that a host state restore during an apply waits for it
 * and then stands. A second group tests the assistant bridge hooks: describing the instance,
 * reloading kits written to the user folder, and telling the host of outside changes only at a
 * flush. Each test builds a ProcessorHarness, drives audio blocks through it where playback
 * matters, and then reads engine snapshots, parameters and processor fields directly.
 */
#include "engine/ProcessorHarness.h"
#include "model/JsonText.h"
#include "model/PortableProject.h"
#include "pluginkit/bridge/BridgeTestSupport.h"
#include "support/LockWaiters.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Kadro::Instrument;
using KadroTest::ProcessorHarness;

// A parse failure is a non-fatal expectation failure that prints the JSON, so the test goes on
// with whatever value parse left behind.
juce::var parse (const char* json)
{
    juce::var value;
    EXPECT_TRUE (Kadro::JsonText::parse (json, value)) << json;
    return value;
}

// Four sections in loop mode, the second active, with its own controls.
const char* const fourSections = R"({
  "activeSectionIndex": 1,
  "sectionPlaybackMode": "loopSection",
  "sections": [
    {"name": "Intro", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
     "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."}}]},
    {"name": "Verse", "speed": 4, "humanize": 50, "drift": 20, "chaos": 5, "repeatCount": 2,
     "sequence": [{"name": "B", "instruments": {"SN": "....x.......x...", "CH": "x.x.x.x.x.x.x.x."}},
                  {"name": "C", "repeatCount": 3, "instruments": {"BD": "a.......a......."}}]},
    {"name": "Chorus", "speed": 1, "humanize": 0, "drift": 0, "chaos": 0,
     "sequence": [{"name": "D", "instruments": {"OH": "..x...x...x...x."}}]},
    {"name": "Outro", "speed": 0, "humanize": 0, "drift": 0, "chaos": 0,
     "sequence": [{"name": "E", "instruments": {"BD": "x..............."}}]}
  ]
})";

// Three sections in advance mode with the first one active, each playing the same 16-step kick;
// used as a prior project, and as the project a rollback or restore must bring back.
const char* const threeSectionsAdvancing = R"({
  "activeSectionIndex": 0,
  "sectionPlaybackMode": "advanceSections",
  "sections": [
    {"name": "One", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."}}]},
    {"name": "Two", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "B", "instruments": {"BD": "x...x...x...x..."}}]},
    {"name": "Three", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "C", "instruments": {"BD": "x...x...x...x..."}}]}
  ]
})";

float raw (KadroAudioProcessor& p, const char* id) { return p.parameterState.getRawParameterValue (id)->load(); }
float normalised (KadroAudioProcessor& p, const char* id) { return p.parameterState.getParameter (id)->getValue(); }

// The plain value is converted through the parameter's own range before being set the way host
// automation would set it, so listeners and the host are notified.
void setParameter (KadroAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Routing set up the way the kit editor would before a project arrives.
void routeByHand (KadroAudioProcessor& p)
{
    // The multi_channel profile, octave offset 2, the BD and SN channels and all snare layers are
    // the routing state that an apply must leave untouched.
    ASSERT_TRUE (p.activateDeviceProfile ("multi_channel", false, false));
    p.liveEngine.octaveOffset.store (2);
    p.liveEngine.setMidiChannelMap ({ { Instrument::BD, 7 }, { Instrument::SN, 9 } });
    auto layers = p.liveEngine.getNoteLayerMapSnapshot();
    // assign keeps the snapshot's layer count for the snare row and turns every layer on, so a
    // later snare note-on shows this layer map survived.
    layers[Instrument::SN].assign (layers[Instrument::SN].size(), true);
    p.liveEngine.setNoteLayerMap (layers);
}

//==============================================================================
TEST (ProcessorProjectApply, ReplacesTheSongAndKeepsTheRouting)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    routeByHand (p);
    // Routing is captured after it is set by hand, so the checks after the apply compare against
    // exactly this state.
    const auto kit = p.liveEngine.getActiveDeviceProfileId();
    const auto layers = p.liveEngine.getNoteLayerMapSnapshot();
    const auto channels = p.liveEngine.getMidiChannelMapSnapshot();
    {
        // Stale selection and a dirty buffer with a baseline are planted under the editor state
        // lock so that the test can see the apply reset each of them.
        const juce::ScopedLock lock (p.editorStateLock);
        p.patternBufferDirty = true;
        p.dirtyProjectBaseline = p.liveEngine.getSectionedProjectSnapshot();
        p.selectedPatternIndex = 12;
        p.selectedSongSlotIndex = 3;
    }
    // A few blocks run first, so the apply happens to a processor that is already playing.
    h.run (4, 512);

    ASSERT_TRUE (p.applyPortableProject (parse (fourSections)).wasOk());

    EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), kit);
    EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), kit);
    EXPECT_EQ (p.liveEngine.octaveOffset.load(), 2);
    EXPECT_EQ (p.liveEngine.getNoteLayerMapSnapshot(), layers);
    EXPECT_EQ (p.liveEngine.getMidiChannelMapSnapshot(), channels);

    // The section controls of the active section reach the host parameters.
    EXPECT_FLOAT_EQ (p.sectionParameter->getValue(), 0.25f); // section 1 of four
    // The section choice list holds each section plus Auto-Advance, so four sections give five
    // choices and index 1 normalises to 1/4 = 0.25.
    EXPECT_EQ (p.sectionParameter->getSelectedIndex(), 1);
    // The Verse's speed of 4 is the top of the speed range, hence normalised 1.0.
    EXPECT_FLOAT_EQ (normalised (p, "speed"), 1.0f);
    EXPECT_FLOAT_EQ (raw (p, "speed"), 4.0f);
    // The document's humanize 50, drift 20 and chaos 5 arrive as 0.5, 0.2 and 0.05, that is,
    // divided by 100.
    EXPECT_FLOAT_EQ (raw (p, "humanize"), 0.5f);
    EXPECT_FLOAT_EQ (raw (p, "drift"), 0.2f);
    EXPECT_FLOAT_EQ (raw (p, "chaos"), 0.05f);

    // The song, and the first pattern of the active section as live pattern.
    const auto project = p.liveEngine.getSectionedProjectSnapshot();
    ASSERT_EQ (project.sections.size(), 4u);
    EXPECT_EQ (project.activeSectionIndex, 1);
    EXPECT_EQ (project.sections[1].repeatCount, 2);
    // The live pattern becomes the first pattern of the active section, "B", not a pattern from
    // the first section.
    EXPECT_EQ (p.liveEngine.getCurrentPatternSnapshot().name, "B");

    EXPECT_EQ (p.selectedSectionName, "Verse");
    // Selection resets to no pattern and the first slot, the dirty state is cleared, no slot
    // counts as playing, and projectLoadGeneration counts this load, going from 0 to 1.
    EXPECT_EQ (p.selectedPatternIndex, -1);
    EXPECT_EQ (p.selectedSongSlotIndex, 0);
    EXPECT_FALSE (p.patternBufferDirty);
    EXPECT_FALSE (p.dirtyProjectBaseline.has_value());
    EXPECT_EQ (p.playingSlotIndex.load(), -1);
    EXPECT_EQ (p.projectLoadGeneration.load(), 1u);

    // And it plays: the verse's snare on channel 9 with every snare layer.
    const auto out = h.run (12, 1000);
    bool snareOnNine = false;
    for (const auto& e : out)
        snareOnNine = snareOnNine || (e.isNoteOn() && e.channel() == 9);
    EXPECT_TRUE (snareOnNine);
}

TEST (ProcessorProjectApply, AdvancingProjectSelectsAutoAdvance)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (p.applyPortableProject (parse (fourSections)).wasOk());
    ASSERT_TRUE (p.applyPortableProject (parse (threeSectionsAdvancing)).wasOk());

    // Normalised 1.0 is the last choice, Auto-Advance, and four steps are three sections plus
    // Auto-Advance, so the list shrank from the earlier four-section project.
    EXPECT_FLOAT_EQ (p.sectionParameter->getValue(), 1.0f);
    EXPECT_TRUE (p.isAutoAdvanceParameterSelected());
    EXPECT_EQ (p.sectionParameter->getNumSteps(), 4);
}

TEST (ProcessorProjectApply, FillAndPreviewsEndWithTheApply)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    // A groove with fill mode on, both in the engine and in the host parameter, plus a row
    // preview, is transient state that an apply must end.
    p.liveEngine.loadPatternData (KadroTest::makePattern ("Groove", { { Instrument::BD, "a...x...a...x..." },
                                                                      { Instrument::CH, "x.x.x.x.x.x.x.x." } }));
    ASSERT_TRUE (p.liveEngine.setFillModeEnabled (true));
    setParameter (p, "fillMode", 1.0f);
    p.setRowPreviewNote (0, 60, 2);

    ASSERT_TRUE (p.applyPortableProject (parse (fourSections)).wasOk());

    // The engine's flag, the host's normalised value and the raw value must all be off; clearing
    // only one would leave the audio thread or the saved state still in fill mode.
    EXPECT_FALSE (p.liveEngine.fillModeEnabled);
    EXPECT_FLOAT_EQ (normalised (p, "fillMode"), 0.0f);
    // The value the audio thread and the saved state read is off too.
    EXPECT_FLOAT_EQ (raw (p, "fillMode"), 0.0f);
    for (const auto row : Kadro::allInstruments)
    {
        EXPECT_EQ (p.liveEngine.getRowPreviewNote (row), 0);
        EXPECT_EQ (p.playbackEngine.getRowPreviewNote (row), 0);
    }
}

TEST (ProcessorProjectApply, RefusedProjectsChangeNothing)
{
    // Each case fails validation: a top-level array, note layers inside a pattern, a chance of 52,
    // and a 32-step row.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "not an object", "[1, 2]" },
        { "routing inside", R"({"activeSectionIndex": 0, "sections": [{"name": "S", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
            "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."}, "note_layers": {"BD": [36]}}]}]})" },
        { "a chance of 52", R"({"activeSectionIndex": 0, "sections": [{"name": "S", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
            "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."},
                          "probabilities": {"BD": [52,100,100,100,100,100,100,100,100,100,100,100,100,100,100,100]}}]}]})" },
        { "32 steps", R"({"activeSectionIndex": 0, "sections": [{"name": "S", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
            "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x...x...x...x...x..."}}]}]})" },
    };

    ProcessorHarness h;
    auto& p = *h.processor;
    // Non-default speed and humanize make any partial write of a refused project's section
    // controls visible.
    setParameter (p, "speed", 1.0f);
    setParameter (p, "humanize", 0.3f);
    const auto project = p.liveEngine.getSectionedProjectSnapshot();
    const auto live = p.liveEngine.getCurrentPatternSnapshot();

    for (const auto& [name, json] : cases)
    {
        SCOPED_TRACE (name);
        const auto result = p.applyPortableProject (parse (json));
        EXPECT_TRUE (result.failed());
        // Apply reports exactly what validatePortableProject reports for the same document, so a
        // refusal happens at validation.
        EXPECT_EQ (result.getErrorMessage(), p.validatePortableProject (parse (json)).getErrorMessage());
        EXPECT_EQ (p.liveEngine.getSectionedProjectSnapshot(), project);
        EXPECT_EQ (p.liveEngine.getCurrentPatternSnapshot(), live);
        EXPECT_FLOAT_EQ (raw (p, "speed"), 1.0f);
        EXPECT_FLOAT_EQ (raw (p, "humanize"), 0.3f);
        // A refused apply does not count as a load, so the generation stays at 0 for every case.
        EXPECT_EQ (p.projectLoadGeneration.load(), 0u);
    }
}

// A valid document may spell the project differently from the export (a
// repeat count of 1 written, the playback mode left out, chances all 100):
// applying it succeeds and the export then equals its canonical form.
TEST (ProcessorProjectApply, EquivalentSpellingsApplyAndExportCanonically)
{
    const std::vector<std::pair<const char*, const char*>> documents {
        { "repeat counts of 1 written", R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
            {"name": "S", "repeatCount": 1, "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
             "sequence": [{"name": "A", "repeatCount": 1, "instruments": {"BD": "x...x...x...x..."}}]}]})" },
        { "playback mode left out", R"({"activeSectionIndex": 0, "sections": [
            {"name": "S", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
             "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."}}]}]})" },
        { "chances all 100", R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
            {"name": "S", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
             "sequence": [{"name": "A", "instruments": {"BD": "x...x...x...x..."},
                           "probabilities": {"BD": [100,100,100,100,100,100,100,100,100,100,100,100,100,100,100,100]}}]}]})" },
    };

    ProcessorHarness h;
    auto& p = *h.processor;
    for (const auto& [name, json] : documents)
    {
        SCOPED_TRACE (name);
        const auto candidate = parse (json);
        juce::var canonical;
        // canonicalizePortableProject writes the canonical form into its second argument and
        // reports success in its result.
        ASSERT_TRUE (p.canonicalizePortableProject (candidate, canonical).wasOk());
        EXPECT_NE (Kadro::JsonText::toSingleLine (candidate), Kadro::JsonText::toSingleLine (canonical));

        ASSERT_TRUE (p.applyPortableProject (candidate).wasOk());
        // Comparing single-line text makes the check strict about spelling, not just about the
        // parsed project.
        EXPECT_EQ (Kadro::JsonText::toSingleLine (p.exportPortableProjectJson()), Kadro::JsonText::toSingleLine (canonical));
    }
}

// The same through the assistant bridge's own verification, wired to the
// processor's hooks: equivalent spellings go through, with and only with the
// canonical form of the candidate.
TEST (ProcessorProjectApply, BridgeVerifiesAgainstTheCanonicalCandidate)
{
    using mirale::McpPluginBridge;
    using Access = mirale::McpPluginBridgeTestAccess;

    ProcessorHarness h;
    auto& p = *h.processor;

    // The bridge hooks call the processor directly; canonicalizeCandidate is set only when asked,
    // and runTimer is off so the test drives refresh, candidate and apply by hand through the test
    // access.
    const auto makeBridge = [&p] (bool canonicalise)
    {
        McpPluginBridge::Config config;
        config.exportJson = [&p] { return p.exportPortableProjectJson(); };
        config.validateJson = [&p] (const juce::var& v) { return p.validatePortableProject (v); };
        config.applyJson = [&p] (const juce::var& v) { return p.applyPortableProject (v); };
        config.describe = [&p] { return p.describeForAssistantBridge(); };
        config.onApplied = [&p] (const juce::String& id) { p.onAssistantBridgeApplied (id); };
        if (canonicalise)
            config.canonicalizeCandidate = [&p] (const juce::var& v, juce::var& out) { return p.canonicalizePortableProject (v, out); };

        McpPluginBridge::Options options;
        options.runTimer = false;
        return std::make_unique<McpPluginBridge> (config, options);
    };

    // The repeat counts of 1 written out make this candidate differ from the processor's export of
    // the same project.
    const auto candidateJson = parse (R"({"activeSectionIndex": 0, "sections": [
        {"name": "S", "repeatCount": 1, "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
         "sequence": [{"name": "A", "repeatCount": 1, "instruments": {"BD": "x...x...x...x..."}}]}]})");

    for (const bool canonicalise : { true, false })
    {
        SCOPED_TRACE (canonicalise ? "canonical candidate" : "candidate as sent");
        auto bridge = makeBridge (canonicalise);
        // refresh reads the current export, which becomes the previous snapshot passed to apply.
        ASSERT_TRUE (Access::refresh (*bridge).wasOk());
        const auto previous = Access::current (*bridge);

        McpPluginBridge::Snapshot candidate, applied;
        ASSERT_TRUE (Access::candidate (*bridge, candidateJson, candidate).wasOk());
        juce::String code, message;
        const auto result = Access::apply (*bridge, candidate, previous, applied, code, message);

        // With canonicalisation the bridge compares the export to the canonical candidate and they
        // match; without it, the written-out repeat counts make them differ and the bridge answers
        // APPLY_MISMATCH.
        if (canonicalise)
        {
            EXPECT_TRUE (result.wasOk()) << code << ": " << message;
        }
        else
        {
            EXPECT_TRUE (result.failed());
            EXPECT_EQ (code, "APPLY_MISMATCH");
        }
    }
}

// Should the engine end up holding something else than what was validated,
// the apply fails and the previous project comes back.
TEST (ProcessorProjectApply, ADifferentResultIsRolledBack)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (p.applyPortableProject (parse (threeSectionsAdvancing)).wasOk());
    const auto before = p.liveEngine.getSectionedProjectSnapshot();
    const auto generation = p.projectLoadGeneration.load();

    // Something that changes the song as soon as the section names change.
    p.liveEngine.onSectionsChanged = [&p]
    {
        // The hook clears itself first; otherwise the setSectionedProject inside it would fire the
        // hook again.
        p.liveEngine.onSectionsChanged = nullptr;
        auto changed = p.liveEngine.getSectionedProjectSnapshot();
        changed.sections[0].name = "Tampered";
        // Renaming the first section after the apply has written its own sections leaves the
        // engine holding a project that is not the validated candidate.
        p.liveEngine.setSectionedProject (changed);
    };

    const auto result = p.applyPortableProject (parse (fourSections));
    EXPECT_TRUE (result.failed());
    // The rollback brings back the three-section project and its first section's name as the
    // selection.
    EXPECT_EQ (result.getErrorMessage(), "Applied project differs from the validated candidate");
    EXPECT_EQ (p.liveEngine.getSectionedProjectSnapshot(), before);
    EXPECT_EQ (p.selectedSectionName, "One");
    // The generation still moves past its earlier value even though the project returned to what
    // it was.
    EXPECT_GT (p.projectLoadGeneration.load(), generation);
}

// The host restores a state on its own thread while an apply runs: the
// restore waits for the apply to end, the apply is not mistaken for one that
// went wrong (and rolled back over the restore), and the restore stands.
TEST (ProcessorProjectApply, AHostRestoreDuringAnApplyWaitsAndStands)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (p.applyPortableProject (parse (threeSectionsAdvancing)).wasOk());
    juce::MemoryBlock restored;
    // The saved state holds the three-section project; a four-section project is then applied, so
    // a restore of this state is recognisable afterwards.
    p.getStateInformation (restored);
    ASSERT_TRUE (p.applyPortableProject (parse (fourSections)).wasOk());

    std::thread host;
    std::atomic<int> hostThread { 0 };
    std::atomic<bool> hostDone { false };
    bool doneDuringApply = true;
    bool hostArrived = false;

    // Inside the apply, as soon as the new section names are in: the restore
    // starts and the apply goes on only once the restore waits for the state
    // lock, or has got through without it.
    p.liveEngine.onSectionsChanged = [&]
    {
        // The hook removes itself so that the restore, which also replaces the sections, does not
        // start a second host thread.
        p.liveEngine.onSectionsChanged = nullptr;
        host = std::thread ([&]
        {
            hostThread = KadroTest::currentThreadId();
            p.setStateInformation (restored.getData(), (int) restored.getSize());
            hostDone.store (true);
        });
        // waitUntilWaitingOn returns once the host thread blocks on the futex of stateLock or once
        // the restore has finished; doneDuringApply then records whether the restore got through
        // while the apply was still running.
        hostArrived = KadroTest::waitUntilWaitingOn (hostThread, KadroTest::futexOf (p.stateLock), [&] { return hostDone.load(); });
        doneDuringApply = hostDone.load();
    };

    // A two-section project is applied; the hook fires inside this call, after the new section
    // names are in.
    const auto result = p.applyPortableProject (parse (R"({
      "activeSectionIndex": 0, "sectionPlaybackMode": "loopSection",
      "sections": [
        {"name": "Alpha", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "A", "instruments": {"BD": "x..............."}}]},
        {"name": "Beta", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0, "sequence": [{"name": "B", "instruments": {"SN": "x..............."}}]}
      ]})"));
    // The host thread is joined only after the apply returns, which lets the waiting restore run.
    host.join();

    // The apply succeeds and is not rolled back, the restore had to wait, and the final song has
    // the restored three sections starting with "One".
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (hostArrived);
    EXPECT_FALSE (doneDuringApply);
    const auto project = p.liveEngine.getSectionedProjectSnapshot();
    ASSERT_EQ (project.sections.size(), 3u);
    EXPECT_EQ (project.sections[0].name, "One");
}

//==============================================================================
struct ChangeRecorder : juce::AudioProcessorListener
{
    // Parameter changes are ignored; only the details of non-parameter change notifications are
    // recorded.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes.push_back (details); }
    std::vector<ChangeDetails> changes;
};

// A fresh instance has one default section, is writable with empty names and no read-only reason,
// and its export validates.
TEST (ProcessorBridgeHooks, FreshInstanceDescribesItself)
{
    ProcessorHarness h;
    const auto d = h.processor->describeForAssistantBridge();
    EXPECT_EQ (d.product, "Kadro");
    EXPECT_EQ (d.pluginVersion, KADRO_PROJECT_VERSION);
    EXPECT_EQ (d.activeSectionName, "Section 1");
    EXPECT_EQ (d.sectionCount, 1);
    EXPECT_TRUE (d.writable);
    EXPECT_TRUE (d.displayName.isEmpty() && d.instanceName.isEmpty() && d.roleId.isEmpty() && d.instrumentId.isEmpty());
    EXPECT_TRUE (d.readOnlyReason.isEmpty());

    const auto exported = h.processor->exportPortableProjectJson();
    EXPECT_TRUE (h.processor->validatePortableProject (exported).wasOk());
}

TEST (ProcessorBridgeHooks, DescribeNoticesKitFilesWrittenElsewhere)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    ChangeRecorder recorder;
    p.addListener (&recorder);

    // Unchanged folder: nothing happens.
    p.describeForAssistantBridge();
    // Describing with no new kit files leaves the kit generation at 0.
    EXPECT_EQ (p.kitGeneration.load(), 0u);

    // Another instance saves a kit: both engines reload, the editor is told,
    // the host is not (the active kit plays the same).
    auto kit = KadroTest::makeKit ("user_elsewhere", "Elsewhere");
    for (const auto instrument : Kadro::allInstruments)
        kit.row (instrument, { 36 }, 1, { "Kick" });
    const auto folder = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("user_elsewhere.json").replaceWithText (Kadro::JsonText::toMultiLine (kit.build().toJson())));

    p.describeForAssistantBridge();
    // The kit written to the user folder is loaded by both engines and bumps the kit generation,
    // while lastOutsideUpdateMs stays 0 and no notification marks non-parameter state as changed.
    EXPECT_EQ (p.kitGeneration.load(), 1u);
    EXPECT_EQ (p.lastOutsideUpdateMs.load(), 0u) << "no assistant changed the kits";
    EXPECT_NE (p.liveEngine.getDeviceProfileSnapshot ("user_elsewhere"), std::nullopt);
    EXPECT_NE (p.playbackEngine.getDeviceProfileSnapshot ("user_elsewhere"), std::nullopt);
    for (const auto& change : recorder.changes)
        EXPECT_FALSE (change.nonParameterStateChanged);

    p.removeListener (&recorder);
}

TEST (ProcessorBridgeHooks, OutsideChangesStampTheTimeAndTellTheHostWhenAsked)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    ChangeRecorder recorder;
    p.addListener (&recorder);

    // The host hears of a change at the flush after it.
    const auto start = juce::Time::getMillisecondCounter();
    // An applied bridge change stamps the time but bumps neither generation, and the host is told
    // nothing until the next flushStateChange.
    p.onAssistantBridgeApplied ({});
    EXPECT_GE (p.lastOutsideUpdateMs.load(), start);
    EXPECT_EQ (p.kitGeneration.load(), 0u);
    EXPECT_EQ (p.projectLoadGeneration.load(), 0u);
    EXPECT_TRUE (recorder.changes.empty());
    p.flushStateChange();
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_TRUE (recorder.changes[0].nonParameterStateChanged);
    recorder.changes.clear();

    // A profile change without the flag bumps the kit generation, but the flush that follows sends
    // nothing to the host.
    p.notifyMcpOutputProfileChanged (false);
    p.flushStateChange();
    EXPECT_EQ (p.kitGeneration.load(), 1u);
    EXPECT_TRUE (recorder.changes.empty());

    // With the flag set, the flush sends exactly one notification, marking only non-parameter
    // state as changed.
    p.notifyMcpOutputProfileChanged (true);
    EXPECT_EQ (p.kitGeneration.load(), 2u);
    p.flushStateChange();
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_TRUE (recorder.changes[0].nonParameterStateChanged);
    EXPECT_FALSE (recorder.changes[0].parameterInfoChanged);
    EXPECT_FALSE (recorder.changes[0].latencyChanged);
    EXPECT_FALSE (recorder.changes[0].programChanged);

    p.removeListener (&recorder);
}
} // namespace
