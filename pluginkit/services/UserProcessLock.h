#pragma once

#include <juce_core/juce_core.h>

namespace mirale
{
// A lock shared by all processes of one user: a POSIX write lock on a file
// named after the lock in the user's own lock folder,
// <config>/MIRALE/locks (mode 0700, created when missing). Nobody else can
// create, hold or replace a lock file there, so no other local user can make
// the system wait. Symbolic links are refused: a lock folder or a lock file
// that is a link (or not owned by the user) cannot be entered.
//
// Record locks belong to a process, so threads of one process are not kept
// apart by this lock: ScopedUserLock pairs it with a turn of the process.
class UserProcessLock
{
public:
    explicit UserProcessLock (juce::String lockName);
    ~UserProcessLock();

    // Waits up to timeoutMs for the lock. False when the lock folder or file
    // cannot be had (no usable home, a link, another owner) or the time ran
    // out; nothing is then held.
    bool enter (int timeoutMs);

    // Whether the last enter() failed because another process held the lock
    // for the whole wait (rather than because the lock could not be had).
    bool timedOut() const noexcept { return waitTimedOut; }

    // Releases the lock when it is held.
    void exit();

    // <config>/MIRALE/locks.
    static juce::File getLockFolder();

private:
    juce::String name;
    int handle = -1;
    bool waitTimedOut = false;

    JUCE_DECLARE_NON_COPYABLE (UserProcessLock)
};
} // namespace mirale
