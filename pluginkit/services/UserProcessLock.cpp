#include "UserProcessLock.h"

#include "model/UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale
{
namespace
{
// The lock folder as a real folder of the user's own, mode 0700. A missing
// one is made (its parents through the configuration folder's rules); a link,
// anything but a folder, or a folder of another owner is refused.
bool prepareLockFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT)
            return false;

        if (Kadro::UserFolders::createFolder (folder.getParentDirectory()).failed())
            return false;

        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return false;

        if (::lstat (path.toRawUTF8(), &info) != 0)
            return false;
    }

    if (S_ISLNK (info.st_mode) || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    if ((info.st_mode & 07777) != 0700 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return false;

    return true;
}

// The lock file, opened for writing without following a link and made when
// missing (mode 0600). Returns -1 for anything that is not the user's own
// regular file.
int openLockFile (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

    if (fd < 0)
        return -1;

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (fd);
        return -1;
    }

    return fd;
}
} // namespace

UserProcessLock::UserProcessLock (juce::String lockName) : name (std::move (lockName)) {}

UserProcessLock::~UserProcessLock()
{
    exit();
}

juce::File UserProcessLock::getLockFolder()
{
    return Kadro::UserFolders::getConfigFolder().getChildFile ("MIRALE").getChildFile ("locks");
}

bool UserProcessLock::enter (int timeoutMs)
{
    waitTimedOut = false;

    if (handle >= 0)
        return true;

    // A lock name is a plain file name: nothing that could leave the folder.
    if (name.isEmpty() || name.containsAnyOf ("/\\") || name == "." || name == "..")
        return false;

    const auto folder = getLockFolder();

    if (! prepareLockFolder (folder))
        return false;

    const int fd = openLockFile (folder.getChildFile (name));

    if (fd < 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);

    for (;;)
    {
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;

        if (::fcntl (fd, F_SETLK, &region) == 0)
        {
            handle = fd;
            return true;
        }

        const int error = errno;

        if (error != EINTR && error != EAGAIN && error != EACCES)
            break;

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            waitTimedOut = true;
            break;
        }

        juce::Thread::sleep (10);
    }

    ::close (fd);
    return false;
}

void UserProcessLock::exit()
{
    if (handle >= 0)
    {
        ::close (handle); // releases the record lock
        handle = -1;
    }
}
} // namespace mirale
