// The lock that the settings store, the kit store and the user patterns file
// take: a turn of this process's threads and then the user's lock across
// processes, each waited for as its caller's wait says.

#include "pluginkit/services/ScopedUserLock.h"
#include "support/ChildRun.h"
#include "support/LockWaitCounter.h"
#include "support/LockWaiters.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace
{
using mirale::ScopedUserLock;
using Wait = ScopedUserLock::Wait;

const juce::String lockName { "kadro-test-lock" };

// Whether a process other than this one can take the lock at once.
std::string anotherProcessTakes()
{
    const auto outcome = KadroTest::runInChild (nullptr, []
    {
        mirale::UserProcessLock lock (lockName);
        return std::string (lock.enter (0) ? "taken" : "kept out");
    });
    return outcome.ran ? outcome.text : outcome.problem;
}

// Another thread of this process has the turn at the lock from the
// object's making until release() or its end.
class TurnTakenElsewhere
{
public:
    explicit TurnTakenElsewhere (mirale::ProcessTurn& turn)
        : holder ([this, &turn]
          {
              const ScopedUserLock lock (turn, lockName, 0, Wait::bothWithinLimit);
              inside.set_value();
              released.get_future().wait();
          })
    {
        inside.get_future().wait();
    }

    ~TurnTakenElsewhere() { release(); }

    void release()
    {
        if (! holder.joinable())
            return;
        released.set_value();
        holder.join();
    }

private:
    std::promise<void> inside, released;
    std::thread holder;
};

// What keeps the lock from being had.
enum class Obstacle
{
    none,
    anotherProcessHoldsIt, // for the whole wait
    lockFileIsALink        // the lock cannot be had at all
};

// Each way of waiting, against each obstacle: held, given up as timed out,
// or given up as unavailable. Afterwards (the obstacle gone) the turn and the
// lock are free again, for this thread and for other processes alike.
TEST (ScopedUserLockTest, TheOutcomeFollowsWhatStandsInTheWay)
{
    struct Case
    {
        const char* name;
        Wait wait;
        Obstacle obstacle;
        bool held;
        bool timedOut;
    };
    const Case cases[] = {
        { "free, bounded turn", Wait::bothWithinLimit, Obstacle::none, true, false },
        { "free, unbounded turn", Wait::turnWithoutLimit, Obstacle::none, true, false },
        { "held elsewhere, bounded turn", Wait::bothWithinLimit, Obstacle::anotherProcessHoldsIt, false, true },
        { "held elsewhere, unbounded turn", Wait::turnWithoutLimit, Obstacle::anotherProcessHoldsIt, false, true },
        { "link, bounded turn", Wait::bothWithinLimit, Obstacle::lockFileIsALink, false, false },
        { "link, unbounded turn", Wait::turnWithoutLimit, Obstacle::lockFileIsALink, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KadroTest::ScopedTempHome home;
        mirale::ProcessTurn turn;
        const auto lockFile = mirale::UserProcessLock::getLockFolder().getChildFile (lockName);

        std::optional<KadroTest::ChildHolding> holder;
        if (c.obstacle == Obstacle::anotherProcessHoldsIt)
        {
            holder.emplace ([]
            {
                // Lives until the child ends, holding the lock.
                static mirale::UserProcessLock kept (lockName);
                return kept.enter (60000);
            });
            ASSERT_TRUE (holder->holds());
        }
        else if (c.obstacle == Obstacle::lockFileIsALink)
        {
            ASSERT_TRUE (lockFile.getParentDirectory().createDirectory());
            ASSERT_TRUE (home.getHome().getChildFile ("elsewhere").createSymbolicLink (lockFile, true));
        }

        {
            const ScopedUserLock lock (turn, lockName, 50, c.wait);
            EXPECT_EQ (lock.isHeld(), c.held);
            EXPECT_EQ (lock.timedOut(), c.timedOut);

            if (lock.isHeld())
                EXPECT_EQ (anotherProcessTakes(), "kept out");
        }

        if (holder.has_value())
            EXPECT_TRUE (holder->release().ran);
        if (c.obstacle == Obstacle::lockFileIsALink)
            ASSERT_TRUE (lockFile.deleteFile());

        EXPECT_EQ (anotherProcessTakes(), "taken");
        const ScopedUserLock again (turn, lockName, 0, Wait::bothWithinLimit);
        EXPECT_TRUE (again.isHeld()) << "the turn was given back";
    }
}

// Another process keeps the lock (stopped while holding it, say). A wait
// that remembers kept locks waits its limit once; every later take of that
// lock only tries once, however it is asked for, until one has had the lock
// again, and then a lock kept again is waited for again. The single try
// waits a moment (or not at all, for a caller that tries again on its own).
// Waits that do not remember are not changed by it, and other locks are not
// concerned.
TEST (ScopedUserLockTest, AKeptLockIsWaitedForOnceUntilItIsHadAgain)
{
    KadroTest::ScopedTempHome home;
    mirale::ProcessTurn turn;
    constexpr int limitMs = 1000;
    static_assert (ScopedUserLock::keptLockTryMs < limitMs, "a try is told from a whole wait by its length");
    const bool countsWaits = KadroTest::ScopedLockWaitCount::isAvailable();

    std::optional<KadroTest::ChildHolding> holder;
    const auto keepIt = [&holder]
    {
        holder.emplace ([]
        {
            // Lives until the child ends, holding the lock.
            static mirale::UserProcessLock kept (lockName);
            return kept.enter (60000);
        });
        return holder->holds();
    };
    const auto letGo = [&holder] { return holder->release().ran; };

    // How long a take waited: not at all, a single try's moment, the limit.
    enum class Waited { none, moment, whole };
    struct Step
    {
        const char* what;
        std::function<bool()> before; // what changes first; false: the step could not be set up
        juce::String name;
        Wait wait;
        Waited waited;
        bool held;
    };
    const Step steps[] = {
        { "first wait while kept", keepIt, lockName, Wait::onceWhileKept, Waited::whole, false },
        { "the next take", nullptr, lockName, Wait::onceWhileKept, Waited::moment, false },
        { "a wait that does not remember", nullptr, lockName, Wait::bothWithinLimit, Waited::whole, false },
        { "still only one try", nullptr, lockName, Wait::onceWhileKept, Waited::moment, false },
        { "a try at once", nullptr, lockName, Wait::onceWhileKeptTryingAtOnce, Waited::none, false },
        { "another lock", nullptr, "kadro-other-test-lock", Wait::onceWhileKept, Waited::none, true },
        { "let go: one try has it", letGo, lockName, Wait::onceWhileKept, Waited::none, true },
        { "kept again: waited for again", keepIt, lockName, Wait::onceWhileKeptTryingAtOnce, Waited::whole, false },
        { "and then tried at once", nullptr, lockName, Wait::onceWhileKeptTryingAtOnce, Waited::none, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        if (step.before)
        {
            ASSERT_TRUE (step.before());
        }

        const KadroTest::ScopedLockWaitCount waits;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const ScopedUserLock lock (turn, step.name, limitMs, step.wait);
        const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (lock.isHeld(), step.held);
        EXPECT_EQ (lock.timedOut(), ! step.held);

        // A take that does not wait never sleeps; one that waits sleeps at
        // least its limit and, for a single try, gives up well before the
        // whole limit.
        switch (step.waited)
        {
            case Waited::none:
                if (countsWaits)
                    EXPECT_EQ (waits.count(), 0u);
                break;
            case Waited::moment:
                EXPECT_GE (waitedMs, ScopedUserLock::keptLockTryMs - 10);
                EXPECT_LT (waitedMs, limitMs - 10);
                break;
            case Waited::whole:
                EXPECT_GE (waitedMs, limitMs - 10);
                break;
        }
    }

    EXPECT_TRUE (letGo());
}

// This process's own turn running out says nothing of other processes: it
// leaves no mark, and a wait after it for a lock another process keeps
// waits the whole limit.
TEST (ScopedUserLockTest, AnInProcessTurnThatRunsOutLeavesNoMark)
{
    KadroTest::ScopedTempHome home;
    mirale::ProcessTurn turn;
    constexpr int limitMs = 1000;

    {
        const TurnTakenElsewhere otherThread (turn);
        const ScopedUserLock outwaited (turn, lockName, 100, Wait::onceWhileKept);
        EXPECT_FALSE (outwaited.isHeld());
        EXPECT_TRUE (outwaited.timedOut());
    }

    KadroTest::ChildHolding keeper ([]
    {
        static mirale::UserProcessLock kept (lockName);
        return kept.enter (60000);
    });
    ASSERT_TRUE (keeper.holds());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const ScopedUserLock lock (turn, lockName, limitMs, Wait::onceWhileKept);
    EXPECT_FALSE (lock.isHeld());
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, limitMs - 10) << "waited only a single try";
    EXPECT_TRUE (keeper.release().ran);
}

// After another process kept the lock past the limit and let it go, a
// neighbour's ordinary save holds it for 0.3 s just as the next take comes:
// the single try waits that out and has the lock.
TEST (ScopedUserLockTest, ANeighboursShortHoldAfterAKeptLockDoesNotFailTheNextTake)
{
    KadroTest::ScopedTempHome home;
    mirale::ProcessTurn turn;
    const auto holdTheLock = []
    {
        static mirale::UserProcessLock kept (lockName);
        return kept.enter (60000);
    };

    {
        KadroTest::ChildHolding stopped (holdTheLock);
        ASSERT_TRUE (stopped.holds());
        const ScopedUserLock waited (turn, lockName, 200, Wait::onceWhileKept);
        ASSERT_FALSE (waited.isHeld());
        ASSERT_TRUE (waited.timedOut());
        ASSERT_TRUE (stopped.release().ran);
    }

    KadroTest::ChildHolding neighbour (holdTheLock);
    ASSERT_TRUE (neighbour.holds());
    std::thread saveEnds ([&neighbour]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        neighbour.release();
    });

    const ScopedUserLock lock (turn, lockName, 10000, Wait::onceWhileKept);
    saveEnds.join();
    EXPECT_TRUE (lock.isHeld());
}

// While another thread has the turn, a bounded wait gives up as timed out
// when its limit has passed; an unbounded one waits however long it takes and
// goes through once the turn is given back. The limit is 0: a wait that is
// bounded after all gives up as soon as it finds the turn taken.
TEST (ScopedUserLockInOneProcess, AnotherThreadsTurnEndsOnlyABoundedWait)
{
    struct Case
    {
        const char* name;
        Wait wait;
        bool held;
    };
    const Case cases[] = {
        { "bounded turn", Wait::bothWithinLimit, false },
        { "unbounded turn", Wait::turnWithoutLimit, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KadroTest::ScopedTempHome home;
        mirale::ProcessTurn turn;

        TurnTakenElsewhere otherThread (turn);

        std::atomic<int> waiterId { 0 };
        std::atomic<bool> finished { false };
        bool held = false, timedOut = false;
        std::thread waiter ([&]
        {
            waiterId = KadroTest::currentThreadId();
            const ScopedUserLock lock (turn, lockName, 0, c.wait);
            held = lock.isHeld();
            timedOut = lock.timedOut();
            finished = true;
        });

        EXPECT_TRUE (KadroTest::waitUntilWaitingOn (waiterId, KadroTest::anyFutex, [&] { return finished.load(); }));
        otherThread.release();
        waiter.join();

        EXPECT_EQ (held, c.held);
        EXPECT_EQ (timedOut, ! c.held);
    }
}
} // namespace
