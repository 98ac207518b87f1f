#include "PatternEngine.h"

#include "model/JsonText.h"
#include "model/Limits.h"
#include "pluginkit/services/SafeFileWriter.h"
#include "model/UserFolders.h"
#include "pluginkit/services/ScopedUserLock.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Kit activation, kit list refresh and the writing and deleting of user kit
// files. Lock order: a fresh kit store is always read from disk before any
// lock is taken; the kit store lock and the engine lock are never held
// together.

namespace
{
using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;
using DeviceProfiles::rowChannelOf;

const juce::String gmStandardId { "gm_standard" };

std::array<int, Kadro::numInstruments> rowChannelsOf (const DeviceProfile* profile)
{
    std::array<int, Kadro::numInstruments> channels {};
    for (const auto instrument : Kadro::allInstruments)
        channels[(size_t) instrument] = rowChannelOf (profile, instrument);
    return channels;
}

const DeviceProfile* findProfile (const DeviceProfileManager& store, const juce::String& id)
{
    for (const auto& profile : store.profiles)
        if (profile.id == id)
            return &profile;
    return nullptr;
}

DeviceProfile* findProfile (DeviceProfileManager& store, const juce::String& id)
{
    for (auto& profile : store.profiles)
        if (profile.id == id)
            return &profile;
    return nullptr;
}

// Whether two kits make a row play the same: the same rows, and per row the
// same note numbers in the same order and the same default index. Channels,
// labels, names and the rest do not count. This is what a comparison of the
// kits' note signatures (their "instruments" JSON without "channel" and
// "labels") decides, done without building any text.
bool sameNoteSignature (const DeviceProfile* a, const DeviceProfile* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;

    if (a->instruments.size() != b->instruments.size())
        return false;

    for (auto itA = a->instruments.begin(), itB = b->instruments.begin(); itA != a->instruments.end(); ++itA, ++itB)
    {
        if (itA->first != itB->first)
            return false;

        const auto& rowA = itA->second;
        const auto& rowB = itB->second;
        if (rowA.defaultIndex != rowB.defaultIndex || rowA.notes.size() != rowB.notes.size())
            return false;

        for (size_t j = 0; j < rowA.notes.size(); ++j)
            if (rowA.notes[j].note != rowB.notes[j].note)
                return false;
    }
    return true;
}

//==============================================================================
// Serialises writers of the user kit folder: the threads of this process in
// turn (POSIX record locks belong to the process, so threads and plug-in
// instances of one process would not exclude each other through the file
// alone) and every process of the user through the kit store's per-user lock.
// Both are waited for at most the store's time limit together; a holder that
// never lets go makes the wait fail instead of freezing the caller.
mirale::ScopedUserLock lockKitStore()
{
    static mirale::ProcessTurn turn;
    return mirale::ScopedUserLock (turn, PatternEngine::kitStoreLockName, PatternEngine::kitStoreLockTimeoutMs,
                                   mirale::ScopedUserLock::Wait::bothWithinLimit);
}

bool lstatPath (const juce::File& file, struct stat& info)
{
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

// The user kit folder as a real folder of mode 0700, created when missing.
bool prepareKitFolder (const juce::File& folder)
{
    struct stat info {};
    if (! lstatPath (folder, info))
    {
        if (errno != ENOENT || Kadro::UserFolders::createFolder (folder).failed())
            return false;
        if (! lstatPath (folder, info))
            return false;
    }

    if (S_ISLNK (info.st_mode) || ! S_ISDIR (info.st_mode))
        return false;

    return ::chmod (folder.getFullPathName().toRawUTF8(), 0700) == 0;
}

} // namespace

//==============================================================================
bool PatternEngine::trySetActiveDeviceProfile (const juce::String& id, bool preserveForRollback, bool restoreSavedNoteLayers)
{
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    const auto previousId = profileManager.activeProfileId;
    if (findProfile (profileManager, id) == nullptr)
        return false;

    profileManager.activeProfileId = id;

    if (preserveForRollback)
        savedNoteLayerStates[previousId] = SavedNoteLayerState { noteLayerMap, baselineNoteLayerMap };

    noteLayerMap = buildDefaultNoteLayerMap();
    baselineNoteLayerMap = noteLayerMap;

    if (restoreSavedNoteLayers)
    {
        const auto saved = savedNoteLayerStates.find (id);
        if (saved != savedNoteLayerStates.end())
        {
            noteLayerMap = std::move (saved->second.noteLayerMap);
            baselineNoteLayerMap = std::move (saved->second.baselineNoteLayerMap);
            savedNoteLayerStates.erase (saved);
        }
    }
    return true;
}

std::optional<DeviceProfiles::DeviceProfile> PatternEngine::getDeviceProfileSnapshot (const juce::String& id) const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    if (const auto* profile = findProfile (profileManager, id))
        return *profile;
    return std::nullopt;
}

bool PatternEngine::refreshDeviceProfilesIfChanged (bool* activeKitChanged, bool keepChannels)
{
    // The store as the disk holds it, read again only when the kit folder
    // changed; copied (outside the lock) only when it differs from ours.
    const auto current = DeviceProfileManager::loadCurrent();

    bool unchanged = false;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        unchanged = current->userProfileFingerprint == profileManager.userProfileFingerprint;
    }

    if (unchanged)
    {
        if (activeKitChanged != nullptr)
            *activeKitChanged = false;
        return false;
    }

    PlaybackChangeNotice notice { *this };
    // Declared before the lock so the store it ends up holding (the old one
    // after the swap) is freed after the lock is released.
    DeviceProfileManager fresh (*current);

    const juce::SpinLock::ScopedLockType lock (engineLock);

    if (fresh.userProfileFingerprint == profileManager.userProfileFingerprint)
    {
        notice.changed = false;
        if (activeKitChanged != nullptr)
            *activeKitChanged = false;
        return false;
    }

    const auto previousId = profileManager.activeProfileId;
    const auto* previousKit = findActiveOrFirstProfileLocked();
    const auto recordedChannels = rowChannelsOf (previousKit);

    // Notes added in memory to factory kits ("Saved MIDI" candidates) survive.
    for (const auto& oldKit : profileManager.profiles)
    {
        if (! oldKit.isFactory || findProfile (fresh, oldKit.id) == nullptr)
            continue;

        fresh.activeProfileId = oldKit.id;
        for (const auto& [instrument, mapping] : oldKit.instruments)
        {
            std::vector<int> notes;
            notes.reserve (mapping.notes.size());
            for (const auto& candidate : mapping.notes)
                notes.push_back (candidate.note);
            fresh.retainSavedFactoryNotes (instrument, notes);
        }
    }

    bool changed = false;
    if (auto* freshKit = findProfile (fresh, previousId))
    {
        fresh.activeProfileId = previousId;

        if (keepChannels)
        {
            for (const auto instrument : Kadro::allInstruments)
            {
                const int channel = recordedChannels[(size_t) instrument];
                if (! Kadro::Limits::isChannel (channel))
                    continue;

                for (auto& profile : fresh.profiles)
                {
                    if (profile.id != previousId)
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

        changed = ! sameNoteSignature (previousKit, freshKit);
    }
    else
    {
        if (findProfile (fresh, gmStandardId) != nullptr)
            fresh.activeProfileId = gmStandardId;
        changed = true;
    }

    std::swap (profileManager, fresh);
    // previousKit pointed into the store now held by fresh; not used below.

    const auto newChannels = rowChannelsOf (findActiveOrFirstProfileLocked());

    if (activeKitChanged != nullptr)
        *activeKitChanged = changed || newChannels != recordedChannels;

    if (changed)
    {
        noteLayerMap = buildDefaultNoteLayerMap();
        baselineNoteLayerMap = noteLayerMap;
    }
    return true;
}

bool PatternEngine::saveUserDeviceProfile (const DeviceProfiles::DeviceProfile& profile,
                                           const juce::String& expectedRevision,
                                           bool* changedElsewhere,
                                           bool mustBeNew)
{
    if (changedElsewhere != nullptr)
        *changedElsewhere = false;

    // The id names the file: anything outside the id rule could point
    // elsewhere, so it is refused before anything is read or written.
    if (! DeviceProfiles::isValidProfileId (profile.id))
        return false;

    const bool wasActive = profile.id == getActiveDeviceProfileId();

    const auto freshStore = DeviceProfileManager::loadCurrent();
    const auto& fresh = *freshStore;
    const auto* stored = findProfile (fresh, profile.id);
    const bool channelsChanged = stored == nullptr || rowChannelsOf (stored) != rowChannelsOf (&profile);

    {
        const auto storeLock = lockKitStore();
        if (! storeLock.isHeld())
            return false;

        if (expectedRevision.isNotEmpty()
            && ! DeviceProfileManager::matchesStoredUserProfileRevision (profile.id, expectedRevision))
        {
            if (changedElsewhere != nullptr)
                *changedElsewhere = true;
            return false;
        }

        const bool factoryId = std::any_of (fresh.profiles.begin(), fresh.profiles.end(), [&profile] (const DeviceProfile& p)
                                            { return p.isFactory && p.id == profile.id; });
        if (factoryId)
            return false;

        const auto folder = DeviceProfileManager::getUserProfileDirectory();
        if (! prepareKitFolder (folder))
            return false;

        const auto target = DeviceProfileManager::getUserProfileFile (profile.id);
        struct stat info {};
        if (lstatPath (target, info))
        {
            if (S_ISLNK (info.st_mode) || mustBeNew)
                return false;
        }
        else if (errno != ENOENT)
        {
            return false;
        }

        // Mode 0600 from the start; the temporary name is hidden and does not
        // end in ".json", so a reader of the folder never takes it for a kit.
        // Every write of a kit file holds the store's lock, so the temporary
        // files of kit saves killed midway are removed on the way.
        const auto text = Kadro::JsonText::toMultiLine (profile.toJson());
        auto options = mirale::SafeFileWriter::Options::privateFile();
        options.lockOfEveryWriter = &storeLock;
        if (! mirale::SafeFileWriter::writeText (target, text, options).ok())
            return false;
    }

    refreshDeviceProfilesIfChanged (nullptr, ! (wasActive && channelsChanged));
    return true;
}

bool PatternEngine::deleteUserDeviceProfile (const juce::String& id, const juce::String& expectedRevision, bool* changedElsewhere)
{
    if (changedElsewhere != nullptr)
        *changedElsewhere = false;

    if (! DeviceProfiles::isValidProfileId (id))
        return false;

    const bool wasActive = id == getActiveDeviceProfileId();
    const auto freshStore = DeviceProfileManager::loadCurrent();
    const auto& fresh = *freshStore;

    {
        const auto storeLock = lockKitStore();
        if (! storeLock.isHeld())
            return false;

        if (expectedRevision.isNotEmpty() && ! DeviceProfileManager::matchesStoredUserProfileRevision (id, expectedRevision))
        {
            if (changedElsewhere != nullptr)
                *changedElsewhere = true;
            return false;
        }

        const bool isUserKit = std::any_of (fresh.profiles.begin(), fresh.profiles.end(), [&id] (const DeviceProfile& p)
                                            { return ! p.isFactory && p.id == id; });
        if (! isUserKit)
            return false;

        const auto file = DeviceProfileManager::getUserProfileFile (id);
        struct stat info {};
        if (lstatPath (file, info))
        {
            if (S_ISLNK (info.st_mode))
                return false;
            if (S_ISREG (info.st_mode) && ::unlink (file.getFullPathName().toRawUTF8()) != 0)
                return false;
        }
        else if (errno != ENOENT)
        {
            return false;
        }
        // A file already gone counts as removed.
    }

    refreshDeviceProfilesIfChanged (nullptr, ! wasActive);

    // The kit counts as deleted only when no user kit with this id is left,
    // e.g. one read from a file of another name stays and answers false.
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return std::none_of (profileManager.profiles.begin(), profileManager.profiles.end(), [&id] (const DeviceProfile& p)
                         { return ! p.isFactory && p.id == id; });
}

juce::String PatternEngine::makeNewUserProfileId()
{
    return "user_" + juce::Uuid().toDashedString().removeCharacters ("-").toLowerCase();
}
