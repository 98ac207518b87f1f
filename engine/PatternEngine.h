#pragma once

#include "engine/StepTriggers.h"
#include "model/DeviceProfile.h"
#include "model/DeviceProfileManager.h"
#include "model/Instruments.h"
#include "model/Limits.h"
#include "model/PatternData.h"
#include "model/SongMode.h"
#include "model/StepStrings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The store of everything the sequencer plays and the editor edits: the
// pattern library, the live pattern decoded into rows with its edit baseline,
// the fill state, the kit routing and the song. One spin lock guards it so the
// message thread, the audio thread and the host's state thread can share it.
//
// Method families:
//  - names ending in Locked expect engineLock to be held and never take it
//    (populateStateFromPatternData too);
//  - every other method takes engineLock around its work, except
//    loadAllPatterns and getSections (see there); the lock is not re-entrant;
//  - getters ending in Snapshot, and getRow, return copies so that encoding,
//    drawing and file work happen after the lock is released.
//
// Outside code may hold engineLock itself to read several members at once
// (the grid reads liveRows, baselineRows, userEditedSteps, fillModeEnabled and
// fillSteps and writes chances of existing live rows; the plug-in state copies
// the fill base). Work under the lock must stay short and in memory only.
class PatternEngine
{
public:
    using RowMap = std::map<Kadro::Instrument, Kadro::RowData>;
    using NoteLayerMap = std::map<Kadro::Instrument, std::vector<bool>>;
    using ClockDivisionMap = std::map<Kadro::Instrument, Kadro::ClockDivision>;
    using StepSetMap = std::map<Kadro::Instrument, std::set<int>>;
    using ChannelMap = std::map<Kadro::Instrument, int>;
    using NoteListMap = std::map<Kadro::Instrument, std::vector<int>>;

    // The two note-layer maps of a kit that was left, kept so they can be put
    // back when the kit is entered again.
    struct SavedNoteLayerState
    {
        NoteLayerMap noteLayerMap;
        NoteLayerMap baselineNoteLayerMap;
    };

    // One note that block playback emits. velocity 0 only ends a held note of
    // this channel and note.
    struct TriggeredNote
    {
        int instrument = 0;   // row 0-5
        int note = 0;         // 0-127
        int velocity = 0;
        int sampleOffset = 0; // within the block
        int channel = 1;      // 1-16
    };

    // Name of the user's inter-process lock (a file in the user's own lock
    // folder) that serialises writes to the user kit folder across every
    // instance in every process.
    static constexpr const char* kitStoreLockName = "hqgdhi-dzrew-eskhhy-fnizwka-himdx-x7";

    // How long a kit save or delete waits for another writer before it gives
    // up. A writer holds the lock for a few milliseconds; a process stuck
    // while holding it must not freeze the caller's thread for good.
    static constexpr int kitStoreLockTimeoutMs = 10000;

    // Largest number of notes getLayeredNotesLocked can report for one row.
    static constexpr int maxLayeredNotes = Kadro::Limits::noteCount;

    // Whether the engine offers the pattern library (the factory patterns
    // and the user patterns file). An engine that only plays and serves kits
    // does without it.
    enum class Library
    {
        load,
        none
    };

    explicit PatternEngine (Library library = Library::load);
    ~PatternEngine();

    PatternEngine (const PatternEngine&) = delete;
    PatternEngine& operator= (const PatternEngine&) = delete;

    //==========================================================================
    // Pattern library and live pattern

    // Reads the embedded factory patterns and the user patterns file into a
    // new library outside the lock, then swaps it in under the lock. Leaves
    // the live pattern alone. Call it on the message thread only: that thread
    // reads patternLibrary and userPatternIndices without the lock.
    void loadAllPatterns();

    // The distinct categories of the library, sorted byte-wise. Takes no lock
    // (message thread only, like loadAllPatterns).
    std::vector<std::string> getSections() const;

    // Number of library entries, and a copy of one entry (false and out
    // unchanged for an index outside the library). Both take the lock, so any
    // thread may use them.
    int getLibrarySize() const;
    bool getLibraryPatternCopy (int index, Kadro::PatternData& out) const;

    // Copy of a live row; the default row (16 rests, chances 100) when the
    // live pattern lacks it.
    Kadro::RowData getRow (Kadro::Instrument instrument) const;

    // Copies a live row (or the default row) into a row the caller owns and
    // returns whether the live pattern has the row. Once the caller's row has
    // held ratchet lists of the sizes it meets, this allocates nothing.
    bool copyRowInto (Kadro::Instrument instrument, Kadro::RowData& out) const;

    int getStepCount (Kadro::Instrument instrument) const;

    // The step under a (speed-scaled) beat position; each row wraps at its
    // own length of stepCount sixteenths.
    int getStepForInstrument (Kadro::Instrument instrument, double beatPosition) const;

    Kadro::PatternData getCurrentPatternSnapshot() const;

    Kadro::PatternData makePatternSnapshotFromStateLocked (const std::string& name,
                                                           const std::string& category,
                                                           const RowMap& rows,
                                                           const NoteLayerMap& layers,
                                                           const ClockDivisionMap& clockDivisions) const;

    // Decodes a pattern's step strings and chances into rows (only the rows it
    // names). Touches no engine state.
    static void decodePatternRows (const Kadro::PatternData& pattern, RowMap& rows);

    // Decodes a pattern into rows, note layers (over the active kit's default
    // layers) and clock divisions (always emptied). Lock held.
    void populateStateFromPatternData (const Kadro::PatternData& pattern,
                                       RowMap& rows,
                                       NoteLayerMap& layers,
                                       ClockDivisionMap& clockDivisions) const;

    // Makes a pattern live with its edit baseline (a copy of the pattern when
    // baselinePattern is empty). With rebuildFill and the fill on, the fill is
    // remade from the new pattern.
    void applyPatternStateLocked (const Kadro::PatternData& pattern,
                                  const std::optional<Kadro::PatternData>& baselinePattern,
                                  int libraryIndex,
                                  bool rebuildFill);

    void loadPatternData (const Kadro::PatternData& pattern);
    void restoreLivePattern (const Kadro::PatternData& pattern,
                             const std::optional<Kadro::PatternData>& baselinePattern,
                             int libraryIndex);

    //==========================================================================
    // Step editing

    void setStepVelocity (Kadro::Instrument instrument, int step, int velocity);
    bool revertStepToBaseline (Kadro::Instrument instrument, int step);
    void cycleRatchet (Kadro::Instrument instrument, int step, int delta);
    void recomputeUserEditedStepsLocked();

    //==========================================================================
    // Fill variants

    bool setFillModeEnabled (bool on);
    bool isCurrentPatternFillEligible() const;
    bool activateFillVariantLocked (const Kadro::PatternData& live, const Kadro::PatternData& baseline);
    static Kadro::PatternData makeFillVariant (const Kadro::PatternData& pattern);

    //==========================================================================
    // Song and sections

    // Stores a normalised copy; calls onSectionsChanged after the lock is
    // released when the number or the names of the sections changed.
    void setSectionedProject (const SongMode::SectionedProject& project);
    SongMode::SectionedProject getSectionedProjectSnapshot() const;
    void setSongChain (const SongMode::SongChain& chain);
    SongMode::SongChain getSongChainSnapshot() const;
    SongMode::ProjectSection getActiveProjectSection() const;

    // These two allocate nothing and copy nothing: safe for every audio block.
    int getActiveProjectSectionIndex() const;
    int getProjectSectionCount() const;

    juce::String getProjectSectionName (int index) const;
    bool getSongChainSlotCopy (int slot, Kadro::PatternData& out) const;

    // Everything the plug-in state saves of the engine, copied in one hold of
    // the lock, so that its parts agree with each other whatever changes the
    // engine meanwhile (the live pattern and the song, the active section and
    // its name). Each part is what its own getter would give.
    struct StateSnapshot
    {
        juce::String activeSectionName;     // getProjectSectionName of the active section
        int octaveOffset = 0;
        juce::String kitId;                 // getActiveDeviceProfileId
        Kadro::PatternData livePattern;     // getCurrentPatternSnapshot
        std::optional<Kadro::PatternData> fillBase;
        NoteLayerMap noteLayers;            // getNoteLayerMapSnapshot
        NoteListMap candidateNotes;         // getCandidateNoteMapSnapshot
        ChannelMap channels;                // getMidiChannelMapSnapshot
        SongMode::SectionedProject project; // getSectionedProjectSnapshot
        SongMode::SongChain chain;          // getSongChainSnapshot
    };
    StateSnapshot getStateSnapshot() const;
    void setClockDivisionMap (const ClockDivisionMap& map);

    //==========================================================================
    // Kit routing and note layers

    NoteLayerMap buildDefaultNoteLayerMap() const;
    void applyMidiNotesToLayerMap (NoteLayerMap& layers, Kadro::Instrument instrument, const std::vector<int>& notes) const;

    juce::String getActiveDeviceProfileId() const;
    int getMidiMapping (Kadro::Instrument instrument) const;
    void setMidiMapping (Kadro::Instrument instrument, int note);
    void setMidiChannelMap (const ChannelMap& channels);
    ChannelMap getMidiChannelMapSnapshot() const;
    NoteListMap getCandidateNoteMapSnapshot() const;
    NoteLayerMap getNoteLayerMapSnapshot() const;
    ChannelMap getMidiChannelMapLocked() const;
    NoteListMap getCandidateNoteMapLocked() const;
    void setNoteLayerMap (const NoteLayerMap& layers);
    void restoreNoteLayerMap (const NoteLayerMap& layers, const NoteListMap& savedNotes);
    void retainSavedFactoryNotes (const NoteListMap& savedNotes);

    // Allocation-free reads for the audio thread.
    // The six row channels of the active kit, rows in Kadro::Instrument order.
    void getMidiChannelsInto (std::array<int, Kadro::numInstruments>& channels) const;
    // Lock held: the row channel of the active kit (1 when undefined or above 16).
    int getRowChannelLocked (Kadro::Instrument instrument) const;
    // Lock held: the notes of the row's layered candidates in candidate order,
    // at most capacity of them; returns how many were written.
    int getLayeredNotesLocked (Kadro::Instrument instrument, int* notes, int capacity) const;

    // Lock held: every row's layered notes (in candidate order, before the
    // octave shift) and channel, with one lookup of the active kit. This is
    // what block playback needs of the routing; it allocates nothing.
    using RowRoute = Kadro::Playback::RowRouting;
    void getRowRoutesLocked (std::array<RowRoute, Kadro::numInstruments>& routes) const;

    // Row preview notes of the kit editor: channel * 256 + note + 1, 0 = none.
    // Written and read without the lock. A row outside 0-5, a note outside
    // 0-127 or a channel outside 1-16 is ignored (false).
    bool setRowPreviewNote (Kadro::Instrument instrument, int note, int channel);
    void clearRowPreviewNotes();
    int getRowPreviewNote (Kadro::Instrument instrument) const;

    //==========================================================================
    // Kit activation, refresh and persistence (never call with the lock held)

    bool trySetActiveDeviceProfile (const juce::String& id, bool preserveForRollback, bool restoreSavedNoteLayers);
    std::optional<DeviceProfiles::DeviceProfile> getDeviceProfileSnapshot (const juce::String& id) const;
    bool refreshDeviceProfilesIfChanged (bool* activeKitChanged, bool keepChannels);
    bool saveUserDeviceProfile (const DeviceProfiles::DeviceProfile& profile,
                                const juce::String& expectedRevision,
                                bool* changedElsewhere,
                                bool mustBeNew);
    bool deleteUserDeviceProfile (const juce::String& id, const juce::String& expectedRevision, bool* changedElsewhere);

    // A fresh id for a new user kit: "user_" and 32 lower-case hex digits.
    static juce::String makeNewUserProfileId();

    //==========================================================================
    // Playback preparation

    // Called on the calling thread, once the lock is released, by every
    // operation that changes what playback plays from this engine: the song,
    // the live pattern, the note layers, the kit and its channels. The
    // processor sets it on the live engine to prepare the song for the audio
    // thread (which reads no engine). Set it before other threads use the
    // engine and clear it before they stop.
    std::function<void()> onPlaybackChanged;

    // Calls onPlaybackChanged when set. Outside code that changed members
    // directly under the lock calls it after releasing the lock. Never call
    // it with the lock held.
    void notifyPlaybackChanged() const;

    //==========================================================================
    // Members, guarded by engineLock unless noted.

    DeviceProfiles::DeviceProfileManager profileManager;
    mutable juce::SpinLock engineLock;
    std::function<void()> onSectionsChanged;
    std::map<juce::String, SavedNoteLayerState> savedNoteLayerStates;

    // Written under the lock by the constructor and loadAllPatterns (message
    // thread); read on the message thread without it, elsewhere under it.
    std::vector<Kadro::PatternData> patternLibrary;
    std::set<int> userPatternIndices;

    int currentLibraryIndex = -1;
    int currentRepeatCount = 1;

    // Octave shift of every output note (-4 to 4). Not guarded by the lock:
    // the editor and the state restore write it, the audio thread reads it.
    std::atomic<int> octaveOffset { 0 };

    std::string currentPatternName { "Unknown" };
    std::string currentPatternCategory;
    NoteLayerMap noteLayerMap;
    NoteLayerMap baselineNoteLayerMap;

    // Not guarded by the lock; see setRowPreviewNote.
    std::array<std::atomic<int>, Kadro::numInstruments> rowPreviewNotes {};

    RowMap liveRows;
    RowMap baselineRows;
    StepSetMap userEditedSteps;
    bool fillModeEnabled = false;
    std::optional<Kadro::PatternData> fillBasePattern;
    std::optional<Kadro::PatternData> fillBaseBaseline;
    StepSetMap fillSteps;
    ClockDivisionMap clockDivisionMap;
    ClockDivisionMap baselineClockDivisionMap;
    SongMode::SectionedProject sectionedProject;

private:
    // Declared before the lock guard in an operation that changes what
    // playback plays: tells onPlaybackChanged after the lock is released,
    // whichever way the operation returns.
    struct PlaybackChangeNotice
    {
        const PatternEngine& engine;
        bool changed = true; // cleared by an operation that turned out to change nothing
        ~PlaybackChangeNotice()
        {
            if (changed)
                engine.notifyPlaybackChanged();
        }
    };

    // Lock held: the active kit (first kit with the active id), or the first
    // kit of the list when none has it; nullptr for an empty list.
    const DeviceProfiles::DeviceProfile* findActiveOrFirstProfileLocked() const;
};
