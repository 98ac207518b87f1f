#pragma once

#include "engine/PreparedSong.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace Kadro::Playback
{
// Hands prepared songs from the threads that change the song to the audio
// thread, which never waits and never allocates or frees:
//  - publish (any thread but the audio thread) leaves the newest song where
//    the audio thread finds it; a song published earlier that the audio
//    thread never took is freed at once, on the publishing thread;
//  - acquire (the audio thread alone) takes the newest song with one atomic
//    exchange and hands the song it played so far back through a small ring,
//    from which the next publish (or collect, or the destructor) frees it.
// Publishers exclude each other with a mutex that the audio thread never
// touches.
class PreparedSongExchange
{
public:
    PreparedSongExchange() = default;
    ~PreparedSongExchange();

    PreparedSongExchange (const PreparedSongExchange&) = delete;
    PreparedSongExchange& operator= (const PreparedSongExchange&) = delete;

    // Publishes a song. Never call it on the audio thread.
    void publish (std::unique_ptr<PreparedSong> song);

    // Frees the songs the audio thread handed back. Never on the audio thread.
    void collect();

    // Audio thread: the newest published song (null before the first
    // publish). Wait-free; allocates and frees nothing. The song stays valid
    // until the next call of acquire on this thread.
    const PreparedSong* acquire() noexcept;

    // Publishers' lock: held by publish and collect. A caller may hold it
    // around preparing and publishing a song, so that songs prepared by two
    // threads go out in the order they were prepared.
    std::mutex& publisherMutex() noexcept { return mutex; }

    // publish without taking the mutex: the caller holds publisherMutex.
    void publishLocked (std::unique_ptr<PreparedSong> song);

private:
    void collectLocked();

    static constexpr size_t ringSize = 8;

    std::mutex mutex;
    std::atomic<PreparedSong*> pending { nullptr };

    // Audio thread only.
    PreparedSong* current = nullptr;

    // Songs the audio thread no longer plays: it writes at ringTail, the
    // publishers (one at a time, under the mutex) free from ringHead.
    std::array<PreparedSong*, ringSize> ring {};
    std::atomic<size_t> ringHead { 0 };
    std::atomic<size_t> ringTail { 0 };
};
} // namespace Kadro::Playback
