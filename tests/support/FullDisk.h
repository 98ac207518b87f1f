#pragma once

#include <juce_core/juce_core.h>


namespace KadroTest
{
// A folder on which writes run out of room, for testing what a full disk
// does to the product's file writes.
//
// Where the machine allows it (root, or a container that grants mounts), the
// folder gets a small tmpfs of its own, mounted in a private mount namespace
// of the calling thread: nothing outside this thread sees it, and it goes
// away with the process even when a test crashes. fill() then takes up all
// but a few bytes of it, and writes there fail with ENOSPC after a short
// write, as on a real full disk.
//
// Elsewhere (CI without mount rights) the folder is left as it is and fill()
// sets a file-size limit (RLIMIT_FSIZE) instead, with SIGXFSZ ignored: a
// write that would make any file larger than the free bytes is cut short and
// then fails with EFBIG. That limit holds for the whole process while filled.
//
// Use: construct on an empty folder before writing the files whose fate the
// test checks (a mount hides what the folder held), write them, fill(), run
// the write that must fail, then check. The destructor frees the room,
// unmounts and restores the limit and the signal.
class FullDisk
{
public:
    enum class Mode
    {
        tmpfsWhenAllowed, // a tmpfs where mounts are allowed, else the file-size limit
        fileSizeLimit     // always the file-size limit (to test that path everywhere)
    };

    explicit FullDisk (const juce::File& folder, Mode mode = Mode::tmpfsWhenAllowed);
    ~FullDisk();

    FullDisk (const FullDisk&) = delete;
    FullDisk& operator= (const FullDisk&) = delete;

    // Leaves at most `freeBytes` of room (a tmpfs counts whole pages, so up
    // to one page less the remainder; 0 leaves none).
    void fill (size_t freeBytes = 0);

    // Undoes fill(): the disk has room again.
    void drain();

    bool usesTmpfs() const noexcept { return mounted; }

    // "tmpfs" or "file-size limit", for test output.
    const char* mode() const noexcept { return mounted ? "tmpfs" : "file-size limit"; }

    // The errno a write into the full folder fails with.
    int expectedError() const noexcept;

private:
    juce::File folder;
    int fillerFd = -1;
    bool mounted = false;
    bool limited = false;
    unsigned long long previousSoftLimit = 0;
    void (*previousHandler) (int) = nullptr;
};
} // namespace KadroTest
