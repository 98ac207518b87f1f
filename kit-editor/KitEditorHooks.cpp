// The kit editor's hooks as one plug-in instance implements them. Every hook
// runs on the message thread; the audio-thread ones only touch the
// processor's lock-free hand-offs (see MidiAudition, NoteLearn and
// HostMidiNoteActivity), so none of them waits for the audio thread.

#include "kit-editor/KitEditorHooks.h"

#include "engine/PluginProcessor.h"
#include "kit-editor/DeviceProfileOverlay.h"

namespace
{
// A revision must be exactly 64 hexadecimal characters; anything else, the empty string included,
// is refused before the engine is asked.
constexpr int revisionLength = 64;

bool isRevisionText (const juce::String& text)
{
    return text.length() == revisionLength && text.containsOnly ("0123456789abcdefABCDEF");
}
} // namespace

DeviceProfileOverlayCallbacks KitEditorHooks::makeCallbacks (KadroAudioProcessor& processor, EditorSide editorSide)
{
    DeviceProfileOverlayCallbacks hooks;
    // Every hook captures this raw pointer, so the returned record must not be used after the
    // processor is gone.
    auto* p = &processor;

    // Each call builds a new store, so the list is read from the kit store on every call rather
    // than cached.
    hooks.getProfiles = []
    {
        // A fresh store reads the factory kits and every user kit file now.
        const DeviceProfiles::DeviceProfileManager store;
        return store.profiles;
    };

    hooks.getActiveProfileId = [p] { return p->liveEngine.getActiveDeviceProfileId(); };

    hooks.saveProfile = [p] (DeviceProfiles::DeviceProfile& kit, bool createNew, const juce::String& expectedRevision,
                             bool& changedElsewhere)
    {
        return p->saveDeviceProfileFromUi (kit, createNew, expectedRevision, changedElsewhere);
    };

    hooks.deleteProfile = [p] (const juce::String& kitId, const juce::String& revision, bool& changedElsewhere)
    {
        return deleteProfile (*p, kitId, revision, changedElsewhere);
    };

    // Without a confirmation box the answer is 0 (cancel) at once; a missing result callback is
    // simply not called.
    hooks.showConfirmation = [show = std::move (editorSide.showConfirmation)] (const juce::MessageBoxOptions& options,
                                                                               std::function<void (int)> result)
    {
        if (show != nullptr)
            show (options, std::move (result));
        else if (result != nullptr)
            result (0);
    };

    // The three note-learn hooks pass the token straight through to the processor.
    hooks.beginNoteLearn = [p] { return p->beginNoteLearn(); };
    hooks.cancelNoteLearn = [p] (std::uint64_t token) { p->cancelNoteLearn (token); };
    hooks.pollLearnedNote = [p] (std::uint64_t token) { return p->pollLearnedNote (token); };

    // The editor's pattern-history reset is moved into the hook and passed to activateProfile as
    // afterSwitch.
    hooks.activateProfile = [p, reset = std::move (editorSide.resetPatternHistory)] (const juce::String& kitId)
    {
        return activateProfile (*p, kitId, reset);
    };

    hooks.queueAuditionNote = [p] (int note, int channel) { return p->queueAuditionNote (note, channel); };
    hooks.cancelAuditions = [p] { p->cancelAuditions(); };
    hooks.setRowPreviewNote = [p] (int row, int note, int channel) { p->setRowPreviewNote (row, note, channel); };
    hooks.clearRowPreviewNotes = [p] { p->clearRowPreviewNotes(); };
    // The transport flag is an atomic, read here with load.
    hooks.isHostPlaying = [p] { return p->hostIsPlaying.load(); };
    hooks.pressAuditionKey = [p] (int note, int channel) { return p->pressAuditionKey (note, channel); };
    hooks.releaseAuditionKey = [p] { p->releaseAuditionKey(); };
    hooks.getHostNoteActivity = [p] { return p->getHostNoteActivity(); };

    return hooks;
}

juce::Result KitEditorHooks::deleteProfile (KadroAudioProcessor& processor, const juce::String& kitId,
                                            const juce::String& revision, bool& changedElsewhere)
{
    // The out flag is cleared first, so every path leaves it set; it becomes true only when the
    // engine reports a change elsewhere.
    changedElsewhere = false;

    if (! isRevisionText (revision))
        return juce::Result::fail ("Reload the profile before deleting it.");

    // Whether the kit was the active one is read before the delete, so notifyKitChanged can be
    // told about it afterwards.
    const bool wasActive = processor.liveEngine.getActiveDeviceProfileId() == kitId;

    bool engineSawChange = false;
    if (! processor.liveEngine.deleteUserDeviceProfile (kitId, revision, &engineSawChange))
    {
        changedElsewhere = engineSawChange;
        return juce::Result::fail (engineSawChange ? "The profile changed elsewhere. Reload it before deleting."
                                                   : "Could not delete the profile.");
    }

    // After a successful delete the playback engine re-reads the kit store before anyone is
    // notified.
    processor.playbackEngine.refreshDeviceProfilesIfChanged (nullptr, true);
    processor.notifyKitChanged (wasActive);
    return juce::Result::ok();
}

juce::Result KitEditorHooks::activateProfile (KadroAudioProcessor& processor, const juce::String& kitId,
                                              const std::function<void()>& afterSwitch)
{
    // A refused switch returns before any notification or reload, so nothing else changes.
    if (! processor.activateDeviceProfile (kitId, false, false))
        return juce::Result::fail ("Could not activate the profile.");

    // Raises kitGeneration and tells the host's listeners that state other
    // than parameters changed. The user chose the kit: no assistant notice.
    processor.notifyKitChanged (true);

    // The next audio block loads the playing chain slot again, with the new
    // kit's routing.
    processor.playingSlotIndex.store (-1);

    // The reset runs only after a successful switch.
    if (afterSwitch != nullptr)
        afterSwitch();

    return juce::Result::ok();
}

//==============================================================================
KitEditorHost::KitEditorHost (KadroAudioProcessor& processor, KitEditorHooks::EditorSide editorSide)
    : overlay (std::make_unique<DeviceProfileOverlay> (KitEditorHooks::makeCallbacks (processor, std::move (editorSide))))
{
    // The overlay starts hidden; while hidden, runEditorTick releases keys, cancels recording and
    // clears previews.
    overlay->setVisible (false);
}

KitEditorHost::~KitEditorHost() = default;

void KitEditorHost::tick()
{
    // The timer's work is done entirely by the overlay's runEditorTick.
    overlay->runEditorTick();
}
