#pragma once

#include <chrono>
#include <functional>

namespace mirale
{
// A timer for the plug-in's background services (the assistant bridge's tick,
// the heartbeat's playback check), called on the message thread as a
// juce::Timer is.
//
// A juce::Timer costs several thread wakeups per call: JUCE's timer thread
// wakes at least every 100 ms, posts a message, waits for the message thread
// to take it and then waits again. These timers instead go to one queue per
// process that the plug-in's own message loop serves: it sleeps until the
// next timer is due (or a message arrives) and calls the timer itself, one
// wakeup per call. Where that loop is not running (a host's thread drives the
// messages while the window is open, the tests, tools that build the plug-in
// outside a host) the queue is served by a juce::Timer instead.
//
// Timers that run in every plug-in instance (the bridge's tick, the
// heartbeat's playback check) go on the process's shared beat: their calls
// fall on the beat's ticks, one grid for every timer of the process, so the
// instances' timers are called together in one wakeup per tick, however many
// instances there are and whenever each started.
//
// Any thread may start or stop a timer. Stopping it from another thread than
// the one running its callback waits until that callback has returned, so a
// timer may be stopped and deleted on any thread without racing its callback.
// As with juce::Timer, a subclass stops the timer in its own destructor.
class ServiceTimer
{
public:
    ServiceTimer() = default;
    virtual ~ServiceTimer();

    ServiceTimer (const ServiceTimer&) = delete;
    ServiceTimer& operator= (const ServiceTimer&) = delete;

    virtual void timerCallback() = 0;

    // (Re)starts the timer: the first call is due intervalMs (at least 1)
    // from now, then one every intervalMs. A call may come up to toleranceMs
    // after it is due, so that it shares a wakeup with another timer's call;
    // the calls stay intervalMs apart on average. A call that comes later
    // than that is not made up for: the next one is due an interval after it.
    void startTimer (int intervalMs, int toleranceMs = 0);

    // The shared beat's ticks are this far apart.
    static constexpr int beatMs = 100;

    // (Re)starts the timer on the shared beat: a call at every `beats`-th
    // tick (at least 1), the first at the next tick. A call that comes late
    // is not made up for: the next one is at the first tick at least `beats`
    // ticks after the one missed, or at the next tick when that has passed.
    void startOnBeat (int beats = 1);

    void stopTimer();

    bool isTimerRunning() const;
    int getTimerInterval() const; // 0 when stopped; beats * beatMs on the beat
};

// The message loop's side of the queue.
namespace ServiceTimerLoop
{
// The calling loop serves the queue from now on; `wake` makes it look at the
// queue again (a timer started that is due before the loop meant to wake).
// `wake` may be called on any thread, also while the queue's lock is held, so
// it must only signal.
void attach (std::function<void()> wake);

// The loop stops serving the queue. With handOver the timers go on through a
// juce::Timer (another thread now runs the messages); without, they wait for
// the next loop to attach (the plug-in is shutting down).
void detach (bool handOver);

// Milliseconds until the loop must next call the timers (0: now), or -1 when
// no timer runs. Remembers the answer as the time the loop will wake.
int msUntilNextDue();

// Calls every timer that is due, on the calling (message) thread.
void callDueTimers();

// The clock the queue reads: std::chrono::steady_clock's, or the given one
// (a test drives the queue's time; nullptr returns to the steady clock).
using Clock = std::chrono::steady_clock;
void useClock (std::function<Clock::time_point()> clock);

// How many stopTimer calls are waiting for a callback of their timer that
// runs on another thread (a test waits for a stop to be waiting).
int stopsWaitingForCallbacks();
} // namespace ServiceTimerLoop
} // namespace mirale
