/*
 * Support for the real-host tests: a scratch folder per test, songs built as a state chunk plus a
 * preset bundle holding the same state, a polling wait, and checks on the events a host played.
 * expectSongNotes joins rolling cycles into gapless stretches, gives each note-on to a stretch in
 * play order, and compares each stretch with reference note-ons for its own frame range. describe,
 * PrintTo and firstDifference turn event lists into failure text.
 */
#include "realhost/RealHostSupport.h"

#include "lv2host/SongReference.h"
#include "lv2host/SongStateText.h"
#include "realhost/TestSong.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace KadroRealHost
{
bool eventually (const std::function<bool()>& condition, double limitSeconds)
{
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // limit; false comes only after a failed test past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (limitSeconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

// The Uuid keeps two tests that pass the same name apart.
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
        // Only building the chunk runs inside this scope; the bundle is written after it ends.
        KadroTest::ScopedTempHome home;
        song.chunk = makeSongStateChunk (error);
    }
    EXPECT_FALSE (song.chunk.isEmpty()) << error;
    song.bundle = bundle;
    if (! song.chunk.isEmpty() && ! writePresetBundle (bundle, songPresetLabel, toLv2StateText (song.chunk)))
    {
        ADD_FAILURE() << "cannot write " << bundle.getFullPathName();
        // Emptying the chunk is how callers learn of the failure: they check chunk.isEmpty().
        song.chunk.reset();
    }
    return song;
}

Song writeSong (const juce::File& bundle, const std::vector<KadroTest::Songs::Section>& sections, bool autoAdvance)
{
    // The state text the LV2 layer stores, and the chunk it holds.
    const auto text = KadroTest::Songs::stateText (sections, autoAdvance);
    // The chunk is the decoded form of the same text the bundle stores, so the reference player
    // and the host start from identical state.
    const auto bytes = KadroTest::fromJuceBase64 (text);

    Song song;
    song.chunk.append (bytes.data(), bytes.size());
    song.bundle = bundle;
    if (! writePresetBundle (bundle, songPresetLabel, juce::String (text)))
    {
        ADD_FAILURE() << "cannot write " << bundle.getFullPathName();
        song.chunk.reset();
    }
    return song;
}

void expectSongNotes (const std::vector<KadroTest::Songs::Section>& song, bool autoAdvance,
                      const std::vector<PlayedEvent>& noteOnEvents, const std::vector<Cycle>& cycles, double bpm,
                      double sampleRate, const std::string& what, size_t minimum)
{
    namespace Reference = KadroTest::Reference;
    const double framesPerBeat = sampleRate * 60.0 / bpm;

    // Stretches of rolling cycles, each following on from the one before.
    std::vector<std::pair<int64_t, int64_t>> stretches;
    for (const auto& c : cycles)
    {
        if (! c.rolling)
            continue;
        // Cycles at frame 0 and 256, each 256 long, join into [0, 512); a cycle at 24000 after a
        // loop opens a new stretch. Stopped cycles are skipped, so they never join or split
        // stretches themselves.
        if (! stretches.empty() && stretches.back().second == c.frame)
            stretches.back().second = c.frame + c.length;
        else
            stretches.push_back ({ c.frame, c.frame + c.length });
    }
    EXPECT_FALSE (stretches.empty()) << what;

    // The events in the order they were played: each belongs to the first
    // stretch from the one before it on that holds its frame (a loop plays
    // the same frames again in a later stretch).
    std::vector<std::vector<Reference::NoteOn>> playedIn (stretches.size());
    size_t current = 0;
    int64_t lastFrame = 0;
    for (const auto& e : noteOnEvents)
    {
        // A frame below the last one means the transport went back, so the search must start past
        // the current stretch even if that stretch also holds this frame.
        if (e.frame < lastFrame && current < stretches.size())
            ++current; // the transport went back: a later stretch
        lastFrame = e.frame;
        // The search only moves forward, which relies on the events arriving in play order.
        while (current < stretches.size() && ! (e.frame >= stretches[current].first && e.frame < stretches[current].second))
            ++current;
        if (current < stretches.size())
            playedIn[current].push_back ({ e.frame, e.data1, e.data2 });
        else
            ADD_FAILURE() << what << ": a note-on at frame " << e.frame << " outside every stretch";
    }

    size_t checked = 0;
    for (size_t i = 0; i < stretches.size(); ++i)
    {
        const auto [from, to] = stretches[i];
        const auto& played = playedIn[i];
        std::vector<Reference::NoteOn> expected;
        // The beat range converts the stretch at this constant tempo; the frame test keeps only
        // notes inside the half-open range [from, to).
        for (const auto& n : Reference::noteOns (song, autoAdvance, 0, bpm, sampleRate,
                                                  (double) from / framesPerBeat, (double) to / framesPerBeat))
            if (n.frame >= from && n.frame < to)
                expected.push_back (n);

        std::string difference;
        EXPECT_TRUE (Reference::sameNotes (played, expected, difference))
            << what << ", frames " << from << " to " << to << ": " << difference;
        // Counting expected notes, not played ones, stops an empty reference from passing the
        // minimum.
        checked += expected.size();
    }
    EXPECT_GE (checked, minimum) << what;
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
        // At 120 BPM and 48 kHz a beat is 24000 frames: frame 30010 is beat 1.2504, which rounds
        // to the sixteenth 1.25 at frame 30000, ten frames off, so it fails.
        const double sixteenth = std::round (tempoMap.beatAt (e.frame) * 4.0) / 4.0;
        const double gridFrame = tempoMap.frameAt (sixteenth);
        EXPECT_LE (std::abs ((double) e.frame - gridFrame), 1.0)
            << what << ": note " << e.data1 << " at frame " << e.frame << ", the sixteenth at beat " << sixteenth
            << " falls on frame " << gridFrame;
    }
}

void expectNoNoteLeftOn (const std::vector<PlayedEvent>& events, const std::string& what)
{
    // A repeated note-on for the same key keeps only its latest frame; a note-off for a key not
    // sounding is ignored.
    std::map<std::pair<int, int>, int64_t> sounding; // (channel, note) -> frame switched on
    for (const auto& e : events)
    {
        // The low four bits of the status are the channel, printed below as 1 to 16.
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
    // Equal only when both lists end together; when one is a prefix of the other, the difference
    // lies at its length.
    if (at == actual.size() && at == expected.size())
        return {};

    const auto around = [at] (const std::vector<PlayedEvent>& events)
    {
        // The window runs from four events before the mismatch to five after it; clipping each end
        // to the list size keeps the iterators valid when one list is shorter than at.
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
