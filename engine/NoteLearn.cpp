/*
 * Implements the transitions of the learn word. beginNoteLearn moves any word to waiting with the
 * next token. On the audio thread, completeNoteLearn reads the word once and offers the block's
 * first qualifying note-on to storeLearnedNote. pollLearnedNote and cancelNoteLearn return the
 * word to idle for their own token only. Every write is a compare-and-swap against a word read
 * earlier, so a transition based on a stale read fails instead of overwriting a newer state.
 */
#include "engine/NoteLearn.h"

#include "model/Limits.h"

namespace NoteLearn
{
std::uint64_t beginNoteLearn (std::atomic<std::uint64_t>& word) noexcept
{
    auto current = word.load (std::memory_order_acquire);

    for (;;)
    {
        // The mask wraps the token within 56 bits, so after maxToken comes 0. That 0 is replaced
        // by 1, so a handed-out token is never 0.
        auto token = (tokenOf (current) + 1) & maxToken;

        if (token == 0)
            token = 1;

        // On failure, including a spurious one, compare_exchange_weak reloads current, so the loop
        // retries from the word as it now is.
        if (word.compare_exchange_weak (current, makeWord (token, waitingState),
                                        std::memory_order_acq_rel, std::memory_order_acquire))
            return token;
    }
}

void cancelNoteLearn (std::atomic<std::uint64_t>& word, std::uint64_t token) noexcept
{
    if (token == 0)
        return;

    auto current = word.load (std::memory_order_acquire);

    // The loop stops once the word holds another token, because a newer learn has replaced this
    // one.
    while (tokenOf (current) == token)
    {
        if (word.compare_exchange_weak (current, makeWord (token, idleState),
                                        std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

std::optional<int> pollLearnedNote (std::atomic<std::uint64_t>& word, std::uint64_t token) noexcept
{
    if (token == 0)
        return std::nullopt;

    auto current = word.load (std::memory_order_acquire);

    if (tokenOf (current) != token || stateOf (current) < learnedStateBase)
        return std::nullopt;

    // A state of 38, for example, gives note 36.
    const auto note = static_cast<int> (stateOf (current) - learnedStateBase);

    // One attempt only: when it is lost the caller asks again on its next tick.
    if (word.compare_exchange_strong (current, makeWord (token, idleState),
                                      std::memory_order_acq_rel, std::memory_order_acquire))
        return note;

    return std::nullopt;
}

bool storeLearnedNote (std::atomic<std::uint64_t>& word, std::uint64_t observedWord, int note) noexcept
{
    if (stateOf (observedWord) != waitingState || ! Kadro::Limits::isNote (note))
        return false;

    auto expected = observedWord;
    const auto learned = makeWord (tokenOf (observedWord), learnedStateBase + static_cast<std::uint64_t> (note));
    return word.compare_exchange_strong (expected, learned, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool completeNoteLearn (std::atomic<std::uint64_t>& word, const juce::MidiBuffer& midi) noexcept
{
    const auto observed = word.load (std::memory_order_acquire);

    // When nothing is waiting, the buffer is not walked at all.
    if (stateOf (observed) != waitingState)
        return false;

    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const auto* data = event.data;

        // Only note-on status bytes whose note and velocity fall within the Limits bounds qualify;
        // every other message is passed over.
        if ((data[0] & 0xf0) != 0x90 || data[1] > Kadro::Limits::maxNote || data[2] < Kadro::Limits::minNoteOnVelocity
            || data[2] > Kadro::Limits::maxVelocity)
            continue;

        // Only the first note-on of the block counts, whether the swap wins
        // or not; a lost swap means the message thread changed the learn, and
        // the next block works from the new word.
        return storeLearnedNote (word, observed, data[1]);
    }

    return false;
}
} // namespace NoteLearn
