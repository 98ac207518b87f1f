// The right pattern on every step, whatever the host's buffer size: through
// the LV2 test host, songs whose sections and chain slots change where no
// block edge falls play note for note what the song says, at 97 and 120 BPM
// with 64, 256, 1,000 and 1,024 frames per block; and a start at any bar or
// mid-bar, a locate and a loop play from there on what playing through plays.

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

// Rows of 24 and 16 steps: after a 16-step pass the long row carries on
// where the song's step count has got to, not at its own step 0.
std::vector<Songs::Section> mixedLengthSong()
{
    return { { "Mixed",
               { { "Short", { { "BD", "a.......x......." }, { "CH", "x.x.x.x.x.x.x.x." } }, {}, 1 },
                 { "Long", { { "SN", "....a.....x.....a...g..." }, { "BD", "a..x....a..x...." } }, {}, 2 } },
               1 } };
}

// Two sections with repeats, played through under Auto-Advance: 16 + 12
// beats, wrapping after 28.
std::vector<Songs::Section> twoSectionSong()
{
    return { { "Verse",
               { { "Verse A", { { "BD", "a...a...a...a..." } }, {}, 1 }, { "Verse B", { { "SN", "....x.......x..." } }, {}, 1 } },
               2 },
             { "Chorus", { { "Chorus", { { "OH", "..x...x...x...x." }, { "BD", "a.......a......." } }, {}, 1 } }, 3 } };
}

std::vector<Reference::NoteOn> noteOnsOf (const std::vector<MidiEvent>& events)
{
    std::vector<Reference::NoteOn> result;
    for (const auto& e : events)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
            result.push_back ({ e.transportFrame, e.bytes[1], e.bytes[2] });
    return result;
}

struct Player
{
    Player (const std::vector<Songs::Section>& song, bool autoAdvance, double bpm)
        : host (KADRO_LV2_BUNDLE_DIR, sampleRate)
    {
        EXPECT_TRUE (host.instantiate (kadroUri));
        EXPECT_EQ (host.restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (song, autoAdvance)), 0);
        if (autoAdvance)
            host.setParameter ("activeChainSlot", 1.0f);
        transport.beatsPerMinute = bpm;
    }

    double framesPerBeat() const { return sampleRate * 60.0 / transport.beatsPerMinute; }

    // Rolls from the transport's frame to the frame of host beat `beat`, in
    // blocks of blockSize and a last shorter one.
    std::vector<MidiEvent> rollTo (double beat, int blockSize)
    {
        const auto end = (int64_t) std::llround (beat * framesPerBeat());
        std::vector<MidiEvent> events;
        while (host.currentFrame() < end)
        {
            const auto frames = (int) std::min<int64_t> (blockSize, end - host.currentFrame());
            const auto out = host.run (1, frames, transport);
            events.insert (events.end(), out.begin(), out.end());
        }
        return events;
    }

    void locateToBeat (double beat) { host.locate ((int64_t) std::llround (beat * framesPerBeat())); }

    Lv2TestHost host;
    Transport transport = Transport::beatEveryBlock();
};

//==============================================================================
TEST (BlockBoundaryPlayback, EveryBufferSizePlaysWhatTheSongSays)
{
    const KadroTest::ScopedHome home ("kadro-lv2-boundaries");

    struct Case
    {
        const char* name;
        std::vector<Songs::Section> song;
        bool autoAdvance;
        double beats;
    };
    const Case cases[] = {
        { "two patterns", Songs::twoPatternSong(), false, 16.0 },
        { "rows of 24 and 16 steps", mixedLengthSong(), false, 24.0 },
        { "two sections with repeats under Auto-Advance", twoSectionSong(), true, 32.0 },
    };

    for (const auto& c : cases)
    {
        for (const double bpm : { 97.0, 120.0 })
        {
            const auto expected = Reference::noteOns (c.song, c.autoAdvance, 0, bpm, sampleRate, 0.0, c.beats);
            ASSERT_GT (expected.size(), 20u) << c.name;

            std::vector<Reference::NoteOn> first;
            for (const int blockSize : { 64, 256, 1000, 1024 })
            {
                Player player (c.song, c.autoAdvance, bpm);
                const auto played = noteOnsOf (player.rollTo (c.beats, blockSize));

                std::string difference;
                EXPECT_TRUE (Reference::sameNotes (played, expected, difference))
                    << c.name << " at " << bpm << " BPM, " << blockSize << " frames: " << difference;

                // And every buffer size plays the very same samples.
                if (first.empty())
                    first = played;
                else
                    EXPECT_EQ (played, first) << c.name << " at " << bpm << " BPM, " << blockSize << " frames";
            }
        }
    }
}

// Starting at a bar or in the middle of one plays, from there on, what
// playing from beat 0 plays: the section starts on its own grid.
TEST (BlockBoundaryPlayback, AStartAnywherePlaysWhatPlayingThroughPlays)
{
    const KadroTest::ScopedHome home ("kadro-lv2-starts");
    const auto song = Songs::twoPatternSong();

    for (const double start : { 4.0, 8.0, 12.0, 2.875, 5.5, 13.25 })
    {
        Player player (song, false, 97.0);
        player.locateToBeat (start);
        const auto played = noteOnsOf (player.rollTo (16.0, 1024));
        const auto expected = Reference::noteOns (song, false, 0, 97.0, sampleRate, start, 16.0);

        std::string difference;
        EXPECT_TRUE (Reference::sameNotes (played, expected, difference)) << "from beat " << start << ": " << difference;
    }
}

// A host loop over beats 2.875 to 6.5, with the change from A to B at beat 4
// inside it: every pass plays A then B, the snare included.
TEST (BlockBoundaryPlayback, ALoopAcrossAPatternChangePlaysBothPatternsOnEveryPass)
{
    const KadroTest::ScopedHome home ("kadro-lv2-loop");
    const auto song = Songs::twoPatternSong();
    const auto expected = Reference::noteOns (song, false, 0, 97.0, sampleRate, 2.875, 6.5);
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), [] (const Reference::NoteOn& n) { return n.note == 38; }));

    for (const int blockSize : { 256, 1024 })
    {
        Player player (song, false, 97.0);
        player.rollTo (2.875, blockSize);

        for (int pass = 0; pass < 3; ++pass)
        {
            player.locateToBeat (2.875);
            const auto played = noteOnsOf (player.rollTo (6.5, blockSize));

            std::string difference;
            EXPECT_TRUE (Reference::sameNotes (played, expected, difference))
                << blockSize << " frames, pass " << pass << ": " << difference;
        }
    }
}
} // namespace
