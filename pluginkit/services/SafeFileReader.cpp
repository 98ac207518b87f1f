/*
 * Reads a whole file only if it is a regular file no larger than the caller's limit. read() checks
 * the name with stat or lstat, opens it without blocking, and hands the descriptor to readOpened.
 * readOpened checks the opened file again with fstat and reads it in 64 KiB chunks. The optional
 * observer is called first for every attempt.
 */
#include "SafeFileReader.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale::SafeFileReader
{
namespace
{
// Atomic, so tests can set the observer from one thread while reads run on another; acquire and
// release pair it with setReadObserver.
std::atomic<ReadObserver> readObserver { nullptr };

Failure classifyLookupError (int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return Failure::missing;
    if (error == ELOOP) // O_NOFOLLOW met a link, or a loop of links
        return Failure::notRegularFile;
    return Failure::readFailed;
}

// What a name (or an opened file) is: a regular file within the limit or not.
Failure classify (const struct stat& info, juce::int64 maxBytes)
{
    if (! S_ISREG (info.st_mode))
        return Failure::notRegularFile;
    // The limit is inclusive: with maxBytes 100, a 100-byte file is read and a 101-byte file is
    // tooLarge.
    if (info.st_size > maxBytes)
        return Failure::tooLarge;
    return Failure::none;
}

Failure readOpened (int fd, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    struct stat info {};
    // This check applies to the file actually opened, which may differ from the one stat saw if
    // the name was swapped in between.
    if (::fstat (fd, &info) != 0)
        return Failure::readFailed;

    if (const auto failure = classify (info, maxBytes); failure != Failure::none)
        return failure;

    juce::MemoryOutputStream data (out, false);
    data.preallocate (static_cast<size_t> (info.st_size));
    char buffer[65536];
    juce::int64 total = 0;

    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));

        // A read interrupted by a signal is retried rather than treated as an I/O error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failure::readFailed;
        if (got == 0)
            break;

        total += got;
        if (total > maxBytes) // grew while being read
            return Failure::tooLarge;

        data.write (buffer, static_cast<size_t> (got));
    }

    data.flush();
    return Failure::none;
}
} // namespace

Result read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out, Links links)
{
    out.reset();
    const auto path = file.getFullPathName();

    if (auto* observer = readObserver.load (std::memory_order_acquire))
        observer (path);

    if (path.isEmpty())
        return { Failure::missing };

    const bool followLinks = links == Links::follow;
    const auto* rawPath = path.toRawUTF8();

    // Looked at before opening: a device or FIFO is never even opened.
    struct stat info {};
    // lstat is used when links are refused, so a link shows up as notRegularFile instead of being
    // followed.
    if ((followLinks ? ::stat (rawPath, &info) : ::lstat (rawPath, &info)) != 0)
        return { classifyLookupError (errno) };

    if (const auto failure = classify (info, maxBytes); failure != Failure::none)
        return { failure };

    // O_NONBLOCK keeps the open from waiting on a FIFO that appeared after the stat. O_CLOEXEC
    // keeps the descriptor out of any program started later.
    const int fd = ::open (rawPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return { classifyLookupError (errno) };

    const auto failure = readOpened (fd, maxBytes, out);
    ::close (fd);

    // Drops any partial data, so `out` is empty whenever the result is not ok.
    if (failure != Failure::none)
        out.reset();
    return { failure };
}

void setReadObserver (ReadObserver observer) noexcept
{
    readObserver.store (observer, std::memory_order_release);
}
} // namespace mirale::SafeFileReader
