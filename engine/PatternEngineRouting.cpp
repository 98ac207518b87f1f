/*
 * Maps each row's triggers to MIDI notes and channels through the active kit in profileManager. A
 * row's note layer is a flag list parallel to the kit's candidate notes for that row; flagged
 * candidates are the notes played. A row's channel comes from rowChannelOf for the active kit, or
 * for the first kit when no id matches. Public setters take engineLock with a
 * PlaybackChangeNotice, while members ending in Locked expect the caller to hold engineLock
 * already. Live and baseline layer maps are kept side by side, and several setters write both.
 */
#include "PatternEngine.h"

#include "model/Limits.h"

#include <algorithm>

// Kit routing: which notes a trigger of each row sounds (the row's note
// layer: one flag per candidate note of the active kit) and on which channel.

namespace
{

using DeviceProfiles::rowChannelOf;

// Resizes a flag list to count entries; new flags are clear, old ones kept.
void fitFlags (std::vector<bool>& flags, size_t count)
{
    // Shrinking drops the flags past count.
    flags.resize (count, false);
}
} // namespace

// Returns a pointer into profileManager.profiles: the active kit, else the first kit, else null
// when there are no kits. The pointer stays valid only while that vector is not replaced.
const DeviceProfiles::DeviceProfile* PatternEngine::findActiveOrFirstProfileLocked() const
{
    const auto& profiles = profileManager.profiles;
    for (const auto& profile : profiles)
        if (profile.id == profileManager.activeProfileId)
            return &profile;

    return profiles.empty() ? nullptr : &profiles.front();
}

// Each flag copies isDefault of the candidate at the same index; a row without candidates gets an
// empty list.
PatternEngine::NoteLayerMap PatternEngine::buildDefaultNoteLayerMap() const
{
    NoteLayerMap layers;
    for (const auto instrument : Kadro::allInstruments)
    {
        const auto& candidates = profileManager.getCandidateNotes (instrument);
        std::vector<bool> flags (candidates.size(), false);
        for (size_t j = 0; j < candidates.size(); ++j)
            flags[j] = candidates[j].isDefault;
        layers[instrument] = std::move (flags);
    }
    return layers;
}

void PatternEngine::applyMidiNotesToLayerMap (NoteLayerMap& layers, Kadro::Instrument instrument, const std::vector<int>& notes) const
{
    // An instrument with no layer entry is left alone rather than created.
    const auto entry = layers.find (instrument);
    if (entry == layers.end())
        return;

    const auto& candidates = profileManager.getCandidateNotes (instrument);
    if (candidates.empty())
        return;

    // Flags are set by note number: candidates {36, 35} and notes {35} give {false, true}. A note
    // held by two candidates flags both.
    std::vector<bool> flags (candidates.size(), false);
    bool anySet = false;
    for (size_t j = 0; j < candidates.size(); ++j)
    {
        if (std::find (notes.begin(), notes.end(), candidates[j].note) != notes.end())
        {
            flags[j] = true;
            anySet = true;
        }
    }

    // A note that no candidate has never silences a row.
    if (anySet)
        entry->second = std::move (flags);
}

juce::String PatternEngine::getActiveDeviceProfileId() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return profileManager.activeProfileId;
}

// Returns the first flagged candidate note; the lock is released before the fallback lookup.
int PatternEngine::getMidiMapping (Kadro::Instrument instrument) const
{
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        const auto& candidates = profileManager.getCandidateNotes (instrument);
        const auto layer = noteLayerMap.find (instrument);
        if (layer != noteLayerMap.end())
        {
            // usable covers flag and candidate lists of different lengths.
            const size_t usable = std::min (candidates.size(), layer->second.size());
            for (size_t j = 0; j < usable; ++j)
                if (layer->second[j])
                    return candidates[j].note;
        }
    }

    // With no flagged candidate, the built-in default note is used, or 0 if there is none.
    const auto fallback = Kadro::DefaultMidiMap.find (instrument);
    return fallback != Kadro::DefaultMidiMap.end() ? fallback->second : 0;
}

void PatternEngine::setMidiMapping (Kadro::Instrument instrument, int note)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);
    // Only the live map changes; the baseline map keeps its flags.
    applyMidiNotesToLayerMap (noteLayerMap, instrument, { note });
}

void PatternEngine::setMidiChannelMap (const ChannelMap& channels)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    // Invalid channels and instruments the active kit has no row for are skipped.
    for (const auto& [instrument, channel] : channels)
    {
        if (! Kadro::Limits::isChannel (channel))
            continue;

        for (auto& profile : profileManager.profiles)
        {
            // Only the kit whose id equals activeProfileId is changed; if no kit matches, nothing
            // changes.
            if (profile.id != profileManager.activeProfileId)
                continue;

            const auto row = profile.instruments.find (instrument);
            if (row != profile.instruments.end())
            {
                row->second.channel = channel;
                break;
            }
        }
    }
}

PatternEngine::ChannelMap PatternEngine::getMidiChannelMapSnapshot() const
{
    std::array<int, Kadro::numInstruments> channels {};
    // The lock is taken inside getMidiChannelsInto; the map is built after it is released.
    getMidiChannelsInto (channels);

    ChannelMap result;
    for (const auto instrument : Kadro::allInstruments)
        result[instrument] = channels[(size_t) instrument];
    return result;
}

PatternEngine::ChannelMap PatternEngine::getMidiChannelMapLocked() const
{
    const auto* profile = findActiveOrFirstProfileLocked();

    ChannelMap result;
    for (const auto instrument : Kadro::allInstruments)
        result[instrument] = rowChannelOf (profile, instrument);
    return result;
}

void PatternEngine::getMidiChannelsInto (std::array<int, Kadro::numInstruments>& channels) const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    const auto* profile = findActiveOrFirstProfileLocked();
    for (const auto instrument : Kadro::allInstruments)
        channels[(size_t) instrument] = rowChannelOf (profile, instrument);
}

int PatternEngine::getRowChannelLocked (Kadro::Instrument instrument) const
{
    return rowChannelOf (findActiveOrFirstProfileLocked(), instrument);
}

void PatternEngine::getRowRoutesLocked (std::array<RowRoute, Kadro::numInstruments>& routes) const
{
    const auto* profile = findActiveOrFirstProfileLocked();

    for (const auto instrument : Kadro::allInstruments)
    {
        auto& route = routes[(size_t) instrument];
        route.channel = rowChannelOf (profile, instrument);
        // Reset first so a row without a layer or candidates ends with zero notes.
        route.noteCount = 0;

        const auto layer = noteLayerMap.find (instrument);
        if (layer == noteLayerMap.end())
            continue;

        // The row's candidates: the kit's own, else the built-in ones.
        const std::vector<Kadro::NoteCandidate>* candidates = nullptr;
        if (profile != nullptr)
            if (const auto row = profile->instruments.find (instrument); row != profile->instruments.end())
                candidates = &row->second.notes;
        if (candidates == nullptr)
            if (const auto builtIn = Kadro::CandidateNotes.find (instrument); builtIn != Kadro::CandidateNotes.end())
                candidates = &builtIn->second;
        if (candidates == nullptr)
            continue;

        const auto& flags = layer->second;
        const size_t usable = std::min (candidates->size(), flags.size());
        // At most maxNotes notes are kept; later flagged candidates are left out.
        for (size_t j = 0; j < usable && route.noteCount < RowRoute::maxNotes; ++j)
            if (flags[j])
                route.notes[route.noteCount++] = (*candidates)[j].note;
    }
}

int PatternEngine::getLayeredNotesLocked (Kadro::Instrument instrument, int* notes, int capacity) const
{
    const auto layer = noteLayerMap.find (instrument);
    // A null buffer gives 0 and nothing is written.
    if (layer == noteLayerMap.end() || notes == nullptr)
        return 0;

    const auto& candidates = profileManager.getCandidateNotes (instrument);
    const size_t usable = std::min (candidates.size(), layer->second.size());

    int count = 0;
    // Writes at most capacity notes and returns how many were written.
    for (size_t j = 0; j < usable && count < capacity; ++j)
        if (layer->second[j])
            notes[count++] = candidates[j].note;
    return count;
}

PatternEngine::NoteListMap PatternEngine::getCandidateNoteMapSnapshot() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return getCandidateNoteMapLocked();
}

PatternEngine::NoteListMap PatternEngine::getCandidateNoteMapLocked() const
{
    NoteListMap result;
    for (const auto instrument : Kadro::allInstruments)
    {
        const auto& candidates = profileManager.getCandidateNotes (instrument);
        // Rows without candidates are absent from the result.
        if (candidates.empty())
            continue;

        auto& notes = result[instrument];
        notes.reserve (candidates.size());
        for (const auto& candidate : candidates)
            notes.push_back (candidate.note);
    }
    return result;
}

PatternEngine::NoteLayerMap PatternEngine::getNoteLayerMapSnapshot() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return noteLayerMap;
}

void PatternEngine::setNoteLayerMap (const NoteLayerMap& layers)
{
    const PlaybackChangeNotice notice { *this };
    // The copies are made before the lock and swapped in under it. The old maps are then destroyed
    // after the lock is released, because they were declared before it.
    auto live = layers;
    auto baseline = layers;
    const juce::SpinLock::ScopedLockType lock (engineLock);
    noteLayerMap.swap (live);
    baselineNoteLayerMap.swap (baseline);
}

void PatternEngine::restoreNoteLayerMap (const NoteLayerMap& layers, const NoteListMap& savedNotes)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    // Starts from the current map, so rows not in layers keep their flags.
    auto result = noteLayerMap;
    for (const auto& [instrument, savedFlags] : layers)
    {
        if (! Kadro::isValidInstrument (instrument))
            continue;

        const auto notes = savedNotes.find (instrument);
        if (notes == savedNotes.end())
        {
            // Without a saved note list, the flags are taken as they are, index by index.
            result[instrument] = savedFlags;
            continue;
        }

        // The saved notes are retained before candidates are read, so they can be among the
        // candidates.
        profileManager.retainSavedFactoryNotes (instrument, notes->second);
        const auto& candidates = profileManager.getCandidateNotes (instrument);

        // Flags are carried over by note number, wherever the note now sits.
        std::vector<bool> flags (candidates.size(), false);
        // Saved notes {38, 40} with flags {false, true} and candidates now {40, 38, 37} give
        // {true, false, false}.
        const size_t usable = std::min (savedFlags.size(), notes->second.size());
        for (size_t j = 0; j < usable; ++j)
        {
            if (! savedFlags[j])
                continue;

            for (size_t c = 0; c < candidates.size(); ++c)
                if (candidates[c].note == notes->second[j])
                    flags[c] = true;
        }
        result[instrument] = std::move (flags);
    }

    // Live and baseline maps both get the restored flags.
    noteLayerMap = result;
    baselineNoteLayerMap = std::move (result);
}

void PatternEngine::retainSavedFactoryNotes (const NoteListMap& savedNotes)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    for (const auto& [instrument, notes] : savedNotes)
    {
        if (! Kadro::isValidInstrument (instrument))
            continue;

        // Retaining can change the candidate count; both maps are resized to match, and operator[]
        // creates missing entries.
        profileManager.retainSavedFactoryNotes (instrument, notes);
        const auto count = profileManager.getCandidateNotes (instrument).size();
        fitFlags (noteLayerMap[instrument], count);
        fitFlags (baselineNoteLayerMap[instrument], count);
    }
}

bool PatternEngine::setRowPreviewNote (Kadro::Instrument instrument, int note, int channel)
{
    if (! Kadro::isValidInstrument (instrument) || ! Kadro::Limits::isNote (note) || ! Kadro::Limits::isChannel (channel))
        return false;

    // Packs channel and note into one int: channel 10, note 38 gives 2599. The +1 keeps 0 free to
    // mean no preview.
    rowPreviewNotes[(size_t) instrument].store (channel * 256 + note + 1, std::memory_order_relaxed);
    return true;
}

void PatternEngine::clearRowPreviewNotes()
{
    // 0 marks every row as having no preview note.
    for (auto& preview : rowPreviewNotes)
        preview.store (0, std::memory_order_relaxed);
}

int PatternEngine::getRowPreviewNote (Kadro::Instrument instrument) const
{
    if (! Kadro::isValidInstrument (instrument))
        return 0;
    // Returns the packed value, or 0 for an invalid row or no preview.
    return rowPreviewNotes[(size_t) instrument].load (std::memory_order_relaxed);
}
