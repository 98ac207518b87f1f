#pragma once

#include <juce_core/juce_core.h>

namespace mirale
{
// The one way this product reads a whole file that anyone else could have
// put in its place: kit files, the start-up kit file, project files and the
// user patterns file all go through it.
//
// A name in the user's folders may stand for anything: a FIFO (whose open()
// and read() block until some other process writes), a link to /dev/zero or
// /dev/urandom (endless), a device, or a file of hundreds of megabytes. The
// reader therefore
//  1. looks at what the name is (following a link only when the caller
//     allows links) and refuses anything but a regular file, and a regular
//     file larger than the caller's limit, before opening it;
//  2. opens it without blocking (O_NONBLOCK, and O_NOFOLLOW when links are
//     refused) and checks what was opened again, since the name may have
//     been swapped in between;
//  3. reads at most the limit: a file that grows beyond it while being read
//     is refused too.
// It never waits on anything but the disk, so callers on the message thread
// or in a plug-in's constructor stay responsive whatever the folder holds.
namespace SafeFileReader
{
enum class Links
{
    refuse, // a symbolic link is refused like any other non-regular file
    follow  // a link to a regular file is read; a link to anything else is refused
};

enum class Failure
{
    none,
    missing,        // nothing by that name (or a link that leads nowhere)
    notRegularFile, // a folder, FIFO, device, socket, or a link when links are refused
    tooLarge,       // a regular file over the limit
    readFailed      // permissions, I/O errors
};

struct Result
{
    Failure failure = Failure::none;

    bool ok() const noexcept { return failure == Failure::none; }
};

// Reads the whole file into `out` (emptied on any failure).
Result read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, Links links = Links::refuse);

// Test seam: called with the path of every read attempt (before anything is
// opened), from the reading thread. Null (the default) for none.
using ReadObserver = void (*) (const juce::String& path);
void setReadObserver (ReadObserver observer) noexcept;
} // namespace SafeFileReader
} // namespace mirale
