#pragma once

// Things that may stand under a file name in the user's folders instead of
// the file the product expects: a FIFO (reading it blocks until another
// process writes), a link to an endless device, a file far larger than any
// the product writes. Tests put them in place, then check what stands there
// afterwards without ever reading through them.

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include "support/ProcessMemory.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KadroTest
{
enum class HostileFile
{
    fifo,
    devZeroLink,
    devUrandomLink,
    oversized // a sparse regular file of the given size (no disk space used)
};

inline const char* describe (HostileFile kind)
{
    switch (kind)
    {
        case HostileFile::fifo:           return "a FIFO";
        case HostileFile::devZeroLink:    return "a link to /dev/zero";
        case HostileFile::devUrandomLink: return "a link to /dev/urandom";
        case HostileFile::oversized:      return "a file over the size limit";
    }
    return "?";
}

// Puts the hostile thing at the file's place (anything there is removed
// first). oversizedBytes is the size of the sparse file.
inline bool makeHostileFile (const juce::File& file, HostileFile kind, juce::int64 oversizedBytes = 300 * 1024 * 1024)
{
    file.deleteRecursively();
    file.getParentDirectory().createDirectory();
    const auto path = file.getFullPathName();

    switch (kind)
    {
        case HostileFile::fifo:
            return ::mkfifo (path.toRawUTF8(), 0600) == 0;
        case HostileFile::devZeroLink:
            return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
        case HostileFile::devUrandomLink:
            return ::symlink ("/dev/urandom", path.toRawUTF8()) == 0;
        case HostileFile::oversized:
        {
            const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool sized = ::ftruncate (fd, (off_t) oversizedBytes) == 0;
            ::close (fd);
            return sized;
        }
    }
    return false;
}

// What stands at the path, without following a link or opening a FIFO or
// device: "missing", "fifo", "link -> <target>", "folder", or for a regular
// file its size and the SHA-256 of its bytes (a sparse file is read quickly).
inline std::string whatStandsAt (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return "missing";
    if (S_ISFIFO (info.st_mode))
        return "fifo";
    if (S_ISDIR (info.st_mode))
        return "folder";
    if (S_ISLNK (info.st_mode))
    {
        char target[4096] {};
        const auto length = ::readlink (path.toRawUTF8(), target, sizeof (target) - 1);
        return "link -> " + std::string (target, length > 0 ? (size_t) length : 0);
    }
    if (! S_ISREG (info.st_mode))
        return "special";

    juce::SHA256 hash (file);
    return "file of " + std::to_string ((long long) info.st_size) + " bytes, " + hash.toHexString().toStdString();
}

} // namespace KadroTest
