#pragma once

// Runs a call that must return (it could block for ever on a hostile file or
// a lock) on a thread of its own, and waits for it up to a generous limit.
// The limit is no speed goal: it only tells a hang from slow work. A call
// that does not return by then cannot be stopped, so the test process ends
// at once with a message instead of stalling the whole run.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace KadroTest
{
inline constexpr std::chrono::seconds defaultHangLimit { 120 };

inline void runWithHangGuard (const char* what, const std::function<void()>& work,
                              std::chrono::milliseconds limit = defaultHangLimit)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };

    auto shared = std::make_shared<Shared>();

    std::thread worker ([shared, &work]
    {
        work();
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->done = true;
        shared->finished.notify_all();
    });

    std::unique_lock<std::mutex> lock (shared->mutex);

    if (! shared->finished.wait_for (lock, limit, [&shared] { return shared->done; }))
    {
        std::fprintf (stderr, "\nHANG: %s did not return within %lld ms; ending the test process\n", what,
                      static_cast<long long> (limit.count()));
        std::fflush (stderr);
        std::_Exit (3);
    }

    lock.unlock();
    worker.join();
}

// For work that must stay on the calling thread (a window test's message
// thread): a watchdog thread ends the test process with a message if the
// scope is not left within the limit. Same limit, same meaning as above.
class ScopedHangWatch
{
public:
    explicit ScopedHangWatch (std::string whatToName, std::chrono::milliseconds limit = defaultHangLimit)
        : what (std::move (whatToName)),
          watchdog ([this, limit]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! left.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "\nHANG: %s did not return within %lld ms; ending the test process\n",
                                what.c_str(), static_cast<long long> (limit.count()));
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

    ~ScopedHangWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        left.notify_all();
        watchdog.join();
    }

    ScopedHangWatch (const ScopedHangWatch&) = delete;
    ScopedHangWatch& operator= (const ScopedHangWatch&) = delete;

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable left;
    bool done = false;
    std::thread watchdog; // last: starts once everything it uses exists
};
} // namespace KadroTest
