/*
 * Keeps a process-wide list of live instances, each with its free function and context, guarded by
 * a mutex that is never destroyed. add and remove keep the list current. Each armAtExit registers
 * freeAllAtExit with atexit once more. freeAll empties the list under the lock and then calls the
 * free functions outside it. Lv2RunGate's closeAndWait shuts out new runs before it waits for
 * those already inside.
 */
#include "pluginkit/lv2/Lv2ExitCleanup.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace mirale
{
namespace
{
struct Entry
{
    const void* key;
    Lv2ExitCleanup::FreeFunction free;
    void* context;
};

// Never destroyed: the exit handler may run after the library's other
// static objects are gone.
std::mutex& registryLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

std::vector<Entry>& registry()
{
    static auto* entries = new std::vector<Entry>();
    return *entries;
}

void freeAllAtExit() { Lv2ExitCleanup::freeAll(); }
} // namespace

void Lv2ExitCleanup::add (const void* key, FreeFunction free, void* context)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    registry().push_back ({ key, free, context });
}

void Lv2ExitCleanup::remove (const void* key)
{
    const std::lock_guard<std::mutex> lock (registryLock());
    auto& entries = registry();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->key == key)
        {
            entries.erase (it);
            return;
        }
}

void Lv2ExitCleanup::armAtExit()
{
    std::atexit (freeAllAtExit);
}

void Lv2ExitCleanup::freeAll()
{
    std::vector<Entry> entries;
    {
        const std::lock_guard<std::mutex> lock (registryLock());
        // The swap leaves the registry empty, so a handler registered more than once frees each
        // instance only once. The free functions run without the lock held.
        entries.swap (registry());
    }

    for (const auto& entry : entries)
        entry.free (entry.context);
}

void Lv2RunGate::closeAndWait (int timeLimitMs) noexcept
{
    // The gate is closed before the wait. enter() counts itself first and only then checks closed,
    // so any run that gets past it is still counted while this loop waits, for example up to 2000
    // ms.
    closed.store (true);

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeLimitMs);
    while (inFlight.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace mirale
