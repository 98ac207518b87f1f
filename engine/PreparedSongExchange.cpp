#include "engine/PreparedSongExchange.h"

namespace Kadro::Playback
{
PreparedSongExchange::~PreparedSongExchange()
{
    // The audio thread has stopped: everything left is ours to free.
    collectLocked();
    delete pending.exchange (nullptr);
    delete current;
    current = nullptr;
}

void PreparedSongExchange::publish (std::unique_ptr<PreparedSong> song)
{
    const std::lock_guard<std::mutex> lock (mutex);
    publishLocked (std::move (song));
}

void PreparedSongExchange::publishLocked (std::unique_ptr<PreparedSong> song)
{
    collectLocked();

    // A song published before and never taken was never seen by the audio
    // thread: it goes here.
    delete pending.exchange (song.release(), std::memory_order_acq_rel);
}

void PreparedSongExchange::collect()
{
    const std::lock_guard<std::mutex> lock (mutex);
    collectLocked();
}

void PreparedSongExchange::collectLocked()
{
    auto head = ringHead.load (std::memory_order_relaxed);
    const auto tail = ringTail.load (std::memory_order_acquire);

    while (head != tail)
    {
        auto& slot = ring[head % ringSize];
        delete slot;
        slot = nullptr;
        ++head;
    }

    ringHead.store (head, std::memory_order_release);
}

const PreparedSong* PreparedSongExchange::acquire() noexcept
{
    // Only take a new song when the one played so far can be handed back;
    // otherwise keep playing it until the publishers have freed the ring.
    const auto tail = ringTail.load (std::memory_order_relaxed);
    const bool roomToHandBack = current == nullptr || tail - ringHead.load (std::memory_order_acquire) < ringSize;

    if (roomToHandBack && pending.load (std::memory_order_relaxed) != nullptr)
    {
        if (auto* newest = pending.exchange (nullptr, std::memory_order_acq_rel))
        {
            if (current != nullptr)
            {
                ring[tail % ringSize] = current;
                ringTail.store (tail + 1, std::memory_order_release);
            }
            current = newest;
        }
    }

    return current;
}
} // namespace Kadro::Playback
