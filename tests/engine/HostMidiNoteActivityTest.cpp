/*
 * Checks how HostMidiNoteActivity turns incoming MIDI buffers into a snapshot: a held flag and a
 * note-on count per note number, plus the last note played and a running sequence of note-ons.
 * Held state is tracked per channel, so a note stays held until every channel that started it has
 * let it go. A channel lets a note go by a note-off, a velocity-zero note-on, or an All Sound Off
 * or All Notes Off on that channel. resetHeldNotes clears only the holding; the counts and the
 * last note stay. Short or non-note messages must change nothing, per-channel counts must saturate
 * without leaving keys lit, and scanning must not allocate.
 */
#include "engine/HostMidiNoteActivity.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

Bytes noteOn (int channel, int note, int velocity)
{
    // Channels run 1 to 16 and fill the low nibble of the status byte, so channel 10 gives 0x99.
    return { static_cast<juce::uint8> (0x90 | (channel - 1)), static_cast<juce::uint8> (note), static_cast<juce::uint8> (velocity) };
}

Bytes noteOff (int channel, int note)
{
    // The release velocity is fixed at 64; only the status and note bytes matter to the scan.
    return { static_cast<juce::uint8> (0x80 | (channel - 1)), static_cast<juce::uint8> (note), 64 };
}

Bytes controller (int channel, int number)
{
    // Numbers 120 and 123 are the standard All Sound Off and All Notes Off; the value byte is
    // always 0 here.
    return { static_cast<juce::uint8> (0xb0 | (channel - 1)), static_cast<juce::uint8> (number), 0 };
}

juce::MidiBuffer bufferOf (std::initializer_list<Bytes> events)
{
    juce::MidiBuffer midi;
    int sample = 0;

    for (const auto& bytes : events)
        midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), sample++);

    return midi;
}

void scan (HostMidiNoteActivity& activity, std::initializer_list<Bytes> events)
{
    activity.scanIncomingMidi (bufferOf (events));
}

struct ScanCase
{
    const char* name;
    std::vector<Bytes> events;
    bool held38;
    int noteOnCount38;
};

// Lets gtest print a failing case by its name instead of dumping the byte vectors.
void PrintTo (const ScanCase& c, std::ostream* os) { *os << c.name; }

class HostMidiNoteScanTable : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P (HostMidiNoteScanTable, HeldStateAndNoteOnCountFollowTheIncomingEvents)
{
    HostMidiNoteActivity activity;
    juce::MidiBuffer midi;
    int sample = 0;

    for (const auto& bytes : GetParam().events)
        midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), sample++);

    activity.scanIncomingMidi (midi);
    const auto snapshot = activity.getSnapshot();

    EXPECT_EQ (snapshot.held[38], GetParam().held38);
    EXPECT_EQ (snapshot.noteOnCounts[38], GetParam().noteOnCount38);
}

// Traces for the less obvious cases: the two note-offs before any note-on leave the count at zero,
// so one velocity-1 note-on still holds 38. A 0x90 with only two bytes, a note-on pattern inside a
// sysex, and note byte 166 (38 + 128) all count nothing. The last lambda names each instance after
// its case.
INSTANTIATE_TEST_SUITE_P (
    HostMidiNoteActivity, HostMidiNoteScanTable,
    ::testing::Values (
        ScanCase { "noteOnHolds", { noteOn (1, 38, 100) }, true, 1 },
        ScanCase { "noteOffReleases", { noteOn (1, 38, 100), noteOff (1, 38) }, false, 1 },
        ScanCase { "velocityZeroNoteOnIsANoteOff", { noteOn (10, 38, 100), noteOn (10, 38, 0) }, false, 1 },
        ScanCase { "velocityZeroAloneCountsNoNoteOn", { noteOn (10, 38, 0) }, false, 0 },
        ScanCase { "noteOffOnOtherChannelLeavesNoteHeld", { noteOn (1, 38, 100), noteOff (2, 38) }, true, 1 },
        ScanCase { "twoChannelsNeedTwoNoteOffs", { noteOn (1, 38, 90), noteOn (2, 38, 90), noteOff (1, 38) }, true, 2 },
        ScanCase { "noteOffBeforeAnyNoteOnChangesNothing", { noteOff (1, 38), noteOff (1, 38), noteOn (1, 38, 1) }, true, 1 },
        ScanCase { "allSoundOffEndsTheChannel", { noteOn (3, 38, 100), noteOn (3, 38, 100), controller (3, 120) }, false, 2 },
        ScanCase { "allNotesOffEndsTheChannel", { noteOn (3, 38, 100), controller (3, 123) }, false, 1 },
        ScanCase { "allNotesOffOnOtherChannelKeepsNote", { noteOn (3, 38, 100), controller (4, 123) }, true, 1 },
        ScanCase { "otherControllersIgnored", { noteOn (3, 38, 100), controller (3, 121), controller (3, 64) }, true, 1 },
        ScanCase { "noteAfterAllNotesOffCountsAgain", { noteOn (1, 38, 100), controller (1, 123), noteOn (1, 38, 100) }, true, 2 },
        ScanCase { "polyAftertouchIgnored", { Bytes { 0xa0, 38, 100 } }, false, 0 },
        ScanCase { "twoByteMessagesIgnored", { Bytes { 0xc0, 38 }, Bytes { 0x90, 38 } }, false, 0 },
        ScanCase { "sysExIgnored", { Bytes { 0xf0, 0x90, 38, 100, 0xf7 } }, false, 0 },
        ScanCase { "noteNumberAbove127Ignored", { Bytes { 0x90, 38 + 128, 100 } }, false, 0 }),
    [] (const ::testing::TestParamInfo<ScanCase>& paramInfo) { return std::string (paramInfo.param.name); });

TEST (HostMidiNoteActivityTest, AllNotesOffOnOneChannelLeavesTheOtherChannelsHold)
{
    HostMidiNoteActivity activity;
    scan (activity, { noteOn (1, 38, 100), noteOn (2, 38, 100), noteOn (1, 40, 100) });

    // Channel 1's All Notes Off releases 40, which only channel 1 held, but 38 stays held by
    // channel 2; the note-on count of 38 stays at 2, because releases never lower counts.
    scan (activity, { controller (1, 123) });
    auto snapshot = activity.getSnapshot();
    EXPECT_TRUE (snapshot.held[38]);   // channel 2 still holds it
    EXPECT_FALSE (snapshot.held[40]);
    EXPECT_EQ (snapshot.noteOnCounts[38], 2);

    scan (activity, { noteOff (2, 38) });
    EXPECT_FALSE (activity.getSnapshot().held[38]);
}

TEST (HostMidiNoteActivityTest, LastNoteAndSequenceFollowEveryNoteOn)
{
    HostMidiNoteActivity activity;
    auto snapshot = activity.getSnapshot();
    // Before any note-on there is no last note (-1) and the sequence is 0.
    EXPECT_EQ (snapshot.lastNote, -1);
    EXPECT_EQ (snapshot.lastSequence, 0u);

    // The velocity-zero note-on on note 0 is a note-off, so only 36 and 127 count: sequence 2,
    // last note 127.
    scan (activity, { noteOn (1, 36, 100), noteOff (1, 36), noteOn (16, 127, 5), noteOn (1, 0, 0) });
    snapshot = activity.getSnapshot();
    EXPECT_EQ (snapshot.lastNote, 127);
    EXPECT_EQ (snapshot.lastSequence, 2u);

    scan (activity, { noteOn (5, 0, 64) });
    snapshot = activity.getSnapshot();
    EXPECT_EQ (snapshot.lastNote, 0);
    EXPECT_EQ (snapshot.lastSequence, 3u);
}

TEST (HostMidiNoteActivityTest, ResetForgetsHeldNotesButKeepsCountersAndLastNote)
{
    HostMidiNoteActivity activity;
    scan (activity, { noteOn (1, 38, 100), noteOn (9, 42, 100) });

    // Both notes were held on their own channels (1 and 9); the reset must clear both while
    // keeping the counts and the last note.
    activity.resetHeldNotes();
    auto snapshot = activity.getSnapshot();
    EXPECT_FALSE (snapshot.held[38]);
    EXPECT_FALSE (snapshot.held[42]);
    EXPECT_EQ (snapshot.noteOnCounts[38], 1);
    EXPECT_EQ (snapshot.lastNote, 42);
    EXPECT_EQ (snapshot.lastSequence, 2u);

    // The per-channel counts went too: a late note-off cannot drive the
    // total below zero, and one new note-on lights the note again.
    scan (activity, { noteOff (1, 38), noteOn (1, 38, 100) });
    EXPECT_TRUE (activity.getSnapshot().held[38]);
    scan (activity, { noteOff (1, 38) });
    EXPECT_FALSE (activity.getSnapshot().held[38]);
}

// A channel's count of one note stops at 65535. The note-ons beyond it must
// not raise the note's total either, or the total would stay above zero after
// every note-off (or an All Notes Off) and the key would stay lit for ever.
class HostMidiNoteSaturation : public ::testing::TestWithParam<bool>
{
};

// The same event repeated count times, fed in blocks of at most 4096 events
// (a MidiBuffer inserts in linear time, so one huge block would be slow).
void scanRepeated (HostMidiNoteActivity& activity, const Bytes& bytes, int count)
{
    constexpr int blockEvents = 4096;
    juce::MidiBuffer fullBlock;

    for (int i = 0; i < blockEvents; ++i)
        fullBlock.addEvent (bytes.data(), 3, i);

    // For 65538 note-ons this is 16 full blocks of 4096 (65536) and a rest of 2; for 65535
    // note-offs, 15 full blocks (61440) and a rest of 4095.
    for (; count >= blockEvents; count -= blockEvents)
        activity.scanIncomingMidi (fullBlock);

    juce::MidiBuffer rest;

    for (int i = 0; i < count; ++i)
        rest.addEvent (bytes.data(), 3, i);

    activity.scanIncomingMidi (rest);
}

TEST_P (HostMidiNoteSaturation, NoteOnsBeyondTheCountLimitDoNotKeepTheNoteLit)
{
    const bool endWithAllNotesOff = GetParam();
    // Three note-ons past the 65535 a channel can count.
    constexpr int noteOns = 65535 + 3;

    HostMidiNoteActivity activity;
    scanRepeated (activity, noteOn (7, 50, 100), noteOns);

    auto snapshot = activity.getSnapshot();
    EXPECT_TRUE (snapshot.held[50]);
    // The per-note count is not capped, and neither is the sequence; only the per-channel hold
    // count stops at its limit.
    EXPECT_EQ (snapshot.noteOnCounts[50], noteOns); // every note-on still counted
    EXPECT_EQ (snapshot.lastSequence, static_cast<std::uint32_t> (noteOns));

    // The 65535 note-offs exactly match the capped channel count; had the three extra note-ons
    // raised the note's total, three would remain and the note would stay held.
    if (endWithAllNotesOff)
        scan (activity, { controller (7, 123) });
    else
        scanRepeated (activity, noteOff (7, 50), 65535);

    EXPECT_FALSE (activity.getSnapshot().held[50]);

    // The count is usable again afterwards.
    scan (activity, { noteOn (7, 50, 100) });
    EXPECT_TRUE (activity.getSnapshot().held[50]);
    scan (activity, { noteOff (7, 50) });
    EXPECT_FALSE (activity.getSnapshot().held[50]);
}

INSTANTIATE_TEST_SUITE_P (HostMidiNoteActivity, HostMidiNoteSaturation, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& paramInfo)
                          { return std::string (paramInfo.param ? "endedByAllNotesOff" : "endedByNoteOffs"); });

TEST (HostMidiNoteActivityTest, ScanDoesNotAllocate)
{
    // Skipped when the counter is unavailable, as the message says, so the test passes rather than
    // fails there.
    if (! KadroTest::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    HostMidiNoteActivity activity;
    // The buffer is built before counting starts, so its own allocations are not counted; it mixes
    // every kind of event the scan handles or ignores.
    const auto midi = bufferOf ({ noteOn (1, 38, 100), noteOn (10, 36, 0), noteOff (1, 38), controller (2, 123),
                                  controller (3, 120), Bytes { 0xf0, 1, 2, 0xf7 }, Bytes { 0xc0, 5 } });

    const KadroTest::ScopedAllocationCount count;
    for (int i = 0; i < 100; ++i)
        activity.scanIncomingMidi (midi);
    // The snapshot and the reset also run inside the counted span, so they must not allocate
    // either.
    const auto snapshot = activity.getSnapshot();
    activity.resetHeldNotes();

    EXPECT_EQ (count.count(), 0u);
    // Each of the 100 scans holds one note-on for 38; the velocity-zero event on 36 adds nothing.
    EXPECT_EQ (snapshot.noteOnCounts[38], 100);
}

} // namespace
