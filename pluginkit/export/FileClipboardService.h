#pragma once

// The clipboard's service object, private to the clipboard code (and its
// tests). FileClipboard.h is the public face.

#include "FileClipboard.h"

#include <juce_events/juce_events.h>

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>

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

    // The clock the hand-over's time is measured on, in milliseconds (JUCE's
    // millisecond counter). Tests put a clock of their own in its place to
    // see the hand-over through, whatever the load, and then let it end.
    using Clock = juce::uint32 (*)();
    static std::atomic<Clock> handOverClock;

    // How much one round of the X11 owner takes on, so that a flood of
    // requests from another program neither grows the process nor keeps the
    // thread from its jobs and from stopping: events read from the
    // connection, distinct requests kept waiting, property writes made.
    static constexpr int eventsPerRound = 4096;
    static constexpr std::size_t maxPendingRequests = 256;
    static constexpr int writesPerRound = 1024;

private:
    void run() override;

    // Publishes one file by the first way that is available.
    FileClipboard::Result publish (const juce::File& file);
    FileClipboard::Result runWlCopy (const juce::String& uri);

    // X11 (FileClipboardX11.cpp); service thread only.
    struct SelectionRequest
    {
        std::uint32_t time = 0, requestor = 0, selection = 0, target = 0, property = 0;
    };

    struct Answer;

    bool connectX11();
    void disconnectX11();
    bool isX11Usable() const;
    FileClipboard::Result takeX11Clipboard (const juce::File& file);

    // One bounded round: takes in the events already read and a limited
    // number of new ones, then answers a batch of the requests waiting.
    // Returns whether work is left (more events may be waiting, or requests
    // are still unanswered), so that the loop goes on without pausing.
    bool answerX11Events();
    void takeEvent (const xcb_generic_event_t& event);
    bool takeQueuedEvents();
    void queueRequest (const SelectionRequest& request);
    void answerPendingRequests();
    bool readPairList (Answer& answer);
    bool writeTarget (Answer& answer, std::uint32_t property, std::uint32_t target);
    void sendSelectionNotify (const SelectionRequest& request, std::uint32_t property);
    void handOverAtShutdown();

    // Waiting for the server, without blocking: the events that arrive in
    // the meantime are taken in (so they never pile up unread), and the wait
    // gives up when the thread should exit or, during the hand-over, at its
    // end. False when no reply came (also on a connection error).
    bool awaitReply (unsigned int sequence, void** reply, xcb_generic_error_t** error);
    bool roundTrip();
    bool shouldStopWaiting() const;
    void waitForInput (int ms) const;
    std::uint32_t internAtom (const char* name);
    std::uint32_t selectionOwner (std::uint32_t selection);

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

    // Requests waiting for an answer, oldest first; identical ones (same
    // requestor, selection, target and property) are answered once. Bounded:
    // when it is full, the oldest request is dropped unanswered.
    std::deque<SelectionRequest> pendingRequests;
    bool waitHasDeadline = false;
    juce::uint32 waitDeadline = 0;

    JUCE_DECLARE_NON_COPYABLE (LinuxClipboard)
};
} // namespace mirale
