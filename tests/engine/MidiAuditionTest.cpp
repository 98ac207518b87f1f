/*
 * Checks how MidiAudition turns queued one-shot notes and one held key into three-byte note-on and
 * note-off events inside audio blocks. The fixture calls process on an empty buffer per block,
 * decodes what comes back into Event records, and compares them with expected sequences keyed by
 * block index and sample position. The cases cover one-shot length at various sample rates,
 * retriggering and voice stealing, how the held key and one-shots interact, queue capacity and
 * refused requests, cancel, and zero-sample blocks. Two further cases check that processing never
 * allocates, and run producer and audio sides on separate threads.
 */
#include "engine/MidiAudition.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// One decoded MIDI message: sample offset in the block, status byte with the channel in its low
// nibble, note number, and velocity.
struct Event
{
    int sample;
    int status;
    int note;
    int velocity;

    bool operator== (const Event& other) const
    {
        return sample == other.sample && status == other.status && note == other.note && velocity == other.velocity;
    }
};

// Google Test calls this to print an Event in failure messages. Any status whose high nibble is
// not 0x90 prints as "off", and the channel prints 1-based.
void PrintTo (const Event& e, std::ostream* os)
{
    *os << ((e.status & 0xf0) == 0x90 ? "on" : "off") << "(note " << e.note << ", ch " << ((e.status & 0x0f) + 1)
        << ", vel " << e.velocity << ", at " << e.sample << ")";
}

// Builds the event the audition is expected to emit. Note-ons carry velocity 100 and note-offs
// status 0x80 with velocity 0, and the 1-based channel goes into the low nibble.
Event on (int note, int channel, int sample = 0) { return { sample, 0x90 | (channel - 1), note, 100 }; }
Event off (int note, int channel, int sample = 0) { return { sample, 0x80 | (channel - 1), note, 0 }; }

using Events = std::vector<Event>;

// Decodes a processed buffer in its iteration order and fails the test for any message that is not
// three bytes long.
Events eventsOf (const juce::MidiBuffer& midi)
{
    Events events;

    for (const auto event : midi)
    {
        EXPECT_EQ (event.numBytes, 3);
        events.push_back ({ event.samplePosition, event.data[0], event.data[1], event.data[2] });
    }

    return events;
}

// Counts by status nibble only, so a velocity-0 note-on would still be counted.
int countNoteOns (const Events& events)
{
    int count = 0;
    for (const auto& e : events)
        count += (e.status & 0xf0) == 0x90 ? 1 : 0;
    return count;
}

class MidiAuditionTest : public ::testing::Test
{
protected:
    MidiAudition audition;

    // Each call uses a fresh buffer, so the result holds only what this one process call wrote.
    Events runBlock (int numSamples = 512, double sampleRate = 48000.0)
    {
        juce::MidiBuffer midi;
        audition.process (midi, numSamples, sampleRate);
        return eventsOf (midi);
    }

    // Runs count blocks and returns every event with its block number.
    std::vector<std::pair<int, Event>> runBlocks (int count, int numSamples = 512, double sampleRate = 48000.0)
    {
        std::vector<std::pair<int, Event>> all;

        for (int block = 0; block < count; ++block)
            for (const auto& e : runBlock (numSamples, sampleRate))
                all.emplace_back (block, e);

        return all;
    }

    // Fills the request queue with one-shots on consecutive notes, all on channel 1.
    void fillQueueWithOneShots (int count, int firstNote = 60)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (audition.queueAuditionNote (firstNote + i, 1)) << "request " << i;
    }
};

// endBlock and endSample say where the one-shot's note-off must land for the given rate and block
// size.
struct LengthCase
{
    double sampleRate;
    int blockSize;
    int endBlock;
    int endSample;
};

// Only rate and block size are printed, which is enough to tell the parameterised cases apart.
void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, " << c.blockSize << " frames"; }

class MidiAuditionLength : public MidiAuditionTest, public ::testing::WithParamInterface<LengthCase>
{
};

TEST_P (MidiAuditionLength, OneShotEndsAfterTwelveHundredthsOfASecond)
{
    const auto c = GetParam();
    ASSERT_TRUE (audition.queueAuditionNote (36, 10));

    // Three extra blocks after the expected end leave room to show that no second note-off
    // follows.
    const auto events = runBlocks (c.endBlock + 3, c.blockSize, c.sampleRate);
    const std::vector<std::pair<int, Event>> expected {
        { 0, on (36, 10, 0) },
        { c.endBlock, off (36, 10, c.endSample) }
    };
    EXPECT_EQ (events, expected);
}

// The length is 0.12 s of samples. At 44100 Hz that is 5292 = 10 * 512 + 172. At 1000 Hz it is
// 120, so with 120-frame blocks the end falls exactly on the block boundary and is placed at
// sample 119 of block 0.
INSTANTIATE_TEST_SUITE_P (
    MidiAudition, MidiAuditionLength,
    ::testing::Values (
        LengthCase { 48000.0, 512, 11, 128 },  // 5760 samples: 5760 - 11 * 512
        LengthCase { 44100.0, 512, 10, 172 },  // 5292 samples
        LengthCase { 1000.0, 512, 0, 120 },    // shorter than the block: ends in it
        LengthCase { 1000.0, 120, 0, 119 },    // exactly one block: last sample of it
        LengthCase { 1.0, 512, 0, 1 },         // rounds to 0: at least one sample
        LengthCase { 0.0, 512, 0, 1 }));

TEST (MidiAuditionLengthTest, LengthIsAtLeastOneSampleAndNeverOverflows)
{
    // 0.12 * 48000 = 5760.
    EXPECT_EQ (MidiAudition::oneShotLength (48000.0), 5760);
    // Negative and NaN rates fall back to the one-sample minimum.
    EXPECT_EQ (MidiAudition::oneShotLength (-1.0), 1);
    EXPECT_EQ (MidiAudition::oneShotLength (std::numeric_limits<double>::quiet_NaN()), 1);
    // 0.12 * 1e12 exceeds the int range, so the result clamps to the maximum.
    EXPECT_EQ (MidiAudition::oneShotLength (1.0e12), std::numeric_limits<int>::max());
}

TEST_F (MidiAuditionTest, RetriggeredOneShotRestartsItsVoice)
{
    ASSERT_TRUE (audition.queueAuditionNote (38, 1));
    runBlocks (5);

    ASSERT_TRUE (audition.queueAuditionNote (38, 1));
    // The restart ends the running voice before the new note-on, with both at sample 0.
    EXPECT_EQ (runBlock(), (Events { off (38, 1), on (38, 1) }));

    // One voice, one timed end, 5760 samples after the second note-on.
    const auto later = runBlocks (13);
    // The retrigger block is the first 512 samples. Later block 10 is the eleventh block after it:
    // 11 * 512 + 128 = 5760.
    const std::vector<std::pair<int, Event>> expected { { 10, off (38, 1, 128) } };
    EXPECT_EQ (later, expected);
}

TEST_F (MidiAuditionTest, ThirtyThirdOneShotCutsVoiceZeroShort)
{
    for (int i = 0; i < MidiAudition::numVoices; ++i)
        ASSERT_TRUE (audition.queueAuditionNote (30 + i, 2));

    // The notes are queued one per voice, so every one of them gets a voice in the same block.
    EXPECT_EQ (countNoteOns (runBlock()), MidiAudition::numVoices);

    ASSERT_TRUE (audition.queueAuditionNote (100, 2));
    // With every voice busy, the new note takes voice 0 and ends note 30 first.
    EXPECT_EQ (runBlock(), (Events { off (30, 2), on (100, 2) }));

    // Still no free voice: voice 0 again.
    ASSERT_TRUE (audition.queueAuditionNote (101, 2));
    EXPECT_EQ (runBlock(), (Events { off (100, 2), on (101, 2) }));
}

TEST_F (MidiAuditionTest, KeyPressEndsAOneShotOfTheSameNoteAndHoldsUntilRelease)
{
    ASSERT_TRUE (audition.queueAuditionNote (38, 1));
    ASSERT_TRUE (audition.queueAuditionNote (38, 2)); // other channel: untouched
    runBlock();

    // The key press ends only the channel-1 one-shot of note 38 and then sounds the key.
    ASSERT_TRUE (audition.pressAuditionKey (38, 1));
    EXPECT_EQ (runBlock(), (Events { off (38, 1), on (38, 1) }));

    // The one-shot's voice is gone: only the other channel's timed end comes.
    const auto held = runBlocks (30);
    // The channel-2 one-shot started one block before held block 0, so block 9 is 11 * 512 + 128 =
    // 5760 samples after its start.
    const std::vector<std::pair<int, Event>> expected { { 9, off (38, 2, 128) } };
    EXPECT_EQ (held, expected);

    audition.releaseAuditionKey();
    EXPECT_EQ (runBlock(), (Events { off (38, 1) }));
    // A second release with no key held emits nothing.
    audition.releaseAuditionKey();
    EXPECT_EQ (runBlock(), Events {});
}

TEST_F (MidiAuditionTest, OneShotOnTheHeldKeyRestrikesItAndLeavesItHeld)
{
    ASSERT_TRUE (audition.pressAuditionKey (40, 16));
    EXPECT_EQ (runBlock(), (Events { on (40, 16) }));

    ASSERT_TRUE (audition.queueAuditionNote (40, 16));
    EXPECT_EQ (runBlock(), (Events { off (40, 16), on (40, 16) }));
    // Thirty blocks are 15360 samples, well past 5760, so a restruck held key has no timed end.
    EXPECT_TRUE (runBlocks (30).empty());

    ASSERT_TRUE (audition.pressAuditionKey (41, 16)); // another press ends the first key
    EXPECT_EQ (runBlock(), (Events { off (40, 16), on (41, 16) }));

    audition.releaseAuditionKey();
    EXPECT_EQ (runBlock(), (Events { off (41, 16) }));
}

TEST_F (MidiAuditionTest, SixtyFifthQueuedRequestIsRefused)
{
    fillQueueWithOneShots (MidiAudition::queueSize, 40);
    EXPECT_FALSE (audition.queueAuditionNote (20, 1));

    // One block plays every queued request.
    EXPECT_EQ (countNoteOns (runBlock()), MidiAudition::queueSize);

    // The drained queue takes requests again.
    EXPECT_TRUE (audition.queueAuditionNote (20, 1));
}

TEST_F (MidiAuditionTest, RefusedKeyReleaseEndsTheKeyInTheNextBlock)
{
    ASSERT_TRUE (audition.pressAuditionKey (50, 3));
    runBlock();

    fillQueueWithOneShots (MidiAudition::queueSize);
    audition.releaseAuditionKey(); // refused: the queue is full

    const auto events = runBlock();
    ASSERT_FALSE (events.empty());
    // The key's note-off comes before the queued one-shots' note-ons.
    EXPECT_EQ (events.front(), off (50, 3));
    EXPECT_EQ (countNoteOns (events), MidiAudition::queueSize);

    // Ended once, not again later.
    for (const auto& [block, e] : runBlocks (15))
        EXPECT_NE (e.note, 50) << "block " << block;
}

TEST_F (MidiAuditionTest, RefusedKeyPressEndsTheKeyAndDropsKeyRequestsQueuedBeforeIt)
{
    ASSERT_TRUE (audition.pressAuditionKey (50, 3));
    runBlock();

    ASSERT_TRUE (audition.pressAuditionKey (52, 3)); // queued before the refusal
    fillQueueWithOneShots (MidiAudition::queueSize - 1);
    // The queue now holds the earlier press plus queueSize - 1 one-shots, so this press finds no
    // room.
    EXPECT_FALSE (audition.pressAuditionKey (54, 3));

    const auto events = runBlock();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.front(), off (50, 3));
    for (const auto& e : events)
        EXPECT_TRUE (e.note != 52 && e.note != 54) << ::testing::PrintToString (e);

    // Key requests made after the refusal work again.
    ASSERT_TRUE (audition.pressAuditionKey (56, 3));
    EXPECT_EQ (runBlock(), (Events { on (56, 3) }));
}

TEST_F (MidiAuditionTest, OutOfRangeRequestsAreRefusedWithoutSideEffects)
{
    ASSERT_TRUE (audition.pressAuditionKey (50, 1));
    runBlock();

    // Each pair breaks the 0-127 note range or the 1-16 channel range, and the last pair breaks
    // both.
    const std::array<std::pair<int, int>, 5> bad { { { -1, 1 }, { 128, 1 }, { 60, 0 }, { 60, 17 }, { 1000, -5 } } };

    for (const auto& [note, channel] : bad)
    {
        EXPECT_FALSE (audition.queueAuditionNote (note, channel)) << note << "/" << channel;
        EXPECT_FALSE (audition.pressAuditionKey (note, channel)) << note << "/" << channel;
    }

    // Nothing was queued and no refusal was counted: the key keeps sounding.
    EXPECT_EQ (runBlock(), Events {});
}

TEST_F (MidiAuditionTest, CancelEndsEveryVoiceAndTheKeyAndDropsQueuedRequests)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (audition.queueAuditionNote (36 + i, 10));
    ASSERT_TRUE (audition.pressAuditionKey (60, 1));
    // Six note-ons: five one-shots plus the key.
    EXPECT_EQ (countNoteOns (runBlock()), 6);

    ASSERT_TRUE (audition.queueAuditionNote (70, 1)); // queued before the cancel
    ASSERT_TRUE (audition.pressAuditionKey (71, 1));
    audition.cancelAuditions();

    const auto events = runBlock();
    Events expectedOffs { off (60, 1) };
    for (int i = 0; i < 5; ++i)
        expectedOffs.push_back (off (36 + i, 10));
    // Cancel ends the key first and then the voices in the order they were started. The note 70
    // and key 71 requests made before the cancel produce nothing.
    EXPECT_EQ (events, expectedOffs);

    // Nothing sounds any more and nothing ends later.
    EXPECT_TRUE (runBlocks (15).empty());

    // Requests made after the cancel play.
    ASSERT_TRUE (audition.queueAuditionNote (72, 1));
    EXPECT_EQ (runBlock(), (Events { on (72, 1) }));
}

TEST_F (MidiAuditionTest, ZeroSampleBlockDropsOneShotsAndPressesButNotReleases)
{
    ASSERT_TRUE (audition.queueAuditionNote (36, 1));
    ASSERT_TRUE (audition.pressAuditionKey (38, 1));
    EXPECT_EQ (runBlock (0), Events {});
    // The first note-on after the zero-sample block comes from the requests below, not from these.
    EXPECT_EQ (runBlock(), Events {}); // dropped, not delayed

    ASSERT_TRUE (audition.queueAuditionNote (40, 1));
    ASSERT_TRUE (audition.pressAuditionKey (42, 1));
    EXPECT_EQ (runBlock(), (Events { on (40, 1), on (42, 1) }));

    // A 0-sample block does not age the voice, but releases the key.
    audition.releaseAuditionKey();
    // A zero-sample block still emits the release, at sample 0.
    EXPECT_EQ (runBlock (0), (Events { off (42, 1) }));
    const auto later = runBlocks (12);
    // The zero-sample block added no age, so block 10 of these twelve gives 11 * 512 + 128 = 5760
    // samples after the block where note 40 started.
    const std::vector<std::pair<int, Event>> expected { { 10, off (40, 1, 128) } };
    EXPECT_EQ (later, expected);
}

TEST_F (MidiAuditionTest, AudioSideDoesNotAllocate)
{
    if (! KadroTest::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    juce::MidiBuffer midi;
    // Growing the buffer ahead of time keeps buffer growth out of the allocation count.
    midi.ensureSize (1 << 16); // the host's buffer, already large enough
    std::size_t allocations = 0;
    int events = 0;

    for (int block = 0; block < 400; ++block)
    {
        // Every kind of request, a refusal and a cancel now and then.
        for (int i = 0; i < 40; ++i)
            audition.queueAuditionNote ((block * 3 + i) % 128, i % 16 + 1);
        audition.pressAuditionKey (block % 128, 1);
        if (block % 5 == 0)
            audition.releaseAuditionKey();
        if (block % 17 == 0)
        {
            // Queues until refused, so the press on the next line is refused too.
            while (audition.queueAuditionNote (1, 1)) {}
            audition.pressAuditionKey (2, 1); // refused
            audition.cancelAuditions();
        }

        midi.clear();
        // The count covers only the process call; the request calls above it fall outside its
        // scope.
        const KadroTest::ScopedAllocationCount count;
        // Every ninth block has zero samples.
        audition.process (midi, block % 9 == 8 ? 0 : 256, 48000.0);
        allocations += count.count();
        events += midi.getNumEvents();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (events, 0);
}

// The two threads of the plug-in: this thread queues like the kit editor, a
// second one drains like the audio thread. Run under ThreadSanitizer this
// checks the ring's publication order.
class MidiAuditionStressTest : public ::testing::Test
{
protected:
    MidiAudition audition;
    std::atomic<bool> producerDone { false };
    std::atomic<int> blocksRun { 0 };
    // Keyed by the 0-based channel nibble and the note; a value other than 0 means an unmatched
    // note-on or note-off.
    std::map<std::pair<int, int>, int> balance; // (status channel, note) -> ons - offs
    int noteOns = 0;
    int malformed = 0;

    void consume (juce::MidiBuffer& midi, int numSamples)
    {
        midi.clear();
        audition.process (midi, numSamples, 48000.0);

        for (const auto event : midi)
        {
            const int type = event.data[0] & 0xf0;
            const int channel = event.data[0] & 0x0f;
            // Only the exact velocities the audition emits count as valid, so any other byte shows
            // up as malformed.
            const bool isOn = type == 0x90 && event.data[2] == 100;
            const bool isOff = type == 0x80 && event.data[2] == 0;

            if (event.numBytes != 3 || ! (isOn || isOff) || event.samplePosition < 0
                || event.samplePosition >= juce::jmax (1, numSamples))
            {
                ++malformed;
                continue;
            }

            balance[{ channel, event.data[1] }] += isOn ? 1 : -1;
            noteOns += isOn ? 1 : 0;
        }

        // This release pairs with the acquire loads in waitForNextBlock.
        blocksRun.fetch_add (1, std::memory_order_release);
    }

    // Producer side: waits until the audio thread has started and finished
    // at least one more block, so that both sides really take turns.
    void waitForNextBlock()
    {
        const int seen = blocksRun.load (std::memory_order_acquire);
        // The block running when seen was read may have begun before the latest requests. Waiting
        // for two more increments ensures at least one whole block started afterwards.
        while (blocksRun.load (std::memory_order_acquire) < seen + 2)
            std::this_thread::yield();
    }

    // withEmptyBlocks: every seventh block has 0 samples (drops one-shots
    // and key presses).
    std::thread startAudioThread (bool withEmptyBlocks)
    {
        return std::thread ([this, withEmptyBlocks]
        {
            juce::MidiBuffer midi;
            int block = 0;

            while (! producerDone.load (std::memory_order_acquire))
            {
                // Short-circuiting means block only counts up when withEmptyBlocks is set.
                consume (midi, (withEmptyBlocks && block++ % 7 == 6) ? 0 : 64);
                std::this_thread::yield();
            }

            // One last block, run after producerDone was seen, drains whatever the producer queued
            // before it stopped.
            consume (midi, 64); // whatever was queued last
        });
    }
};

TEST_F (MidiAuditionStressTest, EveryAcceptedOneShotPlaysExactlyOnce)
{
    auto audio = startAudioThread (false);
    constexpr int requests = 20000;
    int accepted = 0;

    while (accepted < requests)
    {
        // Notes cycle through 0-127 and channels through 1-16. A refusal is retried with the same
        // note, so each count value is accepted exactly once.
        if (audition.queueAuditionNote (accepted % 128, accepted % 16 + 1))
            ++accepted;
        else
            std::this_thread::yield(); // full: the audio thread has not caught up yet
    }

    producerDone.store (true, std::memory_order_release);
    audio.join();

    EXPECT_EQ (malformed, 0);
    // This test queues only one-shots, so each accepted request must give exactly one note-on.
    EXPECT_EQ (noteOns, accepted);
}

TEST_F (MidiAuditionStressTest, MixedRequestsAndCancelsLeaveNoNoteHanging)
{
    auto audio = startAudioThread (true);

    for (int i = 0; i < 20000; ++i)
    {
        const int note = (i * 7) % 128;
        const int channel = i % 16 + 1;

        switch (i % 11)
        {
            case 0: case 1: case 2: case 3: audition.queueAuditionNote (note, channel); break;
            // Key presses alternate between channels 1 and 2.
            case 4: case 5: case 6: audition.pressAuditionKey (note, 1 + i % 2); break;
            case 7: case 8: audition.releaseAuditionKey(); break;
            // Cancels fire only when i % 11 == 9 and i % 5 == 0, which is roughly one in
            // fifty-five iterations.
            case 9: if (i % 5 == 0) audition.cancelAuditions(); break;
            default: break;
        }

        if (i % 40 == 39)
            waitForNextBlock();
    }

    producerDone.store (true, std::memory_order_release);
    audio.join();

    // Let every voice run out and release the key: every note-on must have
    // had exactly one note-off of its own note and channel.
    juce::MidiBuffer midi;
    // This runs after join, so all of these blocks run on this thread. 100 blocks of 64 samples
    // make 6400, more than 5760, so every one-shot voice has ended by the check below.
    audition.releaseAuditionKey();
    for (int block = 0; block < 100; ++block)
        consume (midi, 64);

    EXPECT_EQ (malformed, 0);
    EXPECT_GT (noteOns, 0);
    for (const auto& [key, count] : balance)
        EXPECT_EQ (count, 0) << "channel " << key.first + 1 << " note " << key.second;
}
} // namespace
