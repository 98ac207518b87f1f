#pragma once

#include <atomic>

namespace mirale
{
// Frees the plug-in instances a host leaves alive when its process exits (or
// when it unloads the library with instances still alive).
//
// An instance runs threads of its own (JUCE's message thread with the
// assistant bridge's timer, the update check, the heartbeat). A host that
// exits without freeing the instance lets the process's exit handlers tear
// down the libraries those threads are using while they run, which crashes
// now and then. Freeing the instances first stops and joins every such thread
// while everything they use is still there.
//
// The exit handler is registered after each instantiation: exit handlers run
// in the reverse order of their registration, so it runs before those of the
// libraries the instance has brought up by then. The network library is
// brought up later, by the first exchange on a service thread, and the
// handler is registered again right after it (see
// ServiceHttp::setNetworkLibraryLoadedHandler). It is also what runs when the
// library is unloaded.
namespace Lv2ExitCleanup
{
using FreeFunction = void (*) (void* context);

// Remembers a live instance: at exit, free (context) frees it. The key
// identifies it for remove().
void add (const void* key, FreeFunction free, void* context);

// The host freed the instance itself.
void remove (const void* key);

// Registers the exit handler (again).
void armAtExit();

// Frees every remembered instance now, in the order they were added; what
// the exit handler does.
void freeAll();
} // namespace Lv2ExitCleanup

// Keeps an instance's run() and its freeing at exit apart: once closed, run()
// does nothing, and closeAndWait returns when no run() is inside any more (or
// after the time limit, should a host's audio thread hang in one).
class Lv2RunGate
{
public:
    // True when the caller may run; then it must call leave().
    bool enter() noexcept
    {
        inFlight.fetch_add (1);
        if (! closed.load())
            return true;
        inFlight.fetch_sub (1);
        return false;
    }

    void leave() noexcept { inFlight.fetch_sub (1); }

    void closeAndWait (int timeLimitMs) noexcept;

    bool isClosed() const noexcept { return closed.load(); }

private:
    std::atomic<int> inFlight { 0 };
    std::atomic<bool> closed { false };
};
} // namespace mirale
