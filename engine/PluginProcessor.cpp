#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/BuildTimeGuard.h"
#include "engine/NoteLearn.h"
#include "model/Limits.h"
#include "pluginkit/lv2/Lv2PlayHead.h"
#include "pluginkit/services/ServiceEndpoints.h"

namespace
{
bool isMidiEffectWrapper (juce::AudioProcessor::WrapperType type) noexcept
{
    switch (type)
    {
        case juce::AudioProcessor::wrapperType_VST:
        case juce::AudioProcessor::wrapperType_AAX:
        case juce::AudioProcessor::wrapperType_Unity:
        case juce::AudioProcessor::wrapperType_LV2:
            return true;
        default:
            return false;
    }
}
} // namespace

// Under LV2 (and the other MIDI-effect formats) the plug-in has no buses at
// all; elsewhere one stereo output.
juce::AudioProcessor::BusesProperties KadroAudioProcessor::makeBuses()
{
    if (isMidiEffectWrapper (juce::PluginHostType::getPluginLoadedAs()))
        return {};
    return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

const std::array<KadroAudioProcessor::SpeedSetting, 5> KadroAudioProcessor::SpeedSettings { {
    { 0.5f, "1/8" },
    { 0.75f, "1/8T" },
    { 1.0f, "1/16" },
    { 1.5f, "1/16T" },
    { 2.0f, "1/32" },
} };

const std::array<const char*, Kadro::numInstruments> KadroAudioProcessor::muteParameterIds {
    "muteBD", "muteSN", "muteD1", "muteD2", "muteCH", "muteOH"
};

const std::array<const char*, Kadro::numInstruments> KadroAudioProcessor::muteParameterNames {
    "Mute Kick", "Mute Snare", "Mute Drum 1", "Mute Drum 2", "Mute Cl. Hat", "Mute Op. Hat"
};

juce::AudioProcessorValueTreeState::ParameterLayout KadroAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto unitRange = juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f);

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "humanize", 1 }, "Humanize", unitRange, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drift", 1 }, "Drift", unitRange, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "chaos", 1 }, "Chaos", unitRange, 0.0f));
    const juce::NormalisableRange<float> speedRange ((float) Kadro::Limits::minSpeedIndex, (float) Kadro::Limits::maxSpeedIndex, 1.0f);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "speed", 1 }, "Speed", speedRange,
                                                             (float) SongMode::defaultSpeedIndex));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "fillMode", 1 }, "Chaotic Fill", false));

    for (size_t i = 0; i < muteParameterIds.size(); ++i)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { muteParameterIds[i], 1 },
                                                                muteParameterNames[i], false));
    return layout;
}

KadroAudioProcessor::KadroAudioProcessor()
    : juce::AudioProcessor (makeBuses()),
      parameterState (*this, nullptr, "KadroAPVTS", createParameterLayout()),
      updateChecker ({ "kadro", "Kadro", JucePlugin_VersionString, mirale::ServiceEndpoints::updateFeedUrl(), "MIRALE/Kadro" }),
      telemetry (makeTelemetryConfig())
{
    // Decided once, before anything could write to disk or reach the network:
    // the build-time description run starts no services.
    offline = Kadro::isDescriptionDumpRun();

    // Every distinct channel and note can be held at once, and no more: a
    // note that sounds again is ended before it is held again.
    triggers.reserve (maxTriggersPerBlock);
    heldNotes.reserve (maxHeldNotes);

    auto section = std::make_unique<SectionParameter> (liveEngine);
    sectionParameter = section.get();
    addParameter (section.release());

    // From here on every change of what the live engine plays is prepared
    // for the audio thread on the thread that makes it.
    liveEngine.onPlaybackChanged = [this] { preparePlayback(); };
    preparePlayback();

    // The Section parameter's steps follow the sections: tell the host when
    // their number or names change.
    liveEngine.onSectionsChanged = [this]
    {
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    };

    // The start-up kit the user chose in the kit editor.
    const auto startupKit = liveEngine.profileManager.getStartupFavoriteId();
    if (startupKit.isNotEmpty())
        activateDeviceProfile (startupKit, false, false);

    // The song starts as one section holding the current pattern.
    SongMode::SongChain chain;
    chain.sequence.push_back (liveEngine.getCurrentPatternSnapshot());
    liveEngine.setSongChain (chain);
    emptyProjectText = Kadro::ProjectCleanPoint::comparisonTextOf (liveEngine.getSectionedProjectSnapshot());

    selectedPatternIndex = -1;
    selectedSectionName = liveEngine.getProjectSectionName (0);
    selectedSongSlotIndex = 0;

    sectionParameter->setValue (sectionParameter->getValueForIndex (0));

    // The parameter state copies the parameters' values into its tree on a
    // toolkit timer of its own (twice a second at rest), for listeners of the
    // tree. Nothing listens to it, and copyState(), the one reader of the
    // values in it, copies them first; so the timer is stopped, and a plug-in
    // at rest does not wake the toolkit's timer and message threads for it.
    // (The timer is a private base of the parameter state; a C-style cast is
    // the way to reach it.)
    ((juce::Timer&) parameterState).stopTimer();

    humanizeValue = parameterState.getRawParameterValue ("humanize");
    driftValue = parameterState.getRawParameterValue ("drift");
    chaosValue = parameterState.getRawParameterValue ("chaos");
    speedValue = parameterState.getRawParameterValue ("speed");
    fillModeValue = parameterState.getRawParameterValue ("fillMode");
    for (size_t i = 0; i < muteParameterIds.size(); ++i)
        muteValues[i] = parameterState.getRawParameterValue (muteParameterIds[i]);

    // The assistant bridge, whose callbacks reach this processor; not during
    // the build-time description run, which must leave the home folder alone.
    if (! offline)
    {
        auto config = makeAssistantBridgeConfig();
        mcpBridge = std::make_unique<mirale::McpPluginBridge> (std::move (config));

        updateChecker.checkOnStartup();
    }
}

mirale::TelemetryConfig KadroAudioProcessor::makeTelemetryConfig()
{
    mirale::TelemetryConfig config;
    config.product = "kadro";
    config.productName = "Kadro";
    config.version = JucePlugin_VersionString;
    config.endpointUrl = mirale::ServiceEndpoints::heartbeatUrl();
    config.settingsPath = "MIRALE/Kadro";
    config.format = mirale::telemetryFormatName (juce::PluginHostType::getPluginLoadedAs());
    config.defaultDawName = "Unknown";
    config.dawNameProvider = [this] { return mirale::detectTelemetryHostName (wrapperType, telemetryHostContext); };
    config.consentVersion = "2026-07-10";
    config.welcomeVersion = "2026-08-26";
    config.internalBuild = false;
    config.startupDelayMs = 15000;
    config.timeoutMs = 4000;
    return config;
}

KadroAudioProcessor::~KadroAudioProcessor()
{
    // The bridge goes first: after it no callback reaches this processor.
    mcpBridge.reset();
    liveEngine.onSectionsChanged = nullptr;
    liveEngine.onPlaybackChanged = nullptr;
}

void KadroAudioProcessor::stopCallingTheHost()
{
    // Stopping the bridge waits for a tick running on another thread.
    mcpBridge.reset();
}

void KadroAudioProcessor::preparePlayback()
{
    // Prepared and published under one lock, so that songs prepared by two
    // threads at once reach the audio thread in the order they were prepared.
    const std::lock_guard<std::mutex> lock (preparedSongs.publisherMutex());
    preparedSongs.publishLocked (Kadro::Playback::prepareSong (liveEngine));
}

bool KadroAudioProcessor::isMidiEffect() const { return isMidiEffectWrapper (wrapperType); }

bool KadroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (isMidiEffect())
        return layouts.getMainInputChannelSet().isDisabled() && layouts.getMainOutputChannelSet().isDisabled();

    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void KadroAudioProcessor::prepareToPlay (double sampleRate, int)
{
    telemetry.prepareForHostPlayback (sampleRate);

    // Notes still held from before sound on in the instrument: end them at
    // the start of the next block instead of forgetting them.
    if (! heldNotes.empty())
        releaseHeldNotesNextBlock.store (true);

    audition.cancelAuditions();
    hostNoteActivity.resetHeldNotes();

    lastPpq = -1.0;
    playingSectionIndex.store (-1);
    playingSlotIndex.store (-1);
    slotProgress.store (0.0f);
}

void KadroAudioProcessor::releaseResources()
{
    if (! heldNotes.empty())
        releaseHeldNotesNextBlock.store (true);

    audition.cancelAuditions();
    hostNoteActivity.resetHeldNotes();
}

std::uint64_t KadroAudioProcessor::beginNoteLearn() { return NoteLearn::beginNoteLearn (noteLearnState); }

void KadroAudioProcessor::cancelNoteLearn (std::uint64_t token) { NoteLearn::cancelNoteLearn (noteLearnState, token); }

std::optional<int> KadroAudioProcessor::pollLearnedNote (std::uint64_t token)
{
    return NoteLearn::pollLearnedNote (noteLearnState, token);
}

void KadroAudioProcessor::setRowPreviewNote (int row, int note, int channel)
{
    if (row < 0 || row >= Kadro::numInstruments)
        return;
    liveEngine.setRowPreviewNote ((Kadro::Instrument) row, note, channel);
    playbackEngine.setRowPreviewNote ((Kadro::Instrument) row, note, channel);
}

void KadroAudioProcessor::clearRowPreviewNotes()
{
    liveEngine.clearRowPreviewNotes();
    playbackEngine.clearRowPreviewNotes();
}

juce::AudioProcessorEditor* KadroAudioProcessor::createEditor()
{
    return new KadroAudioProcessorEditor (*this);
}

bool KadroAudioProcessor::isAutoAdvanceParameterSelected() const
{
    if (sectionParameter == nullptr)
        return false;
    return sectionParameter->getSelectedIndex() >= liveEngine.getProjectSectionCount();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KadroAudioProcessor();
    mirale::Lv2ProcessorCapture::created (*processor);
    return processor;
}
