#pragma once

// The clipboard's service object, private to the clipboard code (and its
// tests). FileClipboard.h is the public face.

#include "FileClipboard.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <deque>

struct xcb_connection_t;
struct xcb_selection_request_event_t;

namespace mirale
{
// One per process, created by the first accepted copy and deleted with the
// toolkit's other shut-down objects. Its thread serves the job queue, owns
// the X11 clipboard (FileClipboardX11.cpp) and runs wl-copy under Wayland.
class LinuxClipboard : public juce::Thread, public juce::DeletedAtShutdown
{
public:
    struct Job
    {
        juce::File file;
        FileClipboard::Callback callback;
    };

    // The one service of the process, or null. Created and read on the
    // message thread; reset by the destructor.
    static LinuxClipboard* service;

    static LinuxClipboard& getOrCreate();

    LinuxClipboard();

    // Stops the thread (which hands the clipboard to a clipboard manager
    // first, about 300 ms when one runs) without a time limit, then drops the
    // jobs still queued without calling their callbacks.
    ~LinuxClipboard() override;

    void addJob (Job job);

    // Writes the log line and posts the callback to the message thread.
    static void complete (const FileClipboard::Result& result, FileClipboard::Callback callback);

    // How long wl-copy may run before it is killed.
    static constexpr int wlCopyTimeoutMs = 2000;
    // How long the shut-down hand-over keeps answering a clipboard manager.
    static constexpr int handOverMs = 300;

private:
    void run() override;

    // Publishes one file by the first way that is available.
    FileClipboard::Result publish (const juce::File& file);
    FileClipboard::Result runWlCopy (const juce::String& uri);

    // X11 (FileClipboardX11.cpp); service thread only.
    bool connectX11();
    void disconnectX11();
    bool isX11Usable() const;
    FileClipboard::Result takeX11Clipboard (const juce::File& file);
    void answerX11Events();
    void answerSelectionRequest (const xcb_selection_request_event_t& request);
    bool answerMultiple (const xcb_selection_request_event_t& request);
    bool writeTarget (std::uint32_t requestor, std::uint32_t property, std::uint32_t target);
    void sendSelectionNotify (const xcb_selection_request_event_t& request, std::uint32_t property);
    void handOverAtShutdown();

    enum AtomIndex
    {
        clipboardAtom, targetsAtom, uriListAtom, gnomeFilesAtom,
        timestampAtom, multipleAtom, atomPairAtom, timePropertyAtom,
        numAtoms
    };

    juce::CriticalSection queueLock;
    std::deque<Job> jobs;

    xcb_connection_t* connection = nullptr;
    std::uint32_t window = 0;
    std::array<std::uint32_t, numAtoms> atoms {};
    std::uint32_t ownershipTime = 0; // 0 is X11's "current time"
    juce::String servedUri;

    JUCE_DECLARE_NON_COPYABLE (LinuxClipboard)
};
} // namespace mirale
