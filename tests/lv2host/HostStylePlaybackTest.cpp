// One song, one transport timeline, every way hosts report the transport:
// Kadro must play the same notes on the same samples whether the host sends
// time:beat every block or only bar and barBeat (rounded to ticks), every
// block or only once per beat, or only when the transport changes. The
// timeline rolls, loops back, changes tempo, locates forward, stops and
// starts again.

#include "lv2host/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using KadroTest::Lv2TestHost;
using KadroTest::MidiEvent;
using KadroTest::Transport;

constexpr const char* kadroUri = "urn:mirale:kadro";

// The test song (two factory patterns on the sixteenth grid, 8 beats) as a
// preset bundle, written by Kadro's own state writer.
class HostStylePlayback : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = fs::temp_directory_path() / ("kadro-host-styles-" + std::to_string (::getpid()));
        fs::remove_all (folder);
        fs::create_directories (folder);
        const auto bundle = (folder / "song").string();

        const char* tool = KADRO_SONG_STATE_TOOL;
        char* const argv[] = { const_cast<char*> (tool), const_cast<char*> (bundle.c_str()), nullptr };
        pid_t child = -1;
        int status = -1;
        if (::posix_spawn (&child, tool, nullptr, nullptr, argv, environ) == 0)
            ::waitpid (child, &status, 0);
        toolStatus = status;
        stateFile = (folder / "song" / "state.ttl").string();
    }

    static void TearDownTestSuite() { fs::remove_all (folder); }

    void SetUp() override
    {
        ASSERT_EQ (toolStatus, 0) << "the song tool failed";
        ASSERT_TRUE (fs::exists (stateFile));
    }

    // Runs the timeline through a fresh instance with the song. All changes
    // fall on multiples of 1024 frames, so every block size sees them at the
    // same frames.
    std::vector<MidiEvent> play (Transport style, int blockSize)
    {
        Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
        EXPECT_TRUE (host.instantiate (kadroUri));
        EXPECT_TRUE (host.restoreStateFile (stateFile));

        std::vector<MidiEvent> events;
        const auto roll = [&] (int frames, double bpm, bool rolling)
        {
            style.beatsPerMinute = bpm;
            style.rolling = rolling;
            const auto out = host.run (frames / blockSize, blockSize, style);
            events.insert (events.end(), out.begin(), out.end());
        };

        roll (98304, 120.0, true);   // from beat 0 past beat 4
        host.locate (31500);         // loop back to beat 1.3125, between two sixteenths
        roll (102400, 120.0, true);  // past the second pattern's start (beat 5.3125)
        roll (61440, 100.0, true);   // tempo change at frame 133900
        host.locate (230000);        // forward, at 100 BPM
        roll (30720, 100.0, true);
        roll (8192, 100.0, false);   // stop
        roll (20480, 100.0, true);   // and start again where it stopped
        roll (4096, 100.0, false);

        tempoAfterRun = { host.beatAtFrame (0), host.beatAtFrame (133900), host.beatAtFrame (230000) };
        gridOf = [&host] (int64_t frame)
        {
            const double sixteenth = std::round (host.beatAtFrame (frame) * 4.0) / 4.0;
            return host.frameAtBeat (sixteenth);
        };
        for (const auto& e : events)
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
                EXPECT_LE (std::abs ((double) e.transportFrame - gridOf (e.transportFrame)), 1.0)
                    << "note " << (int) e.bytes[1] << " at transport frame " << e.transportFrame << ", block " << blockSize;
        return events;
    }

    static inline fs::path folder;
    static inline std::string stateFile;
    static inline int toolStatus = -1;
    std::vector<double> tempoAfterRun;
    std::function<double (int64_t)> gridOf;
};

std::string describe (const std::vector<MidiEvent>& events, const std::vector<MidiEvent>& reference)
{
    size_t at = 0;
    while (at < events.size() && at < reference.size() && events[at] == reference[at])
        ++at;
    std::string text = "first difference at event " + std::to_string (at) + " of " + std::to_string (events.size())
                       + " / " + std::to_string (reference.size()) + "\n";
    for (const auto* list : { &events, &reference })
    {
        text += list == &events ? "  style:     " : "  reference: ";
        for (size_t i = at >= 3 ? at - 3 : 0; i < list->size() && i < at + 5; ++i)
        {
            const auto& e = (*list)[i];
            char item[64];
            std::snprintf (item, sizeof item, "%lld:%02x/%d/%d ", (long long) e.frame, e.bytes.empty() ? 0 : e.bytes[0],
                           e.bytes.size() > 1 ? e.bytes[1] : 0, e.bytes.size() > 2 ? e.bytes[2] : 0);
            text += item;
        }
        text += "\n";
    }
    return text;
}

int countNoteOns (const std::vector<MidiEvent>& events, int64_t fromFrame, int64_t toFrame)
{
    int count = 0;
    for (const auto& e : events)
        if (e.frame >= fromFrame && e.frame < toFrame && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
            ++count;
    return count;
}

TEST_F (HostStylePlayback, EveryHostStylePlaysTheSameNotesOnTheSameSamples)
{
    // The processor picks a block's pattern where the block starts, so a step
    // right on a pattern change inside a block still comes from the pattern
    // before: each style is compared with time:beat at its own block size.
    std::map<int, std::vector<MidiEvent>> references;
    for (const int blockSize : { 64, 128, 256, 512, 1024 })
        references[blockSize] = play (Transport::beatEveryBlock(), blockSize);

    // The timeline's parts, in run frames: each one plays.
    for (const auto& [blockSize, reference] : references)
    {
        EXPECT_GE (countNoteOns (reference, 0, 98304), 12) << "first roll, block " << blockSize;
        EXPECT_GE (countNoteOns (reference, 98304, 200704), 12) << "after the loop, block " << blockSize;
        EXPECT_GE (countNoteOns (reference, 200704, 262144), 10) << "after the tempo change, block " << blockSize;
        EXPECT_GE (countNoteOns (reference, 262144, 292864), 4) << "after the locate, block " << blockSize;
        EXPECT_EQ (countNoteOns (reference, 292864, 301056), 0) << "while stopped, block " << blockSize;
        EXPECT_GE (countNoteOns (reference, 301056, 321536), 2) << "after the restart, block " << blockSize;
    }

    struct Case
    {
        const char* name;
        Transport style;
        int blockSize;
    };
    const Case cases[] {
        { "Ardour 7, 64 frames (once per beat)", Transport::likeArdour7(), 64 },
        { "Ardour 7, 128 frames", Transport::likeArdour7(), 128 },
        { "Ardour 7, 1024 frames (every block)", Transport::likeArdour7(), 1024 },
        { "jalv 1.6, 256 frames", Transport::likeJalv16(), 256 },
        { "jalv 1.6, 1024 frames", Transport::likeJalv16(), 1024 },
        { "once per beat, 512 frames", Transport::oncePerBeatWithBeat(), 512 },
        { "once per beat, 64 frames", Transport::oncePerBeatWithBeat(), 64 },
    };

    for (const auto& c : cases)
    {
        const auto events = play (c.style, c.blockSize);
        const auto& reference = references.at (c.blockSize);
        EXPECT_EQ (events, reference) << c.name << "\n" << describe (events, reference);
    }
}
} // namespace
