#pragma once

#include "lv2host/SongStateText.h"
#include "realhost/ReferencePlayer.h"
#include "realhost/TempoMap.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace KadroRealHost
{
// How long a host may take over one run before the test takes it for hung:
// a busy machine only slows the hosts down (every wait is for a condition),
// so this is far beyond what a run needs on two loaded cores.
constexpr int hangLimitSeconds = 240;
inline const std::string hangLimit = std::to_string (hangLimitSeconds);

// DISPLAY for a host run without a display. Empty or unset will not do: JUCE
// then connects Kadro to ":0.0", which may be a virtual X server that another
// test process started; when that server ends, Xlib ends the host process
// from Kadro's message thread, and the exit handlers free Kadro's instance
// while the host rolls on, so the rest of the run plays no notes. This name
// reaches no server at all.
inline const std::string noDisplay = ":none";

// Looks at a condition every 50 ms until it holds; false when it still does
// not after the time limit (something hung).
bool eventually (const std::function<bool()>& condition, double limitSeconds = 60.0);

// A fresh folder for one test's files, removed afterwards unless
// KADRO_KEEP_REALHOST_FILES is set (to look at the hosts' logs).
class Scratch
{
public:
    explicit Scratch (const juce::String& name);
    ~Scratch();
    const juce::File& root() const noexcept { return folder; }
    std::string path (const juce::String& child) const { return folder.getChildFile (child).getFullPathName().toStdString(); }

private:
    juce::File folder;
};

// The test song: its state chunk and a preset bundle holding it.
struct Song
{
    juce::MemoryBlock chunk;
    juce::File bundle;
};

// Builds the song (with HOME pointed at a scratch folder) and writes its
// preset bundle into the folder. The chunk is empty when that failed.
Song writeSong (const juce::File& bundle);

// The same for a song of the lv2 host tests' form (its sections in the
// "loopSection" playback mode, or "advanceSections" with autoAdvance), under
// the same preset label.
Song writeSong (const juce::File& bundle, const std::vector<KadroTest::Songs::Section>& sections, bool autoAdvance);

// The two-pattern song (KadroTest::Songs::twoPatternSong, whose pattern
// changes fall on bar lines).
inline Song writeTwoPatternSong (const juce::File& bundle)
{
    return writeSong (bundle, KadroTest::Songs::twoPatternSong(), false);
}

// Two one-bar sections that share no note: "Verse" a kick on every beat and a
// closed hat on the off-beats, "Chorus" a snare on every beat and an open
// hat on the off-beats. With Auto-Advance the Chorus plays from beat 4.
inline std::vector<KadroTest::Songs::Section> twoSectionSong()
{
    return { { "Verse", { { "V", { { "BD", "a...a...a...a..." }, { "CH", "..x...x...x...x." } }, {}, 1 } }, 1 },
             { "Chorus", { { "C", { { "SN", "a...a...a...a..." }, { "OH", "..x...x...x...x." } }, {}, 1 } }, 1 } };
}

// Checks, with gtest expectations, that the note-ons of each stretch of
// rolling cycles are those of the song played from its beat 0 (a looping
// first section restarting on its own grid, or Auto-Advance through all
// sections), at a constant tempo; at least `minimum` notes in all.
void expectSongNotes (const std::vector<KadroTest::Songs::Section>& song, bool autoAdvance,
                      const std::vector<PlayedEvent>& noteOnEvents, const std::vector<Cycle>& cycles, double bpm,
                      double sampleRate, const std::string& what, size_t minimum = 20);

inline void expectTwoPatternSongNotes (const std::vector<PlayedEvent>& noteOnEvents, const std::vector<Cycle>& cycles,
                                       double bpm, double sampleRate, const std::string& what)
{
    expectSongNotes (KadroTest::Songs::twoPatternSong(), false, noteOnEvents, cycles, bpm, sampleRate, what);
}

std::vector<PlayedEvent> noteOns (const std::vector<PlayedEvent>& events, bool rollingOnly = true);

// Checks, with gtest expectations, that every note-on lies on a sixteenth of
// the tempo map to within one sample.
void expectOnTheSixteenthGrid (const std::vector<PlayedEvent>& noteOnEvents, const TempoMap& tempoMap,
                               const std::string& what);

// Checks that every note switched on was switched off again by the end.
void expectNoNoteLeftOn (const std::vector<PlayedEvent>& events, const std::string& what);

// Events as readable text, for failure messages.
std::string describe (const std::vector<PlayedEvent>& events, size_t limit = 40);
void PrintTo (const PlayedEvent& event, std::ostream* os);

// Where two event lists first part, with a few events around it ("" when equal).
std::string firstDifference (const std::vector<PlayedEvent>& actual, const std::vector<PlayedEvent>& expected);
} // namespace KadroRealHost
