#pragma once

#include "engine/HostMidiNoteActivity.h"
#include "model/DeviceProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Everything the kit editor needs from the editor window, the processor and
// the audio thread, as one record of hooks (known inside the kit editor as
// DeviceProfileOverlay::Callbacks). The owner fills the record once and moves
// it into the kit editor; KitEditorHooks fills it for one plug-in instance.
//
// Every hook runs on the message thread and returns at once: the audio-thread
// hand-offs behind them (the note-learn word, the audition queue, the row
// preview words, the host note counters) are lock-free. The kit editor tests
// each hook for emptiness before it calls it.
struct DeviceProfileOverlayCallbacks
{
    // A copy of the kit list as the kit store holds it on disk right now.
    std::function<std::vector<DeviceProfiles::DeviceProfile>()> getProfiles;

    // The live engine's active kit id.
    std::function<juce::String()> getActiveProfileId;

    // Saves the kit (a new user kit when createNew), expecting the stored kit
    // at expectedRevision when overwriting. On success the kit is replaced by
    // the kit as stored; changedElsewhere tells that the stored kit changed or
    // vanished under the editor.
    std::function<juce::Result (DeviceProfiles::DeviceProfile& kit, bool createNew,
                                const juce::String& expectedRevision, bool& changedElsewhere)> saveProfile;

    // Deletes a user kit stored at the given revision.
    std::function<juce::Result (const juce::String& kitId, const juce::String& revision, bool& changedElsewhere)>
        deleteProfile;

    // Asks a question with two buttons; the result callback receives 1 for
    // the first (confirming) button, 0 when cancelled or dismissed.
    std::function<void (const juce::MessageBoxOptions& options, std::function<void (int)> result)> showConfirmation;

    // Note learn: arms a new learn and returns its token; disarms it while the
    // token still owns it; takes the note learned for the token once.
    std::function<std::uint64_t()> beginNoteLearn;
    std::function<void (std::uint64_t token)> cancelNoteLearn;
    std::function<std::optional<int> (std::uint64_t token)> pollLearnedNote;

    // Makes a kit the active kit of both engines.
    std::function<juce::Result (const juce::String& kitId)> activateProfile;

    // Queues a one-shot audition (false: out of range or queue full).
    std::function<bool (int note, int channel)> queueAuditionNote;

    // Silences and drops every audition.
    std::function<void()> cancelAuditions;

    // Makes playback use one note and channel for a row; ends all of them.
    std::function<void (int row, int note, int channel)> setRowPreviewNote;
    std::function<void()> clearRowPreviewNotes;

    // The host transport's playing flag.
    std::function<bool()> isHostPlaying;

    // Starts and ends the one held audition key.
    std::function<bool (int note, int channel)> pressAuditionKey;
    std::function<void()> releaseAuditionKey;

    // A copy of the counters of the notes the host sends in.
    std::function<HostMidiNoteActivity::Snapshot()> getHostNoteActivity;
};
