/*
 * Tests that Lv2PlayHead hands the processor the same position JUCE's LV2 layer would read from
 * the time:Position event a Lv2TransportCompleter writes. The fixture forges host sequences into
 * one shared buffer and decodes completed sequences the way JUCE does. Each block runs in a fixed
 * order: completer.process, then playHead.setFromCompleter, then getPosition or blockPosition.
 * Further tests cover the fallback play head used when the completer is bypassed, and
 * Lv2ProcessorCapture, which records only the first processor created while a capture exists.
 */
#include "pluginkit/lv2/Lv2PlayHead.h"

#include "support/TestUridMap.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <optional>
#include <vector>

namespace
{
// Shared by the completers, the play head and asJuceReadsIt's seconds conversion; a mismatch would
// make getTimeInSeconds differ between the two sides.
constexpr double sampleRate = 44100.0;
// Both completers are passed the same block length, so the reference and the completer under test
// always see identical input.
constexpr uint32_t blockFrames = 256;

using KadroTest::UridMap;
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// What one block's host sequence carries: a time:Position at frame 0 with
// the fields given (none at all when `send` is false), and a MIDI note.
struct HostBlock
{
    // False means no time:Position event at all; the sequence then carries only the MIDI note.
    bool send = true;
    // Each optional field is written into the position object only when set, so a block can
    // describe a partial position.
    std::optional<int64_t> frame;
    std::optional<float> speed, barBeat, bpm;
    std::optional<int64_t> bar;
    std::optional<double> beat;
};

// Every field is empty and send is false, so the fields are never read.
const HostBlock nothingSent { false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt };

class PlayHeadTest : public ::testing::Test
{
protected:
    UridMap map;
    // 4096 words give 32768 bytes; makeSequence reuses this buffer, so its result is valid only
    // until the next call.
    std::vector<uint64_t> buffer = std::vector<uint64_t> (4096);

    const LV2_Atom_Sequence* makeSequence (const HostBlock& block)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        // The forge capacity is in bytes, hence eight bytes per uint64_t word.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * 8);
        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_sequence_head (&forge, &seq, 0);
        // The position is forged at frame 0, ahead of the note at frame 7, keeping the sequence in
        // time order.
        if (block.send)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame obj;
            lv2_atom_forge_object (&forge, &obj, 0, map (LV2_TIME__Position));
            if (block.frame) { lv2_atom_forge_key (&forge, map (LV2_TIME__frame)); lv2_atom_forge_long (&forge, *block.frame); }
            if (block.speed) { lv2_atom_forge_key (&forge, map (LV2_TIME__speed)); lv2_atom_forge_float (&forge, *block.speed); }
            if (block.bar) { lv2_atom_forge_key (&forge, map (LV2_TIME__bar)); lv2_atom_forge_long (&forge, *block.bar); }
            if (block.barBeat) { lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat)); lv2_atom_forge_float (&forge, *block.barBeat); }
            if (block.beat) { lv2_atom_forge_key (&forge, map (LV2_TIME__beat)); lv2_atom_forge_double (&forge, *block.beat); }
            if (block.bpm) { lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute)); lv2_atom_forge_float (&forge, *block.bpm); }
            lv2_atom_forge_pop (&forge, &obj);
        }
        // The trailing note-on gives the sequence a non-position event that a reader has to pass
        // over.
        const uint8_t note[] = { 0x90, 60, 100 };
        lv2_atom_forge_frame_time (&forge, 7);
        lv2_atom_forge_atom (&forge, 3, map (LV2_MIDI__MidiEvent));
        lv2_atom_forge_write (&forge, note, 3);
        lv2_atom_forge_pop (&forge, &seq);
        return reinterpret_cast<const LV2_Atom_Sequence*> (buffer.data());
    }

    // The position as JUCE's LV2 play head reads it from a completed
    // sequence's time:Position event (none: no event).
    std::optional<PositionInfo> asJuceReadsIt (const LV2_Atom_Sequence* seq)
    {
        std::optional<PositionInfo> info;
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            // Skips events that are not objects, and objects of any other type.
            if (ev->body.type != map (LV2_ATOM__Object) || obj->body.otype != map (LV2_TIME__Position))
                continue;

            // beatUnit and beatsPerBar are required even though HostBlock can never send them, so
            // every expected position depends on the reference completer filling them in.
            const LV2_Atom *frame {}, *speed {}, *bar {}, *beat {}, *unit {}, *bpb {}, *bpm {};
            lv2_atom_object_get (obj, map (LV2_TIME__frame), &frame, map (LV2_TIME__speed), &speed, map (LV2_TIME__bar), &bar,
                                 map (LV2_TIME__beat), &beat, map (LV2_TIME__beatUnit), &unit, map (LV2_TIME__beatsPerBar), &bpb,
                                 map (LV2_TIME__beatsPerMinute), &bpm, 0);
            // A position missing any key fails the test and yields no position, rather than a
            // half-filled one.
            EXPECT_TRUE (frame && speed && bar && beat && unit && bpb && bpm) << "incomplete position";
            if (! (frame && speed && bar && beat && unit && bpb && bpm))
                return {};

            // One PositionInfo is kept per position event; a later event replaces an earlier one.
            info.emplace();
            // beatsPerBar is read as a float and truncated, while beatUnit is read as an int.
            info->setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) ((const LV2_Atom_Float*) bpb)->body, ((const LV2_Atom_Int*) unit)->body });
            info->setBpm ((double) ((const LV2_Atom_Float*) bpm)->body);
            info->setPpqPosition (((const LV2_Atom_Double*) beat)->body);
            // The transport counts as playing whenever speed is nonzero, so the stopped block with
            // speed 0 reads as not playing.
            info->setIsPlaying (((const LV2_Atom_Float*) speed)->body != 0.0f);
            info->setBarCount (((const LV2_Atom_Long*) bar)->body);
            info->setTimeInSamples (((const LV2_Atom_Long*) frame)->body);
            // For example, frame 90000000 at 44100 Hz gives about 2040.8 seconds.
            info->setTimeInSeconds ((double) ((const LV2_Atom_Long*) frame)->body / sampleRate);
        }
        return info;
    }

    // True if any event's body has the given type; the UridMap argument is unused.
    static bool carriesPosition (const UridMap&, const LV2_Atom_Sequence* seq, LV2_URID objectType)
    {
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
            if (ev->body.type == objectType)
                return true;
        return false;
    }
};

// A play head standing in for JUCE's, for the blocks the completer leaves alone.
struct FixedPlayHead : juce::AudioPlayHead
{
    // A constant PPQ of 77 marks a position as coming from this fallback, distinct from any
    // completer value.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition (77.0);
        return info;
    }
};

// The play head must give the processor exactly what JUCE's layer read from
// the event the completer writes, block after block, whatever the host sends:
// any difference moves notes.
TEST_F (PlayHeadTest, GivesWhatJuceReadsFromTheCompletedPosition)
{
    // Alternates complete, partial and empty blocks so carried-over state, a stop and a far locate
    // are all exercised.
    const std::vector<HostBlock> blocks = {
        nothingSent,                                                          // nothing known yet
        { true, 0, 1.0f, std::nullopt, 120.0f, std::nullopt, std::nullopt }, // frame, speed and tempo only
        nothingSent,                                                          // carried on
        { true, 512, 1.0f, 0.0f, 97.5f, 0, 0.25 },                            // beat given
        { true, 768, 1.0f, 0.3333f, 97.5f, 0, std::nullopt },                 // bar and barBeat only
        nothingSent,
        { true, 1024, 0.0f, std::nullopt, 97.5f, std::nullopt, std::nullopt }, // stopped
        { true, 90000000, 1.0f, 2.75f, 141.0f, 12345, 49382.75 },             // a locate far on
        nothingSent,
        nothingSent,
    };

    // Both completers get the same input: the reference's output is decoded as JUCE would decode
    // it, while the other drives the play head.
    mirale::Lv2TransportCompleter reference (map.feature, sampleRate), completer (map.feature, sampleRate);
    mirale::Lv2PlayHead playHead (completer, sampleRate);

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto expected = asJuceReadsIt (reference.process (makeSequence (blocks[i]), blockFrames));
        const auto* handedOn = completer.process (makeSequence (blocks[i]), blockFrames, false);
        // The check matches any object event, not just a position, so nothing would be parsed
        // twice downstream.
        EXPECT_FALSE (carriesPosition (map, handedOn, map (LV2_ATOM__Object))) << "JUCE's layer would read it again";
        // Passing true makes the play head report the completer's position instead of the
        // fallback's.
        playHead.setFromCompleter (true);

        const auto seen = playHead.getPosition();
        // Presence must agree before any field comparison, because an absent expected position has
        // no fields to read.
        ASSERT_EQ (seen.hasValue(), expected.has_value());

        // What a block reads without a PositionInfo: the same.
        const auto block = playHead.blockPosition();
        EXPECT_TRUE (block.fromCompleter);
        EXPECT_EQ (block.known, expected.has_value());
        // With no known position there is nothing further to compare.
        if (! expected.has_value())
            continue;
        EXPECT_EQ (block.playing, expected->getIsPlaying());
        EXPECT_EQ (juce::Optional<double> (block.bpm), expected->getBpm());
        EXPECT_EQ (juce::Optional<double> (block.ppq), expected->getPpqPosition());

        EXPECT_EQ (seen->getTimeSignature(), expected->getTimeSignature());
        EXPECT_EQ (seen->getBpm(), expected->getBpm());
        EXPECT_EQ (seen->getPpqPosition(), expected->getPpqPosition());
        EXPECT_EQ (seen->getIsPlaying(), expected->getIsPlaying());
        EXPECT_EQ (seen->getBarCount(), expected->getBarCount());
        EXPECT_EQ (seen->getTimeInSamples(), expected->getTimeInSamples());
        EXPECT_EQ (seen->getTimeInSeconds(), expected->getTimeInSeconds());
        // Whole-object equality also covers fields not compared one by one above.
        EXPECT_EQ (*seen, *expected);
    }
}

TEST_F (PlayHeadTest, BlocksTheCompleterLeavesAloneKeepJucesPlayHead)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    // beat 1.0 is sent so that the completer's PPQ can later be told apart from the fallback's 77.
    completer.process (makeSequence ({ true, 0, 1.0f, std::nullopt, 120.0f, std::nullopt, 1.0 }), blockFrames, false);

    mirale::Lv2PlayHead playHead (completer, sampleRate);
    // Off the completer and with no fallback set, getPosition has no value and blocks take the
    // getPosition() path.
    playHead.setFromCompleter (false);
    EXPECT_FALSE (playHead.getPosition().hasValue()) << "no fallback: no position";
    EXPECT_FALSE (playHead.blockPosition().fromCompleter) << "a block asks getPosition()";

    FixedPlayHead juces;
    // Once a fallback is set, its position is passed through unchanged.
    playHead.setFallback (&juces);
    ASSERT_TRUE (playHead.getPosition().hasValue());
    EXPECT_EQ (playHead.getPosition()->getPpqPosition(), juce::Optional<double> (77.0));

    // Switching back returns the completer's PPQ, taken from the beat sent above.
    playHead.setFromCompleter (true);
    EXPECT_EQ (playHead.getPosition()->getPpqPosition(), juce::Optional<double> (1.0));
    EXPECT_TRUE (playHead.blockPosition().fromCompleter);
    EXPECT_EQ (playHead.blockPosition().ppq, 1.0);
}

TEST_F (PlayHeadTest, CaptureNotesOnlyTheFirstProcessorMadeWhileItStands)
{
    // A minimal processor whose overrides do nothing; it exists only so instances can be reported
    // as created.
    struct Plain : juce::AudioProcessor
    {
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    } first, second, outside;

    // Created while no capture exists, so this one is never recorded.
    mirale::Lv2ProcessorCapture::created (outside); // nobody captures: ignored
    mirale::Lv2ProcessorCapture capture;
    EXPECT_EQ (capture.processor(), nullptr);
    // Only the first processor created while the capture stands is recorded; second is ignored.
    mirale::Lv2ProcessorCapture::created (first);
    mirale::Lv2ProcessorCapture::created (second);
    EXPECT_EQ (capture.processor(), &first);
}
} // namespace
