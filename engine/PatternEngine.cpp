/*
 * Holds the live drum pattern and the pattern library behind one spin lock, engineLock. Pattern
 * data enters through loadPatternData or restoreLivePattern. They decode it under the lock into
 * live rows, note layer flags and clock divisions, plus a baseline set of the same, and give the
 * live state a name and category. makePatternSnapshotFromStateLocked goes the other way, encoding
 * rows and layer flags back into PatternData. Methods ending in Locked expect the caller to hold
 * engineLock, while the public readers take it themselves and return copies.
 */
#include "PatternEngine.h"

#include "model/Limits.h"
#include "model/PatternLibrary.h"

#include <algorithm>
#include <cmath>

namespace
{
// One default-constructed row is built on first use and shared by every reader of an instrument
// that has no live row.
const Kadro::RowData& defaultRow()
{
    static const Kadro::RowData row;
    return row;
}

// A step is a sixteenth note, so a beat holds four steps.
constexpr int sixteenthsPerBeat = 4;
} // namespace

//==============================================================================
PatternEngine::PatternEngine (Library library)
    : profileManager (*DeviceProfiles::DeviceProfileManager::loadCurrent())
{
    // The atomic preview slots are zeroed explicitly before anything can read them.
    for (auto& preview : rowPreviewNotes)
        preview.store (0, std::memory_order_relaxed);

    // The library is filled before Init is loaded, so later name and category fallbacks can see
    // its entries.
    if (library == Library::load)
        loadAllPatterns();

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        noteLayerMap = buildDefaultNoteLayerMap();
    }

    Kadro::PatternData init;
    init.name = "Init";
    init.section = "Basic Patterns";
    init.repeatCount = 1;
    // Init goes through the same path as any loaded pattern, which sets the live state, the
    // baseline, the name and the repeat count together.
    loadPatternData (init);

    // The starting project has one section holding Init and loops that section.
    SongMode::SectionedProject project;
    auto section = SongMode::makeDefaultSection ("Section 1");
    section.sequence.push_back (init);
    project.sections.push_back (std::move (section));
    project.activeSectionIndex = 0;
    project.playbackMode = SongMode::loopSectionMode;

    const juce::SpinLock::ScopedLockType lock (engineLock);
    sectionedProject = std::move (project);
}

PatternEngine::~PatternEngine() = default;

void PatternEngine::notifyPlaybackChanged() const
{
    if (onPlaybackChanged)
        onPlaybackChanged();
}

//==============================================================================
void PatternEngine::loadAllPatterns()
{
    // Everything that reads files or parses runs before the lock is taken;
    // only the swap happens under it, and the old library is freed after it.
    auto library = Kadro::loadFactoryPatterns();
    // Factory patterns come first, so every index from factoryCount up belongs to a user pattern.
    const int factoryCount = static_cast<int> (library.size());

    auto userPatterns = loadUserPatternsFromDisk();
    library.reserve (library.size() + userPatterns.size());
    for (auto& pattern : userPatterns)
        library.push_back (std::move (pattern));

    std::set<int> userIndices;
    // The indices arrive in rising order, so inserting with end() as the hint adds each one in
    // constant time.
    for (int i = factoryCount; i < static_cast<int> (library.size()); ++i)
        userIndices.insert (userIndices.end(), i);

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        patternLibrary.swap (library);
        userPatternIndices.swap (userIndices);
    }
}

std::vector<std::string> PatternEngine::getSections() const
{
    // The set removes duplicate sections and also sorts them, so the result comes out in
    // std::string order.
    std::set<std::string> distinct;
    for (const auto& pattern : patternLibrary)
        distinct.insert (pattern.section);

    return { distinct.begin(), distinct.end() };
}

int PatternEngine::getLibrarySize() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return static_cast<int> (patternLibrary.size());
}

bool PatternEngine::getLibraryPatternCopy (int index, Kadro::PatternData& out) const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    if (index < 0 || index >= static_cast<int> (patternLibrary.size()))
        return false;

    // The whole pattern is copied while the lock is held, so the caller's copy stays valid after a
    // library swap.
    out = patternLibrary[(size_t) index];
    return true;
}

//==============================================================================
Kadro::RowData PatternEngine::getRow (Kadro::Instrument instrument) const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    const auto found = liveRows.find (instrument);
    return found != liveRows.end() ? found->second : defaultRow();
}

bool PatternEngine::copyRowInto (Kadro::Instrument instrument, Kadro::RowData& out) const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    const auto found = liveRows.find (instrument);
    const auto& source = found != liveRows.end() ? found->second : defaultRow();

    // Element-wise assignment keeps the capacity of out's ratchet lists.
    out.stepCount = source.stepCount;
    out.velocities = source.velocities;
    out.chances = source.chances;
    for (size_t i = 0; i < source.ratchets.size(); ++i)
        out.ratchets[i].assign (source.ratchets[i].begin(), source.ratchets[i].end());

    // Returns whether the instrument has a live row; without one, out holds the default row.
    return found != liveRows.end();
}

int PatternEngine::getStepCount (Kadro::Instrument instrument) const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    const auto found = liveRows.find (instrument);
    // An instrument without a live row falls back to RowData::minSteps.
    return found != liveRows.end() ? found->second.stepCount : Kadro::RowData::minSteps;
}

int PatternEngine::getStepForInstrument (Kadro::Instrument instrument, double beatPosition) const
{
    const int steps = getStepCount (instrument);
    // Each step is a quarter beat, so a 16-step row spans 4 beats.
    const double rowBeats = steps * 0.25;

    // fmod keeps the sign of beatPosition, so a negative result is moved into range. On a 4-beat
    // row, -1 beat gives 3 beats, which is step 12. A step count of 0 makes fmod return NaN, and
    // the check below catches that too.
    double p = std::fmod (beatPosition, rowBeats);
    if (p < 0.0)
        p += rowBeats;

    // A NaN position gives NaN here; treat it as the row's start rather than
    // converting it to an int, which is undefined.
    if (! std::isfinite (p))
        return 0;

    const int step = static_cast<int> (p * sixteenthsPerBeat);
    // The clamp keeps the step inside the row even if p * 4 rounds up to the step count at the
    // row's very end.
    return std::clamp (step, 0, steps - 1);
}

//==============================================================================
Kadro::PatternData PatternEngine::getCurrentPatternSnapshot() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return makePatternSnapshotFromStateLocked (currentPatternName, currentPatternCategory, liveRows, noteLayerMap, clockDivisionMap);
}

Kadro::PatternData PatternEngine::makePatternSnapshotFromStateLocked (const std::string& name,
                                                                      const std::string& category,
                                                                      const RowMap& rows,
                                                                      const NoteLayerMap& layers,
                                                                      const ClockDivisionMap& clockDivisions) const
{
    Kadro::PatternData pattern;
    pattern.repeatCount = currentRepeatCount;
    // A missing name, or the name "Unknown", is written as Custom Pattern.
    pattern.name = (name.empty() || name == "Unknown") ? std::string ("Custom Pattern") : name;
    pattern.section = category;

    for (const auto& [instrument, row] : rows)
    {
        pattern.instruments[instrument] = Kadro::PatternData::encodeRow (row);

        // The step count is clamped so the range of chances never runs past the row's arrays.
        const int steps = std::clamp (row.stepCount, 0, Kadro::RowData::maxSteps);
        // Probabilities are stored only when some step is below 100, so a fully certain row saves
        // none.
        const bool allFull = std::all_of (row.chances.begin(), row.chances.begin() + steps, [] (int c) { return c == 100; });
        if (! allFull)
            pattern.probabilities[instrument] = std::vector<int> (row.chances.begin(), row.chances.begin() + steps);
    }

    for (const auto& [instrument, division] : clockDivisions)
        if (division != Kadro::ClockDivision::sixteenth)
            pattern.clockDivisions[instrument] = division;

    for (const auto& [instrument, flags] : layers)
    {
        const auto& candidates = profileManager.getCandidateNotes (instrument);
        // Flags are matched to the device profile's candidate notes by position, and flags beyond
        // the candidate list are ignored.
        const size_t usable = std::min (candidates.size(), flags.size());

        std::vector<int> notes;
        for (size_t j = 0; j < usable; ++j)
            if (flags[j])
                notes.push_back (candidates[j].note);

        if (! notes.empty())
        {
            // The first flagged note becomes the instrument's single mapping, and all flagged
            // notes are kept as its layers.
            pattern.noteMappings[instrument] = notes.front();
            pattern.noteLayers[instrument] = std::move (notes);
        }
    }

    return pattern;
}

void PatternEngine::decodePatternRows (const Kadro::PatternData& pattern, RowMap& rows)
{
    // rows is cleared first, so an instrument absent from the pattern loses any row it had before.
    rows.clear();
    for (const auto& [instrument, text] : pattern.instruments)
    {
        auto row = Kadro::PatternData::parseRow (text);

        const auto chances = pattern.probabilities.find (instrument);
        if (chances != pattern.probabilities.end())
        {
            // Only as many chances as both lists hold are copied; the remaining steps keep what
            // parseRow gave them.
            const size_t count = std::min (chances->second.size(), row.chances.size());
            std::copy_n (chances->second.begin(), count, row.chances.begin());
        }

        rows[instrument] = std::move (row);
    }
}

void PatternEngine::populateStateFromPatternData (const Kadro::PatternData& pattern,
                                                  RowMap& rows,
                                                  NoteLayerMap& layers,
                                                  ClockDivisionMap& clockDivisions) const
{
    decodePatternRows (pattern, rows);

    // A pattern's own clock divisions are not taken over.
    clockDivisions.clear();

    // Layers start from the default map. The pattern's layer lists go on top, and a single mapping
    // is applied only for an instrument without a layer list.
    layers = buildDefaultNoteLayerMap();

    for (const auto& [instrument, notes] : pattern.noteLayers)
        applyMidiNotesToLayerMap (layers, instrument, notes);

    for (const auto& [instrument, note] : pattern.noteMappings)
        if (pattern.noteLayers.find (instrument) == pattern.noteLayers.end())
            applyMidiNotesToLayerMap (layers, instrument, { note });
}

void PatternEngine::applyPatternStateLocked (const Kadro::PatternData& pattern,
                                             const std::optional<Kadro::PatternData>& baselinePattern,
                                             int libraryIndex,
                                             bool rebuildFill)
{
    populateStateFromPatternData (pattern, liveRows, noteLayerMap, clockDivisionMap);

    // Without a separate baseline, the baseline becomes a copy of the live state just decoded.
    if (baselinePattern.has_value())
    {
        populateStateFromPatternData (*baselinePattern, baselineRows, baselineNoteLayerMap, baselineClockDivisionMap);
    }
    else
    {
        baselineRows = liveRows;
        baselineNoteLayerMap = noteLayerMap;
        baselineClockDivisionMap = clockDivisionMap;
    }

    currentLibraryIndex = libraryIndex;
    currentRepeatCount = Kadro::Limits::clampRepeatCount (pattern.repeatCount);

    // An empty name or section in the pattern falls back to the library entry at libraryIndex, but
    // only when that index exists.
    const bool validIndex = libraryIndex >= 0 && libraryIndex < static_cast<int> (patternLibrary.size());

    if (! pattern.name.empty())
        currentPatternName = pattern.name;
    else if (validIndex)
        currentPatternName = patternLibrary[(size_t) libraryIndex].name;
    else
        currentPatternName = "Custom Pattern";

    if (! pattern.section.empty())
        currentPatternCategory = pattern.section;
    else if (validIndex)
        currentPatternCategory = patternLibrary[(size_t) libraryIndex].section;
    else
        currentPatternCategory.clear();

    recomputeUserEditedStepsLocked();

    // With fill mode on, the fill is rebuilt from snapshots of the live and baseline state. If
    // that fails, fill mode and all its saved state are dropped together.
    if (rebuildFill && fillModeEnabled)
    {
        const auto live = makePatternSnapshotFromStateLocked (currentPatternName, currentPatternCategory,
                                                              liveRows, noteLayerMap, clockDivisionMap);
        const auto baseline = makePatternSnapshotFromStateLocked (currentPatternName, currentPatternCategory,
                                                                  baselineRows, baselineNoteLayerMap, baselineClockDivisionMap);

        if (! activateFillVariantLocked (live, baseline))
        {
            fillModeEnabled = false;
            fillBasePattern.reset();
            fillBaseBaseline.reset();
            fillSteps.clear();
        }
    }
}

void PatternEngine::loadPatternData (const Kadro::PatternData& pattern)
{
    // The notice is constructed before the lock, so it is destroyed after the lock is released,
    // and its destructor runs outside engineLock.
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);
    // Index -1 with no baseline leaves the loaded pattern as its own baseline, tied to no library
    // entry.
    applyPatternStateLocked (pattern, std::nullopt, -1, true);
}

void PatternEngine::restoreLivePattern (const Kadro::PatternData& pattern,
                                        const std::optional<Kadro::PatternData>& baselinePattern,
                                        int libraryIndex)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);
    // Unlike loadPatternData, this keeps a separate baseline and library index as they were saved.
    applyPatternStateLocked (pattern, baselinePattern, libraryIndex, true);
}
