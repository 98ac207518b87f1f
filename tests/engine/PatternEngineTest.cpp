/*
 * Tests PatternEngine's pattern library, its starting "Init" pattern, step lookup under the
 * playhead, loading and naming of live patterns, snapshot encoding, note layers, and the split
 * between live and baseline rows. Each test gets a fresh fixture holding a ScopedTempHome, and
 * user patterns are written with saveUserPatternsToDisk before an engine is built or reloaded. A
 * constructed engine, or loadAllPatterns, then reads those user patterns behind the factory ones.
 * Most checks read the engine's members directly as well as its getters.
 */
#include "engine/PatternEngine.h"
#include "model/PatternLibrary.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>

using Kadro::Instrument;
using Kadro::PatternData;
using KadroTest::makePattern;

namespace
{
// User patterns are expected to start at this index, so the value must equal the number of factory
// patterns; the thread test uses the literals 204 and 205 for the same reason.
constexpr int factoryPatternCount = 204;

// The default note of a row in the factory kit "gm_standard".
int gmDefaultNote (Instrument row)
{
    // A fresh DeviceProfileManager is built on every call; the note of the first candidate flagged
    // isDefault is returned.
    const DeviceProfiles::DeviceProfileManager store;
    for (const auto& candidate : store.getCandidateNotes (row))
        if (candidate.isDefault)
            return candidate.note;
    // Reached only when no candidate of the row is flagged default, and then no expectation that
    // compares against it can pass.
    return -1;
}

class PatternEngineLibraryTest : public ::testing::Test
{
protected:
    // Constructed before and destroyed after every test body, so the user file saved in one test
    // never reaches another.
    KadroTest::ScopedTempHome home;
};
} // namespace

TEST_F (PatternEngineLibraryTest, NewEngineHoldsFactoryThenUserPatterns)
{
    // The categories "User" and "aardvark" are chosen so that the section order checked at the end
    // shows byte-wise sorting.
    ASSERT_TRUE (Kadro::saveUserPatternsToDisk ({ makePattern ("Mine", { { Instrument::BD, "a..." } }).category ("User"),
                                                  makePattern ("Also Mine", { { Instrument::SN, "x..." } }).category ("aardvark") }));

    PatternEngine engine;

    // Factory patterns come first and user patterns follow in file order, and userPatternIndices
    // records the user positions.
    ASSERT_EQ (engine.patternLibrary.size(), size_t (factoryPatternCount + 2));
    EXPECT_EQ (engine.patternLibrary.front().name, "Four on the Floor");
    EXPECT_EQ (engine.patternLibrary[factoryPatternCount].name, "Mine");
    EXPECT_EQ (engine.patternLibrary[factoryPatternCount + 1].name, "Also Mine");
    EXPECT_EQ (engine.userPatternIndices, (std::set<int> { factoryPatternCount, factoryPatternCount + 1 }));
    EXPECT_EQ (engine.getLibrarySize(), factoryPatternCount + 2);

    // Categories: each once, byte-wise order, so "User" follows "Tribal and
    // World" and a lower-case category follows every upper-case one.
    const auto sections = engine.getSections();
    // Sorted with no adjacent duplicates means every category appears exactly once; the 22 include
    // both user categories.
    EXPECT_TRUE (std::is_sorted (sections.begin(), sections.end()));
    EXPECT_EQ (std::adjacent_find (sections.begin(), sections.end()), sections.end());
    EXPECT_EQ (sections.size(), size_t (22));
    EXPECT_EQ (sections.back(), "aardvark");
    EXPECT_EQ (sections[sections.size() - 2], "User");
    EXPECT_EQ (sections[sections.size() - 3], "Tribal and World");
}

TEST_F (PatternEngineLibraryTest, ReloadPicksUpTheUserFileAndKeepsTheLivePattern)
{
    PatternEngine engine;
    // No user file has been written yet in this temp home, so the library holds factory patterns
    // only.
    EXPECT_TRUE (engine.userPatternIndices.empty());

    engine.loadPatternData (makePattern ("Live", { { Instrument::BD, "a.a." } }).category ("Cat"));
    ASSERT_TRUE (Kadro::saveUserPatternsToDisk ({ makePattern ("Saved", { { Instrument::BD, "x..." } }).category ("User") }));

    // The user file is saved after the live pattern is loaded, so only this reload can bring it
    // in.
    engine.loadAllPatterns();

    EXPECT_EQ (engine.getLibrarySize(), factoryPatternCount + 1);
    EXPECT_EQ (engine.userPatternIndices, (std::set<int> { factoryPatternCount }));
    PatternData entry;
    ASSERT_TRUE (engine.getLibraryPatternCopy (factoryPatternCount, entry));
    EXPECT_EQ (entry.name, "Saved");
    // An index past the end returns false and leaves entry as it was, which the next line checks.
    EXPECT_FALSE (engine.getLibraryPatternCopy (factoryPatternCount + 1, entry));
    EXPECT_EQ (entry.name, "Saved");

    const auto live = engine.getCurrentPatternSnapshot();
    EXPECT_EQ (live.name, "Live");
    // The four given steps are padded with rests to 16: "a.a." plus twelve dots.
    EXPECT_EQ (live.instruments.at (Instrument::BD), "a.a.............");
}

TEST_F (PatternEngineLibraryTest, NewEngineIsTheEmptyInitPatternWithDefaultLayers)
{
    PatternEngine engine;

    const auto snapshot = engine.getCurrentPatternSnapshot();
    EXPECT_EQ (snapshot.name, "Init");
    EXPECT_EQ (snapshot.section, "Basic Patterns");
    EXPECT_EQ (snapshot.repeatCount, 1);
    EXPECT_TRUE (snapshot.instruments.empty());
    EXPECT_TRUE (snapshot.probabilities.empty());
    EXPECT_TRUE (snapshot.clockDivisions.empty());
    // An index of -1 marks a live pattern that does not come from the library.
    EXPECT_EQ (engine.currentLibraryIndex, -1);
    EXPECT_EQ (engine.getActiveDeviceProfileId(), "gm_standard");
    EXPECT_EQ (engine.octaveOffset.load(), 0);

    // No rows, yet every row of the active kit carries its default note.
    for (const auto row : Kadro::allInstruments)
    {
        SCOPED_TRACE (Kadro::instrumentToCanonicalKey (row));
        // Even with no rows, noteMappings and a single-note noteLayers entry are filled for every
        // instrument from the kit defaults.
        EXPECT_EQ (snapshot.noteMappings.at (row), gmDefaultNote (row));
        EXPECT_EQ (snapshot.noteLayers.at (row), std::vector<int> { gmDefaultNote (row) });
        // An absent row reads as a default RowData with 16 steps and no preview note.
        EXPECT_EQ (engine.getRow (row), Kadro::RowData());
        EXPECT_EQ (engine.getStepCount (row), 16);
        EXPECT_EQ (engine.getRowPreviewNote (row), 0);
    }
    // These two notes are fixed literals, so a change to the kit's defaults is caught even though
    // the loop compares against the helper.
    EXPECT_EQ (snapshot.noteMappings.at (Instrument::D1), 43);
    EXPECT_EQ (snapshot.noteMappings.at (Instrument::D2), 37);

    // The edit baseline equals the live pattern.
    EXPECT_EQ (engine.baselineRows, engine.liveRows);
    EXPECT_EQ (engine.baselineNoteLayerMap, engine.noteLayerMap);
    EXPECT_FALSE (engine.isCurrentPatternFillEligible());
}

TEST_F (PatternEngineLibraryTest, StepUnderThePlayheadWrapsPerRow)
{
    PatternEngine engine;
    // Only SN has a row here, with 32 steps; BD is absent and takes the 16-step default.
    engine.loadPatternData (makePattern ("Steps", { { Instrument::SN, std::string (32, 'x') } }).category ("Cat"));

    struct Case
    {
        Instrument row;
        double position;
        int step;
    };
    // The step is floor(position × 4) wrapped into the row's length: 4.9 → 19.6 → 19 mod 16 = 3;
    // -0.1 → -0.4 → -1 → 15; SN 4.1 → 16.4 → 16 of 32; SN 8.0 → 32 → 0.
    const Case cases[] = {
        { Instrument::BD, 0.0, 0 },   // absent row: 16 steps
        { Instrument::BD, 4.9, 3 },
        { Instrument::BD, 3.99, 15 },
        { Instrument::BD, -0.1, 15 },
        { Instrument::BD, 4.0, 0 },
        { Instrument::BD, -4.0, 0 },
        { Instrument::SN, 7.99, 31 }, // 32-step row lasts 8 beats
        { Instrument::SN, 4.1, 16 },
        { Instrument::SN, 8.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << Kadro::instrumentToCanonicalKey (c.row) << " at " << c.position);
        EXPECT_EQ (engine.getStepForInstrument (c.row, c.position), c.step);
    }
}

TEST_F (PatternEngineLibraryTest, LoadingNamesCountsAndLibraryLookups)
{
    PatternEngine engine;

    engine.loadPatternData (makePattern ("", { { Instrument::BD, "a" } }).category (""));
    // An empty name becomes "Custom Pattern", but an empty category stays empty and the library
    // index stays -1.
    EXPECT_EQ (engine.currentPatternName, "Custom Pattern");
    EXPECT_EQ (engine.currentPatternCategory, "");
    EXPECT_EQ (engine.currentLibraryIndex, -1);

    // An empty name with a valid library index takes the entry's name and
    // category; an index outside the library is stored as it is.
    engine.restoreLivePattern (makePattern ("", { { Instrument::BD, "a" } }).category (""), std::nullopt, 1);
    // Index 1 is a valid entry, so both its name and its section replace the empty ones.
    EXPECT_EQ (engine.currentPatternName, engine.patternLibrary[1].name);
    EXPECT_EQ (engine.currentPatternCategory, engine.patternLibrary[1].section);
    EXPECT_EQ (engine.currentLibraryIndex, 1);

    // Index 5000 lies past the library's end: no entry supplies a name, yet the index is kept as
    // given.
    engine.restoreLivePattern (makePattern ("", {}).category (""), std::nullopt, 5000);
    EXPECT_EQ (engine.currentPatternName, "Custom Pattern");
    EXPECT_EQ (engine.currentLibraryIndex, 5000);

    struct RepeatCase
    {
        int stored;
        int live;
    };
    // The live repeat count is clamped to 1..8: 0 → 1, 12 → 8, 5 → 5, -3 → 1.
    for (const auto c : { RepeatCase { 0, 1 }, RepeatCase { 12, 8 }, RepeatCase { 5, 5 }, RepeatCase { -3, 1 } })
    {
        auto pattern = makePattern ("R", {}).category ("C").build();
        pattern.repeatCount = c.stored;
        engine.loadPatternData (pattern);
        EXPECT_EQ (engine.getCurrentPatternSnapshot().repeatCount, c.live) << "stored " << c.stored;
    }

    // A live pattern called "Unknown" is snapshot as "Custom Pattern".
    engine.loadPatternData (makePattern ("Unknown", {}).category ("C"));
    EXPECT_EQ (engine.getCurrentPatternSnapshot().name, "Custom Pattern");
}

TEST_F (PatternEngineLibraryTest, SnapshotEncodesRowsChancesAndDropsClockDivisions)
{
    PatternEngine engine;

    // CH has an empty step string, which still yields a row of 16 rests in the snapshot.
    auto pattern = makePattern ("Chances", { { Instrument::BD, "a...a..." }, { Instrument::SN, "....x..." }, { Instrument::CH, "" } }).category ("C").build();
    // Five chances are given and the rest are padded with 100, so only step 4 differs (50).
    pattern.probabilities[Instrument::SN] = { 100, 100, 100, 100, 50 };
    // A row whose chances are all 100 gets no probabilities entry in the snapshot.
    pattern.probabilities[Instrument::BD] = std::vector<int> (16, 100);
    // This division is not carried into the live clockDivisionMap, which stays empty after
    // loading.
    pattern.clockDivisions[Instrument::BD] = Kadro::ClockDivision::eighth;
    engine.loadPatternData (pattern);

    const auto snapshot = engine.getCurrentPatternSnapshot();
    EXPECT_EQ (snapshot.instruments.at (Instrument::BD), "a...a...........");
    EXPECT_EQ (snapshot.instruments.at (Instrument::CH), "................"); // a row of rests is kept
    EXPECT_EQ (snapshot.instruments.count (Instrument::OH), 0u);

    EXPECT_EQ (snapshot.probabilities.count (Instrument::BD), 0u);
    std::vector<int> expected (16, 100);
    expected[4] = 50;
    EXPECT_EQ (snapshot.probabilities.at (Instrument::SN), expected);

    EXPECT_TRUE (engine.clockDivisionMap.empty());
    EXPECT_TRUE (snapshot.clockDivisions.empty());

    // Clock divisions that a map holds are written unless they are 1/16.
    {
        // The map is written under engineLock, the SpinLock that the engine's own accessors use.
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.clockDivisionMap[Instrument::SN] = Kadro::ClockDivision::sixteenth;
        engine.clockDivisionMap[Instrument::OH] = Kadro::ClockDivision::sixteenthTriplet;
    }
    const auto withDivisions = engine.getCurrentPatternSnapshot();
    // SN's 1/16 is left out as the default; only OH's triplet division is written.
    const PatternEngine::ClockDivisionMap expectedDivisions { { Instrument::OH, Kadro::ClockDivision::sixteenthTriplet } };
    EXPECT_EQ (withDivisions.clockDivisions, expectedDivisions);
}

TEST_F (PatternEngineLibraryTest, NoteMappingsAndLayersShapeTheLiveLayers)
{
    PatternEngine engine;

    // SN candidates of gm_standard: 38 (default), 40, 39, 37.
    auto mappingOnly = makePattern ("Map", { { Instrument::SN, "x..." } }).category ("C").build();
    // With a mapping and no layers, the live layer becomes the single mapped note.
    mappingOnly.noteMappings[Instrument::SN] = 40;
    engine.loadPatternData (mappingOnly);
    EXPECT_EQ (engine.getMidiMapping (Instrument::SN), 40);
    EXPECT_EQ (engine.getCurrentPatternSnapshot().noteLayers.at (Instrument::SN), std::vector<int> { 40 });

    auto both = mappingOnly;
    // With layers given, the mapping follows the first layer: 39, not the stored 40.
    both.noteLayers[Instrument::SN] = { 39, 37 };
    engine.loadPatternData (both);
    const auto snapshot = engine.getCurrentPatternSnapshot();
    EXPECT_EQ (snapshot.noteLayers.at (Instrument::SN), (std::vector<int> { 39, 37 }));
    EXPECT_EQ (snapshot.noteMappings.at (Instrument::SN), 39);

    // A layer for a row without a step string shapes the layers only.
    auto layerOnly = makePattern ("Layer", { { Instrument::BD, "a..." } }).category ("C").build();
    layerOnly.noteLayers[Instrument::OH] = { 44 };
    engine.loadPatternData (layerOnly);
    // A layer alone does not create a live row for OH, yet the snapshot keeps its layer.
    EXPECT_EQ (engine.liveRows.count (Instrument::OH), 0u);
    const auto layered = engine.getCurrentPatternSnapshot();
    EXPECT_EQ (layered.instruments.count (Instrument::OH), 0u);
    EXPECT_EQ (layered.noteLayers.at (Instrument::OH), std::vector<int> { 44 });

    // A note that no candidate has leaves the default layer.
    auto unknownNote = makePattern ("Unknown note", { { Instrument::BD, "a..." } }).category ("C").build();
    unknownNote.noteLayers[Instrument::BD] = { 99 };
    engine.loadPatternData (unknownNote);
    // 99 is not a BD candidate, so BD keeps its default note 36.
    EXPECT_EQ (engine.getMidiMapping (Instrument::BD), 36);
}

TEST_F (PatternEngineLibraryTest, AnExplicitBaselineIsKeptApartFromTheLivePattern)
{
    PatternEngine engine;

    const auto live = makePattern ("Slot", { { Instrument::BD, "a.a." } }).category ("C").build();
    const auto baseline = makePattern ("Slot", { { Instrument::BD, "a..." }, { Instrument::SN, "x..." } }).category ("C").build();
    // The live pattern and the baseline are passed separately, and rows and edited steps are
    // derived from both.
    engine.restoreLivePattern (live, baseline, -1);

    // Step 2 is 'a' in the live row (velocity 127) and a rest in the baseline (0).
    EXPECT_EQ (engine.liveRows.at (Instrument::BD).velocities[2], 127);
    EXPECT_EQ (engine.baselineRows.at (Instrument::BD).velocities[2], 0);
    EXPECT_EQ (engine.baselineRows.count (Instrument::SN), 1u);
    EXPECT_EQ (engine.liveRows.count (Instrument::SN), 0u);
    // Only step 2 of BD differs between live and baseline, so it alone is recorded as user-edited.
    EXPECT_EQ (engine.userEditedSteps.at (Instrument::BD), std::set<int> { 2 });
}
