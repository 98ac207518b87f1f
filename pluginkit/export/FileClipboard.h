#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce
{
class Component;
}

namespace mirale
{
// Puts one file on the Linux desktop's clipboard as a file that a file
// manager or a host can paste, and reports the outcome later on the message
// thread. Under X11 one process-wide service thread owns the CLIPBOARD
// selection itself over a connection of its own (it keeps serving after the
// editor closes and hands the clipboard to a clipboard manager at shut-down);
// under Wayland it runs the outside program "wl-copy".
//
// Also home of two helpers of the MIDI export: the percent-encoded file URI
// of a file, and a fresh private folder for each exported file.
class FileClipboard
{
public:
    struct Result
    {
        bool ok = false;
        // Which way was tried: "X11", "Wayland wl-copy", "Linux" (no display
        // server, or the file was gone when the job ran) or "validation"
        // (copyFile refused the file).
        juce::String backend;
        juce::String error; // empty on success

        // The status text for the editor's status line, e.g. for "Pattern":
        // "Pattern MIDI file copied to clipboard." or
        // "Could not copy Pattern MIDI file. <error> Use Save to Disk."
        juce::String message (const juce::String& label) const;
    };

    using Callback = std::function<void (Result)>;

    // Queues the file for the clipboard and returns at once. The callback is
    // called exactly once, later, on the message thread (unless the service
    // is destroyed at shut-down before the job ran). A missing or empty file
    // is refused at once (backend "validation") without starting the service.
    // The component is not used. Call on the message thread.
    static void copyFile (const juce::File& file, juce::Component* component, Callback callback);

    // "file://" followed by the absolute path with every path segment
    // percent-encoded.
    static juce::String fileUri (const juce::File& file);

    // Creates and returns a new folder for one export:
    //   <temporary folder>/Mirale MIDI Exports/<legal name>/<32 hex digits>
    // The temporary folder is TMPDIR, else "/tmp". That folder is shared with
    // every local user, so each fixed level is made owner-only (0700) and a
    // level that is a symbolic link, not a folder, or owned by another user is
    // refused and never followed; then the same layout is made under the
    // user's cache folder (~/.cache) instead. The new folder is owner-only too.
    // Folders and files are never removed by the system. Returns an empty
    // File when no folder could be created.
    static juce::File createExportDirectory (const juce::String& name);

    // The fixed name of the first level of the export folders.
    static constexpr const char* exportFolderName = "Mirale MIDI Exports";

    FileClipboard() = delete;
};
} // namespace mirale
