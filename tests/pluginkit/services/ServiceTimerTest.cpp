// The background services' timers: served by the plug-in's own message loop
// (which sleeps until the next one is due), or by a toolkit timer where that
// loop does not run.

#include "pluginkit/services/ServiceTimer.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
using mirale::ServiceTimer;
namespace Loop = mirale::ServiceTimerLoop;

struct CountingTimer final : ServiceTimer
{
    ~CountingTimer() override { stopTimer(); }

    void timerCallback() override
    {
        ++calls;
        if (onCall)
            onCall();
    }

    std::atomic<int> calls { 0 };
    std::function<void()> onCall;
};

// The test plays the message loop: it attaches, sleeps as the loop would and
// calls the due timers itself.
class AttachedLoop : public ::testing::Test
{
protected:
    AttachedLoop() { Loop::attach ([this] { ++wakes; }); }
    ~AttachedLoop() override { Loop::detach (false); }

    // Sleeps until the loop must call the timers, then calls them.
    void sleepAndCallDueTimers()
    {
        const auto wait = Loop::msUntilNextDue();
        ASSERT_GE (wait, 0) << "no timer runs";
        std::this_thread::sleep_for (std::chrono::milliseconds (wait));
        Loop::callDueTimers();
    }

    std::atomic<int> wakes { 0 };
};

TEST_F (AttachedLoop, TheLoopIsWokenOnlyForATimerDueBeforeItMeantToWake)
{
    EXPECT_EQ (Loop::msUntilNextDue(), -1) << "no timer: the loop sleeps until a message arrives";

    CountingTimer first, later, sooner;
    first.startTimer (60000);
    EXPECT_EQ (wakes, 1) << "the loop slept without a limit";
    const auto planned = Loop::msUntilNextDue();
    EXPECT_GT (planned, 30000);
    EXPECT_LE (planned, 60000);

    later.startTimer (120000);
    EXPECT_EQ (wakes, 1) << "due after the planned wake";

    sooner.startTimer (1000);
    EXPECT_EQ (wakes, 2);
    EXPECT_LE (Loop::msUntilNextDue(), 1000);

    sooner.stopTimer();
    later.stopTimer();
    first.stopTimer();
    EXPECT_EQ (Loop::msUntilNextDue(), -1);
    EXPECT_EQ (first.calls + later.calls + sooner.calls, 0);
}

TEST_F (AttachedLoop, EachDueTimerIsCalledOnceAndThenWaitsItsInterval)
{
    CountingTimer timer;
    timer.startTimer (20);
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 20);

    sleepAndCallDueTimers();
    EXPECT_EQ (timer.calls, 1);

    Loop::callDueTimers();
    EXPECT_EQ (timer.calls, 1) << "not due again yet";
    EXPECT_GT (Loop::msUntilNextDue(), 0);
    EXPECT_LE (Loop::msUntilNextDue(), 20);

    sleepAndCallDueTimers();
    EXPECT_EQ (timer.calls, 2);
}

// The heartbeat's check may come late, so that it shares the bridge tick's
// wakeup instead of waking the loop on its own.
TEST_F (AttachedLoop, ATimerWithToleranceWaitsForAnotherTimersWakeup)
{
    CountingTimer tick, check;
    tick.startTimer (1000);
    check.startTimer (500, 1000);

    const auto planned = Loop::msUntilNextDue();
    EXPECT_GT (planned, 500) << "the check alone would wake the loop at 500 ms";
    EXPECT_LE (planned, 1000);

    sleepAndCallDueTimers();
    EXPECT_EQ (tick.calls, 1);
    EXPECT_EQ (check.calls, 1);
}

TEST_F (AttachedLoop, ACallbackMayStopOrRestartItsOwnTimer)
{
    CountingTimer stopping, restarting;
    stopping.onCall = [&stopping] { stopping.stopTimer(); };
    restarting.onCall = [&restarting] { restarting.startTimer (60000); };
    stopping.startTimer (5);
    restarting.startTimer (5);

    std::this_thread::sleep_for (std::chrono::milliseconds (10));
    Loop::callDueTimers();

    EXPECT_EQ (stopping.calls, 1);
    EXPECT_FALSE (stopping.isTimerRunning());
    EXPECT_EQ (restarting.calls, 1);
    EXPECT_EQ (restarting.getTimerInterval(), 60000);
}

// The LV2 wrapper deletes the plug-in, and with it its timers, on the host's
// thread while the message thread may be inside a callback.
TEST_F (AttachedLoop, StoppingOnAnotherThreadWaitsForTheRunningCallback)
{
    auto timer = std::make_unique<CountingTimer>();
    std::atomic<bool> entered { false }, stopperStarted { false }, callbackFinished { false };
    std::atomic<bool> finishedWhenStopReturned { false };

    timer->onCall = [&]
    {
        entered = true;
        while (! stopperStarted)
            std::this_thread::yield();
        // Gives the other thread time to reach its wait.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        callbackFinished = true;
    };
    timer->startTimer (1);

    std::thread stopper ([&]
    {
        while (! entered)
            std::this_thread::yield();
        stopperStarted = true;
        timer->stopTimer();
        finishedWhenStopReturned = callbackFinished.load();
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    Loop::callDueTimers();
    stopper.join();

    EXPECT_EQ (timer->calls, 1);
    EXPECT_TRUE (finishedWhenStopReturned);
    EXPECT_FALSE (timer->isTimerRunning());
}

// Where the plug-in's loop does not run (tests, build tools), or after it
// handed the messages over to a host thread, a toolkit timer calls them.
TEST (ServiceTimerWithoutTheLoop, TheToolkitsTimerCallsThem)
{
    CountingTimer timer;
    timer.startTimer (10);
    EXPECT_TRUE (KadroTest::pumpUntil ([&timer] { return timer.calls >= 2; }));
    timer.stopTimer();

    // Handed over by a loop that stops.
    Loop::attach ([] {});
    timer.startTimer (10);
    Loop::detach (true);
    const int before = timer.calls;
    EXPECT_TRUE (KadroTest::pumpUntil ([&] { return timer.calls >= before + 2; }));
}
} // namespace
