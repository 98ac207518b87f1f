// The project hooks shared by the assistant bridge and the editor's project
// files: export, validation and the apply of a portable project, and the
// description of the instance the bridge publishes. All run on the message
// thread; every engine call takes that engine's lock for its own duration.
// An apply holds stateLock, as the host's state save and restore do; the
// bridge holds it around each request (runExclusive), so that between its
// reading, changing and checking of the project no restore can slip in.

#include "engine/PluginProcessor.h"

#include "model/JsonText.h"
#include "model/Limits.h"
#include "model/PortableProject.h"

namespace
{
constexpr const char* productName = "Kadro";
constexpr const char* productVersion = JucePlugin_VersionString;

void setHostParameter (juce::AudioProcessorValueTreeState& parameters, const char* id, float normalisedValue)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (normalisedValue);
}

// Runs a restore of a state this processor wrote a moment ago (a rollback, an
// assistant's undo): it puts a song back, not a saved project, so the
// reference to the project file last saved or loaded stays as it is. No host
// restore falls in between.
template <typename Restore>
void keepingSavedProjectReference (KadroAudioProcessor& processor, Restore&& restore)
{
    const juce::ScopedLock exchange (processor.stateLock);
    std::optional<KadroAudioProcessor::SavedProjectReference> kept;
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        kept = processor.savedProjectReference;
    }

    restore();

    const juce::ScopedLock lock (processor.editorStateLock);
    processor.savedProjectReference = std::move (kept);
}
} // namespace

juce::var KadroAudioProcessor::exportPortableProjectJson() const
{
    return makePortableProjectJson (liveEngine.getSectionedProjectSnapshot());
}

juce::Result KadroAudioProcessor::validatePortableProject (const juce::var& project) const
{
    return ::validatePortableProject (project);
}

juce::Result KadroAudioProcessor::canonicalizePortableProject (const juce::var& candidate, juce::var& canonical) const
{
    return makeCanonicalPortableProject (candidate, canonical);
}

juce::Result KadroAudioProcessor::applyPortableProject (const juce::var& project)
{
    // No host save or restore falls into the apply, its check or its rollback.
    const juce::ScopedLock exchange (stateLock);

    const auto validation = validatePortableProject (project);
    if (validation.failed())
        return validation;

    SongMode::SectionedProject incoming;
    juce::String readError;
    if (! incoming.fromJsonString (Kadro::JsonText::toMultiLine (project), readError))
        return juce::Result::fail (readError);

    // What the export must show once the project is in: the candidate as the
    // system itself writes it (so a document that spells the same project
    // differently still matches).
    juce::var expected;
    const auto canonical = canonicalizePortableProject (project, expected);
    if (canonical.failed())
        return canonical;

    // Everything the apply touches, to put back if the result is not what was
    // asked for.
    juce::MemoryBlock previousState;
    writeStateInformation (previousState);

    // Output routing never comes from a portable project: the kit, octave,
    // note layers and row channels stay as they are.
    const auto keptKit = liveEngine.getActiveDeviceProfileId();
    const int keptOctave = liveEngine.octaveOffset.load();
    const auto keptLayers = liveEngine.getNoteLayerMapSnapshot();
    const auto keptChannels = liveEngine.getMidiChannelMapSnapshot();

    clearSectionedProjectOutputRouting (incoming);
    incoming.normalize();

    liveEngine.setFillModeEnabled (false);

    const auto& activeSection = incoming.sections[(size_t) incoming.activeSectionIndex];

    clearRowPreviewNotes();

    // The fill parameter goes off with the engine's fill. It is set through
    // the host notification path: a plain setValue would leave the parameter
    // tree's value (which the audio thread and the saved state read) on.
    setHostParameter (parameterState, "fillMode", 0.0f);

    if (sectionParameter != nullptr)
    {
        const int count = (int) incoming.sections.size();
        const int step = incoming.playbackMode == SongMode::advanceSectionsMode ? count : incoming.activeSectionIndex;
        sectionParameter->setValueNotifyingHost ((float) step / (float) count);
    }

    if (auto* speed = parameterState.getParameter ("speed"))
        speed->setValueNotifyingHost (speed->convertTo0to1 ((float) Kadro::Limits::clampSpeedIndex (activeSection.speed)));

    setHostParameter (parameterState, "humanize", juce::jlimit (0.0f, 1.0f, activeSection.humanize));
    setHostParameter (parameterState, "drift", juce::jlimit (0.0f, 1.0f, activeSection.drift));
    setHostParameter (parameterState, "chaos", juce::jlimit (0.0f, 1.0f, activeSection.chaos));

    liveEngine.setSectionedProject (incoming);
    liveEngine.loadPatternData (activeSection.sequence.front());

    liveEngine.trySetActiveDeviceProfile (keptKit, false, false);
    liveEngine.octaveOffset.store (Kadro::Limits::clampOctave (keptOctave));
    liveEngine.setNoteLayerMap (keptLayers);
    liveEngine.setMidiChannelMap (keptChannels);
    liveEngine.setClockDivisionMap ({});

    {
        const juce::ScopedLock lock (editorStateLock);
        selectedSectionName = activeSection.name;
        selectedPatternIndex = -1;
        selectedSongSlotIndex = 0;
        patternBufferDirty = false;
        dirtyProjectBaseline.reset();
    }

    playingSectionIndex.store (-1);
    playingSlotIndex.store (-1);
    slotProgress.store (0.0f);

    // The project now in the engine must be the one that was validated; if
    // it is not (the engine changed it), the previous state comes back and
    // the apply fails instead of reporting a project it did not keep.
    const bool matches = Kadro::JsonText::toSingleLine (exportPortableProjectJson())
                      == Kadro::JsonText::toSingleLine (expected);
    if (! matches)
        keepingSavedProjectReference (*this, [&] { restoreStateInformation (previousState.getData(), (int) previousState.getSize()); });

    projectLoadGeneration.fetch_add (1);

    // A project file the editor loads or an assistant's change: the host
    // must save the new song with its session.
    if (matches)
        markStateChanged();

    return matches ? juce::Result::ok() : juce::Result::fail ("Applied project differs from the validated candidate");
}

juce::var KadroAudioProcessor::captureProjectState()
{
    juce::MemoryBlock state;
    writeStateInformation (state);
    return juce::var (std::move (state));
}

juce::Result KadroAudioProcessor::restoreProjectState (const juce::var& captured)
{
    const auto* state = captured.getBinaryData();
    if (state == nullptr || state->getSize() == 0)
        return juce::Result::fail ("Could not restore the project");

    // A project change never touches output routing or the mutes: they stay
    // as they are now, whatever they were when the project was captured.
    const auto keptKit = liveEngine.getActiveDeviceProfileId();
    std::optional<MissingKit> keptMissingKit;
    {
        const juce::ScopedLock lock (missingKitLock);
        keptMissingKit = missingKit;
    }
    const int keptOctave = liveEngine.octaveOffset.load();
    const auto keptLayers = liveEngine.getNoteLayerMapSnapshot();
    const auto keptChannels = liveEngine.getMidiChannelMapSnapshot();
    std::array<float, Kadro::numInstruments> keptMutes {};
    for (size_t i = 0; i < muteParameterIds.size(); ++i)
        if (auto* mute = parameterState.getParameter (muteParameterIds[i]))
            keptMutes[i] = mute->getValue();

    keepingSavedProjectReference (*this, [&] { restoreStateInformation (state->getData(), (int) state->getSize()); });

    if (liveEngine.getActiveDeviceProfileId() != keptKit)
    {
        liveEngine.trySetActiveDeviceProfile (keptKit, false, false);
        playbackEngine.trySetActiveDeviceProfile (keptKit, false, false);
    }
    // So is a kit a restored state is waiting for (or none).
    rememberMissingKit (std::move (keptMissingKit));
    if (liveEngine.octaveOffset.load() != keptOctave)
        liveEngine.octaveOffset.store (keptOctave);
    if (liveEngine.getNoteLayerMapSnapshot() != keptLayers)
        liveEngine.setNoteLayerMap (keptLayers);
    if (liveEngine.getMidiChannelMapSnapshot() != keptChannels)
        liveEngine.setMidiChannelMap (keptChannels);
    for (size_t i = 0; i < muteParameterIds.size(); ++i)
        if (auto* mute = parameterState.getParameter (muteParameterIds[i]); mute != nullptr && mute->getValue() != keptMutes[i])
            mute->setValueNotifyingHost (keptMutes[i]);

    projectLoadGeneration.fetch_add (1);
    return juce::Result::ok();
}

mirale::McpPluginBridge::Config KadroAudioProcessor::makeAssistantBridgeConfig()
{
    mirale::McpPluginBridge::Config config;
    config.exportJson = [this] { return exportPortableProjectJson(); };
    config.validateJson = [this] (const juce::var& project) { return validatePortableProject (project); };
    config.applyJson = [this] (const juce::var& project) { return applyPortableProject (project); };
    config.describe = [this] { return describeForAssistantBridge(); };
    config.onApplied = [this] (const juce::String& changeId) { onAssistantBridgeApplied (changeId); };
    config.productResource = [this] (const juce::String& operation, const juce::var& payload,
                                     mirale::McpPluginBridge::ProductResourceResponse& response)
    {
        return handleMcpProductResource (operation, payload, response.payload, response.errorCode,
                                         response.contentChanged);
    };
    config.canonicalizeCandidate = [this] (const juce::var& candidate, juce::var& canonical)
    { return canonicalizePortableProject (candidate, canonical); };
    config.captureProject = [this] { return captureProjectState(); };
    config.restoreProject = [this] (const juce::var& captured) { return restoreProjectState (captured); };
    config.runExclusive = [this] (const std::function<void()>& work)
    {
        const juce::ScopedLock exchange (stateLock);
        work();
    };
    // While an editor is open its tick tells the host; without one the
    // bridge's tick does, once for all the changes its requests made.
    config.afterTick = [this]
    {
        if (openEditors == 0)
            flushStateChange();
    };
    return config;
}

mirale::McpPluginBridge::Description KadroAudioProcessor::describeForAssistantBridge()
{
    bool liveKitChanged = false;
    bool playbackKitChanged = false;
    const bool liveReloaded = liveEngine.refreshDeviceProfilesIfChanged (&liveKitChanged, true);
    const bool playbackReloaded = playbackEngine.refreshDeviceProfilesIfChanged (&playbackKitChanged, true);

    // Kit files changed on disk (another instance's kit editor, say) are no
    // assistant's change.
    if (liveReloaded || playbackReloaded)
        notifyKitChanged (liveKitChanged || playbackKitChanged);

    adoptMissingKitIfInstalled();

    const auto project = liveEngine.getSectionedProjectSnapshot();
    const int count = (int) project.sections.size();

    mirale::McpPluginBridge::Description description;
    description.product = productName;
    description.pluginVersion = productVersion;
    if (count > 0)
        description.activeSectionName = project.sections[(size_t) juce::jlimit (0, count - 1, project.activeSectionIndex)].name;
    description.sectionCount = count;
    description.writable = true;
    return description;
}

void KadroAudioProcessor::onAssistantBridgeApplied (const juce::String&)
{
    lastOutsideUpdateMs.store (juce::Time::getMillisecondCounter());

    // Every change the bridge made (a set, an undo, a commit or rollback of
    // a transaction), however it put the project in.
    markStateChanged();
}

void KadroAudioProcessor::notifyMcpOutputProfileChanged (bool notifyHost)
{
    notifyKitChanged (notifyHost);
    lastOutsideUpdateMs.store (juce::Time::getMillisecondCounter());
}

void KadroAudioProcessor::notifyKitChanged (bool notifyHost)
{
    kitGeneration.fetch_add (1);

    if (notifyHost)
        markStateChanged();
}

bool KadroAudioProcessor::flushStateChange()
{
    if (! stateChangePending.exchange (false))
        return false;

    // JUCE's LV2 client answers this with one state:StateChanged event at
    // the start of the next block.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    return true;
}
