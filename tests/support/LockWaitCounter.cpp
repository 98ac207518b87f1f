#include "support/LockWaitCounter.h"
#include "support/SanitizerBuild.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#if KADRO_SANITIZER_BUILD || ! defined(__GLIBC__)
 #define KADRO_COUNT_LOCK_WAITS 0 // the sanitizers stand in front of these functions themselves
#else
 #define KADRO_COUNT_LOCK_WAITS 1
#endif

namespace
{
// Thread-local, so waits on other threads never add to this thread's count, and threads outside a
// scope pay only this check.
thread_local bool counting = false;
thread_local std::size_t waits = 0;

inline void noteWait() noexcept
{
    if (counting)
        ++waits;
}
} // namespace

#if KADRO_COUNT_LOCK_WAITS
// The C library's own entry points, reached under names the test binary does
// not define, so the stand-ins below can pass calls on.
extern "C"
{
int kadroLibcMutexLock (pthread_mutex_t*);
int kadroLibcMutexTrylock (pthread_mutex_t*);
int kadroLibcRwlockRdlock (pthread_rwlock_t*);
int kadroLibcRwlockWrlock (pthread_rwlock_t*);
int __sched_yield();
int __nanosleep (const struct timespec*, struct timespec*);
int pthread_rwlock_tryrdlock (pthread_rwlock_t*);
int pthread_rwlock_trywrlock (pthread_rwlock_t*);
}
__asm__ (".symver kadroLibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver kadroLibcMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver kadroLibcRwlockRdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver kadroLibcRwlockWrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting)
    {
        // A try that succeeds, or fails with anything but EBUSY, is returned as it is and not
        // counted; only a busy mutex counts once before the blocking call waits.
        const int tried = kadroLibcMutexTrylock (mutex);
        if (tried != EBUSY)
            return tried;
        noteWait();
    }
    return kadroLibcMutexLock (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    if (counting)
    {
        const int tried = pthread_rwlock_tryrdlock (lock);
        if (tried != EBUSY)
            return tried;
        noteWait();
    }
    return kadroLibcRwlockRdlock (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    if (counting)
    {
        const int tried = pthread_rwlock_trywrlock (lock);
        if (tried != EBUSY)
            return tried;
        noteWait();
    }
    return kadroLibcRwlockWrlock (lock);
}

// Counted on every call, held lock or not, since a yield or a sleep is itself a wait.
int sched_yield()
{
    noteWait();
    return __sched_yield();
}

int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    noteWait();
    return __nanosleep (duration, remaining);
}

int usleep (useconds_t microseconds)
{
    noteWait();
    // Splits microseconds into seconds and nanoseconds: 1500000 gives {1, 500000000}.
    const struct timespec duration { (time_t) (microseconds / 1000000), (long) (microseconds % 1000000) * 1000 };
    return __nanosleep (&duration, nullptr);
}
}
#endif

namespace KadroTest
{
ScopedLockWaitCount::ScopedLockWaitCount()
{
    waits = 0;
    counting = true;
}

ScopedLockWaitCount::~ScopedLockWaitCount() { counting = false; }

std::size_t ScopedLockWaitCount::count() const noexcept { return waits; }

bool ScopedLockWaitCount::isAvailable() noexcept { return KADRO_COUNT_LOCK_WAITS != 0; }
} // namespace KadroTest
