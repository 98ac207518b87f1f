#include "ServiceTimer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mirale
{
namespace
{
using Clock = ServiceTimerLoop::Clock;
constexpr auto beat = std::chrono::milliseconds (ServiceTimer::beatMs);

class TimerQueue
{
public:
    void start (ServiceTimer& timer, int intervalMs, int toleranceMs)
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto period = std::max (1, intervalMs);
        add ({ &timer, period, std::chrono::milliseconds (std::max (0, toleranceMs)),
               now() + std::chrono::milliseconds (period), false });
    }

    void startOnBeat (ServiceTimer& timer, int beats)
    {
        const std::lock_guard<std::mutex> hold (lock);
        add ({ &timer, std::max (1, beats) * ServiceTimer::beatMs, Clock::duration::zero(), tickAfter (now()), true });
    }

    void stop (ServiceTimer& timer)
    {
        std::unique_lock<std::mutex> hold (lock);
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&timer] (const Entry& e) { return e.timer == &timer; }),
                       entries.end());

        // A callback of this timer running on another thread ends first, so
        // the caller may delete the timer once this returns.
        if (running == &timer && runningThread != std::this_thread::get_id())
        {
            ++stopsWaiting;
            callbackEnded.wait (hold, [this, &timer] { return running != &timer; });
            --stopsWaiting;
        }

        if (! attached)
            rearmFallback();
    }

    int waitingStops()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return stopsWaiting;
    }

    void useClock (std::function<Clock::time_point()> newClock)
    {
        const std::lock_guard<std::mutex> hold (lock);
        clock = std::move (newClock);
    }

    int intervalOf (const ServiceTimer& timer)
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto* entry = find (timer);
        return entry != nullptr ? entry->periodMs : 0;
    }

    void attach (std::function<void()> wake)
    {
        const std::lock_guard<std::mutex> hold (lock);
        attached = true;
        wakeLoop = std::move (wake);
        plannedWake = Clock::time_point::max();
        fallback.stopTimer();
    }

    void detach (bool handOver)
    {
        const std::lock_guard<std::mutex> hold (lock);
        attached = false;
        wakeLoop = nullptr;

        if (handOver)
            rearmFallback();
    }

    int msUntilNextDue()
    {
        const std::lock_guard<std::mutex> hold (lock);

        if (entries.empty())
        {
            plannedWake = Clock::time_point::max();
            return -1;
        }

        plannedWake = nextWake();
        const auto wait = plannedWake - now();

        if (wait <= Clock::duration::zero())
            return 0;

        // Rounded up: a loop woken a moment early would find nothing due and
        // wait again.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds> (wait).count();
        return (int) std::min<decltype (ms)> (ms, INT_MAX);
    }

    void callDueTimers()
    {
        std::unique_lock<std::mutex> hold (lock);

        // A callback that runs a message loop of its own does not start
        // another round inside this one.
        if (running != nullptr)
            return;

        const auto roundTime = now();

        // Each timer that is due at most once per round, earliest first.
        for (auto remaining = entries.size(); remaining > 0; --remaining)
        {
            auto* entry = earliestDue();

            if (entry == nullptr || entry->due > roundTime)
                break;

            entry->due += std::chrono::milliseconds (entry->periodMs);

            if (entry->due <= roundTime)
                entry->due = entry->onBeat ? tickAfter (roundTime) : roundTime + std::chrono::milliseconds (entry->periodMs);

            auto* timer = entry->timer;
            running = timer;
            runningThread = std::this_thread::get_id();
            hold.unlock();

            struct Finish
            {
                TimerQueue& queue;
                std::unique_lock<std::mutex>& hold;
                ~Finish()
                {
                    hold.lock();
                    queue.running = nullptr;
                    queue.callbackEnded.notify_all();
                }
            } finish { *this, hold };

            timer->timerCallback();
        }

        if (! attached)
            rearmFallback();
    }

private:
    struct Entry
    {
        ServiceTimer* timer;
        int periodMs;
        Clock::duration tolerance;
        Clock::time_point due;
        bool onBeat;

        // The last moment the call may come.
        Clock::time_point latest() const { return due + tolerance; }
    };

    // Serves the queue while the plug-in's own loop does not.
    struct Fallback final : juce::Timer
    {
        explicit Fallback (TimerQueue& q) : queue (q) {}
        void timerCallback() override { queue.callDueTimers(); }
        TimerQueue& queue;
    };

    // With the lock held.
    void add (const Entry& started)
    {
        if (auto* entry = find (*started.timer))
            *entry = started;
        else
            entries.push_back (started);

        if (attached)
        {
            // The loop sleeps until the time it last asked for: wake it only
            // when this timer must be called before that.
            if (started.latest() < plannedWake && wakeLoop)
            {
                plannedWake = started.latest();
                wakeLoop();
            }
        }
        else
        {
            rearmFallback();
        }
    }

    Clock::time_point now() const { return clock != nullptr ? clock() : Clock::now(); }

    // The shared beat's first tick after t. The ticks count from a moment
    // fixed for the process, so every timer on the beat meets the same ones.
    Clock::time_point tickAfter (Clock::time_point t) const
    {
        const auto ticks = (t - beatOrigin) / beat;
        auto tick = beatOrigin + (ticks + 1) * beat;

        // (Before the origin, division rounds towards it.)
        while (tick - beat > t)
            tick -= beat;

        return tick;
    }

    Entry* find (const ServiceTimer& timer)
    {
        for (auto& entry : entries)
            if (entry.timer == &timer)
                return &entry;
        return nullptr;
    }

    Entry* earliestDue()
    {
        Entry* first = nullptr;
        for (auto& entry : entries)
            if (first == nullptr || entry.due < first->due)
                first = &entry;
        return first;
    }

    // When the timers must next be called; with entries only.
    Clock::time_point nextWake() const
    {
        auto wake = Clock::time_point::max();
        for (const auto& entry : entries)
            wake = std::min (wake, entry.latest());
        return wake;
    }

    // With the lock held, while no loop is attached.
    void rearmFallback()
    {
        if (! entries.empty())
        {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds> (nextWake() - now()).count();
            fallback.startTimer ((int) std::clamp<decltype (wait)> (wait, 1, INT_MAX));
        }
        else
        {
            fallback.stopTimer();
        }
    }

    std::mutex lock;
    std::condition_variable callbackEnded;
    std::vector<Entry> entries;
    ServiceTimer* running = nullptr;
    std::thread::id runningThread;
    bool attached = false;
    std::function<void()> wakeLoop;
    Clock::time_point plannedWake = Clock::time_point::max();
    int stopsWaiting = 0;
    std::function<Clock::time_point()> clock;
    const Clock::time_point beatOrigin = Clock::now();
    Fallback fallback { *this };
};

// Never destroyed: timers may be stopped while the process exits, after the
// library's other static objects are gone.
TimerQueue& queue()
{
    static auto* instance = new TimerQueue();
    return *instance;
}
} // namespace

ServiceTimer::~ServiceTimer()
{
    stopTimer();
}

void ServiceTimer::startTimer (int intervalMs, int toleranceMs)
{
    queue().start (*this, intervalMs, toleranceMs);
}

void ServiceTimer::startOnBeat (int beats)
{
    queue().startOnBeat (*this, beats);
}

void ServiceTimer::stopTimer()
{
    queue().stop (*this);
}

bool ServiceTimer::isTimerRunning() const
{
    return queue().intervalOf (*this) > 0;
}

int ServiceTimer::getTimerInterval() const
{
    return queue().intervalOf (*this);
}

void ServiceTimerLoop::attach (std::function<void()> wake)
{
    queue().attach (std::move (wake));
}

void ServiceTimerLoop::detach (bool handOver)
{
    queue().detach (handOver);
}

int ServiceTimerLoop::msUntilNextDue()
{
    return queue().msUntilNextDue();
}

void ServiceTimerLoop::callDueTimers()
{
    queue().callDueTimers();
}

void ServiceTimerLoop::useClock (std::function<Clock::time_point()> clock)
{
    queue().useClock (std::move (clock));
}

int ServiceTimerLoop::stopsWaitingForCallbacks()
{
    return queue().waitingStops();
}
} // namespace mirale
