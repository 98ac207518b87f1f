#pragma once

#include "UserProcessLock.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mirale
{
// The threads of one process taking turns at what a UserProcessLock guards:
// that lock is a record lock held by the process, so it keeps out only other
// processes. Every thread that takes the per-user lock of one name takes the
// same turn first, through ScopedUserLock. The turn is not re-entrant.
//
// A mutex and a condition variable rather than std::timed_mutex: the timed
// wait of the latter goes through pthread_mutex_clocklock, which the thread
// sanitizer build does not see, so every later release would be reported as
// a fault.
class ProcessTurn
{
public:
    ProcessTurn() = default;

private:
    friend class ScopedUserLock;

    // False when the turn stayed taken until the deadline.
    bool takeBy (std::chrono::steady_clock::time_point deadline);
    void take();
    void give();

    std::mutex lock;
    std::condition_variable freed;
    bool taken = false;
    std::thread::id holder;

    JUCE_DECLARE_NON_COPYABLE (ProcessTurn)
};

// Holds a process's turn and then the per-user lock of a name while it
// lives, and lets go of them in the reverse order: the threads of this
// process and every other process of the user are kept out. Nothing is held
// when either could not be had.
class ScopedUserLock
{
public:
    enum class Wait
    {
        // The turn and the per-user lock, together, within the time limit.
        bothWithinLimit,
        // The turn without limit (each holder gives it back within its own
        // limit), then the per-user lock within the time limit.
        turnWithoutLimit,
        // As bothWithinLimit, and once such a wait ran out with the lock kept
        // by another process (one stopped while holding it, say), every later
        // one for the same lock only tries once, for keptLockTryMs at most,
        // until one has had the lock again. A caller that is retried (a
        // pending change, the user's next click) then waits the whole limit
        // once, not on every try, and a neighbour's ordinary hold of the
        // lock during a try does not fail it. A failed single try leaves
        // that as it is: only a whole wait that ran out on the per-user lock
        // marks it as kept, not one that ran out on this process's own turn.
        // Process-wide, per lock file.
        onceWhileKept,
        // As onceWhileKept, but the single try does not wait at all: for a
        // caller that keeps its change and tries it again on its own soon,
        // from a timer of the message thread, which a wait on every try would
        // hold up again and again while the lock stays kept.
        onceWhileKeptTryingAtOnce
    };

    // How long the single try at a lock kept elsewhere waits: longer than
    // another process's ordinary write under the lock, short enough that
    // the window still answers at once.
    static constexpr int keptLockTryMs = 500;

    ScopedUserLock (ProcessTurn& turn, juce::String lockName, int timeoutMs, Wait wait);
    ~ScopedUserLock();

    bool isHeld() const noexcept { return held; }

    // Whether nothing is held because the turn or the per-user lock stayed
    // taken for the whole wait (rather than because the per-user lock could
    // not be had: no usable lock folder or file).
    bool timedOut() const noexcept { return waitTimedOut; }

private:
    void take (int timeoutMs, Wait wait);

    ProcessTurn& processTurn;
    UserProcessLock userLock;
    bool holdsTurn = false;
    bool held = false;
    bool waitTimedOut = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedUserLock)
};
} // namespace mirale
