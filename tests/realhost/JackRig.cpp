// kadro_jack_rig: a small JACK client that plays a host's transport and
// records what a plug-in host sends back.
//
// - Timebase master: the transport's bar, beat and tick come from a fixed
//   tempo map (a start tempo and tempo changes at given frames), with a fine
//   tick (1 920 000 per beat) so that the position is exact to the sample.
// - Transport script: locate to the start frame and roll once there; each time the
//   rolling transport reaches a "locate" frame, locate to its target; once it
//   reaches the stop frame, stop, and finish some cycles later.
// - MIDI recorder: one MIDI input port, connected from the given port, logs
//   every event with the transport frame it falls on; every cycle is logged
//   too (frame, length, rolling, tempo), so a test can replay the run.
//
//   kadro_jack_rig --wait-server SECONDS
//   kadro_jack_rig --connect PORT --log FILE [--bpm B] [--tempo FRAME:BPM]...
//                  [--start FRAME] [--locate AT:TO]... --stop FRAME [--timeout SECONDS]
//
// The JACK server is the one named by JACK_DEFAULT_SERVER; the rig never
// starts one. Exit code 0 on success, 1 on a failure it names on stderr.

#include "realhost/TempoMap.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double ticksPerBeat = 1920000.0;
constexpr int cyclesAfterStop = 16;

struct Locate
{
    jack_nframes_t at, to;
};

struct CycleRecord
{
    jack_nframes_t frame, length;
    bool rolling;
    double bpm;
};

struct EventRecord
{
    jack_nframes_t frame; // transport frame of the event
    jack_nframes_t cycleFrame;
    jack_nframes_t offset;
    bool rolling;
    uint8_t bytes[3];
    uint8_t size;
};

struct Rig
{
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    KadroRealHost::TempoMap tempoMap;
    double beatsPerBar = 4.0;
    jack_nframes_t startFrame = 0, stopFrame = 0;
    std::vector<Locate> locates;

    // Process thread state.
    size_t nextLocate = 0;
    bool awaitingLocate = false;
    bool stopRequested = false;
    int cyclesStopped = 0;
    std::atomic<bool> armed { false }, started { false }, finished { false };

    // Storage reserved up front: the process thread never allocates.
    std::vector<CycleRecord> cycles;
    std::vector<EventRecord> events;
    std::atomic<bool> overflow { false };
};

int process (jack_nframes_t nframes, void* arg)
{
    auto& rig = *static_cast<Rig*> (arg);
    jack_position_t pos;
    const auto state = jack_transport_query (rig.client, &pos);
    const bool rolling = state == JackTransportRolling;

    // Rolls once the transport stands stopped at the start and the recorder
    // is connected, logging from that cycle on.
    if (rig.armed && ! rig.started && ! rolling && pos.frame == rig.startFrame && jack_port_connected (rig.input) > 0)
    {
        rig.started = true;
        jack_transport_start (rig.client);
    }

    if (rig.started && ! rig.finished)
    {
        if (rig.cycles.size() < rig.cycles.capacity())
            rig.cycles.push_back ({ pos.frame, nframes, rolling, rig.tempoMap.bpmAt (pos.frame) });
        else
            rig.overflow = true;

        auto* buffer = jack_port_get_buffer (rig.input, nframes);
        const auto count = jack_midi_get_event_count (buffer);
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            if (jack_midi_event_get (&event, buffer, i) != 0)
                continue;
            if (rig.events.size() == rig.events.capacity())
            {
                rig.overflow = true;
                break;
            }
            EventRecord record {};
            record.cycleFrame = pos.frame;
            record.offset = event.time;
            record.rolling = rolling;
            record.frame = pos.frame + (rolling ? event.time : 0);
            record.size = (uint8_t) std::min<size_t> (event.size, 3);
            std::memcpy (record.bytes, event.buffer, record.size);
            rig.events.push_back (record);
        }

        // The script: locates while rolling, then the stop.
        if (rolling && rig.awaitingLocate && pos.frame == rig.locates[rig.nextLocate - 1].to)
            rig.awaitingLocate = false;

        if (rolling && ! rig.awaitingLocate && rig.nextLocate < rig.locates.size()
            && pos.frame >= rig.locates[rig.nextLocate].at)
        {
            jack_transport_locate (rig.client, rig.locates[rig.nextLocate].to);
            ++rig.nextLocate;
            rig.awaitingLocate = true;
        }
        else if (rolling && ! rig.awaitingLocate && rig.nextLocate == rig.locates.size() && ! rig.stopRequested
                 && pos.frame >= rig.stopFrame)
        {
            jack_transport_stop (rig.client);
            rig.stopRequested = true;
        }

        if (rig.stopRequested && ! rolling && ++rig.cyclesStopped >= cyclesAfterStop)
            rig.finished = true;
    }
    return 0;
}

// Fills the position's bar, beat and tick from the tempo map for the frame
// JACK is about to play.
void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void* arg)
{
    const auto& rig = *static_cast<Rig*> (arg);
    const double beat = rig.tempoMap.beatAt (pos->frame);
    const double barIndex = std::floor (beat / rig.beatsPerBar);
    const double inBar = beat - barIndex * rig.beatsPerBar;
    const double beatIndex = std::floor (inBar);

    pos->valid = JackPositionBBT;
    pos->bar = (int32_t) barIndex + 1;
    pos->beat = (int32_t) beatIndex + 1;
    pos->tick = (int32_t) std::floor ((inBar - beatIndex) * ticksPerBeat);
    pos->bar_start_tick = barIndex * rig.beatsPerBar * ticksPerBeat;
    pos->beats_per_bar = (float) rig.beatsPerBar;
    pos->beat_type = 4.0f;
    pos->ticks_per_beat = ticksPerBeat;
    pos->beats_per_minute = rig.tempoMap.bpmAt (pos->frame);
}

bool parseFramePair (const char* text, double& first, double& second)
{
    char* end = nullptr;
    first = std::strtod (text, &end);
    if (end == text || *end != ':')
        return false;
    const char* rest = end + 1;
    second = std::strtod (rest, &end);
    return end != rest && *end == '\0';
}

int fail (const std::string& text)
{
    std::fprintf (stderr, "kadro_jack_rig: %s\n", text.c_str());
    return 1;
}

// libjack reports every refused connection on stderr; while waiting for a
// server that is still starting, those reports say nothing.
bool quietJack = false;

void reportJackError (const char* text)
{
    if (! quietJack)
        std::fprintf (stderr, "%s\n", text);
}

jack_client_t* openClient (double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    do
    {
        jack_status_t status;
        if (auto* client = jack_client_open ("kadro-rig", (jack_options_t) (JackNoStartServer | JackUseExactName), &status))
            return client;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    Rig rig;
    std::string connectFrom, logPath;
    double timeoutSeconds = 60.0, startBpm = 120.0, waitServer = -1.0;
    std::vector<std::pair<double, double>> tempoChanges;
    bool haveStop = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return fail ("missing value for " + option);
        const char* value = argv[++i];
        double a = 0, b = 0;

        if (option == "--wait-server") waitServer = std::atof (value);
        else if (option == "--connect") connectFrom = value;
        else if (option == "--log") logPath = value;
        else if (option == "--bpm") startBpm = std::atof (value);
        else if (option == "--timeout") timeoutSeconds = std::atof (value);
        else if (option == "--start") rig.startFrame = (jack_nframes_t) std::atoll (value);
        else if (option == "--stop") { rig.stopFrame = (jack_nframes_t) std::atoll (value); haveStop = true; }
        else if (option == "--tempo" && parseFramePair (value, a, b)) tempoChanges.push_back ({ a, b });
        else if (option == "--locate" && parseFramePair (value, a, b)) rig.locates.push_back ({ (jack_nframes_t) a, (jack_nframes_t) b });
        else return fail ("bad option " + option + " " + value);
    }

    jack_set_error_function (reportJackError);
    jack_set_info_function ([] (const char*) {});

    if (waitServer >= 0.0)
    {
        quietJack = true;
        auto* client = openClient (waitServer);
        quietJack = false;
        if (client == nullptr)
            return fail ("no JACK server");
        jack_client_close (client);
        return 0;
    }

    if (connectFrom.empty() || logPath.empty() || ! haveStop)
        return fail ("--connect, --log and --stop are needed");

    rig.client = openClient (5.0);
    if (rig.client == nullptr)
        return fail ("no JACK server");

    const double rate = jack_get_sample_rate (rig.client);
    rig.tempoMap = KadroRealHost::TempoMap (rate, startBpm);
    for (const auto& [frame, bpm] : tempoChanges)
        rig.tempoMap.addChange ((int64_t) frame, bpm);

    rig.cycles.reserve (1 << 20);
    rig.events.reserve (1 << 16);
    rig.input = jack_port_register (rig.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (rig.input == nullptr)
        return fail ("cannot register the MIDI input");

    jack_set_process_callback (rig.client, process, &rig);
    if (jack_set_timebase_callback (rig.client, 0, timebase, &rig) != 0)
        return fail ("cannot become timebase master");
    if (jack_activate (rig.client) != 0)
        return fail ("cannot activate");

    const auto closeAndFail = [&rig] (const std::string& text)
    {
        jack_transport_stop (rig.client);
        jack_deactivate (rig.client);
        jack_client_close (rig.client);
        return fail (text);
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    jack_transport_stop (rig.client);
    while (jack_connect (rig.client, connectFrom.c_str(), jack_port_name (rig.input)) != 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return closeAndFail ("cannot connect " + connectFrom);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    // The process callback rolls once the transport is at the start.
    jack_transport_locate (rig.client, rig.startFrame);
    rig.armed = true;

    while (! rig.finished)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return closeAndFail ("the transport script did not finish in time");
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    jack_deactivate (rig.client);
    jack_client_close (rig.client);

    if (rig.overflow)
        return fail ("log storage overflowed");

    FILE* log = std::fopen (logPath.c_str(), "w");
    if (log == nullptr)
        return fail ("cannot write " + logPath);
    std::fprintf (log, "R %.17g\n", rate);
    for (const auto& c : rig.cycles)
        std::fprintf (log, "C %u %u %d %.17g\n", c.frame, c.length, c.rolling ? 1 : 0, c.bpm);
    for (const auto& e : rig.events)
        std::fprintf (log, "E %u %u %u %d %d %d %d %d\n", e.frame, e.cycleFrame, e.offset, e.rolling ? 1 : 0, e.size,
                      e.bytes[0], e.bytes[1], e.bytes[2]);
    const bool ok = std::fclose (log) == 0;
    return ok ? 0 : fail ("cannot write " + logPath);
}
