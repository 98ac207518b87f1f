#pragma once

#include "DeviceProfile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace DeviceProfiles
{
// The kit store: the factory kits of the embedded list and the user kits of
// the user kit folder in one sorted list, the active kit id and a fingerprint
// of the folder. Built from disk in one go by the constructor; it never
// reloads itself. It has no lock of its own: an owner that shares it with
// other threads guards it.
class DeviceProfileManager
{
public:
    // Largest start-up kit file that is read, in bytes.
    static constexpr juce::int64 maxStartupFileBytes = 1024;

    // Builds the store from disk: the factory kits and every user kit file.
    DeviceProfileManager();
    ~DeviceProfileManager();

    // The store as the disk holds it now, shared by every user in the
    // process and read from disk again only when the user kit folder changed
    // (a kit file added, removed, renamed or rewritten, seen from the file
    // system's records without reading any file). Callers copy what they
    // keep; the shared store itself never changes.
    static std::shared_ptr<const DeviceProfileManager> loadCurrent();

    // How many times loadCurrent read the kit store from disk in this
    // process (for tests).
    static int getDiskLoadCount();

    DeviceProfileManager (const DeviceProfileManager&) = default;
    DeviceProfileManager (DeviceProfileManager&&) = default;
    DeviceProfileManager& operator= (const DeviceProfileManager&) = default;
    DeviceProfileManager& operator= (DeviceProfileManager&&) = default;

    // <user configuration folder>/MIRALE/Kadro/profiles. Creates nothing.
    static juce::File getUserProfileDirectory();

    // The file "<id>.json" in the user kit folder, or a default (empty-path)
    // juce::File when the id breaks the kit id rule (isValidProfileId), so an
    // id from outside can never name a file elsewhere. Creates nothing.
    static juce::File getUserProfileFile (const juce::String& id);

    // "startup-kit.txt" in the user kit folder.
    static juce::File getStartupFavoriteFile();

    // Sorts profiles: "gm_standard" first, "multi_channel" second, the rest
    // by name ignoring case.
    void sortProfiles();

    // Candidate notes of the row in the active kit (the first kit when no kit
    // has the active id); the built-in candidates when that kit lacks the row.
    // The reference points into this store or a static table.
    const std::vector<Kadro::NoteCandidate>& getCandidateNotes (Kadro::Instrument instrument) const;

    // The start-up kit id from "startup-kit.txt", or the empty text when there
    // is none (missing, symbolic link, over 1024 bytes, empty, unknown id).
    juce::String getStartupFavoriteId() const;

    // Fingerprint of the user kit folder as it is now: "missing" when it is no
    // folder or a symbolic link, else FNV-1a 64 over the kit files' names and
    // contents in name order, as lower-case hex without leading zeros.
    juce::String calculateUserProfileFingerprint() const;

    // Whether the kit file named after the id holds that kit at the expected
    // revision (compared ignoring case). False for ids that break the kit id
    // rule and in every doubtful case.
    static bool matchesStoredUserProfileRevision (const juce::String& profileId, const juce::String& expectedRevision);

    // Appends to the active factory kit's row every note of the list (0-127)
    // that the row does not yet offer, labelled "Saved MIDI <n>". Does nothing
    // while a user kit (or no kit) is active. In memory only.
    void retainSavedFactoryNotes (Kadro::Instrument instrument, const std::vector<int>& notes);

    std::vector<DeviceProfile> profiles;
    juce::String activeProfileId { "gm_standard" };
    juce::String userProfileFingerprint;

private:
    void loadFactoryProfiles();
    // Loads the user kits and sets userProfileFingerprint.
    void loadUserProfiles();
};
} // namespace DeviceProfiles
