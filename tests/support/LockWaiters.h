#pragma once

// Whether a thread of this process is asleep waiting for a given lock, read
// from /proc, so that a test can hold a lock, start a thread that comes to
// take it, and go on only once that thread really waits: the race the test
// means to show then happens every time, however the threads are scheduled.
//
// A pthread mutex (std::mutex, std::recursive_mutex, JUCE's CriticalSection)
// that a thread finds held puts it to sleep in the futex system call on the
// mutex's first word, which /proc/self/task/<tid>/syscall shows as the call's
// number followed by that address.

#include <juce_core/juce_core.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace KadroTest
{
// The calling thread's id, as /proc names it.
inline int currentThreadId() { return (int) ::syscall (SYS_gettid); }

// The address a thread waits on when it finds this lock held.
inline const void* futexOf (std::recursive_mutex& lock) { return lock.native_handle(); }
inline const void* futexOf (std::mutex& lock) { return lock.native_handle(); }

inline const void* futexOf (const juce::CriticalSection& lock)
{
    // JUCE's CriticalSection on Linux is its pthread mutex and nothing else.
    static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t));
    return &lock;
}

// Stands for whatever futex a thread sleeps on, for a lock whose futex the
// test cannot name (a condition variable kept inside a class of the product).
// The thread must then have nothing else to wait for.
inline const void* const anyFutex = nullptr;

// True while the thread sleeps in the kernel waiting for the lock whose
// futex is at address (anyFutex: any lock).
inline bool isWaitingOn (int threadId, const void* address)
{
    std::ifstream file ("/proc/self/task/" + std::to_string (threadId) + "/syscall");
    long call = -1;
    std::string firstArgument;

    if (! (file >> call >> firstArgument) || call != SYS_futex)
        return false;

    return address == anyFutex
        || std::strtoull (firstArgument.c_str(), nullptr, 16) == (unsigned long long) (std::uintptr_t) address;
}

// Waits until the thread whose id threadId holds (0 until the thread has
// written it) waits for the lock at address, or until finished holds (the
// thread got through without waiting). False when neither came within the
// hang limit.
inline bool waitUntilWaitingOn (const std::atomic<int>& threadId, const void* address, const std::function<bool()>& finished,
                                std::chrono::milliseconds hangLimit = std::chrono::milliseconds (60000))
{
    const auto end = std::chrono::steady_clock::now() + hangLimit;

    while (std::chrono::steady_clock::now() < end)
    {
        if (finished())
            return true;

        if (const auto id = threadId.load(); id != 0 && isWaitingOn (id, address))
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return false;
}
} // namespace KadroTest
