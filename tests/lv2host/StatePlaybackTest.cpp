// The plug-in state through a real LV2 host: a state text made here (the XML
// chunk in JUCE's binary wrapping and JUCE's base-64 text form, built without
// JUCE) is restored through the LV2 state interface, and what the plug-in
// then plays is checked sample by sample.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";
constexpr const char* stateProperty = KadroTest::stateStringProperty;

using KadroTest::Lv2TestHost;
using KadroTest::MidiEvent;
using KadroTest::Transport;

using KadroTest::ScopedHome;
using KadroTest::toJuceBase64;
using KadroTest::wrapXml;

//==============================================================================
// Two factory patterns, as the factory library has them.
struct Pattern
{
    const char* name;
    std::map<std::string, std::string> rows;
};

const Pattern fourOnTheFloor { "Four on the Floor",
                               { { "BD", "a...a...a...a..." }, { "CH", "x.x.x.x.x.x.x.x." }, { "SN", "....a.......a..." } } };
const Pattern halfTime { "Half-Time",
                         { { "BD", "a.........x....." }, { "CH", "x.x.x.x.x.x.x..." }, { "OH", "..............x." },
                           { "SN", "........a......." } } };

std::string patternJson (const Pattern& p)
{
    std::string rows;
    for (const auto& [key, steps] : p.rows)
        rows += (rows.empty() ? "" : ", ") + ("\"" + key + "\": \"" + steps + "\"");
    return std::string ("{\"name\": \"") + p.name + "\", \"section\": \"Basic Patterns\", \"instruments\": {" + rows + "}}";
}

// The song; advance selects the "advanceSections" playback mode (Auto-Advance).
std::string projectJson (const std::vector<std::pair<std::string, const Pattern*>>& sections, int activeSection = 0,
                         bool advance = false)
{
    std::string list;
    for (const auto& [name, pattern] : sections)
        list += (list.empty() ? "" : ", ")
                + ("{\"name\": \"" + name + "\", \"speed\": 2, \"humanize\": 0, \"drift\": 0, \"chaos\": 0, \"sequence\": ["
                   + patternJson (*pattern) + "]}");
    return "{\"activeSectionIndex\": " + std::to_string (activeSection) + ", \"sectionPlaybackMode\": "
           + (advance ? "\"advanceSections\"" : "\"loopSection\"") + ", \"sections\": [" + list + "]}";
}

// A state text: General MIDI, the song, and the speed parameter.
std::string makeStateText (const std::vector<std::pair<std::string, const Pattern*>>& sections, int speed,
                           int activeSection = 0, bool advance = false)
{
    return KadroTest::makeSongStateText (projectJson (sections, activeSection, advance),
                                         sections[(size_t) activeSection].first,
                                         "<PARAM id=\"speed\" value=\"" + std::to_string (speed) + ".0\"/>");
}

//==============================================================================
// What General MIDI plays for the song: note-ons on channel 10 (accents 127,
// normal 110, hi-hats at 85 %), one per step, every row stepping through its
// sixteenths by the absolute step number.
constexpr double sampleRate = 48000.0;
constexpr double samplesPerBeat = sampleRate * 60.0 / 120.0;

const std::map<std::string, int> gmNotes { { "BD", 36 }, { "SN", 38 }, { "CH", 42 }, { "OH", 46 } };

int velocityOf (const std::string& row, char step)
{
    const int v = step == 'a' ? 127 : step == 'x' ? 110 : 0;
    if (v > 0 && (row == "CH" || row == "OH"))
        return v == 110 ? 94 : 108; // round (0.85 × v), ties to even
    return v;
}

struct NoteOn
{
    int64_t frame;
    int note;
    int velocity;
    bool operator< (const NoteOn& o) const { return std::tie (frame, note, velocity) < std::tie (o.frame, o.note, o.velocity); }
    bool operator== (const NoteOn& o) const { return frame == o.frame && note == o.note && velocity == o.velocity; }
};

void PrintTo (const NoteOn& n, std::ostream* os) { *os << "{" << n.frame << ": " << n.note << " v" << n.velocity << "}"; }

// sectionAt gives the pattern that plays at a host beat.
template <typename SectionAt>
std::vector<NoteOn> expectedNoteOns (double multiplier, int64_t frames, SectionAt&& sectionAt)
{
    std::vector<NoteOn> notes;
    for (int64_t step = 0;; ++step)
    {
        const double beat = (double) step / (4.0 * multiplier);
        const auto frame = (int64_t) std::llround (beat * samplesPerBeat);
        if (frame >= frames)
            break;
        const Pattern& pattern = sectionAt (beat);
        for (const auto& [row, steps] : pattern.rows)
            if (const int v = velocityOf (row, steps[(size_t) (step % 16)]); v > 0)
                notes.push_back ({ frame, gmNotes.at (row), v });
    }
    std::sort (notes.begin(), notes.end());
    return notes;
}

std::vector<NoteOn> noteOnsOf (const std::vector<MidiEvent>& events)
{
    std::vector<NoteOn> notes;
    for (const auto& e : events)
    {
        EXPECT_EQ (e.bytes.size(), 3u);
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
        {
            EXPECT_EQ (e.bytes[0], 0x99); // channel 10
            notes.push_back ({ e.frame, e.bytes[1], e.bytes[2] });
        }
    }
    std::sort (notes.begin(), notes.end());
    return notes;
}

// Blocks of 480 frames: every section boundary (4 beats, 96000 frames) falls
// on a block start, so each block plays from one section.
constexpr int blockSize = 480;

Transport rolling120()
{
    Transport t;
    t.beatsPerMinute = 120.0;
    return t;
}

Transport stopped120()
{
    auto t = rolling120();
    t.rolling = false;
    return t;
}

// Note-ons of a run with frames counted from the run's first frame.
std::vector<NoteOn> noteOnsFrom (const std::vector<MidiEvent>& events, int64_t runStart)
{
    auto notes = noteOnsOf (events);
    for (auto& n : notes)
        n.frame -= runStart;
    return notes;
}

std::string currentStateText (Lv2TestHost& host) { return host.savedProperties()[stateProperty]; }

//==============================================================================
TEST (Lv2StatePlayback, RestoredSongPlaysAtEverySpeed)
{
    const std::vector<std::pair<const char*, double>> speeds {
        { "1/8", 0.5 }, { "1/8T", 0.75 }, { "1/16", 1.0 }, { "1/16T", 1.5 }, { "1/32", 2.0 },
    };

    for (int index = 0; index < (int) speeds.size(); ++index)
    {
        const auto [label, multiplier] = speeds[(size_t) index];
        SCOPED_TRACE (label);
        ScopedHome home;
        Lv2TestHost host (KADRO_LV2_BUNDLE_DIR, sampleRate);
        ASSERT_TRUE (host.instantiate (kadroUri));

        // One section that loops: the four-to-the-floor pattern.
        ASSERT_EQ (host.restoreStateProperty (stateProperty, makeStateText ({ { "Groove", &fourOnTheFloor } }, index)), 0);

        const int blocks = 400; // 8 beats
        const auto output = host.run (blocks, blockSize, rolling120());
        const auto expected = expectedNoteOns (multiplier, (int64_t) blocks * blockSize,
                                               [] (double) -> const Pattern& { return fourOnTheFloor; });
        ASSERT_FALSE (expected.empty());
        EXPECT_EQ (noteOnsOf (output), expected);
    }
}

TEST (Lv2StatePlayback, AutoAdvanceWalksThroughTheSectionsAndAStopEndsEveryNote)
{
    ScopedHome home;
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR, sampleRate);
    ASSERT_TRUE (host.instantiate (kadroUri));
    ASSERT_EQ (host.restoreStateProperty (stateProperty,
                                          makeStateText ({ { "Verse", &fourOnTheFloor }, { "Chorus", &halfTime } }, 2)),
              0);

    // The Section parameter's last step (two sections + 1) is Auto-Advance.
    host.setParameter ("activeChainSlot", 1.0f);

    const int blocks = 3 * 200; // 12 beats: verse, chorus, verse
    const auto output = host.run (blocks, blockSize, rolling120());
    const auto expected = expectedNoteOns (1.0, (int64_t) blocks * blockSize, [] (double beat) -> const Pattern&
                                           { return std::fmod (beat, 8.0) < 4.0 ? fourOnTheFloor : halfTime; });
    EXPECT_EQ (noteOnsOf (output), expected);

    // Every note played is still held (gate behaviour); the stop ends each
    // of them at the first stopped block's start, and nothing plays after.
    std::set<int> played;
    for (const auto& n : expected)
        played.insert (n.note);

    const auto stopFrame = (int64_t) blocks * blockSize;
    const auto afterStop = host.run (10, blockSize, stopped120());

    std::set<int> ended;
    for (const auto& e : afterStop)
    {
        ASSERT_EQ (e.bytes.size(), 3u);
        EXPECT_EQ (e.frame, stopFrame);
        EXPECT_EQ (e.bytes[0], 0x89);
        EXPECT_EQ (e.bytes[2], 0);
        ended.insert (e.bytes[1]);
    }
    EXPECT_EQ (ended, played);
    EXPECT_EQ (afterStop.size(), played.size());
}

TEST (Lv2StatePlayback, SavedStatePlaysTheSameInANewInstance)
{
    ScopedHome home;
    Lv2TestHost first (KADRO_LV2_BUNDLE_DIR, sampleRate);
    ASSERT_TRUE (first.instantiate (kadroUri));
    ASSERT_EQ (first.restoreStateProperty (stateProperty,
                                           makeStateText ({ { "Verse", &halfTime }, { "Chorus", &fourOnTheFloor } }, 1)),
               0);
    first.setParameter ("humanize", 0.6f);
    first.setParameter ("chaos", 0.3f);
    first.run (1, blockSize, stopped120());

    const auto saved = first.saveState();
    ASSERT_FALSE (saved.empty());

    Lv2TestHost second (KADRO_LV2_BUNDLE_DIR, sampleRate);
    ASSERT_TRUE (second.instantiate (kadroUri));
    ASSERT_TRUE (second.restoreState (saved));
    second.run (1, blockSize, stopped120());
    EXPECT_EQ (currentStateText (second), currentStateText (first));

    const auto expected = first.run (800, blockSize, rolling120());
    const auto actual = second.run (800, blockSize, rolling120());
    EXPECT_GT (noteOnsOf (expected).size(), 30u);
    EXPECT_EQ (actual, expected);
}

// The host keeps no Section parameter, so a state saved with Auto-Advance on
// must bring it back from the song: restored into a new instance, the song
// walks through its sections from the start; a section chosen to repeat
// repeats.
TEST (Lv2StatePlayback, AutoAdvanceAndAChosenSectionSurviveANewInstance)
{
    struct Case
    {
        const char* what;
        int activeSection;
        bool advance;
        bool chorusAt[3]; // the section each of three bars plays: the Chorus or the Verse
    };
    const Case cases[] = {
        { "Auto-Advance on", 0, true, { false, true, false } },
        { "Auto-Advance on, the Chorus selected", 1, true, { false, true, false } },
        { "the Chorus chosen", 1, false, { true, true, true } },
        { "the Verse chosen", 0, false, { false, false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        const auto text = makeStateText ({ { "Verse", &fourOnTheFloor }, { "Chorus", &halfTime } }, 2, c.activeSection, c.advance);
        const auto expected = expectedNoteOns (1.0, 3 * 200 * blockSize, [&c] (double beat) -> const Pattern&
                                               { return c.chorusAt[(int) (beat / 4.0)] ? halfTime : fourOnTheFloor; });

        // Saved by one instance after it was restored and played a while...
        Lv2TestHost first (KADRO_LV2_BUNDLE_DIR, sampleRate);
        ASSERT_TRUE (first.instantiate (kadroUri));
        ASSERT_EQ (first.restoreStateProperty (stateProperty, text), 0);
        EXPECT_EQ (noteOnsOf (first.run (3 * 200, blockSize, rolling120())), expected);
        first.run (1, blockSize, stopped120());
        const auto saved = first.saveState();
        ASSERT_FALSE (saved.empty());

        // ...and restored into a new one, which rolls from the song's start.
        Lv2TestHost second (KADRO_LV2_BUNDLE_DIR, sampleRate);
        ASSERT_TRUE (second.instantiate (kadroUri));
        ASSERT_TRUE (second.restoreState (saved));
        EXPECT_EQ (noteOnsOf (second.run (3 * 200, blockSize, rolling120())), expected);
    }
}

TEST (Lv2StatePlayback, BrokenStateTextsAreRefused)
{
    ScopedHome home;
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR, sampleRate);
    ASSERT_TRUE (host.instantiate (kadroUri));
    ASSERT_EQ (host.restoreStateProperty (stateProperty, makeStateText ({ { "Verse", &halfTime } }, 2)), 0);
    const auto before = currentStateText (host);
    ASSERT_FALSE (before.empty());
    int64_t elapsed = 0;
    const auto playFromStart = [&host, &elapsed]
    {
        host.locate (0);
        const auto notes = noteOnsFrom (host.run (100, blockSize, rolling120()), elapsed);
        elapsed += 100 * blockSize;
        return notes;
    };
    const auto reference = playFromStart();
    ASSERT_FALSE (reference.empty());

    const auto good = makeStateText ({ { "Other", &fourOnTheFloor } }, 4);
    const std::string wrongRoot = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OtherState octaveOffset=\"3\"/>";
    const std::string badChance =
        "<KadroState octaveOffset=\"2\"><LivePattern jsonPayload=\"{&quot;name&quot;: &quot;P&quot;, &quot;instruments&quot;: "
        "{&quot;BD&quot;: &quot;x...............&quot;}, &quot;probabilities&quot;: {&quot;BD&quot;: "
        "[52,100,100,100,100,100,100,100,100,100,100,100,100,100,100,100]}}\"/></KadroState>";

    const std::vector<std::pair<const char*, std::string>> texts {
        { "truncated", good.substr (0, good.size() / 2) },
        { "cut after the length", good.substr (0, good.find ('.') + 3) },
        { "not base64 at all", "this is not a state" },
        { "XML with the wrong root", toJuceBase64 (wrapXml (wrongRoot)) },
        { "a chance of 52", toJuceBase64 (wrapXml (badChance)) },
        { "XML without the wrapping", toJuceBase64 (wrongRoot) },
        { "empty", "" },
    };

    for (const auto& [name, text] : texts)
    {
        SCOPED_TRACE (name);
        host.restoreStateProperty (stateProperty, text);
        EXPECT_EQ (currentStateText (host), before);

        EXPECT_EQ (playFromStart(), reference);
    }
}

// Length prefixes that no chunk can have: negative, beyond 32 bits, or far
// beyond what the text's characters hold. Decoding such a text must not ask
// for an impossible amount of memory.
TEST (Lv2StatePlayback, ImpossibleLengthPrefixesAreRefused)
{
    ScopedHome home;
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR, sampleRate);
    ASSERT_TRUE (host.instantiate (kadroUri));
    const auto before = currentStateText (host);

    for (const std::string text : { "-1.ABCD", "4294967295.ABCD", "18446744073709551615.AB", "2000000000.AB" })
    {
        SCOPED_TRACE (text);
        host.restoreStateProperty (stateProperty, text);
        EXPECT_EQ (currentStateText (host), before);
    }
}
} // namespace
