#pragma once

#include "kit-editor/DeviceProfileOverlayCallbacks.h"

#include <functional>
#include <memory>

class KadroAudioProcessor;
class DeviceProfileOverlay;

// Connects the kit editor to one plug-in instance: fills the record of hooks
// with calls into the processor, its engines and its audio-thread hand-offs.
// The editor window fills the same record; tests build it on a processor
// alone. The hooks hold a plain reference to the processor, so whoever keeps
// the record must not outlive the processor (the editor deletes the kit
// editor first).
struct KitEditorHooks
{
    // What only the editor window can give. Any of them may be empty.
    struct EditorSide
    {
        // Shows a question in the editor's confirmation box. Without it the
        // question is answered "cancel" (0) at once.
        std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> showConfirmation;

        // Takes the current pattern as the new start of the pattern undo
        // history; called after a kit switch.
        std::function<void()> resetPatternHistory;
    };

    static DeviceProfileOverlayCallbacks makeCallbacks (KadroAudioProcessor& processor, EditorSide editorSide = {});

    // Deletes a user kit stored at the given revision (64 hexadecimal
    // digits), then has the playback engine re-read the kit store and tells
    // the editor and, when the kit was the active one, the host.
    static juce::Result deleteProfile (KadroAudioProcessor& processor, const juce::String& kitId,
                                       const juce::String& revision, bool& changedElsewhere);

    // Switches both engines to the kit; on success tells the editor and the
    // host, makes the next audio block reload the playing chain slot with
    // the new kit and calls afterSwitch. A refused switch changes nothing.
    static juce::Result activateProfile (KadroAudioProcessor& processor, const juce::String& kitId,
                                         const std::function<void()>& afterSwitch);
};

// The kit editor of one plug-in instance: the overlay built on the hooks
// above, hidden until opened, with the editor's periodic duties in tick().
// An editor window owns one (and deletes it before its other overlays);
// tests build it on a processor alone.
class KitEditorHost
{
public:
    explicit KitEditorHost (KadroAudioProcessor& processor, KitEditorHooks::EditorSide editorSide = {});
    ~KitEditorHost();

    KitEditorHost (const KitEditorHost&) = delete;
    KitEditorHost& operator= (const KitEditorHost&) = delete;

    DeviceProfileOverlay& getOverlay() noexcept { return *overlay; }

    // The kit editor's share of the editor's 33 ms timer.
    void tick();

private:
    std::unique_ptr<DeviceProfileOverlay> overlay;
};
