#include "support/SyncCounter.h"

#include <atomic>
#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KADRO_COUNT_SYNCS 0 // the sanitizers stand in front of the same calls
#else
 #define KADRO_COUNT_SYNCS 1
#endif

namespace
{
std::atomic<long> syncCalls { 0 };
thread_local long syncCallsOnThisThread = 0;

[[maybe_unused]] void countSync() noexcept
{
    syncCalls.fetch_add (1);
    ++syncCallsOnThisThread;
}

template <typename Function>
[[maybe_unused]] Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

#if KADRO_COUNT_SYNCS
// The test binary stands in front of the C library's disk-sync calls so that
// a test can see whether the plug-in asks for a disk sync. Every call is
// passed on unchanged.
extern "C"
{
int fsync (int fd)
{
    countSync();
    static const auto real = next<int (*) (int)> ("fsync");
    return real (fd);
}

int fdatasync (int fd)
{
    countSync();
    static const auto real = next<int (*) (int)> ("fdatasync");
    return real (fd);
}

int syncfs (int fd)
{
    countSync();
    static const auto real = next<int (*) (int)> ("syncfs");
    return real (fd);
}

void sync()
{
    countSync();
    static const auto real = next<void (*)()> ("sync");
    real();
}
}
#endif

namespace KadroTest
{
long diskSyncCalls() noexcept
{
    return syncCalls.load();
}

long diskSyncCallsOnThisThread() noexcept
{
    return syncCallsOnThisThread;
}

bool diskSyncsAreCounted() noexcept
{
    return KADRO_COUNT_SYNCS != 0;
}
} // namespace KadroTest
