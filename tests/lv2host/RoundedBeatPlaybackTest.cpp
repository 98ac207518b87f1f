// Hosts that count their position in ticks, or keep it in a float, send
// time:beat rounded: up to half a tick (1/3840 beat, 6 samples at 120 BPM)
// or half a float's step either way. A block that starts a few samples before
// a step is then told it starts on the step, and the next block that it
// starts there again. Through the LV2 test host, every such form must play
// the very events the exact positions play, block size by block size, near
// the song's start and near beat 1,000 (where a float's step is 1/16384
// beat), and the exact positions play what the song says.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/SongReference.h"
#include "lv2host/SongStateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";
constexpr double sampleRate = 48000.0;

using KadroTest::Lv2TestHost;
using KadroTest::MidiEvent;
using KadroTest::Transport;
namespace Songs = KadroTest::Songs;
namespace Reference = KadroTest::Reference;

// The two-pattern song from `fromBeat` for `beats` beats, in blocks of
// `blockSize` frames, positions in every block.
std::vector<MidiEvent> play (const Transport& style, double bpm, int blockSize, double fromBeat, double beats)
{
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR, sampleRate);
    EXPECT_TRUE (host.instantiate (kadroUri));
    EXPECT_EQ (host.restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (Songs::twoPatternSong(), false)), 0);

    auto transport = style;
    transport.beatsPerMinute = bpm;
    const double framesPerBeat = sampleRate * 60.0 / bpm;
    host.locate ((int64_t) std::llround (fromBeat * framesPerBeat));
    const auto end = (int64_t) std::llround ((fromBeat + beats) * framesPerBeat);

    std::vector<MidiEvent> events;
    while (host.currentFrame() < end)
    {
        const auto out = host.run (1, (int) std::min<int64_t> (blockSize, end - host.currentFrame()), transport);
        events.insert (events.end(), out.begin(), out.end());
    }
    return events;
}

std::vector<Reference::NoteOn> noteOnsOf (const std::vector<MidiEvent>& events)
{
    std::vector<Reference::NoteOn> result;
    for (const auto& e : events)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
            result.push_back ({ e.transportFrame, e.bytes[1], e.bytes[2] });
    return result;
}

// The first event where two runs part, for the failure message.
std::string firstDifference (const std::vector<MidiEvent>& played, const std::vector<MidiEvent>& exact)
{
    size_t at = 0;
    while (at < played.size() && at < exact.size() && played[at] == exact[at])
        ++at;
    const auto show = [] (const std::vector<MidiEvent>& list, size_t i)
    {
        if (i >= list.size())
            return std::string ("none");
        std::string text = std::to_string (list[i].frame) + ":";
        for (const auto b : list[i].bytes)
            text += " " + std::to_string (b);
        return text;
    };
    return "event " + std::to_string (at) + ": played " + show (played, at) + ", exact " + show (exact, at) + " ("
           + std::to_string (noteOnsOf (played).size()) + " note-ons played, " + std::to_string (noteOnsOf (exact).size())
           + " exact)";
}

TEST (RoundedBeatPlayback, RoundedAndFloatBeatsPlayWhatExactPositionsPlay)
{
    const KadroTest::ScopedHome home ("kadro-lv2-rounded-beat");

    const auto ticks = [] (int perBeat, bool down)
    {
        auto t = Transport::beatEveryBlock();
        t.beatTicksPerBeat = perBeat;
        t.beatTicksRoundDown = down;
        return t;
    };
    const auto floatBeat = [] (Transport::BeatAtom atom)
    {
        auto t = Transport::beatEveryBlock();
        t.beatAtom = atom;
        return t;
    };

    struct Form
    {
        const char* name;
        Transport style;
    };
    const Form forms[] {
        { "1920 ticks, nearest", ticks (1920, false) },
        { "1920 ticks, rounded down", ticks (1920, true) },
        { "960 ticks, nearest", ticks (960, false) },
        { "a float's value in a double", floatBeat (Transport::BeatAtom::floatInDouble) },
        { "an atom:Float", floatBeat (Transport::BeatAtom::floatAtom) },
    };

    struct Run
    {
        double bpm;
        int blockSize;
        double fromBeat;
    };
    // Odd block sizes start blocks at every distance from the steps, a few
    // samples before them included; beat 995.3 puts the run where a float
    // holds the beat to 1/16384.
    const Run runs[] {
        { 120.0, 997, 0.0 },
        { 120.0, 331, 995.3 },
        { 97.0, 1000, 0.0 },
        { 97.0, 997, 995.3 },
    };
    constexpr double beats = 16.0;

    for (const auto& run : runs)
    {
        const auto exact = play (Transport::beatEveryBlock(), run.bpm, run.blockSize, run.fromBeat, beats);

        // The exact positions play the song: every step once, on its sample.
        const auto expected = Reference::noteOns (Songs::twoPatternSong(), false, 0, run.bpm, sampleRate, run.fromBeat,
                                                  run.fromBeat + beats);
        ASSERT_GT (expected.size(), 20u);
        std::string difference;
        EXPECT_TRUE (Reference::sameNotes (noteOnsOf (exact), expected, difference))
            << run.bpm << " BPM, " << run.blockSize << " frames from beat " << run.fromBeat << ": " << difference;

        for (const auto& form : forms)
        {
            const auto played = play (form.style, run.bpm, run.blockSize, run.fromBeat, beats);
            EXPECT_EQ (played, exact) << form.name << ", " << run.bpm << " BPM, " << run.blockSize << " frames from beat "
                                      << run.fromBeat << ": " << firstDifference (played, exact);
        }
    }
}
} // namespace
