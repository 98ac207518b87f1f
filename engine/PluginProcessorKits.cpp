// Kit operations of the whole instance: switching both engines to one kit
// (rolling the live engine back when the playback engine refuses) and the
// kit editor's save with its checks and messages.
//
// No lock is taken here: the engine operations take the engine lock and the
// kit store lock themselves, never together, and always build their fresh
// kit store from disk before either.

#include "engine/PluginProcessor.h"

#include "model/Limits.h"
#include "model/PortableProject.h"

#include <algorithm>

namespace
{
using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;

constexpr int maxKitNameBytes = 256;
constexpr int maxVariantLabelBytes = 256;
constexpr int revisionLength = 64;

juce::String rowPrefix (Kadro::Instrument row) { return "Row " + juce::String ((int) row + 1); }

const DeviceProfile* findKit (const DeviceProfileManager& store, const juce::String& id)
{
    for (const auto& kit : store.profiles)
        if (kit.id == id)
            return &kit;
    return nullptr;
}

// The six row channels as playback reads them: 1 for a missing row or a
// channel outside 1-16.
std::array<int, Kadro::numInstruments> rowChannelsOf (const DeviceProfile* kit)
{
    std::array<int, Kadro::numInstruments> channels {};
    channels.fill (1);
    if (kit == nullptr)
        return channels;

    for (const auto& [row, mapping] : kit->instruments)
        if (Kadro::isValidInstrument (row) && Kadro::Limits::isChannel (mapping.channel))
            channels[(size_t) row] = mapping.channel;
    return channels;
}

bool nameIsTaken (const DeviceProfileManager& store, const juce::String& name)
{
    return std::any_of (store.profiles.begin(), store.profiles.end(),
                        [&name] (const DeviceProfile& kit) { return kit.name.equalsIgnoreCase (name); });
}

// The name with " (n)" appended for the first n from 2 that no kit uses,
// the name cut character by character until both fit into 256 bytes.
juce::String makeUniqueKitName (const DeviceProfileManager& store, const juce::String& name)
{
    auto candidate = name;
    for (int counter = 2; nameIsTaken (store, candidate); ++counter)
    {
        const auto suffix = " (" + juce::String (counter) + ")";
        auto base = name;
        while (base.isNotEmpty() && utf8ByteCount (base) + utf8ByteCount (suffix) > maxKitNameBytes)
            base = base.dropLastCharacters (1);
        candidate = base + suffix;
    }
    return candidate;
}

// Checks and completes the rows of the edited kit in place; the first
// problem is the result.
juce::Result checkAndCompleteRows (DeviceProfile& kit)
{
    for (const auto row : Kadro::allInstruments)
    {
        const auto prefix = rowPrefix (row);
        const auto found = kit.instruments.find (row);
        if (found == kit.instruments.end() || found->second.notes.empty()
            || (int) found->second.notes.size() > Kadro::Limits::noteCount)
            return juce::Result::fail (prefix + ": use 1 to 128 sound variants.");

        auto& mapping = found->second;
        const int count = (int) mapping.notes.size();
        if (mapping.defaultIndex < 0 || mapping.defaultIndex >= count || ! Kadro::Limits::isChannel (mapping.channel))
            return juce::Result::fail (prefix + ": invalid default note or channel.");

        for (int j = 0; j < count; ++j)
        {
            auto& candidate = mapping.notes[(size_t) j];
            if (! Kadro::Limits::isNote (candidate.note))
                return juce::Result::fail (prefix + ": MIDI note must be from 0 to 127.");

            for (int earlier = 0; earlier < j; ++earlier)
                if (mapping.notes[(size_t) earlier].note == candidate.note)
                    return juce::Result::fail (prefix + ": MIDI note " + juce::String (candidate.note)
                                               + " is already used by another variant.");

            const auto label = Kadro::toJuceString (candidate.name);
            if (utf8ByteCount (label) > maxVariantLabelBytes)
                return juce::Result::fail (prefix + ": variant name is too long.");

            if (label.trim().isEmpty())
                candidate.name = Kadro::toStdString (juce::MidiMessage::getMidiNoteName (candidate.note, true, true, 3));

            candidate.isDefault = j == mapping.defaultIndex;
        }
    }
    return juce::Result::ok();
}

bool isRevisionText (const juce::String& text)
{
    return text.length() == revisionLength && text.containsOnly ("0123456789abcdefABCDEF");
}
} // namespace

//==============================================================================
bool KadroAudioProcessor::activateDeviceProfile (const juce::String& id, bool preserveForRollback, bool restoreSavedNoteLayers)
{
    const auto previousId = liveEngine.getActiveDeviceProfileId();

    liveEngine.refreshDeviceProfilesIfChanged (nullptr, true);
    playbackEngine.refreshDeviceProfilesIfChanged (nullptr, true);

    if (! liveEngine.trySetActiveDeviceProfile (id, preserveForRollback, restoreSavedNoteLayers))
        return false;

    if (playbackEngine.trySetActiveDeviceProfile (id, preserveForRollback, restoreSavedNoteLayers))
    {
        clearRowPreviewNotes();

        // A kit chosen now replaces one a restored state was waiting for.
        rememberMissingKit (std::nullopt);
        return true;
    }

    // Only the live engine switched: take it back, with the layers it kept
    // for the previous kit when the caller asked for them to be kept.
    liveEngine.trySetActiveDeviceProfile (previousId, false, preserveForRollback);
    return false;
}

void KadroAudioProcessor::rememberMissingKit (std::optional<MissingKit> kit)
{
    const juce::ScopedLock lock (missingKitLock);
    missingKit = std::move (kit);
}

juce::String KadroAudioProcessor::getSavedKitId() const
{
    return getSavedKitId (liveEngine.getActiveDeviceProfileId());
}

juce::String KadroAudioProcessor::getSavedKitId (const juce::String& activeKitId) const
{
    const juce::ScopedLock lock (missingKitLock);
    return missingKit.has_value() ? missingKit->id : activeKitId;
}

void KadroAudioProcessor::adoptMissingKitIfInstalled()
{
    std::optional<MissingKit> pending;
    {
        const juce::ScopedLock lock (missingKitLock);
        pending = missingKit;
    }

    if (! pending.has_value() || ! liveEngine.getDeviceProfileSnapshot (pending->id).has_value())
        return;

    if (! activateDeviceProfile (pending->id, false, false))
        return;

    // The routing the state held for the kit: layers by note number, the
    // row channels as saved.
    if (! pending->layers.empty())
        liveEngine.restoreNoteLayerMap (pending->layers, pending->candidates);
    if (! pending->channels.empty())
        liveEngine.setMidiChannelMap (pending->channels);

    playingSlotIndex.store (-1);
    notifyKitChanged (true);
}

juce::Result KadroAudioProcessor::saveDeviceProfileFromUi (DeviceProfiles::DeviceProfile& profile, bool createNew,
                                                           const juce::String& expectedRevision, bool& changedElsewhere)
{
    changedElsewhere = false;

    auto working = profile;
    working.name = working.name.trim();

    if (working.name.isEmpty())
        return juce::Result::fail ("Enter a profile name.");
    if (utf8ByteCount (working.name) > maxKitNameBytes)
        return juce::Result::fail ("Profile name is too long.");

    if (const auto rows = checkAndCompleteRows (working); rows.failed())
        return rows;

    const auto freshStore = DeviceProfileManager::loadCurrent();
    const auto& fresh = *freshStore;

    if (! createNew)
    {
        const auto* stored = findKit (fresh, working.id);
        if (stored != nullptr && stored->isFactory)
            return juce::Result::fail ("Factory profiles are read-only. Save a personal kit copy.");
        if (! isRevisionText (expectedRevision))
            return juce::Result::fail ("Reload the profile before saving it.");
        if (stored == nullptr)
        {
            changedElsewhere = true;
            return juce::Result::fail ("The profile was removed. Your edits have been kept.");
        }
    }
    else
    {
        working.name = makeUniqueKitName (fresh, working.name);
        do
            working.id = PatternEngine::makeNewUserProfileId();
        while (findKit (fresh, working.id) != nullptr);
    }

    working.isFactory = false;
    working.legacyFactory = false;

    const bool wasActive = working.id == liveEngine.getActiveDeviceProfileId();
    const auto* storedKit = findKit (fresh, working.id);
    const bool channelsChanged = storedKit == nullptr || rowChannelsOf (storedKit) != rowChannelsOf (&working);

    bool writeChangedElsewhere = false;
    if (! liveEngine.saveUserDeviceProfile (working, createNew ? juce::String() : expectedRevision, &writeChangedElsewhere, createNew))
    {
        changedElsewhere = writeChangedElsewhere;
        return juce::Result::fail (writeChangedElsewhere ? "The profile changed elsewhere. Your edits have been kept."
                                                         : "Could not write the profile. Your edits have been kept.");
    }

    playbackEngine.refreshDeviceProfilesIfChanged (nullptr, ! (wasActive && channelsChanged));

    if (createNew && ! activateDeviceProfile (working.id, false, false))
    {
        liveEngine.deleteUserDeviceProfile (working.id, working.getRevision(), nullptr);
        playbackEngine.refreshDeviceProfilesIfChanged (nullptr, true);
        return juce::Result::fail ("Could not activate the new profile. Your edits have been kept.");
    }

    profile = working;
    notifyKitChanged (wasActive || createNew);
    return juce::Result::ok();
}
