// Kadro in jalv on a JACK server with the dummy driver. Our rig is the JACK
// timebase master: it rolls the transport through a loop back, a tempo change,
// a locate forward and a stop, and records what jalv's Kadro sends with the
// transport frame. jalv sends bar and barBeat without time:beat, and only when
// the transport changes.

#include "realhost/ChildProcess.h"
#include "realhost/RealHostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <unistd.h>

namespace
{
using namespace KadroRealHost;

constexpr double sampleRate = 48000.0;
constexpr int period = 256;

// The transport script, in frames at 48 kHz: 120 BPM from the start; at beat 4
// back to beat 1; from frame 120000 (beat 5, a cycle start after the loop)
// 100 BPM; at beat 6 forward to a frame between two sixteenths; stop soon after.
constexpr int64_t loopAt = 96000, loopTo = 24000;
constexpr int64_t tempoChangeAt = 120000;
constexpr double tempoAfterChange = 100.0;
constexpr int64_t locateAt = 148800, locateTo = 200000;
constexpr int64_t stopAt = 230000;

struct RigLog
{
    std::vector<Cycle> cycles;
    std::vector<PlayedEvent> events;
};

RigLog readRigLog (const std::string& text, const TempoMap& tempoMap)
{
    RigLog log;
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        std::string kind;
        fields >> kind;
        if (kind == "C")
        {
            Cycle c;
            int rolling = 0;
            fields >> c.frame >> c.length >> rolling >> c.bpm;
            c.rolling = rolling != 0;
            c.beat = tempoMap.beatAt (c.frame);
            log.cycles.push_back (c);
        }
        else if (kind == "E")
        {
            PlayedEvent e;
            int64_t cycleFrame = 0, offset = 0;
            int rolling = 0, size = 0;
            fields >> e.frame >> cycleFrame >> offset >> rolling >> size >> e.status >> e.data1 >> e.data2;
            e.rolling = rolling != 0;
            log.events.push_back (e);
        }
    }
    return log;
}

// Plays a song's preset in jalv on a JACK server at the period, with our rig
// as timebase master running the script; returns the rig's exit code and
// leaves its log in the scratch folder's "rig.log".
int playInJalv (const Scratch& scratch, const Song& song, int period, const std::vector<std::string>& script)
{
    scratch.root().getChildFile ("home").createDirectory();

    const auto server = "kadro-test-" + std::to_string (::getpid());
    const auto environment = environmentWith ({
        { "HOME", scratch.path ("home") },
        { "LV2_PATH", KADRO_LV2_PATH },
        { "JACK_DEFAULT_SERVER", server },
        { "JACK_NO_START_SERVER", "1" },
        { "JACK_NO_AUDIO_RESERVATION", "1" },
        { "DISPLAY", noDisplay },
        { "WAYLAND_DISPLAY", "" },
    });

    // Synchronous mode with a long client time-out: every client runs every
    // cycle, however loaded the machine is.
    if (! isOnPath ("jackd") || ! isOnPath ("jalv"))
    {
        ADD_FAILURE() << "jackd or jalv not found: install the Debian packages jackd2 and jalv";
        return -1;
    }

    ChildProcess jackd;
    EXPECT_TRUE (jackd.start ({ "jackd", "--no-realtime", "--sync", "--timeout", "5000", "--name", server, "-d", "dummy",
                                "-r", "48000", "-p", std::to_string (period) },
                              environment, scratch.path ("jackd.log")));
    if (runProgram ({ KADRO_JACK_RIG, "--wait-server", "60" }, environment, scratch.path ("wait.log"), 70) != 0)
    {
        ADD_FAILURE() << readFile (scratch.path ("jackd.log"));
        return -1;
    }

    ChildProcess jalv;
    EXPECT_TRUE (jalv.start ({ "jalv", "-l", song.bundle.getFullPathName().toStdString(), "-n", "kadro-jalv", "-x" },
                             environment, scratch.path ("jalv.log"), true));

    std::vector<std::string> rigCommand { KADRO_JACK_RIG, "--connect", "kadro-jalv:out", "--log", scratch.path ("rig.log") };
    rigCommand.insert (rigCommand.end(), script.begin(), script.end());
    const int rig = runProgram (rigCommand, environment, scratch.path ("rig-run.log"), hangLimitSeconds + 20);

    // jalv leaves when its input closes; the server when told to.
    jalv.closeInput();
    jalv.wait (5.0);
    jalv.stop (2.0);
    jackd.stop (5.0);

    EXPECT_EQ (rig, 0) << readFile (scratch.path ("rig-run.log")) << "\njalv:\n" << readFile (scratch.path ("jalv.log"));
    return rig;
}

TEST (RealHostJalv, PlaysTheSongOnTheSixteenthGridThroughLoopTempoChangeLocateAndStop)
{
    Scratch scratch ("jalv");
    const auto song = writeSong (scratch.root().getChildFile ("song"));
    ASSERT_FALSE (song.chunk.isEmpty());

    const int rig = playInJalv (scratch, song, period,
                                { "--bpm", "120", "--tempo", std::to_string (tempoChangeAt) + ":100",
                                  "--locate", std::to_string (loopAt) + ":" + std::to_string (loopTo),
                                  "--locate", std::to_string (locateAt) + ":" + std::to_string (locateTo),
                                  "--stop", std::to_string (stopAt), "--timeout", hangLimit });
    ASSERT_EQ (rig, 0);

    TempoMap tempoMap (sampleRate, 120.0);
    tempoMap.addChange (tempoChangeAt, tempoAfterChange);
    const auto log = readRigLog (readFile (scratch.path ("rig.log")), tempoMap);
    ASSERT_FALSE (log.cycles.empty());

    // The run did what the script says: a cycle started on the tempo change,
    // and the transport passed each part rolling.
    bool changeOnCycle = false;
    for (const auto& c : log.cycles)
        changeOnCycle = changeOnCycle || (c.rolling && c.frame == tempoChangeAt);
    EXPECT_TRUE (changeOnCycle) << "no cycle started at the tempo change";

    const auto played = noteOns (log.events);
    const auto countIn = [&played] (int64_t from, int64_t to)
    {
        return std::count_if (played.begin(), played.end(), [=] (const PlayedEvent& e) { return e.frame >= from && e.frame < to; });
    };
    EXPECT_GE (countIn (0, loopAt), 20) << "before the loop";
    EXPECT_GE (countIn (loopTo, tempoChangeAt), 20) << "after the loop";
    EXPECT_GE (countIn (tempoChangeAt, locateAt), 5) << "after the tempo change";
    EXPECT_GE (countIn (locateTo, stopAt + period), 2) << "after the locate";

    expectOnTheSixteenthGrid (played, tempoMap, "jalv");
    expectNoNoteLeftOn (log.events, "jalv");

    // Note for note what Kadro plays when handed the exact beat every cycle.
    const auto reference = playReference (song.chunk, sampleRate, log.cycles);
    EXPECT_EQ (firstDifference (log.events, reference), "");
}

// The two-pattern song at 97 BPM with 1,024-frame periods, where no bar line
// falls on a period's edge, through a loop from beat 6.5 back to beat 2.875
// (across the change from A to B at beat 4): every step plays the pattern
// of its own bar, as the song says.
TEST (RealHostJalv, PlaysTheTwoPatternSongAt97BpmWith1024FramePeriods)
{
    Scratch scratch ("jalv-two-patterns");
    const auto song = writeTwoPatternSong (scratch.root().getChildFile ("song"));
    ASSERT_FALSE (song.chunk.isEmpty());

    constexpr double bpm = 97.0;
    const auto frameOf = [] (double beat) { return (int64_t) std::llround (beat * 60.0 / bpm * sampleRate); };
    const int rig = playInJalv (scratch, song, 1024,
                                { "--bpm", "97", "--locate", std::to_string (frameOf (6.5)) + ":" + std::to_string (frameOf (2.875)),
                                  "--stop", std::to_string (frameOf (16.0)), "--timeout", hangLimit });
    ASSERT_EQ (rig, 0);

    const auto log = readRigLog (readFile (scratch.path ("rig.log")), TempoMap (sampleRate, bpm));
    ASSERT_FALSE (log.cycles.empty());

    const auto played = noteOns (log.events);
    expectTwoPatternSongNotes (played, log.cycles, bpm, sampleRate, "jalv at 97 BPM, 1024 frames");
    expectNoNoteLeftOn (log.events, "jalv at 97 BPM");

    const auto reference = playReference (song.chunk, sampleRate, log.cycles);
    EXPECT_EQ (firstDifference (log.events, reference), "");
}
} // namespace
