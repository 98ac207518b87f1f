#include "realhost/RealHostSupport.h"

#include "realhost/TestSong.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace KadroRealHost
{
Scratch::Scratch (const juce::String& name)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("kadro-realhost-" + name + "-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

Scratch::~Scratch()
{
    if (std::getenv ("KADRO_KEEP_REALHOST_FILES") == nullptr)
        folder.deleteRecursively (false);
}

Song writeSong (const juce::File& bundle)
{
    Song song;
    juce::String error;
    {
        KadroTest::ScopedTempHome home;
        song.chunk = makeSongStateChunk (error);
    }
    EXPECT_FALSE (song.chunk.isEmpty()) << error;
    song.bundle = bundle;
    if (! song.chunk.isEmpty() && ! writePresetBundle (bundle, songPresetLabel, toLv2StateText (song.chunk)))
    {
        ADD_FAILURE() << "cannot write " << bundle.getFullPathName();
        song.chunk.reset();
    }
    return song;
}

std::vector<PlayedEvent> noteOns (const std::vector<PlayedEvent>& events, bool rollingOnly)
{
    std::vector<PlayedEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn() && (e.rolling || ! rollingOnly))
            result.push_back (e);
    return result;
}

void expectOnTheSixteenthGrid (const std::vector<PlayedEvent>& noteOnEvents, const TempoMap& tempoMap,
                               const std::string& what)
{
    for (const auto& e : noteOnEvents)
    {
        const double sixteenth = std::round (tempoMap.beatAt (e.frame) * 4.0) / 4.0;
        const double gridFrame = tempoMap.frameAt (sixteenth);
        EXPECT_LE (std::abs ((double) e.frame - gridFrame), 1.0)
            << what << ": note " << e.data1 << " at frame " << e.frame << ", the sixteenth at beat " << sixteenth
            << " falls on frame " << gridFrame;
    }
}

void expectNoNoteLeftOn (const std::vector<PlayedEvent>& events, const std::string& what)
{
    std::map<std::pair<int, int>, int64_t> sounding; // (channel, note) -> frame switched on
    for (const auto& e : events)
    {
        const auto key = std::make_pair (e.status & 0x0F, e.data1);
        if (e.isNoteOn())
            sounding[key] = e.frame;
        else if (e.isNoteOff())
            sounding.erase (key);
    }
    for (const auto& [key, frame] : sounding)
        ADD_FAILURE() << what << ": note " << key.second << " on channel " << key.first + 1
                      << " switched on at frame " << frame << " never ends";
}

void PrintTo (const PlayedEvent& e, std::ostream* os)
{
    *os << e.frame << ":" << std::hex << e.status << std::dec << "/" << e.data1 << "/" << e.data2
        << (e.rolling ? "" : "(stopped)");
}

std::string describe (const std::vector<PlayedEvent>& events, size_t limit)
{
    std::ostringstream text;
    for (size_t i = 0; i < events.size() && i < limit; ++i)
    {
        PrintTo (events[i], &text);
        text << " ";
    }
    if (events.size() > limit)
        text << "... (" << events.size() << " in all)";
    return text.str();
}

std::string firstDifference (const std::vector<PlayedEvent>& actual, const std::vector<PlayedEvent>& expected)
{
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    if (at == actual.size() && at == expected.size())
        return {};

    const auto around = [at] (const std::vector<PlayedEvent>& events)
    {
        const size_t from = at >= 4 ? at - 4 : 0;
        return describe (std::vector<PlayedEvent> (events.begin() + (std::ptrdiff_t) std::min (from, events.size()),
                                                   events.begin() + (std::ptrdiff_t) std::min (at + 6, events.size())),
                         10);
    };
    std::ostringstream text;
    text << "first difference at event " << at << " of " << actual.size() << " / " << expected.size()
         << "\n  host:      " << around (actual) << "\n  reference: " << around (expected);
    return text.str();
}
} // namespace KadroRealHost
