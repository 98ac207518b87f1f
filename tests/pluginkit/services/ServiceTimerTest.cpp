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

// The test plays the message loop and drives the queue's clock: it
// attaches, lets the time the loop would sleep pass and calls the due timers
// itself.
class AttachedLoop : public ::testing::Test
{
protected:
    AttachedLoop()
    {
        Loop::useClock ([this] { return now.load(); });
        Loop::attach ([this] { ++wakes; });
    }

    ~AttachedLoop() override
    {
        Loop::detach (false);
        Loop::useClock (nullptr);
    }

    void advance (int ms) { now = now.load() + std::chrono::milliseconds (ms); }

    // Lets the time pass until the loop must call the timers, then calls them.
    void sleepAndCallDueTimers()
    {
        const auto wait = Loop::msUntilNextDue();
        ASSERT_GE (wait, 0) << "no timer runs";
        advance (wait);
        Loop::callDueTimers();
    }

    std::atomic<int> wakes { 0 };
    std::atomic<Loop::Clock::time_point> now { Loop::Clock::now() };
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

    advance (10);
    Loop::callDueTimers();

    EXPECT_EQ (stopping.calls, 1);
    EXPECT_FALSE (stopping.isTimerRunning());
    EXPECT_EQ (restarting.calls, 1);
    EXPECT_EQ (restarting.getTimerInterval(), 60000);
}

// Every instance's timers on the shared beat, started at different moments:
// the loop wakes once per tick and calls them all, each at its own count of
// ticks; a tick missed is not made up for.
TEST_F (AttachedLoop, TimersOnTheBeatShareOneWakeupPerTick)
{
    // From just after a tick.
    {
        CountingTimer probe;
        probe.startOnBeat();
        advance (Loop::msUntilNextDue());
    }

    CountingTimer first, second, third, everyFifth;
    first.startOnBeat();
    advance (37);
    second.startOnBeat();
    advance (21);
    third.startOnBeat();
    everyFifth.startOnBeat (5);
    EXPECT_EQ (first.getTimerInterval(), ServiceTimer::beatMs);
    EXPECT_EQ (everyFifth.getTimerInterval(), 5 * ServiceTimer::beatMs);

    const auto firstWait = Loop::msUntilNextDue();
    EXPECT_GT (firstWait, 0);
    EXPECT_LE (firstWait, ServiceTimer::beatMs - 58);

    for (int tick = 1; tick <= 10; ++tick)
    {
        SCOPED_TRACE ("tick " + std::to_string (tick));
        if (tick > 1)
            EXPECT_EQ (Loop::msUntilNextDue(), ServiceTimer::beatMs) << "one wakeup per tick";
        sleepAndCallDueTimers();
        EXPECT_EQ (first.calls, tick);
        EXPECT_EQ (second.calls, tick);
        EXPECT_EQ (third.calls, tick);
        EXPECT_EQ (everyFifth.calls, (tick + 4) / 5);
    }

    // A loop that wakes two and a half ticks late calls each timer once,
    // then goes on at the next tick.
    advance (Loop::msUntilNextDue() + 250);
    Loop::callDueTimers();
    EXPECT_EQ (first.calls, 11);
    EXPECT_EQ (Loop::msUntilNextDue(), ServiceTimer::beatMs / 2);
}

// The LV2 wrapper deletes the plug-in, and with it its timers, on the host's
// thread while the message thread may be inside a callback.
TEST_F (AttachedLoop, StoppingOnAnotherThreadWaitsForTheRunningCallback)
{
    auto timer = std::make_unique<CountingTimer>();
    std::atomic<bool> entered { false }, callbackFinished { false };
    std::atomic<bool> finishedWhenStopReturned { false };

    bool stopWaited = false;

    // The callback goes on until the stop on the other thread waits for it
    // (a stop that does not wait leaves it at the limit, which only tells a
    // hang from a slow machine).
    timer->onCall = [&]
    {
        entered = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        while (Loop::stopsWaitingForCallbacks() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        stopWaited = Loop::stopsWaitingForCallbacks() == 1;
        callbackFinished = true;
    };
    timer->startTimer (1);

    std::thread stopper ([&]
    {
        while (! entered)
            std::this_thread::yield();
        timer->stopTimer();
        finishedWhenStopReturned = callbackFinished.load();
    });

    advance (1);
    Loop::callDueTimers();
    stopper.join();

    EXPECT_EQ (timer->calls, 1);
    EXPECT_TRUE (stopWaited);
    EXPECT_TRUE (finishedWhenStopReturned);
    EXPECT_EQ (Loop::stopsWaitingForCallbacks(), 0);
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
    timer.stopTimer();

    // On the shared beat.
    CountingTimer onBeat;
    onBeat.startOnBeat();
    EXPECT_TRUE (KadroTest::pumpUntil ([&onBeat] { return onBeat.calls >= 2; }));
}
} // namespace
