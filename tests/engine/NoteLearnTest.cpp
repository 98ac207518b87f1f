#include "engine/NoteLearn.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

Bytes noteOn (int channel, int note, int velocity)
{
    return { static_cast<juce::uint8> (0x90 | (channel - 1)), static_cast<juce::uint8> (note), static_cast<juce::uint8> (velocity) };
}

juce::MidiBuffer bufferOf (std::initializer_list<Bytes> events)
{
    juce::MidiBuffer midi;
    int sample = 0;

    for (const auto& bytes : events)
        midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), sample++);

    return midi;
}

class NoteLearnTest : public ::testing::Test
{
protected:
    std::atomic<std::uint64_t> word { 0 };

    bool runBlock (std::initializer_list<Bytes> events)
    {
        return NoteLearn::completeNoteLearn (word, bufferOf (events));
    }
};

TEST_F (NoteLearnTest, TokensStartAtOneRiseAndWrapToOne)
{
    EXPECT_EQ (NoteLearn::beginNoteLearn (word), 1u);
    EXPECT_EQ (word.load(), 0x101u);

    EXPECT_EQ (NoteLearn::beginNoteLearn (word), 2u);
    EXPECT_EQ (word.load(), 0x201u);

    // The last token is followed by 1, never 0, whatever state the word had.
    word = NoteLearn::makeWord (NoteLearn::maxToken, 40 + 2);
    EXPECT_EQ (NoteLearn::beginNoteLearn (word), 1u);
    EXPECT_EQ (word.load(), 0x101u);

    word = NoteLearn::makeWord (NoteLearn::maxToken - 1, 0);
    EXPECT_EQ (NoteLearn::beginNoteLearn (word), NoteLearn::maxToken);
    EXPECT_EQ (word.load(), NoteLearn::makeWord (NoteLearn::maxToken, 1));
}

TEST_F (NoteLearnTest, FirstNoteOnWithVelocityLearnsAndIsPolledOnce)
{
    const auto token = NoteLearn::beginNoteLearn (word);

    // Still waiting: nothing to poll.
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), std::nullopt);
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 1));

    // Controllers, velocity-0 note-ons, note-offs and short messages are
    // passed over; the first real note-on wins, whatever its channel.
    EXPECT_TRUE (runBlock ({ Bytes { 0xb0, 7, 100 },
                             noteOn (1, 36, 0),
                             Bytes { 0x80, 37, 64 },
                             Bytes { 0x92, 38 },
                             noteOn (12, 50, 1),
                             noteOn (1, 60, 127) }));
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 50 + 2));

    // A later block does not overwrite a learned note.
    EXPECT_FALSE (runBlock ({ noteOn (1, 70, 100) }));

    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), 50);
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 0));
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), std::nullopt);

    // Idle: blocks learn nothing.
    EXPECT_FALSE (runBlock ({ noteOn (1, 70, 100) }));
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 0));
}

TEST_F (NoteLearnTest, ChordLearnsItsFirstEventInBufferOrder)
{
    const auto token = NoteLearn::beginNoteLearn (word);
    juce::MidiBuffer chord;
    const auto low = noteOn (1, 36, 90);
    const auto high = noteOn (1, 64, 90);
    const auto middle = noteOn (1, 48, 90);
    chord.addEvent (high.data(), 3, 10);
    chord.addEvent (middle.data(), 3, 10);
    chord.addEvent (low.data(), 3, 3); // earliest sample comes first

    EXPECT_TRUE (NoteLearn::completeNoteLearn (word, chord));
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), 36);
}

TEST_F (NoteLearnTest, BlockWithoutNoteOnKeepsWaiting)
{
    const auto token = NoteLearn::beginNoteLearn (word);

    EXPECT_FALSE (runBlock ({}));
    EXPECT_FALSE (runBlock ({ noteOn (1, 36, 0), Bytes { 0x90, 200, 100 }, Bytes { 0x90, 36, 200 } }));
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 1));

    EXPECT_TRUE (runBlock ({ noteOn (16, 0, 64) }));
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), 0);
}

TEST_F (NoteLearnTest, StaleTokensNeverTouchANewerLearn)
{
    const auto first = NoteLearn::beginNoteLearn (word);
    ASSERT_TRUE (runBlock ({ noteOn (1, 40, 100) }));

    // A new learn replaces the learned but unpolled note.
    const auto second = NoteLearn::beginNoteLearn (word);
    EXPECT_NE (first, second);
    EXPECT_EQ (word.load(), NoteLearn::makeWord (second, 1));

    ASSERT_TRUE (runBlock ({ noteOn (1, 42, 100) }));
    const auto learned = word.load();

    EXPECT_EQ (NoteLearn::pollLearnedNote (word, first), std::nullopt);
    NoteLearn::cancelNoteLearn (word, first);
    EXPECT_EQ (word.load(), learned);

    EXPECT_EQ (NoteLearn::pollLearnedNote (word, second), 42);
}

TEST_F (NoteLearnTest, CancelReturnsToIdleFromWaitingOrLearned)
{
    auto token = NoteLearn::beginNoteLearn (word);
    NoteLearn::cancelNoteLearn (word, token);
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 0));
    EXPECT_FALSE (runBlock ({ noteOn (1, 40, 100) }));

    token = NoteLearn::beginNoteLearn (word);
    ASSERT_TRUE (runBlock ({ noteOn (1, 40, 100) }));
    NoteLearn::cancelNoteLearn (word, token); // the unpolled note is dropped
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 0));
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), std::nullopt);

    // Token 0 names no learn.
    token = NoteLearn::beginNoteLearn (word);
    NoteLearn::cancelNoteLearn (word, 0);
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, 0), std::nullopt);
    EXPECT_EQ (word.load(), NoteLearn::makeWord (token, 1));
}

// The audio thread swaps from the word it read before walking the block; when
// the message thread changed the word in between, the swap must lose.
TEST_F (NoteLearnTest, CompletionLosesAgainstAWordChangedAfterItWasRead)
{
    const auto first = NoteLearn::beginNoteLearn (word);
    const auto readByAudioThread = word.load();

    const auto second = NoteLearn::beginNoteLearn (word);
    EXPECT_FALSE (NoteLearn::storeLearnedNote (word, readByAudioThread, 40));
    EXPECT_EQ (word.load(), NoteLearn::makeWord (second, 1));

    const auto readAgain = word.load();
    NoteLearn::cancelNoteLearn (word, second);
    EXPECT_FALSE (NoteLearn::storeLearnedNote (word, readAgain, 40));
    EXPECT_EQ (word.load(), NoteLearn::makeWord (second, 0));

    // Only a waiting word takes a note, and only a note 0-127.
    word = NoteLearn::makeWord (first, 0);
    EXPECT_FALSE (NoteLearn::storeLearnedNote (word, word.load(), 40));
    word = NoteLearn::makeWord (first, 1);
    EXPECT_FALSE (NoteLearn::storeLearnedNote (word, word.load(), 128));
    EXPECT_TRUE (NoteLearn::storeLearnedNote (word, word.load(), 127));
    EXPECT_EQ (word.load(), NoteLearn::makeWord (first, 129));
}

TEST_F (NoteLearnTest, CompletionDoesNotAllocate)
{
    if (! KadroTest::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    const auto midi = bufferOf ({ Bytes { 0xb0, 7, 100 }, noteOn (1, 36, 0), noteOn (3, 45, 90) });
    const auto token = NoteLearn::beginNoteLearn (word);

    const KadroTest::ScopedAllocationCount count;
    const bool learned = NoteLearn::completeNoteLearn (word, midi);
    const bool again = NoteLearn::completeNoteLearn (word, midi);

    EXPECT_EQ (count.count(), 0u);
    EXPECT_TRUE (learned);
    EXPECT_FALSE (again);
    EXPECT_EQ (NoteLearn::pollLearnedNote (word, token), 45);
}

// One thread plays the kit editor (arms, polls, sometimes cancels), the other
// the audio thread (one block after another, each starting with a note-on).
// Run under ThreadSanitizer this also checks the word is the only shared state.
TEST (NoteLearnStressTest, LearnsAcrossThreadsWithoutStaleResults)
{
    std::atomic<std::uint64_t> word { 0 };
    std::atomic<bool> done { false };
    constexpr int rounds = 3000;

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        std::uint32_t block = 0;

        while (! done.load (std::memory_order_acquire))
        {
            midi.clear();
            const auto other = noteOn (2, 20, 100);
            const auto note = noteOn (1, 36 + static_cast<int> (block++ % 8), 100);
            midi.addEvent (other.data(), 3, 1);     // the chord's later event
            midi.addEvent (note.data(), 3, 0);
            NoteLearn::completeNoteLearn (word, midi);
            std::this_thread::yield();
        }
    });

    int learned = 0;
    int wrongNotes = 0;
    int staleResults = 0;

    for (int round = 0; round < rounds; ++round)
    {
        const auto token = NoteLearn::beginNoteLearn (word);

        if (round % 3 == 0)
        {
            // Cancel at once; whatever the audio thread does, nothing may be
            // polled for this token afterwards.
            NoteLearn::cancelNoteLearn (word, token);
            if (NoteLearn::pollLearnedNote (word, token).has_value())
                ++staleResults;
            continue;
        }

        if (round % 3 == 1)
        {
            // Replace the learn before polling the old token.
            const auto newer = NoteLearn::beginNoteLearn (word);
            if (NoteLearn::pollLearnedNote (word, token).has_value())
                ++staleResults;
            NoteLearn::cancelNoteLearn (word, token); // stale: must not disarm the newer one
            if (NoteLearn::stateOf (word.load()) == 0)
                ++staleResults;
            NoteLearn::cancelNoteLearn (word, newer);
            continue;
        }

        std::optional<int> note;
        while (! (note = NoteLearn::pollLearnedNote (word, token)).has_value())
            std::this_thread::yield();

        ++learned;
        if (*note < 36 || *note > 43)
            ++wrongNotes;
    }

    done.store (true, std::memory_order_release);
    audio.join();

    EXPECT_EQ (learned, rounds / 3);
    EXPECT_EQ (wrongNotes, 0);
    EXPECT_EQ (staleResults, 0);
}
} // namespace
