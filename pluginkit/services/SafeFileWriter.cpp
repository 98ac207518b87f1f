#include "SafeFileWriter.h"

#include "ScopedUserLock.h"
#include "model/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale::SafeFileWriter
{
namespace
{

constexpr int maxNameAttempts = 16;
constexpr size_t maxNameBytes = 255; // NAME_MAX of the file systems in use
constexpr const char* temporarySuffix = ".tmp";
constexpr size_t randomHexDigits = 16;

Result failed (Failure failure, int errorNumber)
{
    Result result;
    result.failure = failure;
    result.errorNumber = errorNumber;
    return result;
}

// Closes a descriptor once, keeping errno of earlier calls intact.
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor (int descriptor) noexcept : fd (descriptor) {}
    ~ScopedDescriptor() { reset(); }

    ScopedDescriptor (const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator= (const ScopedDescriptor&) = delete;

    int get() const noexcept { return fd; }

    void reset() noexcept
    {
        if (fd >= 0)
        {
            const auto saved = errno;
            ::close (fd);
            errno = saved;
            fd = -1;
        }
    }

    // Closes now and reports the close's own error; on Linux the descriptor
    // is gone even when close fails, and EINTR loses nothing after an fsync.
    int closeNow() noexcept
    {
        const int descriptor = fd;
        fd = -1;
        if (descriptor >= 0 && ::close (descriptor) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int fd = -1;
};

// At most `maxBytes` bytes of `name`, cut only between UTF-8 characters.
std::string cutToBytes (const std::string& name, size_t maxBytes)
{
    if (name.size() <= maxBytes)
        return name;

    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char> (name[end]) & 0xc0) == 0x80)
        --end;
    return name.substr (0, end);
}

std::string randomHex16()
{
    std::random_device device;
    const auto value = (static_cast<uint64_t> (device()) << 32) ^ static_cast<uint64_t> (device());
    char text[randomHexDigits + 1] {};
    std::snprintf (text, sizeof (text), "%016llx", static_cast<unsigned long long> (value));
    return text;
}

// What every temporary name of the target starts with: "." + the target's
// name, cut short to leave room for the rest, + ".".
std::string temporaryPrefix (const std::string& targetName)
{
    const auto room = maxNameBytes - 1 - 1 - randomHexDigits - std::strlen (temporarySuffix);
    return "." + cutToBytes (targetName, room) + ".";
}

std::string makeTemporaryName (const std::string& targetName)
{
    return temporaryPrefix (targetName) + randomHex16() + temporarySuffix;
}

// Whether the name is one makeTemporaryName gives for the target whose
// prefix this is: the prefix, 16 lower-case hex digits, ".tmp".
bool isTemporaryName (const std::string& name, const std::string& prefix)
{
    const size_t suffixLength = std::strlen (temporarySuffix);
    if (name.size() != prefix.size() + randomHexDigits + suffixLength
        || name.compare (0, prefix.size(), prefix) != 0
        || name.compare (name.size() - suffixLength, suffixLength, temporarySuffix) != 0)
        return false;

    const auto digits = name.substr (prefix.size(), randomHexDigits);
    return std::all_of (digits.begin(), digits.end(), [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the regular files of the folder named as the target's temporaries
// (the caller holds the lock every writer of the target holds, so none is
// being written). A name cut short may be shared with other targets whose
// writers that lock does not keep out: then nothing is removed. Best effort:
// what cannot be listed or removed stays, and the write goes on.
void removeStaleTemporaries (int folder, const std::string& targetName)
{
    const auto prefix = temporaryPrefix (targetName);
    if (prefix.size() != targetName.size() + 2)
        return;

    const int listing = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;

    DIR* entries = ::fdopendir (listing);
    if (entries == nullptr)
    {
        ::close (listing);
        return;
    }

    std::vector<std::string> stale;
    while (const auto* entry = ::readdir (entries))
        if (isTemporaryName (entry->d_name, prefix))
            stale.push_back (entry->d_name);
    ::closedir (entries);

    for (const auto& name : stale)
    {
        struct stat info {};
        if (::fstatat (folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode))
            ::unlinkat (folder, name.c_str(), 0);
    }
}

bool isPlainName (const std::string& name)
{
    return ! name.empty() && name != "." && name != ".." && name.find ('/') == std::string::npos;
}

// Opens the target's folder for the *at() calls and the final sync. A folder
// that may be listed but not read is still usable through an O_PATH handle;
// it then cannot be synced.
int openFolder (const std::string& path, bool followLink, bool& canSync)
{
    const int noFollow = followLink ? 0 : O_NOFOLLOW;
    canSync = true;

    int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
    if (fd < 0 && errno == EACCES)
    {
        fd = ::open (path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | noFollow);
        canSync = false;
    }
    return fd;
}

Failure classifyFolderError (const std::string& path, int error, bool followLink)
{
    if (error == ENOENT)
        return Failure::folderMissing;

    struct stat info {};
    const bool exists = ::lstat (path.c_str(), &info) == 0;

    if (! followLink && exists && S_ISLNK (info.st_mode))
        return Failure::folderIsLink;
    if (error == ENOTDIR)
        return Failure::folderMissing; // a file, or a link to one, where the folder should be
    return Failure::folderUnavailable;
}

bool fsyncFailed (int fd)
{
    while (::fsync (fd) != 0)
    {
        if (errno == EINTR)
            continue;
        // EINVAL: a file system that has nothing to sync for this handle.
        return errno != EINVAL;
    }
    return false;
}

// Writes every byte; returns Failure::none, writeFailed (errno set) or
// incompleteWrite.
Failure writeAll (int fd, const char* data, size_t size, const Options& options)
{
    while (size > 0)
    {
        const auto written = options.writeCall ? options.writeCall (fd, data, size) : ::write (fd, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return Failure::writeFailed;
        }

        if (written == 0)
            return Failure::incompleteWrite;

        const auto count = std::min (static_cast<size_t> (written), size);
        data += count;
        size -= count;
    }
    return Failure::none;
}
} // namespace

//==============================================================================
Options Options::privateFile()
{
    return {};
}

Options Options::document()
{
    Options options;
    options.permissions = 0644;
    options.exactPermissions = false;
    options.folderLinks = FolderLinks::follow;
    options.targetLinks = TargetLinks::replace;
    return options;
}

juce::String Result::systemErrorText() const
{
    if (errorNumber == 0)
        return {};
    return juce::String (std::strerror (errorNumber));
}

juce::String Result::describe() const
{
    const auto withError = [this] (const char* what)
    {
        const auto error = systemErrorText();
        return error.isEmpty() ? juce::String (what) : juce::String (what) + ": " + error;
    };

    switch (failure)
    {
        case Failure::none:                return "File written";
        case Failure::invalidTarget:       return "The target names no file";
        case Failure::folderMissing:       return withError ("The target's folder does not exist");
        case Failure::folderIsLink:        return "The target's folder is a symbolic link";
        case Failure::folderUnavailable:   return withError ("Could not open the target's folder");
        case Failure::targetIsFolder:      return "The target is a folder";
        case Failure::targetIsLink:        return "The target is a symbolic link";
        case Failure::temporaryNotCreated: return withError ("Could not create the temporary file");
        case Failure::writeFailed:         return withError ("Could not write the temporary file");
        case Failure::incompleteWrite:     return "Incomplete file write";
        case Failure::syncFailed:          return withError ("Could not flush the temporary file to the disk");
        case Failure::replaceFailed:       return withError ("Could not replace the target with the temporary file");
        case Failure::folderSyncFailed:    return withError ("The target was replaced, but its folder could not be synced");
    }
    return {};
}

//==============================================================================
Result write (const juce::File& target, const void* data, size_t size, const Options& options)
{
    const std::string name = target.getFileName().toStdString();
    if (target == juce::File() || ! isPlainName (name) || (data == nullptr && size > 0))
        return failed (Failure::invalidTarget, EINVAL);

    const std::string folderPath = target.getParentDirectory().getFullPathName().toStdString();
    const bool followFolderLink = options.folderLinks == FolderLinks::follow;

    bool canSyncFolder = true;
    ScopedDescriptor folder (openFolder (folderPath, followFolderLink, canSyncFolder));
    if (folder.get() < 0)
    {
        const auto error = errno;
        const auto failure = classifyFolderError (folderPath, error, followFolderLink);
        return failed (failure, failure == Failure::folderIsLink ? ELOOP : error);
    }

    struct stat info {};
    if (::fstatat (folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return failed (Failure::targetIsFolder, EISDIR);
        if (S_ISLNK (info.st_mode) && options.targetLinks == TargetLinks::refuse)
            return failed (Failure::targetIsLink, ELOOP);
    }

    if (options.lockOfEveryWriter != nullptr && options.lockOfEveryWriter->isHeld())
        removeStaleTemporaries (folder.get(), name);

    // A fresh temporary file. O_EXCL never opens what is already there and,
    // with O_CREAT, never follows a link planted at the name.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < maxNameAttempts && fd < 0; ++attempt)
    {
        temporary = options.temporaryName ? options.temporaryName().toStdString() : makeTemporaryName (name);
        if (! isPlainName (temporary) || temporary == name)
            return failed (Failure::temporaryNotCreated, EINVAL);

        fd = ::openat (folder.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       static_cast<mode_t> (options.permissions));
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failed (Failure::temporaryNotCreated, errno);

    ScopedDescriptor file (fd);
    const auto removeTemporary = [&] (Failure failure, int error)
    {
        file.reset();
        ::unlinkat (folder.get(), temporary.c_str(), 0);
        return failed (failure, error);
    };

    if (options.exactPermissions && ::fchmod (file.get(), static_cast<mode_t> (options.permissions)) != 0)
        return removeTemporary (Failure::temporaryNotCreated, errno);

    const auto written = writeAll (file.get(), static_cast<const char*> (data), size, options);
    if (written != Failure::none)
        return removeTemporary (written, written == Failure::writeFailed ? errno : 0);

    if (options.syncToDisk && fsyncFailed (file.get()))
        return removeTemporary (Failure::syncFailed, errno);

    if (const auto closeError = file.closeNow(); closeError != 0)
        return removeTemporary (Failure::syncFailed, closeError);

    if (::renameat (folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
        return removeTemporary (Failure::replaceFailed, errno);

    Result result;
    result.targetReplaced = true;

    if (options.syncToDisk && canSyncFolder && fsyncFailed (folder.get()))
    {
        result.failure = Failure::folderSyncFailed;
        result.errorNumber = errno;
    }
    return result;
}

Result write (const juce::File& target, const juce::MemoryBlock& data, const Options& options)
{
    return write (target, data.getData(), data.getSize(), options);
}

Result writeText (const juce::File& target, const juce::String& text, const Options& options)
{
    const auto withCrlf = Kadro::JsonText::withCrlf (text);
    return write (target, withCrlf.toRawUTF8(), withCrlf.getNumBytesAsUTF8(), options);
}
} // namespace mirale::SafeFileWriter
