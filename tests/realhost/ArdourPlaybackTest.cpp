// Kadro in Ardour 7 (headless ardour7-lua, "None (Dummy)" backend): a session
// with a MIDI track holding Kadro with the test song's preset and our capture
// processor after it rolls at 120 BPM, loops back once and stops. Ardour
// sends bar and barBeat rounded to its 1920 ticks per beat, never time:beat;
// at 64 frames only once per beat. The saved session, reopened in a second
// process (reopening in the same process hangs in Ardour 7.3), plays the same
// notes from the state Ardour stored.

#include "realhost/ChildProcess.h"
#include "realhost/RealHostSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using namespace KadroRealHost;

constexpr double sampleRate = 48000.0;
constexpr const char* sessionName = "kadro-song";

// Roll from 0 at 120 BPM; past beat 4 back to frame 31360, between two
// sixteenths; 100 BPM from beat 6 (Ardour 7 puts tempo changes on beats),
// which after that loop is a cycle start at both buffer sizes; stop past
// beat 7.25.
constexpr int64_t loopAt = 96000, loopTo = 31360, stopAt = 180000;
constexpr int64_t tempoChangeAt = 144000;
constexpr double tempoAfterChange = 100.0;

// What the session plays: the loop, the stop and the tempo (a start tempo of
// 120 BPM changing at tempoAt, or, with tempoAt 0, one tempo throughout).
struct Script
{
    int64_t loopAt = ::loopAt, loopTo = ::loopTo, stopAt = ::stopAt;
    int64_t tempoAt = tempoChangeAt;
    double tempo = tempoAfterChange;

    KadroRealHost::TempoMap tempoMap() const
    {
        if (tempoAt == 0)
            return KadroRealHost::TempoMap (sampleRate, tempo);
        KadroRealHost::TempoMap map (sampleRate, 120.0);
        map.addChange (tempoAt, tempo);
        return map;
    }
};

KadroRealHost::TempoMap sessionTempoMap() { return Script().tempoMap(); }

struct Stretch
{
    int64_t first = 0, end = 0; // first cycle's frame, and the frame after the last cycle
};

struct ArdourRun
{
    int exitCode = -1;
    std::string output;
    std::vector<std::string> processors;
    std::vector<Stretch> stretches;
    std::vector<Cycle> cycles;
    std::vector<PlayedEvent> events;
};

// The note-ons two runs both played: the loop and the stop come where the
// script saw the transport pass, a few cycles apart from run to run, so only
// the frames both runs rolled through in the same stretch count.
std::pair<std::vector<PlayedEvent>, std::vector<PlayedEvent>> commonNoteOns (const ArdourRun& a, const ArdourRun& b)
{
    std::pair<std::vector<PlayedEvent>, std::vector<PlayedEvent>> result;
    const auto within = [&a, &b] (const PlayedEvent& e)
    {
        const auto s = (size_t) e.stretch;
        if (s == 0 || s > a.stretches.size() || s > b.stretches.size())
            return false;
        const auto from = std::max (a.stretches[s - 1].first, b.stretches[s - 1].first);
        const auto to = std::min (a.stretches[s - 1].end, b.stretches[s - 1].end);
        return e.frame >= from && e.frame < to;
    };
    for (const auto& e : noteOns (a.events))
        if (within (e))
            result.first.push_back (e);
    for (const auto& e : noteOns (b.events))
        if (within (e))
            result.second.push_back (e);
    return result;
}

class RealHostArdour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = std::make_unique<Scratch> ("ardour");
        song = writeSong (scratch->root().getChildFile ("presets").getChildFile ("kadro-test-song.lv2"));
        ASSERT_FALSE (song.chunk.isEmpty());

        // Ardour's own configuration: the dummy backend shown, and the capture
        // script where Ardour looks for Lua processors.
        const auto config = scratch->root().getChildFile ("config").getChildFile ("ardour7");
        ASSERT_TRUE (config.getChildFile ("scripts").createDirectory());
        ASSERT_TRUE (config.getChildFile ("config").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
            "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n</Ardour>\n"));
        ASSERT_TRUE (juce::File (KADRO_ARDOUR_SCRIPTS).getChildFile ("kadro_capture.lua")
                         .copyFileTo (config.getChildFile ("scripts").getChildFile ("kadro_capture.lua")));
        scratch->root().getChildFile ("home").createDirectory();
    }

    // One ardour7-lua process: "create" makes, plays and saves the session;
    // "reopen" loads it and plays again, with the preset no longer on LV2_PATH.
    ArdourRun play (const std::string& mode, int bufferSize, const Script& script = {})
    {
        const auto lv2Path = mode == "create" ? std::string (KADRO_LV2_PATH) + ":" + scratch->path ("presets")
                                              : std::string (KADRO_LV2_PATH);
        const auto environment = environmentWith ({
            { "HOME", scratch->path ("home") },
            { "XDG_CONFIG_HOME", scratch->path ("config") },
            { "LV2_PATH", lv2Path },
            { "DISPLAY", "" },
            { "WAYLAND_DISPLAY", "" },
        });

        const auto outputPath = scratch->path (juce::String (mode) + "-" + juce::String (bufferSize) + ".log");
        ArdourRun run;
        run.exitCode = runProgram ({ "ardour7-lua", juce::File (KADRO_ARDOUR_SCRIPTS).getChildFile ("play_song.lua").getFullPathName().toStdString(),
                                     mode, scratch->path ("session"), sessionName, std::to_string (bufferSize),
                                     std::to_string (script.loopAt), std::to_string (script.loopTo),
                                     std::to_string (script.stopAt), std::to_string (script.tempoAt),
                                     std::to_string (script.tempo) },
                                   environment, outputPath, 90);
        run.output = readFile (outputPath);

        std::istringstream lines (run.output);
        std::string line;
        while (std::getline (lines, line))
        {
            std::istringstream fields (line);
            std::string tag, kind;
            fields >> tag >> kind;
            if (tag != "KADRO")
                continue;
            if (kind == "PROCESSORS")
            {
                std::string list;
                std::getline (fields >> std::ws, list);
                juce::StringArray names;
                names.addTokens (juce::String (list), "|", "");
                for (const auto& n : names)
                    run.processors.push_back (n.toStdString());
            }
            else if (kind == "S")
            {
                // A stretch of rolling cycles: first start, last start, length.
                int64_t first = 0, last = 0;
                int length = 0;
                fields >> first >> last >> length;
                run.stretches.push_back ({ first, last + length });
                const auto tempoMap = script.tempoMap();
                if (! run.cycles.empty())
                    run.cycles.push_back ({ run.cycles.back().frame + run.cycles.back().length, length, false, script.tempo, 0.0 });
                for (int64_t f = first; length > 0 && f <= last; f += length)
                    run.cycles.push_back ({ f, length, true, tempoMap.bpmAt (f), tempoMap.beatAt (f) });
            }
            else if (kind == "E")
            {
                int64_t cycle = 0, offset = 0;
                PlayedEvent e;
                fields >> cycle >> offset >> e.stretch >> e.status >> e.data1 >> e.data2;
                e.rolling = e.stretch > 0;
                e.frame = cycle + (e.rolling ? offset : 0);
                run.events.push_back (e);
            }
        }
        return run;
    }

    // What every run must show: Kadro right before the capture, a loop back,
    // and the notes on the grid and equal to Kadro handed the exact beat.
    void expectPlayedInTime (const ArdourRun& run, const std::string& what)
    {
        ASSERT_NE (run.exitCode, 127) << "ardour7-lua not found: install the Debian package ardour";
        ASSERT_EQ (run.exitCode, 0) << what << ":\n" << run.output;
        ASSERT_NE (run.output.find ("KADRO DONE"), std::string::npos) << what << ":\n" << run.output;

        const auto kadro = std::find (run.processors.begin(), run.processors.end(), "Kadro");
        ASSERT_NE (kadro, run.processors.end()) << what;
        ASSERT_NE (kadro + 1, run.processors.end()) << what;
        EXPECT_EQ (*(kadro + 1), "Kadro Test Capture") << what;

        const auto rolled = std::count_if (run.cycles.begin(), run.cycles.end(), [] (const Cycle& c) { return c.rolling; });
        EXPECT_GT (rolled, 0) << what;
        EXPECT_TRUE (std::any_of (run.cycles.begin(), run.cycles.end(),
                                  [] (const Cycle& c) { return c.rolling && c.frame == loopTo; }))
            << what << ": the transport never rolled from the loop's target";

        const auto played = noteOns (run.events);
        EXPECT_GE (played.size(), 30u) << what;
        EXPECT_TRUE (std::any_of (run.cycles.begin(), run.cycles.end(),
                                  [] (const Cycle& c) { return c.rolling && c.frame == tempoChangeAt; }))
            << what << ": no cycle started on the tempo change";
        EXPECT_GE (std::count_if (played.begin(), played.end(), [] (const PlayedEvent& e) { return e.frame > tempoChangeAt; }), 4)
            << what << ": too few notes after the tempo change";
        expectOnTheSixteenthGrid (played, sessionTempoMap(), what);

        const auto reference = noteOns (playReference (song.chunk, sampleRate, run.cycles));
        EXPECT_EQ (firstDifference (played, reference), "") << what;
    }

    std::unique_ptr<Scratch> scratch;
    Song song;
};

TEST_F (RealHostArdour, PlaysTheSongOnTheGridAt64Frames)
{
    const auto run = play ("create", 64);
    expectPlayedInTime (run, "Ardour at 64 frames");
}

TEST_F (RealHostArdour, PlaysTheSongOnTheGridAt1024FramesAndTheReopenedSessionPlaysTheSameNotes)
{
    const auto first = play ("create", 1024);
    expectPlayedInTime (first, "Ardour at 1024 frames");
    ASSERT_FALSE (HasFatalFailure());

    // Ardour kept Kadro's state in the session folder.
    const auto states = scratch->root().getChildFile ("session").getChildFile ("plugins")
                            .findChildFiles (juce::File::findFiles, true, "state.ttl");
    ASSERT_FALSE (states.isEmpty()) << "no plug-in state saved with the session";
    EXPECT_TRUE (states[0].loadFileAsString().contains ("urn:mirale:kadro:StateString"));

    const auto second = play ("reopen", 1024);
    expectPlayedInTime (second, "reopened session");
    ASSERT_EQ (second.stretches.size(), first.stretches.size());
    const auto [before, after] = commonNoteOns (first, second);
    EXPECT_GE (before.size(), 30u);
    EXPECT_EQ (firstDifference (after, before), "") << "reopened against first";
}

// The two-pattern song at 97 BPM with 1,024-frame buffers, where no bar line
// falls on a buffer's edge, through a loop from beat 6.5 back to beat 2.875
// (across the change from A to B at beat 4): every step plays the pattern of
// its own bar, as the song says.
TEST_F (RealHostArdour, PlaysTheTwoPatternSongAt97BpmWith1024FrameBuffers)
{
    song = writeTwoPatternSong (scratch->root().getChildFile ("presets").getChildFile ("kadro-test-song.lv2"));
    ASSERT_FALSE (song.chunk.isEmpty());

    constexpr double bpm = 97.0;
    const auto frameOf = [] (double beat) { return (int64_t) std::llround (beat * 60.0 / bpm * sampleRate); };
    Script script;
    script.loopAt = frameOf (6.5);
    script.loopTo = frameOf (2.875);
    script.stopAt = frameOf (14.0);
    script.tempoAt = 0;
    script.tempo = bpm;

    const auto run = play ("create", 1024, script);
    ASSERT_NE (run.exitCode, 127) << "ardour7-lua not found: install the Debian package ardour";
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_NE (run.output.find ("KADRO DONE"), std::string::npos) << run.output;
    EXPECT_TRUE (std::any_of (run.cycles.begin(), run.cycles.end(),
                              [&] (const Cycle& c) { return c.rolling && c.frame == script.loopTo; }))
        << "the transport never rolled from the loop's target";

    const auto played = noteOns (run.events);
    expectTwoPatternSongNotes (played, run.cycles, bpm, sampleRate, "Ardour at 97 BPM, 1024 frames");

    const auto reference = noteOns (playReference (song.chunk, sampleRate, run.cycles));
    EXPECT_EQ (firstDifference (played, reference), "");
}
} // namespace
