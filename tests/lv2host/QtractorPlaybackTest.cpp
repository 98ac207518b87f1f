// Kadro in a host that sends its position the way Qtractor 0.9 does: once per
// beat, in the first block after the beat, with time:beat the beat within the
// bar counted from 1 and time:barBeat the beats before the bar. Through the
// LV2 test host, every song must play what it plays under a host following
// LV2 (a full position every block), within one sample, with nothing doubled
// or missing, through its patterns and sections; and a stop, a locate while
// stopped and a start play on from the located frame.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/SongReference.h"
#include "lv2host/SongStateText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// Two sections under Auto-Advance: 8 beats of a two-pattern verse, then a
// one-pattern chorus played twice (8 beats); the song wraps after 16 beats.
std::vector<Songs::Section> verseAndChorus()
{
    return { { "Verse",
               { { "Kick", { { "BD", "a.......a..x...." }, { "CH", "x.x.x.x.x.x.x.x." } }, {}, 1 },
                 { "Snare", { { "SN", "....a.......a..g" }, { "BD", "a..........a...." } }, {}, 1 } },
               1 },
             { "Chorus", { { "Open", { { "OH", "..x...x...x...x." }, { "SN", "....x.......x..." } }, {}, 1 } }, 2 } };
}

struct Song
{
    const char* name;
    std::vector<Songs::Section> sections;
    bool autoAdvance;
    double beats; // how far a run plays
};

// One instance holding the song, driven by the test host in one style.
struct Player
{
    Player (const Song& song, Transport style, double bpm) : host (KADRO_LV2_BUNDLE_DIR, sampleRate), transport (style)
    {
        EXPECT_TRUE (host.instantiate (kadroUri));
        EXPECT_EQ (host.restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (song.sections, song.autoAdvance)),
                   0);
        if (song.autoAdvance)
            host.setParameter ("activeChainSlot", 1.0f);
        transport.beatsPerMinute = bpm;
    }

    // Runs blocks until the transport reaches `frame` (rolling) or for
    // `frame` frames (stopped), the last block shorter where it must be.
    void run (int64_t frames, int blockSize, bool rolling)
    {
        transport.rolling = rolling;
        for (int64_t done = 0; done < frames;)
        {
            const auto length = (int) std::min<int64_t> (blockSize, frames - done);
            const auto out = host.run (1, length, transport);
            events.insert (events.end(), out.begin(), out.end());
            done += length;
        }
    }

    int64_t frameOf (double beat) const { return (int64_t) std::llround (beat * sampleRate * 60.0 / transport.beatsPerMinute); }

    Lv2TestHost host;
    Transport transport;
    std::vector<MidiEvent> events;
};

std::vector<Reference::NoteOn> noteOnsOf (const std::vector<MidiEvent>& events, int64_t fromTransportFrame = 0)
{
    std::vector<Reference::NoteOn> result;
    for (const auto& e : events)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0 && e.transportFrame >= fromTransportFrame)
            result.push_back ({ e.transportFrame, e.bytes[1], e.bytes[2] });
    return result;
}

// Every event of one run is the other run's event at the same place in the
// list, with the same bytes, within one sample: nothing doubled, nothing
// missing, note-offs included.
bool sameEvents (const std::vector<MidiEvent>& played, const std::vector<MidiEvent>& expected, std::string& difference)
{
    for (size_t i = 0; i < std::max (played.size(), expected.size()); ++i)
    {
        if (i >= played.size() || i >= expected.size() || played[i].bytes != expected[i].bytes
            || std::abs (played[i].frame - expected[i].frame) > 1)
        {
            const auto show = [] (const std::vector<MidiEvent>& list, size_t at)
            {
                if (at >= list.size())
                    return std::string ("none");
                std::string text = std::to_string (list[at].frame) + ":";
                for (const auto b : list[at].bytes)
                    text += " " + std::to_string (b);
                return text;
            };
            difference = "event " + std::to_string (i) + ": played " + show (played, i) + ", expected " + show (expected, i)
                         + " (" + std::to_string (played.size()) + " played, " + std::to_string (expected.size())
                         + " expected)";
            return false;
        }
    }
    return true;
}

const Song songs[] = {
    { "two patterns", Songs::twoPatternSong(), false, 17.0 },
    { "two sections under Auto-Advance", verseAndChorus(), true, 20.0 },
};

//==============================================================================
TEST (QtractorPlayback, EverySongPlaysWhereAHostFollowingLv2PlaysIt)
{
    const KadroTest::ScopedHome home ("kadro-lv2-qtractor");

    for (const auto& song : songs)
    {
        for (const double bpm : { 120.0, 97.0 })
        {
            const auto expected = Reference::noteOns (song.sections, song.autoAdvance, 0, bpm, sampleRate, 0.0, song.beats);
            for (const int blockSize : { 256, 1024 })
            {
                SCOPED_TRACE (std::string (song.name) + " at " + std::to_string ((int) bpm) + " BPM, "
                              + std::to_string (blockSize) + " frames");
                Player qtractor (song, Transport::likeQtractor09(), bpm);
                Player lv2 (song, Transport::beatEveryBlock(), bpm);
                for (auto* player : { &qtractor, &lv2 })
                    player->run (player->frameOf (song.beats), blockSize, true);

                std::string difference;
                EXPECT_TRUE (sameEvents (qtractor.events, lv2.events, difference)) << difference;
                // Through every pattern and section of the song, as it says.
                EXPECT_TRUE (Reference::sameNotes (noteOnsOf (qtractor.events), expected, difference)) << difference;
            }
        }
    }
}

// The end of Qtractor's recording: stopped (at frame 0, or after rolling a
// while), located to bar 29 while stopped, then started.
TEST (QtractorPlayback, AStopALocateWhileStoppedAndAStartPlayFromTheLocatedFrame)
{
    const KadroTest::ScopedHome home ("kadro-lv2-qtractor-locate");
    constexpr int64_t located = 2707968;

    struct Case
    {
        const Song& song;
        double bpm;
        int blockSize;
        double rolledBeats; // before the stop
    };
    const Case cases[] = {
        { songs[0], 120.0, 256, 0.0 },
        { songs[0], 97.0, 1024, 6.5 },
        { songs[1], 120.0, 1024, 0.0 },
        { songs[1], 97.0, 256, 11.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.song.name) + " at " + std::to_string ((int) c.bpm) + " BPM, "
                      + std::to_string (c.blockSize) + " frames, rolled " + std::to_string (c.rolledBeats) + " beats");
        Player qtractor (c.song, Transport::likeQtractor09(), c.bpm);
        Player lv2 (c.song, Transport::beatEveryBlock(), c.bpm);
        for (auto* player : { &qtractor, &lv2 })
        {
            player->run (player->frameOf (c.rolledBeats), c.blockSize, true);
            player->run (4 * c.blockSize, c.blockSize, false);
            player->host.locate (located);
            player->run (4 * c.blockSize, c.blockSize, false);
            player->run (player->frameOf (8.0), c.blockSize, true);
        }

        std::string difference;
        EXPECT_TRUE (sameEvents (qtractor.events, lv2.events, difference)) << difference;

        const double locatedBeat = (double) located * c.bpm / 60.0 / sampleRate;
        const auto expected = Reference::noteOns (c.song.sections, c.song.autoAdvance, 0, c.bpm, sampleRate, locatedBeat,
                                                  locatedBeat + 8.0);
        ASSERT_GT (expected.size(), 8u);
        EXPECT_TRUE (Reference::sameNotes (noteOnsOf (qtractor.events, located), expected, difference)) << difference;
    }
}
} // namespace
