#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace mirale
{
// Saves a MIDI file that the caller has prepared in memory to a place the
// user picks: suggests a folder and a name, lets the user choose, refuses
// folders, asks before replacing, writes through a hidden temporary file that
// is then moved over the target (the ".mid" extension is forced), remembers
// the folder and reports one outcome.
//
// The controller draws nothing itself: every piece of user interface is
// reached through the hooks of a Backend. Without a usable Backend it uses the
// plug-in's own save window (createLinuxMidiSaveBackend) over the recent
// export folders of the "Mirale/MidiExport" settings file.
//
// Message thread only. Every callback handed to a hook holds only a weak
// reference to the controller's state and the generation counters of the
// moment it was made, so a call that no longer applies does nothing.
class MidiFileSaveController
{
public:
    // The outcome of one save.
    struct Result
    {
        enum class Status : std::int32_t
        {
            saved = 0,
            cancelled = 1,
            failed = 2
        };

        Status status = Status::cancelled;
        juce::File file;     // the saved file, or the file or folder that failed; empty when none
        juce::String error;  // the failure sentence; empty unless failed

        // The status text: "<label> MIDI saved to <path>", empty for a
        // cancelled save, "Could not save <label> MIDI[ to <path>]. <error>".
        juce::String message (const juce::String& label) const;
    };

    // The title and the colours of the save window. The defaults are those
    // of the save overload without a Presentation.
    struct Presentation
    {
        juce::String title;
        juce::Colour background        { 0xff181926 }; // window and browser background
        juce::Colour header            { 0xff1e2030 }; // header band of the browser
        juce::Colour raised            { 0xff24273a }; // ordinary buttons, popup menus, panels
        juce::Colour text              { 0xffcad3f5 }; // main text
        juce::Colour mutedText         { 0xffa5adcb }; // secondary text
        juce::Colour border            { 0xff5b6078 }; // borders, dividers, unfocused outlines, scroll-bar thumb
        juce::Colour accent            { 0xff8bd5ca }; // focus outlines, caret, selection, primary outlines
        juce::Colour danger            { 0xffed8796 }; // error text
        juce::Colour fieldBackground   { 0xff1e2030 }; // text fields and the file list
        juce::Colour primaryButton     { 0xff24273a }; // fill of primary buttons
        juce::Colour primaryButtonText { 0xff8bd5ca }; // text of primary buttons
    };

    // The hooks that realise a save dialog. All are called on the message
    // thread. A callback a hook receives may be kept and called later, also
    // more than once; calls that no longer apply are ignored.
    struct Backend
    {
        // A plain save dialog starting at the suggested file: call onChosen
        // with the chosen file, or with an empty File when the user cancels.
        std::function<void (juce::Component& parent, const juce::File& suggestedFile, const juce::String& title,
                            std::function<void (juce::File)> onChosen)> browse;

        // Ask whether the existing file may be replaced: true replaces, false goes back.
        std::function<void (juce::Component& parent, const juce::File& file, std::function<void (bool)> answer)> confirmReplace;

        // Close whatever is shown for the running save; called at every end
        // of a save, also when nothing is open.
        std::function<void()> close;

        // As browse, styled and titled by the presentation; preferred when set.
        std::function<void (juce::Component& parent, const juce::File& suggestedFile, const Presentation& presentation,
                            std::function<void (juce::File)> onChosen)> browseWithPresentation;

        // Show a failed result (or a declined replacement, as cancelled) and
        // let the user choose again through retry (an empty file gives up).
        std::function<void (const Result& result, std::function<void (juce::File)> retry)> presentFailure;

        // The folder in which the dialog starts.
        std::function<juce::File()> initialDirectory;

        // Notes a successful save.
        std::function<void (const juce::File& savedFile)> recordSave;
    };

    explicit MidiFileSaveController (Backend backend = {});
    ~MidiFileSaveController();

    MidiFileSaveController (const MidiFileSaveController&) = delete;
    MidiFileSaveController& operator= (const MidiFileSaveController&) = delete;

    // Starts a save and returns at once. The callback is called exactly once
    // for a save that ends by itself (saved, failed, or cancelled by the
    // user), from inside the call that ends it and only while parent still
    // exists. A save abandoned by cancel, a new save, the deletion of parent
    // or the controller's destruction never calls it.
    void save (juce::Component& parent,
               juce::MemoryBlock data,
               const juce::String& suggestedName,
               const juce::String& label,
               Presentation presentation,
               std::function<void (Result)> callback);

    // The same with the default Presentation and an empty title.
    void save (juce::Component& parent,
               juce::MemoryBlock data,
               const juce::String& suggestedName,
               const juce::String& label,
               std::function<void (Result)> callback);

    // Abandons the running save, if any (its callback is not called).
    void cancel();

    static constexpr const char* emptyDataError = "The prepared MIDI file is empty.";
    static constexpr const char* directoryError = "The destination is a directory.";
    static constexpr const char* incompleteWriteError = "Incomplete file write.";
    static constexpr const char* replaceError = "Could not replace the destination file. Check folder permissions.";

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace mirale
