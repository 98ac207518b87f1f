#include "ScopedUserLock.h"

namespace mirale
{
bool ProcessTurn::takeBy (std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> hold (lock);

    // A thread that already has the turn would wait for itself.
    jassert (! taken || holder != std::this_thread::get_id());

    if (! freed.wait_until (hold, deadline, [this] { return ! taken; }))
        return false;

    taken = true;
    holder = std::this_thread::get_id();
    return true;
}

void ProcessTurn::take()
{
    std::unique_lock<std::mutex> hold (lock);
    jassert (! taken || holder != std::this_thread::get_id());

    freed.wait (hold, [this] { return ! taken; });
    taken = true;
    holder = std::this_thread::get_id();
}

void ProcessTurn::give()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        taken = false;
        holder = {};
    }
    freed.notify_one();
}

namespace
{
// The lock files whose last whole wait ran out while they were kept (see
// Wait::onceWhileKept), shared by every lock of that kind in the process.
class KeptLocks
{
public:
    bool contains (const juce::String& key)
    {
        const std::lock_guard<std::mutex> hold (lock);
        return keys.contains (key);
    }

    void note (const juce::String& key, bool kept)
    {
        const std::lock_guard<std::mutex> hold (lock);

        if (kept)
            keys.addIfNotAlreadyThere (key);
        else
            keys.removeString (key);
    }

private:
    std::mutex lock;
    juce::StringArray keys;
};

KeptLocks& keptLocks()
{
    static KeptLocks kept;
    return kept;
}

// A lock is known by its file: the same name in another lock folder (under
// another home) is another lock.
juce::String keptLockKey (const juce::String& lockName)
{
    return UserProcessLock::getLockFolder().getFullPathName() + "/" + lockName;
}
} // namespace

ScopedUserLock::ScopedUserLock (ProcessTurn& turn, juce::String lockName, int timeoutMs, Wait wait)
    : processTurn (turn), userLock (lockName)
{
    if (wait != Wait::onceWhileKept && wait != Wait::onceWhileKeptTryingAtOnce)
    {
        take (timeoutMs, wait);
        return;
    }

    const auto key = keptLockKey (lockName);
    const bool markedKept = keptLocks().contains (key);
    const int tryMs = wait == Wait::onceWhileKept ? juce::jmin (timeoutMs, keptLockTryMs) : 0;
    take (markedKept ? tryMs : timeoutMs, Wait::bothWithinLimit);

    // Only a whole wait that ran out on the per-user lock marks it as kept:
    // this process's own turn running out says nothing of other processes.
    // A single try that failed leaves the mark as it is (another thread of
    // the process may have had the lock meanwhile and cleared it).
    if (held)
        keptLocks().note (key, false);
    else if (userLock.timedOut() && ! markedKept && timeoutMs > 0)
        keptLocks().note (key, true);
}

void ScopedUserLock::take (int timeoutMs, Wait wait)
{
    int lockWaitMs = timeoutMs;

    if (wait == Wait::bothWithinLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

        if (! processTurn.takeBy (deadline))
        {
            waitTimedOut = true;
            return;
        }

        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        lockWaitMs = (int) juce::jmax<std::int64_t> (0, remaining.count());
    }
    else
    {
        processTurn.take();
    }

    holdsTurn = true;
    held = userLock.enter (lockWaitMs);

    if (! held)
    {
        waitTimedOut = userLock.timedOut();
        processTurn.give();
        holdsTurn = false;
    }
}

ScopedUserLock::~ScopedUserLock()
{
    userLock.exit();

    if (holdsTurn)
        processTurn.give();
}
} // namespace mirale
