#include "FullDisk.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace KadroTest
{
namespace
{
constexpr const char* tmpfsOptions = "size=512k,mode=0755";

// Moves the calling thread into a mount namespace of its own whose mounts do
// not propagate back, once per thread. False when the system does not allow it.
bool enterPrivateMountNamespace()
{
    thread_local int state = 0; // 0 not tried, 1 done, -1 refused

    if (state == 0)
    {
        const bool ok = ::unshare (CLONE_NEWNS) == 0
                        && ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        state = ok ? 1 : -1;
    }
    return state == 1;
}
} // namespace

FullDisk::FullDisk (const juce::File& f, Mode mode) : folder (f)
{
    folder.createDirectory();

    if (mode == Mode::tmpfsWhenAllowed && enterPrivateMountNamespace())
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, tmpfsOptions) == 0;
}

FullDisk::~FullDisk()
{
    drain();

    if (mounted)
        ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
}

void FullDisk::fill (size_t freeBytes)
{
    drain();

    if (mounted)
    {
        // The filler's name is removed at once and its room held through the
        // open handle, so folder listings in the tests never show it.
        const auto path = folder.getChildFile (".full-disk-filler").getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::unlink (path.toRawUTF8());

        const std::vector<char> chunk (65536, 'f');
        off_t size = 0;
        for (;;)
        {
            const auto written = ::write (fd, chunk.data(), chunk.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            size += written;
        }

        const auto page = static_cast<off_t> (::sysconf (_SC_PAGESIZE));
        const auto release = static_cast<off_t> (freeBytes) / page * page;
        if (release > 0)
            (void) ::ftruncate (fd, size > release ? size - release : 0);

        fillerFd = fd;
        return;
    }

    struct rlimit limit {};
    ::getrlimit (RLIMIT_FSIZE, &limit);
    previousSoftLimit = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t> (freeBytes);
    if (::setrlimit (RLIMIT_FSIZE, &limit) == 0)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        limited = true;
    }
}

void FullDisk::drain()
{
    if (fillerFd >= 0)
    {
        ::close (fillerFd);
        fillerFd = -1;
    }

    if (limited)
    {
        struct rlimit limit {};
        ::getrlimit (RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t> (previousSoftLimit);
        ::setrlimit (RLIMIT_FSIZE, &limit);
        std::signal (SIGXFSZ, previousHandler);
        limited = false;
    }
}

int FullDisk::expectedError() const noexcept
{
    return mounted ? ENOSPC : EFBIG;
}
} // namespace KadroTest
