// Kadro in Ardour 7 (headless ardour7-lua, "None (Dummy)" backend): a session
// with a MIDI track holding Kadro with the test song's preset and our capture
// processor after it rolls at 120 BPM, locates back once and stops. Ardour
// sends bar and barBeat rounded to its 1920 ticks per beat, never time:beat;
// at 64 frames only once per beat. The saved session, reopened in a second
// process (reopening in the same process hangs in Ardour 7.3), plays the same
// notes from the state Ardour stored. The locate and the stop are made by the
// capture in Ardour's process thread at the cycle the transport gets there,
// so a machine too busy to keep up in real time only makes a run slower.

#include "lv2host/SongReference.h"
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

// What the session plays: "roll" from frame 0 with a locate from loopAt back
// to loopTo (none when loopAt is -1), "loop" the session's loop range, or
// "none"; the stop once the transport reaches stopAt after that many wraps;
// the tempo (a start tempo of 120 BPM changing at tempoAt, or, with tempoAt 0,
// one tempo throughout), set when the session is made, as is a range marker
// from rangeFrom to rangeTo (none when rangeFrom is -1).
struct Script
{
    std::string play = "roll";
    int64_t loopAt = ::loopAt, loopTo = ::loopTo, stopAt = ::stopAt;
    int wraps = 1;
    int64_t tempoAt = tempoChangeAt;
    double tempo = tempoAfterChange;
    int64_t rangeFrom = -1, rangeTo = -1;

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
    int64_t loopStart = -1, loopEnd = -1; // the loop range played
    int wraps = -1;                       // rolling cycles that started before the one before them
    std::string latency;                  // the session's worst preroll and the track's signal latency
    std::vector<Stretch> stretches;
    std::vector<Cycle> cycles;
    std::vector<PlayedEvent> events;
};

class RealHostArdour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (isOnPath ("ardour7-lua")) << "ardour7-lua not found: install the Debian package ardour";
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

    // One ardour7-lua process: "create" makes the session, plays the script
    // and saves it; "reopen" loads it and plays the script, with the preset
    // no longer on LV2_PATH.
    ArdourRun play (const std::string& mode, int bufferSize, const Script& script = {})
    {
        struct RawStretch
        {
            int64_t first = 0, last = 0;
            int length = 0;
        };
        std::vector<RawStretch> rawStretches;
        struct RawEvent
        {
            int64_t cycle = 0, offset = 0;
            PlayedEvent event;
        };
        std::vector<RawEvent> rawEvents;

        const auto lv2Path = mode == "create" ? std::string (KADRO_LV2_PATH) + ":" + scratch->path ("presets")
                                              : std::string (KADRO_LV2_PATH);
        const auto environment = environmentWith ({
            { "HOME", scratch->path ("home") },
            { "XDG_CONFIG_HOME", scratch->path ("config") },
            { "LV2_PATH", lv2Path },
            { "DISPLAY", noDisplay },
            { "WAYLAND_DISPLAY", "" },
        });

        const auto outputPath = scratch->path (juce::String (mode) + "-" + juce::String (script.play) + "-"
                                               + juce::String (bufferSize) + ".log");
        std::vector<std::string> args {
            "ardour7-lua", juce::File (KADRO_ARDOUR_SCRIPTS).getChildFile ("play_song.lua").getFullPathName().toStdString(),
            "mode=" + mode, "dir=" + scratch->path ("session"), std::string ("name=") + sessionName,
            "buffer=" + std::to_string (bufferSize), "play=" + script.play,
            "locateAt=" + std::to_string (script.loopAt), "locateTo=" + std::to_string (script.loopTo),
            "stopAt=" + std::to_string (script.stopAt), "wraps=" + std::to_string (script.wraps),
            "tempoAt=" + std::to_string (script.tempoAt), "tempo=" + std::to_string (script.tempo),
            "limit=" + hangLimit
        };
        if (script.rangeFrom >= 0)
        {
            args.push_back ("rangeFrom=" + std::to_string (script.rangeFrom));
            args.push_back ("rangeTo=" + std::to_string (script.rangeTo));
        }

        // The script gives up waiting for the transport program at the
        // limit; this one only ends a host that hangs.
        ArdourRun run;
        run.exitCode = runProgram (args, environment, outputPath, hangLimitSeconds + 20);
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
            else if (kind == "LOOP")
                fields >> run.loopStart >> run.loopEnd;
            else if (kind == "WRAPS")
                fields >> run.wraps;
            else if (kind == "LATENCY")
                std::getline (fields >> std::ws, run.latency);
            else if (kind == "S")
            {
                // A stretch of rolling cycles: first start, last start, length.
                RawStretch stretch;
                fields >> stretch.first >> stretch.last >> stretch.length;
                rawStretches.push_back (stretch);
            }
            else if (kind == "E")
            {
                RawEvent raw;
                fields >> raw.cycle >> raw.offset >> raw.event.stretch >> raw.event.status >> raw.event.data1 >> raw.event.data2;
                rawEvents.push_back (raw);
            }
        }

        // A cycle in which Ardour reports its transport rolling but the
        // playhead stands still: the next rolling cycle starts at the same
        // sample. Ardour starts its transport with such a cycle now and then
        // (more often on a busy machine); the processors are not played in
        // it (Kadro hears no roll and plays nothing), so it counts as a
        // stopped cycle, and a stretch of only that cycle as none.
        const auto tempoMap = script.tempoMap();
        // By the capture's stretch number: ours (0: none), and the cycle in
        // it that stood still (-1: none).
        std::vector<int> renumbered (rawStretches.size() + 1, 0);
        std::vector<int64_t> stoodStill (rawStretches.size() + 1, -1);
        for (size_t i = 0; i < rawStretches.size(); ++i)
        {
            auto stretch = rawStretches[i];
            if (i + 1 < rawStretches.size() && rawStretches[i + 1].first == stretch.last)
            {
                stoodStill[i + 1] = stretch.last;
                stretch.last -= stretch.length;
            }
            if (stretch.length <= 0 || stretch.last < stretch.first)
                continue;

            run.stretches.push_back ({ stretch.first, stretch.last + stretch.length });
            renumbered[i + 1] = (int) run.stretches.size();
            if (! run.cycles.empty())
                run.cycles.push_back ({ run.cycles.back().frame + run.cycles.back().length, stretch.length, false, script.tempo, 0.0 });
            for (int64_t f = stretch.first; f <= stretch.last; f += stretch.length)
                run.cycles.push_back ({ f, stretch.length, true, tempoMap.bpmAt (f), tempoMap.beatAt (f) });
        }

        for (const auto& raw : rawEvents)
        {
            auto e = raw.event;
            const bool known = e.stretch > 0 && e.stretch < (int) renumbered.size();
            e.stretch = known && raw.cycle != stoodStill[(size_t) e.stretch] ? renumbered[(size_t) e.stretch] : 0;
            e.rolling = e.stretch > 0;
            e.frame = raw.cycle + (e.rolling ? raw.offset : 0);
            run.events.push_back (e);
        }
        return run;
    }

    // The preset bundle the "create" runs find on LV2_PATH.
    juce::File presetBundle() const { return scratch->root().getChildFile ("presets").getChildFile ("kadro-test-song.lv2"); }

    juce::File sessionFile() const
    {
        return scratch->root().getChildFile ("session").getChildFile (juce::String (sessionName) + ".ardour");
    }

    // The host ran the script to its end.
    static void expectRan (const ArdourRun& run, const std::string& what)
    {
        ASSERT_EQ (run.exitCode, 0) << what << ":\n" << run.output;
        ASSERT_NE (run.output.find ("KADRO DONE"), std::string::npos) << what << ":\n" << run.output;
    }

    // What every run must show: Kadro right before the capture, a loop back,
    // and the notes on the grid and equal to Kadro handed the exact beat.
    void expectPlayedInTime (const ArdourRun& run, const std::string& what)
    {
        expectRan (run, what);
        if (HasFatalFailure())
            return;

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

    // The transport program runs at the same cycles every time, so the
    // reopened session rolls through the same frames.
    const auto second = play ("reopen", 1024);
    expectPlayedInTime (second, "reopened session");
    ASSERT_EQ (second.stretches.size(), first.stretches.size());
    for (size_t i = 0; i < first.stretches.size(); ++i)
    {
        EXPECT_EQ (second.stretches[i].first, first.stretches[i].first) << "stretch " << i;
        EXPECT_EQ (second.stretches[i].end, first.stretches[i].end) << "stretch " << i;
    }
    EXPECT_EQ (firstDifference (noteOns (second.events), noteOns (first.events)), "") << "reopened against first";
}

// The two-pattern song at 97 BPM with 1,024-frame buffers, where no bar line
// falls on a buffer's edge, through a loop from beat 6.5 back to beat 2.875
// (across the change from A to B at beat 4): every step plays the pattern of
// its own bar, as the song says.
TEST_F (RealHostArdour, PlaysTheTwoPatternSongAt97BpmWith1024FrameBuffers)
{
    song = writeTwoPatternSong (presetBundle());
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
    expectRan (run, "Ardour at 97 BPM");
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_TRUE (std::any_of (run.cycles.begin(), run.cycles.end(),
                              [&] (const Cycle& c) { return c.rolling && c.frame == script.loopTo; }))
        << "the transport never rolled from the loop's target";

    const auto played = noteOns (run.events);
    expectTwoPatternSongNotes (played, run.cycles, bpm, sampleRate, "Ardour at 97 BPM, 1024 frames");

    const auto reference = noteOns (playReference (song.chunk, sampleRate, run.cycles));
    EXPECT_EQ (firstDifference (played, reference), "");
}

// A song saved with Auto-Advance on: the session made from its preset and
// saved, reopened in a new process, rolls from the first section into the
// second and back, each bar playing its own section.
TEST_F (RealHostArdour, ReopenedSessionSavedWithAutoAdvancePlaysTheSecondSection)
{
    const auto sections = twoSectionSong();
    song = writeSong (presetBundle(), sections, true);
    ASSERT_FALSE (song.chunk.isEmpty());

    Script build;
    build.play = "none";
    build.tempoAt = 0;
    build.tempo = 120.0;
    expectRan (play ("create", 1024, build), "session with Auto-Advance");
    ASSERT_FALSE (HasFatalFailure());

    // Two and a half bars: the Verse, the Chorus, half the Verse again.
    Script roll = build;
    roll.play = "roll";
    roll.loopAt = -1;
    roll.wraps = 0;
    roll.stopAt = 252000;
    const auto run = play ("reopen", 1024, roll);
    expectRan (run, "reopened session with Auto-Advance");
    ASSERT_FALSE (HasFatalFailure());

    const auto played = noteOns (run.events);
    const auto snares = std::count_if (played.begin(), played.end(), [] (const PlayedEvent& e)
                                       { return e.data1 == 38 && e.frame >= 4 * 24000 && e.frame < 8 * 24000; });
    EXPECT_EQ (snares, 4) << "the Chorus's four snares in the second bar; played: " << describe (played);
    expectSongNotes (sections, true, played, run.cycles, 120.0, sampleRate, "reopened session with Auto-Advance", 20);
}

// A loop from beat 1 to beat 2 at 120 BPM with 1,024-frame buffers on a track
// without latency compensation: Ardour ends a cycle at the loop's end and
// hands the rest of it on from the loop's start. The step at the loop's start
// holds a snare and the step just past its end a kick: after every wrap the
// snare sounds at the loop's start, and no kick at all.
TEST_F (RealHostArdour, LoopWithoutLatencyPlaysTheLoopStartStepAfterEveryWrap)
{
    const std::vector<KadroTest::Songs::Section> sections {
        { "Loop", { { "L", { { "BD", "a.......a......." }, { "SN", "....a.......a..." }, { "CH", "..x...x...x...x." } }, {}, 1 } }, 1 }
    };
    song = writeSong (presetBundle(), sections, false);
    ASSERT_FALSE (song.chunk.isEmpty());

    constexpr int64_t loopStart = 24000, loopEnd = 48000;
    constexpr int wraps = 3;
    namespace Reference = KadroTest::Reference;
    const auto stepAt = [&] (int64_t frame)
    { return Reference::noteOns (sections, false, 0, 120.0, sampleRate, (double) frame / 24000.0, (double) frame / 24000.0 + 0.25); };
    const auto startStep = stepAt (loopStart), endStep = stepAt (loopEnd);
    ASSERT_FALSE (startStep.empty());
    ASSERT_FALSE (endStep.empty());
    ASSERT_NE (startStep.front().note, endStep.front().note);

    // The range made with the session becomes its loop range.
    Script build;
    build.play = "none";
    build.tempoAt = 0;
    build.tempo = 120.0;
    build.rangeFrom = loopStart;
    build.rangeTo = loopEnd;
    expectRan (play ("create", 1024, build), "session with a range");
    ASSERT_FALSE (HasFatalFailure());
    const auto text = sessionFile().loadFileAsString();
    ASSERT_EQ (text.indexOf ("flags=\"IsRangeMarker\""), text.lastIndexOf ("flags=\"IsRangeMarker\""));
    ASSERT_GE (text.indexOf ("flags=\"IsRangeMarker\""), 0) << text;
    ASSERT_TRUE (sessionFile().replaceWithText (text.replace ("flags=\"IsRangeMarker\"", "flags=\"IsAutoLoop,IsHidden\"")));

    // Looped until the transport passes the loop's start after the last wrap.
    Script loop = build;
    loop.play = "loop";
    loop.loopAt = -1;
    loop.wraps = wraps;
    loop.stopAt = loopStart + 1;
    const auto run = play ("reopen", 1024, loop);
    expectRan (run, "loop");
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (run.loopStart, loopStart);
    ASSERT_EQ (run.loopEnd, loopEnd);
    EXPECT_EQ (run.latency, "0 0") << "the track has latency";
    EXPECT_EQ (run.wraps, wraps);

    // Where Ardour wrapped: a stretch of cycles that ends at the loop's end,
    // then one that starts at its start.
    std::vector<int> afterWrap; // the stretches (from 1) that start at a wrap
    std::string stretches;
    for (size_t i = 0; i < run.stretches.size(); ++i)
    {
        stretches += std::to_string (run.stretches[i].first) + "-" + std::to_string (run.stretches[i].end) + " ";
        if (i > 0 && run.stretches[i - 1].end == loopEnd && run.stretches[i].first == loopStart)
            afterWrap.push_back ((int) i + 1);
    }
    ASSERT_EQ (afterWrap.size(), (size_t) wraps) << "Ardour did not end a cycle at the loop's end; stretches: " << stretches
                                                  << "\nnotes: " << describe (run.events, 200);

    const auto played = noteOns (run.events);
    for (const int stretch : afterWrap)
    {
        std::vector<Reference::NoteOn> atStart;
        for (const auto& e : played)
            if (e.stretch == stretch && e.frame == loopStart)
                atStart.push_back ({ e.frame, e.data1, e.data2 });
        std::string difference;
        EXPECT_TRUE (Reference::sameNotes (atStart, startStep, difference))
            << "after the wrap into stretch " << stretch << ": " << difference << "\nnotes: " << describe (played, 100);
    }
    EXPECT_FALSE (std::any_of (played.begin(), played.end(), [&] (const PlayedEvent& e) { return e.data1 == endStep.front().note; }))
        << "the step past the loop's end sounded: " << describe (played, 100);
    expectSongNotes (sections, false, played, run.cycles, 120.0, sampleRate, "loop", 2 * wraps + 1);
}
} // namespace
