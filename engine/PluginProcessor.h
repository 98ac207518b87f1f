#pragma once

#include "engine/HostMidiNoteActivity.h"
#include "engine/MidiAudition.h"
#include "engine/PatternEngine.h"
#include "engine/PreparedSongExchange.h"
#include "engine/SavedProjectReference.h"
#include "engine/SongTimeline.h"
#include "engine/SectionParameter.h"
#include "engine/StepTriggers.h"
#include "model/SongMode.h"
#include "pluginkit/export/MidiFileBuilder.h"
#include "pluginkit/services/TelemetryClient.h"
#include "pluginkit/services/TelemetryHostContext.h"
#include "pluginkit/services/UpdateChecker.h"
#include "pluginkit/bridge/McpPluginBridge.h"
#include "pluginkit/lv2/Lv2InstanceTeardown.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <deque>
#include <optional>
#include <vector>

// The plug-in instance the host loads: a MIDI effect that makes no sound and
// turns the host transport into MIDI notes. Incoming MIDI is passed through.
//
// Threads: the host's audio thread runs processBlock; the message thread runs
// the editor; the host calls the state functions from a thread of its own.
// The fields the editor polls or sets are atomics (see "Shared with the
// editor" below); the playback state belongs to the audio thread alone.
class KadroAudioProcessor : public juce::AudioProcessor,
                            public mirale::Lv2InstanceTeardown
{
public:
    // A note switched on and not yet off.
    struct HeldNote
    {
        int row = 0;
        int note = 0;
        int channel = 1;
    };

    // The five speeds of the "speed" parameter (0-4).
    struct SpeedSetting
    {
        float multiplier;
        const char* label;
    };
    static const std::array<SpeedSetting, 5> SpeedSettings;

    // The most notes one block triggers (storage reserved in advance; a block
    // that would trigger more drops the rest), and the most it holds.
    static constexpr size_t maxTriggersPerBlock = 8192;
    static constexpr size_t maxHeldNotes = 16 * 128;

    static const std::array<const char*, Kadro::numInstruments> muteParameterIds;
    static const std::array<const char*, Kadro::numInstruments> muteParameterNames;

    KadroAudioProcessor();
    ~KadroAudioProcessor() override;

    // The instance is being freed: the assistant bridge goes now, so that its
    // tick (which tells the host of changes) stops before JUCE's layer comes
    // apart. Host's thread, once, right before the processor is destroyed.
    void stopCallingTheHost() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==========================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    // The host-name source of the heartbeat (JUCE 7 has no virtual for it).
    juce::VST3ClientExtensions* getVST3ClientExtensions() { return &telemetryHostContext; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kadro"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // The plug-in state chunk (PluginProcessorState.cpp).
    void writeStateInformation (juce::MemoryBlock& destData);
    void restoreStateInformation (const void* data, int sizeInBytes);

    // Project hooks shared by the assistant bridge and the editor's project
    // files (PluginProcessorProject.cpp). Message thread.
    juce::Result validatePortableProject (const juce::var& project) const;
    juce::Result applyPortableProject (const juce::var& project);

    // The assistant bridge's kit tools (pluginkit/bridge/KitTools.cpp):
    // list, read, validate, create, update, delete and set active.
    juce::Result handleMcpProductResource (const juce::String& operation, const juce::var& payload,
                                           juce::var& responsePayload, juce::String& errorCode,
                                           bool& contentChanged);

    // Kit operations on both engines (PluginProcessorKits.cpp).
    bool activateDeviceProfile (const juce::String& id, bool preserveForRollback, bool restoreSavedNoteLayers);

    //==========================================================================
    // Kit editor save and assistant bridge hooks (PluginProcessorKits.cpp,
    // PluginProcessorProject.cpp). Message thread.

    // The kit editor's save: checks the edited kit, writes it as a user kit
    // (a new one with a fresh id and a unique name when createNew) and keeps
    // both engines on the same kit list. On success the kit is replaced by
    // the kit as saved; on failure it is left as it was and the result holds
    // the message to show. changedElsewhere is set when the file changed or
    // went away under the editor.
    juce::Result saveDeviceProfileFromUi (DeviceProfiles::DeviceProfile& profile, bool createNew,
                                          const juce::String& expectedRevision, bool& changedElsewhere);

    // The live project as a portable project object (the bridge's exportJson).
    juce::var exportPortableProjectJson() const;

    // The project in full as the plug-in state keeps it (the bridge's
    // captureProject): everything the portable form cannot hold, such as
    // 32-step rows, more than 32 sections, pattern categories, tags and note
    // layers. An opaque value for restoreProjectState.
    juce::var captureProjectState();

    // Puts a captured project back exactly (the bridge's restoreProject):
    // song, selection, live pattern and the section controls. Like a project
    // apply it keeps the current kit, octave, note layers, row channels and
    // mutes. Fails only for a value that is no captured project.
    juce::Result restoreProjectState (const juce::var& captured);

    // The assistant bridge's callbacks into this processor.
    mirale::McpPluginBridge::Config makeAssistantBridgeConfig();

    // The form exportPortableProjectJson gives once the candidate has been
    // applied (the bridge's canonicalizeCandidate); fails like the validator.
    juce::Result canonicalizePortableProject (const juce::var& candidate, juce::var& canonical) const;

    // Refreshes both engines' kit lists and describes the instance (the
    // bridge's describe).
    mirale::McpPluginBridge::Description describeForAssistantBridge();

    // The bridge applied a change (the bridge's onApplied): stamps the time
    // the editor shows its outside-update notice from.
    void onAssistantBridgeApplied (const juce::String& changeId);

    // A kit changed through an assistant's kit tool: as notifyKitChanged,
    // and stamps lastOutsideUpdateMs, so that the editor shows its assistant
    // notice.
    void notifyMcpOutputProfileChanged (bool notifyHost);

    // A kit changed that no assistant changed (the kit editor, kit files
    // found changed on disk, a missing kit installed): raises kitGeneration
    // and, when notifyHost, marks the state changed (markStateChanged). The
    // assistant notice stays as it is.
    void notifyKitChanged (bool notifyHost);

    //==========================================================================
    // Telling the host that what the saved state holds changed, beyond the
    // parameters (which the host hears of as parameters): the user's edits
    // in the editor, an assistant's changes, kit changes. The host hears it
    // as one notice per flush, however many changes were marked since the
    // last one, so that a burst of edits does not become a burst of
    // notices.

    // Marks the state changed. Message thread (never the audio thread).
    void markStateChanged() noexcept { stateChangePending.store (true); }

    // Tells the host once when a change was marked since the last flush;
    // true when it did. Message thread: the editor's tick calls it, and the
    // assistant bridge's tick while no editor is open. A state the host
    // restores forgets what was marked before: the host set that state
    // itself.
    bool flushStateChange();

    // How many editors are open; each counts itself in while it lives, and
    // its tick tells the host (flushStateChange) while it does.
    std::atomic<int> openEditors { 0 };
    //==========================================================================

    // The kit editor's hooks into the audio thread (message thread; each
    // returns at once).
    std::uint64_t beginNoteLearn();
    void cancelNoteLearn (std::uint64_t token);
    std::optional<int> pollLearnedNote (std::uint64_t token);
    HostMidiNoteActivity::Snapshot getHostNoteActivity() const { return hostNoteActivity.getSnapshot(); }
    bool queueAuditionNote (int note, int channel) { return audition.queueAuditionNote (note, channel); }
    bool pressAuditionKey (int note, int channel) { return audition.pressAuditionKey (note, channel); }
    void releaseAuditionKey() { audition.releaseAuditionKey(); }
    void cancelAuditions() { audition.cancelAuditions(); }
    void setRowPreviewNote (int row, int note, int channel);
    void clearRowPreviewNotes();

    // Writes the active section, or one row of it (0-5; -1 for all rows), as
    // a Standard MIDI File into the folder; held makes each note last until
    // the row's next hit. Returns the file, or an empty File on failure.
    juce::File createMidiFile (const juce::File& directory, int row, bool held)
    {
        return MidiFileBuilder (liveEngine).createMidiFile (directory, row, held);
    }

    //==========================================================================
    // True when the Section parameter stands on its last step (Auto-Advance).
    bool isAutoAdvanceParameterSelected() const;

    // Ends every held note with a note-off at the given sample.
    void releaseAllHeldNotes (juce::MidiBuffer& midi, int sampleOffset);

    // Prepares the song for the audio thread from the live engine and hands
    // it over (the next block plays it). The live engine calls it after every
    // change of what it plays; call it on the thread that made a change, never
    // on the audio thread.
    void preparePlayback();

    // True while the plug-in runs inside JUCE's build-time description
    // generator: services that touch the home folder or the network stay off.
    bool isOffline() const noexcept { return offline; }

    //==========================================================================
    SectionParameter* sectionParameter = nullptr;
    juce::AudioProcessorValueTreeState parameterState;

    std::atomic<float>* humanizeValue = nullptr;
    std::atomic<float>* driftValue = nullptr;
    std::atomic<float>* chaosValue = nullptr;
    std::atomic<float>* speedValue = nullptr;
    std::atomic<float>* fillModeValue = nullptr;
    std::array<std::atomic<float>*, Kadro::numInstruments> muteValues {};

    PatternEngine liveEngine;
    // The kits and row previews the blocks use; it never offers the pattern
    // library.
    PatternEngine playbackEngine { PatternEngine::Library::none };

    // Lock-free hand-offs with the kit editor: the note-learn word (token in
    // bits 8-63, state in the low byte), the audition player and the counts
    // of the notes the host plays in.
    std::atomic<std::uint64_t> noteLearnState { 0 };
    MidiAudition audition;
    HostMidiNoteActivity hostNoteActivity;

    // Online services: the update check and the consent-based heartbeat.
    mirale::UpdateChecker updateChecker;
    mirale::TelemetryHostContext telemetryHostContext;
    mirale::TelemetryClient telemetry;

    //==========================================================================
    // Shared with the editor.
    std::atomic<juce::uint64> projectLoadGeneration { 0 };
    std::atomic<juce::uint64> kitGeneration { 0 };
    // When an assistant last changed the project or a kit through the
    // bridge (millisecond counter; 0 = never): the editor's assistant notice.
    std::atomic<juce::uint32> lastOutsideUpdateMs { 0 };

    // The assistant bridge; built last, destroyed first.
    std::unique_ptr<mirale::McpPluginBridge> mcpBridge;

    std::atomic<double> scaledTempo { 120.0 };
    std::atomic<double> scaledPosition { 0.0 };
    std::atomic<bool> hostIsPlaying { false };

    std::atomic<int> playingSectionIndex { -1 };
    std::atomic<int> playingSlotIndex { -1 };  // the editor writes -1 to force a reload
    std::atomic<float> slotProgress { 0.0f };
    std::atomic<float> sectionProgress { 0.0f };

    // Requests from the editor, taken by the audio thread with one exchange
    // against -1 each: a section to queue, and Auto-Advance on (1) or off (0).
    std::atomic<int> queuedSectionRequest { -1 };
    std::atomic<int> autoAdvanceRequest { -1 };

    // Held by the state save and restore, by a project apply and by the
    // assistant bridge around each of its requests, so that none of them
    // sees or changes the song while another is half done. Re-entrant (an
    // apply saves and may restore); the audio thread never takes it. Taken
    // before editorStateLock and the engine locks, never after.
    juce::CriticalSection stateLock;

    // Editor state kept across editor lifetimes. The editor writes it on the
    // message thread while the host may save or restore the state on a thread
    // of its own: both hold editorStateLock (never taken by the audio thread).
    // Lock order: stateLock before editorStateLock. A state save, a restore
    // and a project apply take editorStateLock while they hold stateLock;
    // nothing takes stateLock, or any other lock, while it holds
    // editorStateLock, whose holds only copy or store these members.
    juce::CriticalSection editorStateLock;
    juce::String selectedSectionName;
    int selectedPatternIndex = -1;
    int selectedSongSlotIndex = 0;
    bool patternBufferDirty = false;
    std::optional<SongMode::SectionedProject> dirtyProjectBaseline;
    std::deque<int> recentPatternIndexes;

    // What the editor's unsaved-changes state compares the live project
    // with (SavedProjectReference.h). The first editor of an instance starts
    // it unless a restore brought one; later editors take it over, so
    // closing the window forgets nothing. Saved with the state; a state
    // without one restores the reference of a song never saved, whose clean
    // point is emptyProjectText. Under editorStateLock, like the members
    // above.
    using SavedProjectReference = Kadro::SavedProjectReference;
    std::optional<SavedProjectReference> savedProjectReference;

    // The song a new instance starts with, as the reference compares it.
    juce::String emptyProjectText;

    // The kit id the saved state names: the active kit, or a kit a restored
    // state named that is not installed yet. The second form takes the
    // active kit from a snapshot the caller holds.
    juce::String getSavedKitId() const;
    juce::String getSavedKitId (const juce::String& activeKitId) const;

    // Takes a kit a restored state named once it is installed (called after
    // the kit lists were refreshed), with the note layers and row channels
    // the state held for it.
    void adoptMissingKitIfInstalled();

private:
    friend struct ProcessorTestAccess;

    // A user kit a restored state named that is not installed: its id and
    // the routing the state held for it.
    struct MissingKit
    {
        juce::String id;
        PatternEngine::NoteLayerMap layers;
        PatternEngine::NoteListMap candidates;
        PatternEngine::ChannelMap channels;
    };

    void rememberMissingKit (std::optional<MissingKit> kit);

    // Written by the state restore (the host's thread), read by the state
    // writer and the kit refreshes (message thread).
    mutable juce::CriticalSection missingKitLock;
    std::optional<MissingKit> missingKit;

    static BusesProperties makeBuses();
    mirale::TelemetryConfig makeTelemetryConfig();

    // Audio-thread helpers (PluginProcessorPlayback.cpp: transport and
    // sections; PluginProcessorBlockNotes.cpp: the block's parts and notes).
    // They read the prepared song, never an engine (except the atomics of
    // the octave and the preview notes).
    using PreparedSong = Kadro::Playback::PreparedSong;
    using PreparedPattern = Kadro::Playback::PreparedPattern;
    using RouteSet = Kadro::Playback::RouteSet;
    using RowRouting = Kadro::Playback::RowRouting;
    using SectionCursor = Kadro::Playback::SectionCursor;
    using Segment = Kadro::Playback::Segment;

    static float readParameter (const std::atomic<float>* value) noexcept
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    }
    float speedMultiplier() noexcept;

    // What a stretch of a block reads of the host's transport. A block plays
    // as one stretch, or as several where the host placed a position inside
    // it: each plays from its own position, from its first sample on.
    struct TransportReading
    {
        bool known = false;
        bool playing = false;
        juce::Optional<double> bpm, ppq;
    };
    void playStretch (const TransportReading& transport, juce::MidiBuffer& midi, int firstSample, int numSamples);
    void takeStoppedPath (juce::MidiBuffer& midi, int firstSample);
    bool chooseSection (const PreparedSong& song, double ppq, double blockBeats);
    void restartSection (const PreparedSong& song, double ppq, int sectionIndex, int parameterIndex, bool withAutoAdvance);
    void continueSection (double ppq, int sectionCount, int parameterIndex);
    void finishBlock (juce::MidiBuffer& midi, int numSamples);
    SectionCursor sectionCursor() const noexcept;
    void setSectionCursor (const SectionCursor& cursor) noexcept;

    // What the held notes were last checked against: while the routing stays
    // the same, every held note is still mapped (it was played through it).
    struct RoutingInputs
    {
        uint64_t song = 0;
        int32_t routeSet = -1;
        int32_t octave = 0;
        std::array<int32_t, Kadro::numInstruments> previews {};
        uint32_t mutedRows = 0; // bit r: row r muted
        uint32_t unused = 0;    // (no padding: every byte is compared)

        bool operator== (const RoutingInputs& o) const noexcept { return Kadro::Playback::sameWords (*this, o); }
    };

    // One part of a block: the steps from one host beat to the next that one
    // pattern plays (a section or chain slot boundary ends a part).
    struct BlockPart
    {
        double from = 0.0, to = 0.0;   // host beats; the first part reaches back, the last on, without end
        Segment segment;               // where in the song (when a section plays)
        const PreparedPattern* pattern = nullptr;
        std::array<const RowRouting*, Kadro::numInstruments> routes {};
        RoutingInputs routing;
        int checkSample = -1;          // the sample of its held-note check, from the stretch's first (-1: before or after it)
    };
    static constexpr int maxBlockParts = 16;

    void playBlock (const PreparedSong& song, const Kadro::Playback::SongTimeline* timeline, double ppq, double blockBeats,
                    double speed, juce::MidiBuffer& midi, int firstSample, int numSamples, double sampleRate);
    int planParts (const PreparedSong& song, const Kadro::Playback::SongTimeline* timeline, double ppq, double blockBeats,
                   double speed, const Kadro::Playback::BlockFrame& frame, const Kadro::Playback::TimingReach& reach);
    void routePart (const PreparedSong& song, BlockPart& part, uint32_t mutedRows, int octave);
    static Kadro::Playback::BlockRows rowsOf (const BlockPart& part, const std::array<bool, Kadro::numInstruments>& muted) noexcept;
    void endUnmappedHeldNotes (juce::MidiBuffer& midi, const BlockPart& part, const std::array<bool, Kadro::numInstruments>& muted,
                               int octave, int sample);
    void publishPlayingPosition (const PreparedSong& song, const BlockPart& part, double ppq);

    bool offline = false;

    // Playback state: audio thread only (and prepareToPlay/releaseResources).
    double expectedNextPpq = -1.0;
    double lastPpq = -1.0;
    std::vector<HeldNote> heldNotes;
    int currentSectionIndex = -1;
    int queuedSectionIndex = -1;
    bool autoAdvance = false;
    int lastSectionParameterIndex = -1;

    // The Speed and Section parameters' raw values (as bits) the last block
    // read, and what they gave: worked out again only when they change.
    uint32_t speedBits = 0;
    bool speedRead = false;
    float speedFromBits = 1.0f;
    uint32_t sectionBits = 0;
    int sectionSteps = -1; // -1: none read
    int sectionFromBits = 0;
    double sectionStartBeat = 0.0;

    // The section that played before the current one took over in the same
    // stretch of playback (-1: none), for the steps a block reaches back to.
    int previousSectionIndex = -1;
    double previousSectionStartBeat = 0.0;

    // The sections taken from queuedSectionRequest in this block and in the
    // one before (-1: none): the Section parameter following such a request
    // to the same section leaves it queued.
    int queueTakenThisBlock = -1;
    int queueTakenLastBlock = -1;

    // Send note-offs for the notes held before a re-prepare in the next block.
    std::atomic<bool> releaseHeldNotesNextBlock { false };

    // A state change marked and not yet told to the host (markStateChanged).
    std::atomic<bool> stateChangePending { false };

    // Scratch storage reserved up front so playback never allocates.
    std::vector<Kadro::Playback::TriggeredNote> triggers;
    std::array<BlockPart, maxBlockParts> blockParts;

    // The segment the last block's parts started from, and the serial of
    // the prepared song it belongs to (0: none).
    Segment plannedSegment;
    uint64_t plannedSegmentSerial = 0;
    bool plannedOnePart = false; // the last block's parts were plannedSegment alone

    // Where the walk through the steps of the last block's first part began.
    Kadro::Playback::WalkStart walkStart;

    // The rows the block's first part played and what they were made of
    // (the song, the part's pattern, its routes and the mutes): kept from
    // block to block and made again only when one of these changes.
    struct PartRowsSource
    {
        uint64_t song = 0;
        const PreparedPattern* pattern = nullptr;
        std::array<const RowRouting*, Kadro::numInstruments> routes {};
        uint64_t mutedRows = 0;
    };
    PartRowsSource firstPartRowsSource;
    Kadro::Playback::BlockRows firstPartRows;

    // The kit editor's preview notes laid over a row's routes, one set per
    // engine whose previews a part plays with.
    RouteSet livePreviewRoutes {}, playbackPreviewRoutes {};

    RoutingInputs checkedRouting;

    // The block's step timing, kept from block to block while the tempo and
    // the controls it depends on stay.
    Kadro::Playback::StepTimingCache stepTimings;

    // The song as the audio thread plays it, prepared on the threads that
    // change it (preparePlayback).
    Kadro::Playback::PreparedSongExchange preparedSongs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KadroAudioProcessor)
};
