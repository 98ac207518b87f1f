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

ScopedUserLock::ScopedUserLock (ProcessTurn& turn, juce::String lockName, int timeoutMs, Wait wait)
    : processTurn (turn), userLock (std::move (lockName))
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
