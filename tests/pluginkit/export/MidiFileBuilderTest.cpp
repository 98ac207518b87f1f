/*
 * Exercises the MIDI file builder by exporting sections from a live pattern engine and reading the
 * files back, byte for byte for the smallest cases and as decoded note events otherwise. The
 * fixture makes an exports folder under a scoped temporary home, builds the engine on first use,
 * and sets its sectioned project from test patterns. exportTo runs createMidiFile for a folder,
 * row and held flag and expects a file back. The tests cover timing of chains and repeats, kit
 * notes and channels, velocities, ratchets, held notes, file names, failed writes that must leave
 * an earlier export intact, and a cross-check with an external Python MIDI parser.
 */
#include "pluginkit/export/MidiFileBuilder.h"
#include "model/DeviceProfileManager.h"
#include "tests/pluginkit/export/MidiFileReadBack.h"
#include "tests/support/FileChecks.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <sys/resource.h>

using Kadro::Instrument;
using Kadro::PatternData;
using KadroTest::endOfTrack;
using KadroTest::Events;
using KadroTest::makeProject;
using KadroTest::makeSection;
using KadroTest::off;
using KadroTest::on;
using KadroTest::patternOf;
using KadroTest::readBack;

namespace
{
constexpr int gm = 10; // every row of the default kit plays on channel 10
constexpr int kick = 36, snare = 38, closedHat = 42, openHat = 46;

// Writes a user kit file; rows is the text of its "instruments" object.
void writeKit (const juce::String& id, const juce::String& rows)
{
    // Each call replaces the kit file of that id; rows is pasted into the JSON unescaped, so it
    // must be valid member text.
    const auto folder = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (id + ".json")
                     .replaceWithText ("{\"id\": \"" + id + "\", \"name\": \"" + id + "\", \"instruments\": {" + rows + "}}"));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    // On failure the error is reported but an empty block is still returned, so the comparison
    // that follows fails as well.
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}

juce::MemoryBlock fileWithTrack (std::vector<uint8_t> track)
{
    // A format 1 header with one track and a division of 0x03C0 = 960 ticks per quarter note,
    // which every expected tick relies on: a step is 240 ticks and a 16-step pass 3840.
    std::vector<uint8_t> bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xC0,
                                 'M', 'T', 'r', 'k' };
    const auto n = (uint32_t) track.size();
    // The track length goes in as four big-endian bytes, as the MTrk chunk requires.
    bytes.insert (bytes.end(), { (uint8_t) (n >> 24), (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n });
    bytes.insert (bytes.end(), track.begin(), track.end());
    return { bytes.data(), bytes.size() };
}

class MidiFileBuilderTest : public ::testing::Test
{
protected:
    KadroTest::ScopedTempHome home;
    juce::File outDir;
    std::unique_ptr<PatternEngine> liveEngine;

    void SetUp() override
    {
        outDir = home.getHome().getChildFile ("exports");
        ASSERT_TRUE (outDir.createDirectory());
    }

    // Built on first use, so tests can write user kits first.
    PatternEngine& live()
    {
        if (liveEngine == nullptr)
            liveEngine = std::make_unique<PatternEngine>();
        return *liveEngine;
    }

    void setSections (std::vector<SongMode::ProjectSection> sections, int activeIndex = 0)
    {
        live().setSectionedProject (makeProject (std::move (sections), activeIndex));
    }

    void setSection (std::vector<PatternData> patterns, int repeatCount = 1)
    {
        setSections ({ makeSection ("Verse", std::move (patterns), repeatCount) });
    }

    juce::File exportTo (const juce::File& folder, int row, bool held)
    {
        // A failed export returns a default File, which fails the existence check here; the file
        // is still returned for the caller's own checks.
        const auto file = MidiFileBuilder (live()).createMidiFile (folder, row, held);
        EXPECT_TRUE (file.existsAsFile()) << "export failed";
        return file;
    }

    Events exportEvents (int row, bool held) { return readBack (exportTo (outDir, row, held)); }

    // Everything in a folder, hidden entries included.
    static int filesIn (const juce::File& folder)
    {
        // The "*" pattern with files and directories counts every entry, so a leftover temporary
        // file would raise the count.
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }
};
} // namespace

//==============================================================================
// Whole files byte for byte for the smallest sections.

TEST_F (MidiFileBuilderTest, SmallSectionsGiveTheseExactBytes)
{
    struct Case
    {
        const char* what;
        std::vector<PatternData> patterns;
        bool held;
        std::vector<uint8_t> track;
    };
    // Track bytes are delta-time and event pairs with variable-length deltas: 0x9E 0x00 is 30 ×
    // 128 = 3840, 0x81 0x6F is 128 + 111 = 239, and 0x9C 0x11 is 28 × 128 + 17 = 3601, bringing
    // the end to 239 + 3601 = 3840. 0x99 is note-on and 0x89 note-off, both on channel 10.
    const std::vector<Case> cases {
        { "no patterns: End of Track at 0", {}, false, { 0x00, 0xFF, 0x2F, 0x00 } },
        { "only rests: End of Track at 3840", { patternOf ({ { Instrument::BD, "................" } }) }, false,
          { 0x9E, 0x00, 0xFF, 0x2F, 0x00 } },
        { "one hit, one step long", { patternOf ({ { Instrument::BD, "x" } }) }, false,
          { 0x00, 0x99, 36, 110, /* 239 */ 0x81, 0x6F, 0x89, 36, 0, /* 3601 */ 0x9C, 0x11, 0xFF, 0x2F, 0x00 } },
        { "one hit, held to the section's end", { patternOf ({ { Instrument::BD, "x" } }) }, true,
          { 0x00, 0x99, 36, 110, /* 3840 */ 0x9E, 0x00, 0x89, 36, 0, 0x00, 0xFF, 0x2F, 0x00 } },
        { "two rows on one tick use running status", { patternOf ({ { Instrument::BD, "x" }, { Instrument::SN, "x" } }) }, false,
          { 0x00, 0x99, 36, 110, 0x00, 38, 110, 0x81, 0x6F, 0x89, 36, 0, 0x00, 38, 0, 0x9C, 0x11, 0xFF, 0x2F, 0x00 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setSection (c.patterns);
        const auto file = exportTo (outDir, MidiFileBuilder::allRows, c.held);
        EXPECT_EQ (bytesOf (file), fileWithTrack (c.track));
        // readBack also runs its own checks on the file's structure, so it is called after the
        // byte comparison.
        readBack (file);
    }
}

//==============================================================================
// Chain order, pattern repeats and section repeats.

TEST_F (MidiFileBuilderTest, SectionPlaysItsChainInOrderWithPatternAndSectionRepeats)
{
    // Each pattern hits its own step, so the note-on ticks show which pattern
    // played in which pass.
    setSection ({ patternOf ({ { Instrument::BD, "x" } }, 1),
                  patternOf ({ { Instrument::BD, ".x" } }, 2),
                  patternOf ({ { Instrument::BD, "..x" } }, 1) },
                2);

    // Pattern 1 hits tick 0. Pattern 2 plays twice, at 3840 + 240 = 4080 and 7680 + 240 = 7920,
    // and pattern 3 at 11520 + 480 = 12000. The second section repeat adds 15360 to each.
    const auto events = exportEvents (MidiFileBuilder::allRows, false);
    EXPECT_EQ (KadroTest::noteOns (events),
               (Events { on (0, gm, kick, 110), on (4080, gm, kick, 110), on (7920, gm, kick, 110), on (12000, gm, kick, 110),
                         on (15360, gm, kick, 110), on (19440, gm, kick, 110), on (23280, gm, kick, 110), on (27360, gm, kick, 110) }));
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.back(), endOfTrack (30720)); // 3840 x 4 passes x 2
}

TEST_F (MidiFileBuilderTest, RepeatCountsOutsideOneToEightCountAsTheNearestLimit)
{
    // Pattern repeats 9 and 0 become 8 and 1, and the section repeat 9 becomes 8.
    setSection ({ patternOf ({ { Instrument::BD, "x" } }, 9), patternOf ({ { Instrument::BD, ".x" } }, 0) }, 9);

    const auto events = exportEvents (MidiFileBuilder::allRows, false);
    const auto ons = KadroTest::noteOns (events);
    ASSERT_EQ (ons.size(), 72u); // (8 + 1) passes x 8 section repeats
    // The first eight note-ons are the first pattern's eight passes, one per 3840 ticks.
    EXPECT_EQ (ons[7].tick, 7 * 3840);
    EXPECT_EQ (ons[8].tick, 8 * 3840 + 240); // the second pattern, once
    EXPECT_EQ (ons[9].tick, 9 * 3840);       // the section again
    EXPECT_EQ (events.back(), endOfTrack (3840 * 9 * 8));
}

//==============================================================================
// Kit notes, channels and note layers; the octave offset.

TEST_F (MidiFileBuilderTest, RowsUseTheKitNotesChannelsAndNoteLayers)
{
    // BD lists two notes with default index 0, and SN picks note 40 through default index 1. CH's
    // channel 16 is the only one the live map leaves as the kit sets it.
    writeKit ("routing_kit", "\"BD\": {\"notes\": [36, 35], \"default_index\": 0, \"channel\": 2}, "
                             "\"SN\": {\"notes\": [38, 40], \"default_index\": 1, \"channel\": 3}, "
                             "\"CH\": {\"notes\": [42], \"default_index\": 0, \"channel\": 16}");
    ASSERT_TRUE (live().trySetActiveDeviceProfile ("routing_kit", false, false));

    auto layers = live().getNoteLayerMapSnapshot();
    layers[Instrument::BD] = { true, true }; // the kick plays both of its notes
    live().setNoteLayerMap (layers);
    live().setMidiChannelMap ({ { Instrument::SN, 5 } }); // a channel changed in the editor, not saved

    // The first pattern has no routing of its own and plays the live layers;
    // the second carries note layers and plays those.
    auto ownLayers = patternOf ({ { Instrument::BD, "x" } }).build();
    ownLayers.noteLayers[Instrument::BD] = { 35 };
    setSection ({ patternOf ({ { Instrument::BD, "x" }, { Instrument::SN, ".x" }, { Instrument::D1, "..x" }, { Instrument::CH, "...x" } }),
                  ownLayers });

    // Snapshots taken before the exports, to show the builder leaves the live engine's project,
    // pattern and layers unchanged.
    const auto liveProjectBefore = live().getSectionedProjectSnapshot();
    const auto livePatternBefore = live().getCurrentPatternSnapshot();
    const auto liveLayersBefore = live().getNoteLayerMapSnapshot();

    // At tick 0 the two kick layers come out in note order, 35 before 36. The closed hat's 94 is
    // 110 × 0.85 = 93.5 rounded up. The second pattern, from 3840, plays only its own layer 35,
    // and two patterns end the track at 7680.
    EXPECT_EQ (exportEvents (MidiFileBuilder::allRows, false),
               (Events { on (0, 2, 35, 110), on (0, 2, 36, 110), off (239, 2, 35), off (239, 2, 36),
                         on (240, 5, 40, 110), off (479, 5, 40),
                         on (480, 1, 43, 110), off (719, 1, 43), // D1 is not in the kit: built-in note, channel 1
                         on (720, 16, 42, 94), off (959, 16, 42),
                         on (3840, 2, 35, 110), off (4079, 2, 35),
                         endOfTrack (7680) }));

    // One row alone.
    EXPECT_EQ (exportEvents ((int) Instrument::SN, true),
               (Events { on (240, 5, 40, 110), off (7680, 5, 40), endOfTrack (7680) }));

    // The live engine is left as it was.
    EXPECT_EQ (live().getSectionedProjectSnapshot(), liveProjectBefore);
    EXPECT_EQ (live().getCurrentPatternSnapshot(), livePatternBefore);
    EXPECT_EQ (live().getNoteLayerMapSnapshot(), liveLayersBefore);
    EXPECT_EQ (live().getActiveDeviceProfileId(), "routing_kit");
}

TEST_F (MidiFileBuilderTest, RowsRoutedToTheSameNoteMergeIntoOneNoteWithTheLargerVelocityAndLaterEnd)
{
    // BD and D1 both map to note 36 on channel 2, so their hits fall on one note.
    writeKit ("shared_kit", "\"BD\": {\"notes\": [36], \"channel\": 2}, \"D1\": {\"notes\": [36], \"channel\": 2}");
    ASSERT_TRUE (live().trySetActiveDeviceProfile ("shared_kit", false, false));

    // BD: an accent over the whole step. D1: two sub-hits of 110; the first
    // merges with the kick, the second cuts it short at 120.
    setSection ({ patternOf ({ { Instrument::BD, "a" }, { Instrument::D1, "[xx]" } }) });

    // The accent's 127 wins over the first sub-hit's 110 at tick 0. The second sub-hit at 120 ends
    // that note and starts a new one. The kick's end and the sub-hit's end both land at 239, which
    // gives two note-offs there.
    EXPECT_EQ (exportEvents (MidiFileBuilder::allRows, false),
               (Events { on (0, 2, 36, 127), off (120, 2, 36), on (120, 2, 36, 110), off (239, 2, 36), off (239, 2, 36),
                         endOfTrack (3840) }));
}

TEST_F (MidiFileBuilderTest, OctaveOffsetShiftsEveryNoteWithinTheMidiRange)
{
    // No channel is given, so both rows play on channel 1; the kick's 120 sits near the top of the
    // MIDI range.
    writeKit ("high_kit", "\"BD\": {\"notes\": [120]}, \"SN\": {\"notes\": [38]}");
    ASSERT_TRUE (live().trySetActiveDeviceProfile ("high_kit", false, false));
    setSection ({ patternOf ({ { Instrument::BD, "x" }, { Instrument::SN, ".x" } }) });

    struct Case { int offset; int kickNote; int snareNote; };
    // Each octave is 12 semitones. At +4, 120 + 48 = 168 is clamped to 127 and 38 becomes 86. At
    // -4 the notes are 72 and -10, clamped to 0. An offset of 9 is first limited to 4.
    for (const auto& c : { Case { 0, 120, 38 }, Case { 4, 127, 86 }, Case { -4, 72, 0 }, Case { 9, 127, 86 } /* clamped to 4 */ })
    {
        SCOPED_TRACE (c.offset);
        // The offset is set on the live engine, and each export picks up the value current at that
        // moment.
        live().octaveOffset.store (c.offset);
        EXPECT_EQ (KadroTest::noteOns (exportEvents (MidiFileBuilder::allRows, false)),
                   (Events { on (0, 1, c.kickNote, 110), on (240, 1, c.snareNote, 110) }));
    }
}

//==============================================================================
// Ratchets, hi-hat levels, one-step and held notes.

TEST_F (MidiFileBuilderTest, RatchetsSplitTheStepEvenlyAndSilentSubHitsKeepTheirSlot)
{
    // 240 / 7 = 34.3, truncated to 34 ticks per sub-hit. In brackets each character gets an equal
    // slot of 240 / 3 = 80 ticks: a is 127, g is 70.
    setSection ({ patternOf ({ { Instrument::BD, "7" }, { Instrument::SN, "[a.g]" } }) });

    // Seven sub-hits of 34 ticks, each 33 ticks long.
    EXPECT_EQ (exportEvents ((int) Instrument::BD, false),
               (Events { on (0, gm, kick, 110), off (33, gm, kick), on (34, gm, kick, 110), off (67, gm, kick),
                         on (68, gm, kick, 110), off (101, gm, kick), on (102, gm, kick, 110), off (135, gm, kick),
                         on (136, gm, kick, 110), off (169, gm, kick), on (170, gm, kick, 110), off (203, gm, kick),
                         on (204, gm, kick, 110), off (237, gm, kick), endOfTrack (3840) }));

    // Held: each sub-hit lasts until the next one, the last to the end.
    EXPECT_EQ (exportEvents ((int) Instrument::BD, true),
               (Events { on (0, gm, kick, 110), off (34, gm, kick), on (34, gm, kick, 110), off (68, gm, kick),
                         on (68, gm, kick, 110), off (102, gm, kick), on (102, gm, kick, 110), off (136, gm, kick),
                         on (136, gm, kick, 110), off (170, gm, kick), on (170, gm, kick, 110), off (204, gm, kick),
                         on (204, gm, kick, 110), off (3840, gm, kick), endOfTrack (3840) }));

    // Three slots of 80 ticks; the middle one is silent.
    EXPECT_EQ (exportEvents ((int) Instrument::SN, false),
               (Events { on (0, gm, snare, 127), off (79, gm, snare), on (160, gm, snare, 70), off (239, gm, snare),
                         endOfTrack (3840) }));
}

TEST_F (MidiFileBuilderTest, HiHatRowsPlayAtEightyFivePercent)
{
    // Hi-hat velocities are 85 % of the row velocity, rounded: 110 → 94, 127 → 108, 70 → 60, while
    // the snare keeps 110. The open hat's brackets give two slots of 120 ticks.
    setSection ({ patternOf ({ { Instrument::SN, "x" }, { Instrument::CH, "xag" }, { Instrument::OH, "[ag]" } }) });

    EXPECT_EQ (KadroTest::noteOns (exportEvents (MidiFileBuilder::allRows, false)),
               (Events { on (0, gm, snare, 110), on (0, gm, closedHat, 94), on (0, gm, openHat, 108),
                         on (120, gm, openHat, 60), on (240, gm, closedHat, 108), on (480, gm, closedHat, 60) }));
}

TEST_F (MidiFileBuilderTest, HeldNotesLastUntilTheNextHitOfTheSameNoteOrTheSectionEnd)
{
    struct Case
    {
        const char* what;
        std::vector<PatternData> patterns;
        bool held;
        Events expected;
    };
    // A plain note lasts one step minus a tick, 0 to 239. A held one lasts until the next hit of
    // the same note or the section end, and where one ends as the next begins, the note-off comes
    // before the note-on.
    const std::vector<Case> cases {
        { "one step long", { patternOf ({ { Instrument::BD, "x...x" } }) }, false,
          { on (0, gm, kick, 110), off (239, gm, kick), on (960, gm, kick, 110), off (1199, gm, kick), endOfTrack (3840) } },
        { "held", { patternOf ({ { Instrument::BD, "x...x" } }) }, true,
          { on (0, gm, kick, 110), off (960, gm, kick), on (960, gm, kick, 110), off (3840, gm, kick), endOfTrack (3840) } },
        { "held, other notes do not end each other",
          { patternOf ({ { Instrument::BD, "x" }, { Instrument::SN, "..x" } }) }, true,
          { on (0, gm, kick, 110), on (480, gm, snare, 110), off (3840, gm, kick), off (3840, gm, snare), endOfTrack (3840) } },
        { "held across passes", { patternOf ({ { Instrument::BD, "x" } }, 2) }, true,
          { on (0, gm, kick, 110), off (3840, gm, kick), on (3840, gm, kick, 110), off (7680, gm, kick), endOfTrack (7680) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setSection (c.patterns);
        EXPECT_EQ (exportEvents (MidiFileBuilder::allRows, c.held), c.expected);
    }
}

//==============================================================================
// Rows longer than 16 steps reach past the section's end: End of Track must
// still come last, after every note.

TEST_F (MidiFileBuilderTest, ThirtyTwoStepRowsKeepEndOfTrackAfterTheLastNote)
{
    // Step 31 starts at 31 × 240 = 7440, past the 3840-tick pass of a 16-step section.
    const std::string row32 = "x..............................x";
    ASSERT_EQ (row32.size(), 32u);

    struct Case
    {
        int patternRepeats;
        bool held;
        Events expected;
    };
    // Plain, the last hit ends at 7679 and End of Track follows it there. Held, the last hit has
    // no later hit and the section ended before it began, so it lasts one tick, to 7441. With two
    // repeats the second pass starts at 3840 and its last hit at 3840 + 7440 = 11280.
    const std::vector<Case> cases {
        { 1, false, { on (0, gm, kick, 110), off (239, gm, kick), on (7440, gm, kick, 110), off (7679, gm, kick), endOfTrack (7679) } },
        { 1, true, { on (0, gm, kick, 110), off (7440, gm, kick), on (7440, gm, kick, 110), off (7441, gm, kick), endOfTrack (7441) } },
        { 2, false, { on (0, gm, kick, 110), off (239, gm, kick), on (3840, gm, kick, 110), off (4079, gm, kick),
                      on (7440, gm, kick, 110), off (7679, gm, kick), on (11280, gm, kick, 110), off (11519, gm, kick),
                      endOfTrack (11519) } },
        { 2, true, { on (0, gm, kick, 110), off (3840, gm, kick), on (3840, gm, kick, 110), off (7440, gm, kick),
                     on (7440, gm, kick, 110), off (11280, gm, kick), on (11280, gm, kick, 110), off (11281, gm, kick),
                     endOfTrack (11281) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "repeats " << c.patternRepeats << (c.held ? " held" : " plain"));
        setSection ({ patternOf ({ { Instrument::BD, row32 } }, c.patternRepeats) });
        // readBack fails on any event after End of Track.
        EXPECT_EQ (exportEvents (MidiFileBuilder::allRows, c.held), c.expected);
    }
}

//==============================================================================
// Only the written notes count.

TEST_F (MidiFileBuilderTest, ExportIgnoresChancesAndLivePlaybackControlsAndRepeatsByteForByte)
{
    // Brackets, an accent, a ghost note and two pattern repeats, exported once as the reference
    // bytes.
    const auto notes = patternOf ({ { Instrument::BD, "x.x.[ax]" }, { Instrument::CH, "xxxxxxxxxxxxxxxx" }, { Instrument::SN, "....g" } }, 2).build();
    setSection ({ notes });
    const auto reference = bytesOf (exportTo (outDir, MidiFileBuilder::allRows, false));

    // Chances of 0 %, and every live control turned up.
    auto unlikely = notes;
    for (const auto row : { Instrument::BD, Instrument::CH, Instrument::SN })
        unlikely.probabilities[row] = std::vector<int> (16, 0);
    auto section = makeSection ("Verse", { unlikely });
    section.humanize = 1.0f;
    section.drift = 1.0f;
    section.chaos = 1.0f;
    section.speed = 0;
    setSections ({ section });
    // Loading the pattern and enabling fill mode change the live playback state, which must not
    // alter the export.
    live().loadPatternData (unlikely);
    live().setFillModeEnabled (true);

    const auto otherFolder = home.getHome().getChildFile ("other");
    ASSERT_TRUE (otherFolder.createDirectory());
    // Exported into another folder, the file still matches the reference byte for byte.
    EXPECT_EQ (bytesOf (exportTo (otherFolder, MidiFileBuilder::allRows, false)), reference);

    // The same state twice into one folder: the same bytes, one file.
    const auto first = exportTo (outDir, MidiFileBuilder::allRows, false);
    const auto second = exportTo (outDir, MidiFileBuilder::allRows, false);
    // Same section, same name: the second export replaces the first rather than picking a new
    // name.
    EXPECT_EQ (first, second);
    EXPECT_EQ (bytesOf (second), reference);
    EXPECT_EQ (filesIn (outDir), 1);
}

TEST_F (MidiFileBuilderTest, ExportingAgainOverwritesTheFileOfThatName)
{
    setSection ({ patternOf ({ { Instrument::BD, "x" } }) });
    const auto first = exportTo (outDir, MidiFileBuilder::allRows, false);

    setSection ({ patternOf ({ { Instrument::SN, "x" } }) });
    const auto second = exportTo (outDir, MidiFileBuilder::allRows, false);

    // The name depends only on the section and the row, so the snare export replaces the kick
    // file.
    EXPECT_EQ (second, first);
    EXPECT_EQ (KadroTest::noteOns (readBack (second)), (Events { on (0, gm, snare, 110) }));
    EXPECT_EQ (filesIn (outDir), 1);
}

//==============================================================================
// File names.

TEST_F (MidiFileBuilderTest, FileNamesComeFromTheSectionAndTheRow)
{
    struct Case
    {
        std::vector<juce::String> sections;
        int active;
        int row;
        juce::String expected;
    };
    // Rows -1 and -2 give the section name alone, and rows 0 to 5 append the row's name. Names are
    // trimmed and the characters / : ? dropped. A name left empty becomes "Section" plus its
    // one-based position, as with index 2 giving "Section 3".
    const std::vector<Case> cases {
        { { "Verse" }, 0, -1, "Verse.mid" },
        { { "Verse" }, 0, -2, "Verse.mid" },
        { { "Verse" }, 0, 0, "Verse - Kick Drum.mid" },
        { { "Verse" }, 0, 3, "Verse - Drum 2.mid" },
        { { "Verse" }, 0, 4, "Verse - Closed Hi-Hat.mid" },
        { { "Verse" }, 0, 5, "Verse - Open Hi-Hat.mid" },
        { { "Verse" }, 0, -3, "Verse.mid" }, // renders nothing
        { { "  Chorus  " }, 0, 1, "Chorus - Snare.mid" },
        { { "A/B: why?" }, 0, 1, "AB why - Snare.mid" },
        { { "Intro", "Verse", "   " }, 2, -1, "Section 3.mid" },
        { { "?/:" }, 0, 2, "Section 1 - Drum 1.mid" },
        // Names that JUCE's child lookup would read as paths stay plain names
        // inside the folder.
        { { "~" }, 0, -1, "~.mid" },
        { { "~root" }, 0, -1, "~root.mid" },
        { { ".." }, 0, -1, "...mid" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        std::vector<SongMode::ProjectSection> sections;
        for (const auto& name : c.sections)
            sections.push_back (makeSection (name, { patternOf ({ { Instrument::BD, "x" } }) }));
        setSections (sections, c.active);

        // getFileName and createMidiFile must agree, and the file must stay directly inside the
        // chosen folder.
        EXPECT_EQ (MidiFileBuilder (live()).getFileName (c.row), c.expected);
        const auto file = exportTo (outDir, c.row, false);
        EXPECT_EQ (file.getFileName(), c.expected);
        EXPECT_EQ (file.getParentDirectory(), outDir);

        const auto events = readBack (file);
        // A row below -2 renders nothing, so only End of Track at tick 0 is written.
        if (c.row < -2)
        {
            EXPECT_EQ (events, (Events { endOfTrack (0) }));
        }
        // Deleted so the next case starts from an empty folder.
        file.deleteFile();
    }
}

TEST_F (MidiFileBuilderTest, LongSectionNamesAreShortenedToAFileNameTheSystemAccepts)
{
    juce::String name;
    // 120 characters of three bytes make 360 bytes, more than the 255 bytes a file name may take.
    for (int i = 0; i < 120; ++i)
        name += juce::String::fromUTF8 ("\xe9\x9f\xb3"); // three bytes each
    setSections ({ makeSection (name, { patternOf ({ { Instrument::CH, "x" } }) }) });

    const auto file = exportTo (outDir, (int) Instrument::CH, false);
    EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (file.getFileName().endsWith (" - Closed Hi-Hat.mid"));
    // What is kept of the name is a prefix of the original, before the row suffix.
    EXPECT_TRUE (name.startsWith (file.getFileName().upToFirstOccurrenceOf (" - ", false, false)));
    EXPECT_EQ (KadroTest::noteOns (readBack (file)), (Events { on (0, gm, closedHat, 94) }));
}

//==============================================================================
// Failed writes.

TEST_F (MidiFileBuilderTest, FailedWritesReturnNoFileAndLeaveNothingHalfWritten)
{
    setSection ({ patternOf ({ { Instrument::BD, "x.x.x.x.x.x.x.x." }, { Instrument::CH, "xxxxxxxxxxxxxxxx" } }) });
    const MidiFileBuilder builder (live());

    // A folder that does not exist, and no folder at all.
    const auto missing = outDir.getChildFile ("missing");
    // A missing folder is not created, and a default File is the failure result.
    EXPECT_EQ (builder.createMidiFile (missing, MidiFileBuilder::allRows, false), juce::File());
    EXPECT_FALSE (missing.exists());
    EXPECT_EQ (builder.createMidiFile (juce::File(), MidiFileBuilder::allRows, false), juce::File());

    // A folder standing where the file should go is not replaced.
    const auto blocker = outDir.getChildFile ("Verse.mid");
    // A non-empty folder takes the output file's name.
    ASSERT_TRUE (blocker.createDirectory());
    ASSERT_TRUE (blocker.getChildFile ("keep.txt").replaceWithText ("keep"));
    EXPECT_EQ (builder.createMidiFile (outDir, MidiFileBuilder::allRows, false), juce::File());
    EXPECT_TRUE (blocker.getChildFile ("keep.txt").existsAsFile());
    // The only entry left is the blocking folder.
    EXPECT_EQ (filesIn (outDir), 1); // no temporary file left behind
    ASSERT_TRUE (blocker.deleteRecursively());
}

TEST_F (MidiFileBuilderTest, WriteFailingPartWayKeepsThePreviousFile)
{
    setSection ({ patternOf ({ { Instrument::BD, "x.x.x.x.x.x.x.x." }, { Instrument::CH, "xxxxxxxxxxxxxxxx" } }, 4) });
    const MidiFileBuilder builder (live());
    const auto previous = outDir.getChildFile ("Verse.mid");
    ASSERT_TRUE (previous.replaceWithText ("previous export"));

    // Let the process write at most 64 bytes into any file: the export's
    // write stops part-way with EFBIG (the signal for it is ignored).
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    // 64 bytes is far less than this four-pass section needs, so the export fails part-way.
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    const auto result = builder.createMidiFile (outDir, MidiFileBuilder::allRows, false);

    ::setrlimit (RLIMIT_FSIZE, &saved);
    // The limit and handler are restored right after the export, so the checks and the second
    // export below run without them.
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (result, juce::File());
    EXPECT_EQ (previous.loadFileAsString(), "previous export");
    EXPECT_EQ (filesIn (outDir), 1);

    // Once writing works again the export replaces it.
    EXPECT_EQ (builder.createMidiFile (outDir, MidiFileBuilder::allRows, false), previous);
    // 8 kicks and 16 hats per pass over 4 passes give 96 note-ons.
    EXPECT_EQ (KadroTest::noteOns (readBack (previous)).size(), (8u + 16u) * 4u);
}

TEST_F (MidiFileBuilderTest, AFullDiskKeepsThePreviousExportByteForByte)
{
    using Mode = KadroTest::FullDisk::Mode;
    const MidiFileBuilder builder (live());

    // Both ways of making the folder's disk full go through the same checks.
    for (const auto mode : { Mode::tmpfsWhenAllowed, Mode::fileSizeLimit })
    {
        KadroTest::FullDisk full (outDir, mode);
        SCOPED_TRACE (full.mode());

        setSection ({ patternOf ({ { Instrument::BD, "x..............." } }) });
        // A small export made before the disk is filled; its bytes are the ones that must survive.
        const auto previous = builder.createMidiFile (outDir, MidiFileBuilder::allRows, false);
        ASSERT_TRUE (previous.existsAsFile());
        const auto before = KadroTest::bytesOf (previous);

        full.fill (0);
        setSection ({ patternOf ({ { Instrument::BD, "x.x.x.x.x.x.x.x." }, { Instrument::CH, "xxxxxxxxxxxxxxxx" } }) });
        // After the fill, exporting a larger section fails and returns a default File.
        EXPECT_EQ (builder.createMidiFile (outDir, MidiFileBuilder::allRows, false), juce::File());

        EXPECT_EQ (KadroTest::bytesOf (previous), before);
        // Only the earlier export remains; no partial or temporary file is left.
        EXPECT_EQ (KadroTest::namesIn (outDir), juce::StringArray ("Verse.mid"));
    }
}

//==============================================================================
// A third opinion: Debian's python3-mido reads the same events.

TEST_F (MidiFileBuilderTest, IndependentParserReadsTheSameEvents)
{
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile())
        GTEST_SKIP() << "python3 is not installed";

    // Exit code 3 tells the test that mido is missing. The script asserts format 1, 960 ticks per
    // beat and one track, then prints running absolute ticks, since mido gives each message's time
    // as a delta.
    const char* script = R"(
import sys
try:
    import mido
except ImportError:
    sys.exit(3)
for path in sys.argv[1:]:
    f = mido.MidiFile(path)
    assert f.type == 1 and f.ticks_per_beat == 960 and len(f.tracks) == 1
    print('file')
    tick = 0
    for m in f.tracks[0]:
        tick += m.time
        if m.type in ('note_on', 'note_off'):
            print(tick, m.type, m.channel + 1, m.note, m.velocity)
        else:
            print(tick, m.type)
)";

    // A mixed section in both modes, and 32-step rows in both modes.
    std::vector<juce::File> files;
    // Each export needs its own folder, because both modes give the same section name and would
    // otherwise replace one another.
    const auto exportBoth = [&] (const juce::String& folderName)
    {
        for (const bool held : { false, true })
        {
            const auto folder = outDir.getChildFile (folderName + (held ? "-held" : "-plain"));
            EXPECT_TRUE (folder.createDirectory());
            files.push_back (exportTo (folder, MidiFileBuilder::allRows, held));
        }
    };

    setSection ({ patternOf ({ { Instrument::BD, "x...x..[xax]x..." }, { Instrument::CH, "x.x.x.x.x.x.x.x." }, { Instrument::OH, "..a...3" } }, 2),
                  patternOf ({ { Instrument::SN, "....x.......x..g" } }) },
                2);
    exportBoth ("mixed");
    setSection ({ patternOf ({ { Instrument::BD, "x..............................x" }, { Instrument::SN, "...............................x" } }, 2) });
    exportBoth ("long");

    juce::StringArray args { python.getFullPathName(), "-c", script };
    for (const auto& f : files)
        args.add (f.getFullPathName());

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (args, juce::ChildProcess::wantStdOut));
    const auto output = child.readAllProcessOutput();
    // The output is read to its end first, then the exit is awaited for up to 60 seconds.
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    if (child.getExitCode() == 3)
        GTEST_SKIP() << "python3-mido is not installed";
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    juce::StringArray expected;
    for (const auto& f : files)
    {
        expected.add ("file");
        for (const auto& e : readBack (f))
        {
            // Expected lines come from readBack. Status 0xFF is End of Track, a high nibble of
            // 0x90 is note-on and anything else note-off. The low nibble plus one is the channel,
            // to match the script's zero-based mido channel plus one.
            if (e.status == 0xFF)
                expected.add (juce::String (e.tick) + " end_of_track");
            else
                expected.add (juce::String (e.tick) + ((e.status & 0xF0) == 0x90 ? " note_on " : " note_off ")
                              + juce::String ((e.status & 0x0F) + 1) + " " + juce::String (e.data1) + " " + juce::String (e.data2));
        }
    }

    juce::StringArray actual;
    // trimEnd drops the final newline so no empty line enters the comparison.
    actual.addLines (output.trimEnd());
    EXPECT_EQ (actual.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}
