#pragma once

#include <cstddef>

namespace KadroTest
{
// Counts, on the current thread while a ScopedLockWaitCount is alive, the
// times it found a lock held or waited:
//  - a pthread mutex (JUCE's CriticalSection, std::mutex) or read-write lock
//    that another thread held when it came to take it;
//  - sched_yield, the way JUCE's SpinLock waits once a short spin did not
//    get the lock, and std::this_thread::yield;
//  - nanosleep and usleep (JUCE's Thread::sleep, std::this_thread::sleep_for).
// The test binary stands in front of those C library functions and passes
// every call on unchanged.
class ScopedLockWaitCount
{
public:
    ScopedLockWaitCount();
    ~ScopedLockWaitCount();

    ScopedLockWaitCount (const ScopedLockWaitCount&) = delete;
    ScopedLockWaitCount& operator= (const ScopedLockWaitCount&) = delete;

    std::size_t count() const noexcept;

    // False in sanitizer builds, whose runtimes stand in front of the same
    // functions.
    static bool isAvailable() noexcept;
};
} // namespace KadroTest
