#include "engine/PatternEngine.h"
#include "engine/RowCompare.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

using Kadro::Instrument;
using Kadro::PatternData;
using Kadro::RowData;
using KadroTest::makeRow;

namespace
{
class PatternEngineEditingTest : public ::testing::Test
{
protected:
    KadroTest::ScopedTempHome home;
    PatternEngine engine;

    // BD: hits at 0 and 8 (and a ratchet "3" at 4); SN: hit at 4 with chance 40.
    void loadBasePattern()
    {
        PatternData pattern;
        pattern.name = "Base";
        pattern.section = "Tests";
        pattern.instruments[Instrument::BD] = "a...3...x.......";
        pattern.instruments[Instrument::SN] = "....x...........";
        pattern.probabilities[Instrument::SN] = { 100, 100, 100, 100, 40 };
        engine.loadPatternData (pattern);
    }

    std::set<int> edited (Instrument row)
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        const auto found = engine.userEditedSteps.find (row);
        return found != engine.userEditedSteps.end() ? found->second : std::set<int> {};
    }

    std::string text (Instrument row) { return PatternData::encodeRow (engine.getRow (row)); }
};
} // namespace

TEST (RowStepComparison, DecidesWhetherAStepStillMatchesItsBaseline)
{
    RowData shortRow = makeRow (20, 110, {}, 100, 32);
    shortRow.stepCount = 16; // a hit left beyond the row's end reads as a rest

    struct Case
    {
        const char* what;
        RowData live;
        RowData baseline;
        int step;
        bool matches;
    };
    const Case cases[] = {
        { "equal rests", RowData(), RowData(), 3, true },
        { "equal plain hits", makeRow (3, 110), makeRow (3, 110), 3, true },
        { "different velocity", makeRow (3, 127), makeRow (3, 110), 3, false },
        { "hit against rest", makeRow (3, 70), RowData(), 3, false },
        { "different chance on a rest", makeRow (3, 0, {}, 50), RowData(), 3, false },
        { "different chance on a hit", makeRow (3, 110, {}, 55), makeRow (3, 110), 3, false },
        { "rests with different sub-hits", makeRow (3, 0, { 0, 110 }), RowData(), 3, true },
        { "one sub-hit counts as a plain hit", makeRow (3, 110, { 110 }), makeRow (3, 110), 3, true },
        { "ratchet against plain hit", makeRow (3, 110, { 110, 110 }), makeRow (3, 110), 3, false },
        { "same ratchet", makeRow (3, 110, { 110, 70 }), makeRow (3, 110, { 110, 70 }), 3, true },
        { "ratchet of other values", makeRow (3, 110, { 110, 70 }), makeRow (3, 110, { 110, 127 }), 3, false },
        { "ratchet of other length", makeRow (3, 110, { 110, 110 }), makeRow (3, 110, { 110, 110, 110 }), 3, false },
        { "hit beyond the live row's end", shortRow, RowData(), 20, true },
        { "hit beyond the live row's end against a hit", shortRow, makeRow (20, 110, {}, 100, 32), 20, false },
        { "step 31 of two rest rows", RowData(), RowData(), 31, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rowStepsMatchForDirtyIndicator (c.live, c.baseline, c.step), c.matches) << c.what;
}

TEST_F (PatternEngineEditingTest, SettingAndClearingHitsMarksOnlyStepsOverBaselineRests)
{
    loadBasePattern();
    EXPECT_TRUE (edited (Instrument::BD).empty());

    engine.setStepVelocity (Instrument::BD, 2, 110); // over a baseline rest
    EXPECT_EQ (edited (Instrument::BD), std::set<int> { 2 });
    engine.setStepVelocity (Instrument::BD, 2, 0);
    EXPECT_TRUE (edited (Instrument::BD).empty());

    engine.setStepVelocity (Instrument::BD, 0, 70); // baseline has a hit there
    EXPECT_TRUE (edited (Instrument::BD).empty());
    engine.setStepVelocity (Instrument::BD, 8, 0); // removing a baseline hit
    EXPECT_TRUE (edited (Instrument::BD).empty());
    EXPECT_EQ (text (Instrument::BD), "g...3...........");

    // Velocity on a ratchet keeps its sub-hits; clearing empties them but
    // keeps the chance.
    engine.setStepVelocity (Instrument::BD, 4, 127);
    EXPECT_EQ (engine.getRow (Instrument::BD).ratchets[4], (std::vector<int> { 110, 110, 110 }));
    EXPECT_EQ (engine.getRow (Instrument::BD).velocities[4], 127);
    engine.setStepVelocity (Instrument::SN, 4, 0);
    EXPECT_TRUE (engine.getRow (Instrument::SN).ratchets[4].empty());
    EXPECT_EQ (engine.getRow (Instrument::SN).chances[4], 40);

    // Velocities above 127 are stored as given.
    engine.setStepVelocity (Instrument::BD, 12, 200);
    EXPECT_EQ (engine.getRow (Instrument::BD).velocities[12], 200);
}

TEST_F (PatternEngineEditingTest, EditsOnAnAbsentRowCreateIt)
{
    loadBasePattern();
    ASSERT_EQ (engine.liveRows.count (Instrument::OH), 0u);

    engine.setStepVelocity (Instrument::OH, 16, 110); // out of range: only the row appears
    ASSERT_EQ (engine.liveRows.count (Instrument::OH), 1u);
    EXPECT_EQ (engine.getRow (Instrument::OH), RowData());
    EXPECT_TRUE (edited (Instrument::OH).empty());

    engine.setStepVelocity (Instrument::OH, -1, 110);
    EXPECT_EQ (engine.getRow (Instrument::OH), RowData());

    engine.setStepVelocity (Instrument::CH, 6, 110);
    EXPECT_EQ (engine.getStepCount (Instrument::CH), 16);
    EXPECT_EQ (edited (Instrument::CH), std::set<int> { 6 });
    EXPECT_EQ (engine.getCurrentPatternSnapshot().instruments.at (Instrument::CH), "......x.........");
}

TEST_F (PatternEngineEditingTest, RatchetCyclingStepByStep)
{
    loadBasePattern();

    struct Step
    {
        Instrument row;
        int step;
        int delta;
        const char* rowText;
        bool marked;
    };
    const Step steps[] = {
        { Instrument::SN, 2, +1, "..x.x...........", true },        // rest -> plain 110
        { Instrument::SN, 2, +1, "..2.x...........", true },        // 110, 110
        { Instrument::SN, 2, +7, "..9.x...........", true },        // nine
        { Instrument::SN, 2, +5, "..9.x...........", true },        // stays at nine
        { Instrument::SN, 2, -100, "....x...........", false },     // cleared
        { Instrument::BD, 0, +1, "[aa]...3...x.......", false },    // 127 grows to 127, 127; baseline hit
        { Instrument::BD, 0, -1, "a...3...x.......", false },       // back to a plain hit
        { Instrument::BD, 0, -1, "....3...x.......", false },       // plain hit -1 clears
        { Instrument::BD, 4, -1, "....2...x.......", false },       // three sub-hits to two
        { Instrument::BD, 4, -1, "....x...x.......", false },       // two to a plain hit
        { Instrument::BD, 16, +1, "....x...x.......", false },      // beyond the row: nothing
        { Instrument::BD, -1, +1, "....x...x.......", false },
        { Instrument::BD, 8, 0, "....x...x.......", false },        // zero keeps the hit
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << Kadro::instrumentToCanonicalKey (s.row) << " step " << s.step << " delta " << s.delta);
        engine.cycleRatchet (s.row, s.step, s.delta);
        EXPECT_EQ (text (s.row), s.rowText);
        EXPECT_EQ (edited (s.row).count (s.step) == 1, s.marked);
    }
}

TEST_F (PatternEngineEditingTest, ShrinkingARatchetKeepsItsLeadingSubHits)
{
    loadBasePattern();
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        auto& row = engine.liveRows.at (Instrument::BD);
        row.ratchets[4] = { 110, 70, 127 };
        row.velocities[4] = 110;
    }

    engine.cycleRatchet (Instrument::BD, 4, -1);
    EXPECT_EQ (engine.getRow (Instrument::BD).ratchets[4], (std::vector<int> { 110, 70 }));

    engine.cycleRatchet (Instrument::BD, 4, +2); // new entries take the step velocity
    EXPECT_EQ (engine.getRow (Instrument::BD).ratchets[4], (std::vector<int> { 110, 70, 110, 110 }));
    EXPECT_EQ (engine.getRow (Instrument::BD).velocities[4], 110);

    // Extreme deltas neither overflow nor exceed nine hits.
    engine.cycleRatchet (Instrument::BD, 4, std::numeric_limits<int>::max());
    EXPECT_EQ (engine.getRow (Instrument::BD).ratchets[4].size(), 9u);
    engine.cycleRatchet (Instrument::BD, 4, std::numeric_limits<int>::min());
    EXPECT_EQ (engine.getRow (Instrument::BD).velocities[4], 0);
}

TEST_F (PatternEngineEditingTest, RevertPutsSingleStepsBackToTheBaseline)
{
    loadBasePattern();

    // Nothing to revert.
    EXPECT_FALSE (engine.revertStepToBaseline (Instrument::BD, 0));
    EXPECT_FALSE (engine.revertStepToBaseline (Instrument::BD, 32));
    EXPECT_FALSE (engine.revertStepToBaseline (Instrument::BD, -1));

    // A step the user added becomes a rest again and loses its mark.
    engine.setStepVelocity (Instrument::BD, 2, 127);
    ASSERT_EQ (edited (Instrument::BD), std::set<int> { 2 });
    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::BD, 2));
    EXPECT_EQ (text (Instrument::BD), "a...3...x.......");
    EXPECT_TRUE (edited (Instrument::BD).empty());

    // A changed ratchet and a removed hit come back whole.
    engine.cycleRatchet (Instrument::BD, 4, +2);
    engine.setStepVelocity (Instrument::BD, 8, 0);
    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::BD, 4));
    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::BD, 8));
    EXPECT_EQ (engine.getRow (Instrument::BD), engine.baselineRows.at (Instrument::BD));

    // A chance written by the grid: no mark, but it differs from the
    // baseline and a revert restores the baseline chance.
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows.at (Instrument::SN).chances[4] = 85;
        EXPECT_FALSE (rowStepsMatchForDirtyIndicator (engine.liveRows.at (Instrument::SN), engine.baselineRows.at (Instrument::SN), 4));
    }
    EXPECT_TRUE (edited (Instrument::SN).empty());
    EXPECT_EQ (engine.getCurrentPatternSnapshot().probabilities.at (Instrument::SN)[4], 85);
    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::SN, 4));
    EXPECT_EQ (engine.getRow (Instrument::SN).chances[4], 40);
    EXPECT_EQ (engine.getRow (Instrument::SN).velocities[4], 110);
}

TEST_F (PatternEngineEditingTest, RevertOnRowsTheBaselineLacks)
{
    loadBasePattern();

    // A row only the live pattern has: the step becomes a rest at chance 100.
    engine.setStepVelocity (Instrument::CH, 3, 110);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows.at (Instrument::CH).chances[3] = 30;
    }
    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::CH, 3));
    EXPECT_EQ (engine.getRow (Instrument::CH), RowData());
    EXPECT_TRUE (edited (Instrument::CH).empty());

    // A row only the baseline has comes back as a copy of the baseline row.
    const auto baselineSnare = engine.baselineRows.at (Instrument::SN);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows.erase (Instrument::SN);
    }
    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::SN, 4));
    EXPECT_EQ (engine.getRow (Instrument::SN), baselineSnare);

    // Both rows absent: they match, nothing happens.
    EXPECT_FALSE (engine.revertStepToBaseline (Instrument::OH, 0));
    EXPECT_EQ (engine.liveRows.count (Instrument::OH), 0u);
}

TEST_F (PatternEngineEditingTest, RecomputingMarksFollowsAnExplicitBaseline)
{
    PatternData live;
    live.name = "Edited";
    live.instruments[Instrument::BD] = "a.a.a.a.";
    live.instruments[Instrument::OH] = "x";
    PatternData baseline;
    baseline.name = "Edited";
    baseline.instruments[Instrument::BD] = "a...a...";

    engine.restoreLivePattern (live, baseline, -1);
    EXPECT_EQ (edited (Instrument::BD), (std::set<int> { 2, 6 }));
    EXPECT_EQ (edited (Instrument::OH), std::set<int> { 0 });

    // A plain load makes the baseline a copy: nothing is marked.
    engine.loadPatternData (live);
    EXPECT_TRUE (engine.userEditedSteps.empty());
}
