/*
 * Tests the fill ("Chaos") variant that PatternEngine::makeFillVariant builds from a pattern, and
 * the engine's fill mode that puts that variant live. Golden rows pin the exact output for four
 * library patterns. A sweep over the whole factory library checks where changes may fall, which
 * velocities and ratchet figures may appear, and when a beat may gain a hit. The engine tests
 * check that switching on lists the changed hits as fill steps, that switching off restores the
 * pre-fill pattern and its edits, and that loading a pattern while the fill is on rebuilds the
 * fill base.
 */
#include "engine/PatternEngine.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

using Kadro::Instrument;
using Kadro::PatternData;
using Kadro::RowData;
using KadroTest::makePattern;

namespace
{
// Linear search of the library. Returns a pointer into the vector, or nullptr when no name
// matches. Callers assert on nullptr, so a renamed factory pattern fails at that point.
const PatternData* findByName (const std::vector<PatternData>& library, const std::string& name)
{
    for (const auto& pattern : library)
        if (pattern.name == name)
            return &pattern;
    return nullptr;
}

// These rows may change one step before the fill region starts. The invariant test uses this to
// set firstChangeable to fillStart - 1.
bool isDrumRow (Instrument row)
{
    return row == Instrument::SN || row == Instrument::D1 || row == Instrument::D2;
}

// The only ratchet figures a changed step may carry, built from 70 and the fill velocity v. With v
// = 110, for example, {70, 110} is accepted but {110, 110} is not.
std::vector<std::vector<int>> ratchetFigures (int v)
{
    return { { 70, v }, { v, 70 }, { 70, 70, v }, { v, 70, v }, { 70, v, 70, v }, { 70, 70, v, 70, v } };
}

class PatternEngineFillsTest : public ::testing::Test
{
protected:
    // Declared before the engine, so the temporary home exists when the engine is constructed and
    // is destroyed only after it.
    KadroTest::ScopedTempHome home;
    PatternEngine engine;

    // Reads one row's step set under the engine lock. A row with no entry in the map yields an
    // empty set, so it can be compared with std::set<int> {}.
    std::set<int> stepsOf (const PatternEngine::StepSetMap& map, Instrument row)
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        const auto found = map.find (row);
        return found != map.end() ? found->second : std::set<int> {};
    }

    // Encodes the live row back into step text, for comparison with golden strings.
    std::string text (Instrument row) { return PatternData::encodeRow (engine.getRow (row)); }
};
} // namespace

// The fill of a pattern is part of what the user hears and saves: the same
// pattern must fill the same way in every version. These variants are fixed.
TEST_F (PatternEngineFillsTest, KnownPatternsFillExactlyAsBefore)
{
    struct Golden
    {
        const char* name;
        std::map<Instrument, std::string> rows;
    };
    // A bracketed group takes up one step. In Four on the Floor, "[aga]" sits on step 12, the only
    // BD fill step listed in the loading test.
    const Golden goldens[] = {
        { "Four on the Floor", { { Instrument::BD, "a...a...a...[aga]..." },
                                 { Instrument::CH, "x.x.x.x.x.x.x..." },
                                 { Instrument::SN, "....a......ga..g" } } },
        { "Backbeat", { { Instrument::BD, "a.......a.x.g..." },
                        { Instrument::CH, "a.x.x.x.a.x.x..." },
                        { Instrument::SN, "....a.......ag.." } } },
        { "Funk Sixteenth Push", { { Instrument::BD, "a..x..x.a..xg..." },
                                   { Instrument::CH, "axxxaxxxaxxxgx.." },
                                   { Instrument::OH, "..............[xgx]." },
                                   { Instrument::SN, "....a..g.g..a.g." } } },
        { "End Of Bar Corruption", { { Instrument::BD, "a.......a.x...g." },
                                     { Instrument::CH, "x.x.x.x.x.....g." },
                                     { Instrument::OH, "..........x....g" },
                                     { Instrument::SN, "....a......g[gg][gx]4a" } } },
    };

    for (const auto& golden : goldens)
    {
        SCOPED_TRACE (golden.name);
        const auto* pattern = findByName (engine.patternLibrary, golden.name);
        // Inside the loop, ASSERT_NE ends the whole test, so a missing pattern hides the goldens
        // that come after it.
        ASSERT_NE (pattern, nullptr);

        const auto variant = PatternEngine::makeFillVariant (*pattern);
        EXPECT_EQ (variant.name, std::string (golden.name) + " - Chaos");
        // Compares the whole row map, so an added or lost row fails as well as a changed one.
        EXPECT_EQ (variant.instruments, golden.rows);
    }
}

// The fill must be deterministic: two engines in one process give the same variant, fill steps and
// baseline, and two calls to makeFillVariant give equal results.
TEST_F (PatternEngineFillsTest, TwoEnginesFillTheSamePatternAlike)
{
    PatternEngine other;
    const auto* backbeat = findByName (engine.patternLibrary, "Backbeat");
    ASSERT_NE (backbeat, nullptr);

    for (auto* e : { &engine, &other })
    {
        e->restoreLivePattern (*backbeat, std::nullopt, 1);
        ASSERT_TRUE (e->setFillModeEnabled (true));
    }

    EXPECT_EQ (engine.getCurrentPatternSnapshot(), other.getCurrentPatternSnapshot());
    EXPECT_EQ (engine.fillSteps, other.fillSteps);
    // Comparing baselineRows also checks that the baseline is replaced by the variant in the same
    // way in both engines.
    EXPECT_EQ (engine.baselineRows, other.baselineRows);
    EXPECT_EQ (engine.getCurrentPatternSnapshot().instruments.at (Instrument::SN), "....a.......ag..");
    EXPECT_EQ (PatternEngine::makeFillVariant (*backbeat), PatternEngine::makeFillVariant (*backbeat));
}

TEST_F (PatternEngineFillsTest, InvariantsHoldForEveryFactoryPattern)
{
    const auto library = engine.patternLibrary;
    // Pins the factory library at 204 patterns; adding or removing one fails here until the count
    // is updated.
    ASSERT_EQ (library.size(), 204u);

    for (size_t index = 0; index < library.size(); ++index)
    {
        const auto& pattern = library[index];
        SCOPED_TRACE (pattern.name);

        const auto variant = PatternEngine::makeFillVariant (pattern);
        // A copy of the pattern with only the name and rows replaced; equality then shows that
        // every other field came through unchanged.
        auto expectedRest = pattern;
        expectedRest.name = pattern.name + " - Chaos";
        expectedRest.instruments = variant.instruments;
        EXPECT_EQ (variant, expectedRest); // only the name and the step strings differ
        ASSERT_EQ (variant.instruments.size(), pattern.instruments.size());

        for (const auto& [row, rowText] : pattern.instruments)
        {
            SCOPED_TRACE (Kadro::instrumentToCanonicalKey (row));
            const auto before = PatternData::parseRow (rowText);
            const auto after = PatternData::parseRow (variant.instruments.at (row));
            ASSERT_EQ (after.stepCount, before.stepCount);

            const int steps = before.stepCount;
            // The fill region is a quarter of the row, at least 4 steps and never longer than the
            // row. 16 steps give length 4 and start 12, 32 steps give 8 and 24, and 3 steps give 3
            // and 0.
            const int fillLength = std::min (steps, std::max (4, steps / 4));
            const int fillStart = steps - fillLength;
            // For a 16-step snare this makes step 11 changeable, which matches the fill steps {11,
            // 15} in the loading test.
            const int firstChangeable = isDrumRow (row) ? fillStart - 1 : fillStart;
            const int loudest = *std::max_element (before.velocities.begin(), before.velocities.end());
            // A row whose loudest hit is 120 fills at 127; one whose loudest is 119 fills at 110.
            const int v = loudest > 119 ? 127 : 110;
            const auto figures = ratchetFigures (v);

            std::vector<int> hitsAddedOnBeats;
            std::vector<int> changedSteps;
            for (int k = 0; k < steps; ++k)
            {
                const auto i = (size_t) k;
                // Only steps whose velocity or ratchet differs are checked.
                if (after.velocities[i] == before.velocities[i] && after.ratchets[i] == before.ratchets[i])
                    continue;

                changedSteps.push_back (k);
                EXPECT_GE (k, firstChangeable) << "step " << k;

                // A dropped hit ends at velocity 0 and skips the figure and velocity checks.
                if (after.velocities[i] > 0)
                {
                    if (after.ratchets[i].size() >= 2)
                        EXPECT_NE (std::find (figures.begin(), figures.end(), after.ratchets[i]), figures.end()) << "step " << k;
                    else
                        EXPECT_TRUE (after.velocities[i] == 70 || after.velocities[i] == v) << "step " << k;

                    // Records a hit added on a multiple of 4 where the original step was silent.
                    if (before.velocities[i] <= 0 && k % 4 == 0)
                        hitsAddedOnBeats.push_back (k);
                }
            }

            // The per-step rules never add a hit on a beat; only the two
            // fallbacks can: one hit back in an emptied row, or a ghost hit
            // as the row's only change.
            if (! hitsAddedOnBeats.empty())
            {
                // Counts only the first stepCount entries, the steps the row actually has.
                const auto hitsLeft = std::count_if (after.velocities.begin(), after.velocities.begin() + steps, [] (int x) { return x > 0; });
                const bool restoredHit = hitsLeft == 1;
                // The ghost fallback is the case where the beat hits added are the row's only
                // changes and the first of them sits at velocity 70.
                const bool ghostFallback = changedSteps == hitsAddedOnBeats && after.velocities[(size_t) hitsAddedOnBeats.front()] == 70;
                EXPECT_EQ (hitsAddedOnBeats.size(), 1u);
                EXPECT_TRUE (restoredHit || ghostFallback) << "hit added on step " << hitsAddedOnBeats.front();
            }

            // The snare's backbeat at 12 changes only through the ghost
            // fallback, which then is the row's only change.
            if (row == Instrument::SN && steps == 16 && before.velocities[12] > 0
                && std::find (changedSteps.begin(), changedSteps.end(), 12) != changedSteps.end())
            {
                EXPECT_EQ (changedSteps, std::vector<int> { 12 });
                EXPECT_EQ (after.velocities[12], 70);
                EXPECT_TRUE (after.ratchets[12].empty());
            }
        }

        // Through the engine: the variant goes live, fill steps list changed
        // hits (not dropped ones), and switching off brings the pattern back.
        engine.restoreLivePattern (pattern, std::nullopt, static_cast<int> (index));
        // The unfilled live pattern, kept to compare against after fill mode is switched off.
        const auto plain = engine.getCurrentPatternSnapshot();
        ASSERT_TRUE (engine.setFillModeEnabled (true));
        EXPECT_EQ (engine.currentPatternName, pattern.name + " - Chaos");
        // Live and baseline both become the variant, so no step counts as a user edit.
        EXPECT_TRUE (engine.userEditedSteps.empty());

        for (const auto& [row, rowText] : variant.instruments)
        {
            const auto before = PatternData::parseRow (pattern.instruments.at (row));
            const auto after = PatternData::parseRow (rowText);
            EXPECT_EQ (engine.getRow (row), after) << Kadro::instrumentToCanonicalKey (row);

            // Fill steps are exactly the steps that have a hit after the fill and differ from
            // before; a dropped hit is left out.
            std::set<int> expected;
            for (int h = 0; h < after.stepCount; ++h)
                if (after.velocities[(size_t) h] > 0
                    && (after.velocities[(size_t) h] != before.velocities[(size_t) h] || after.ratchets[(size_t) h] != before.ratchets[(size_t) h]))
                    expected.insert (h);
            EXPECT_EQ (stepsOf (engine.fillSteps, row), expected) << Kadro::instrumentToCanonicalKey (row);
        }

        ASSERT_TRUE (engine.setFillModeEnabled (false));
        // Switching off restores the exact pre-fill snapshot and empties fillSteps.
        EXPECT_EQ (engine.getCurrentPatternSnapshot(), plain);
        EXPECT_TRUE (engine.fillSteps.empty());
    }
}

TEST_F (PatternEngineFillsTest, NamesRowsOfRestsAndFallbacks)
{
    // A name that already ends in the suffix, in any case, stays.
    EXPECT_EQ (PatternEngine::makeFillVariant (makePattern ("Backbeat - CHAOS", { { Instrument::BD, "a..." } })).name, "Backbeat - CHAOS");
    // An empty name gets only the suffix.
    EXPECT_EQ (PatternEngine::makeFillVariant (makePattern ("", { { Instrument::BD, "a..." } })).name, " - Chaos");

    // Rows without hits keep their text exactly, also when it is not canonical.
    const auto rests = PatternEngine::makeFillVariant (makePattern ("Rests", { { Instrument::CH, "...-" }, { Instrument::OH, "" } }));
    // "...-" comes back unchanged, so rows without hits are not re-encoded.
    EXPECT_EQ (rests.instruments.at (Instrument::CH), "...-");
    EXPECT_EQ (rests.instruments.at (Instrument::OH), "");

    // A lone closed hat whose hit is dropped gets one hit of the fill
    // velocity back, elsewhere in the fill region.
    const auto dropped = PatternEngine::makeFillVariant (makePattern ("Drop 5", { { Instrument::CH, "............x..." } }));
    // For 16 steps the fill region is 12 to 15: the hit on 12 goes and one hit comes back on 13.
    EXPECT_EQ (dropped.instruments.at (Instrument::CH), ".............x..");
}

TEST_F (PatternEngineFillsTest, SwitchingOnAndOff)
{
    // The initial pattern cannot fill. Switching on reports failure and leaves the flag off, while
    // switching off when already off reports success.
    EXPECT_FALSE (engine.isCurrentPatternFillEligible());
    EXPECT_FALSE (engine.setFillModeEnabled (true)); // the Init pattern has no rows
    EXPECT_FALSE (engine.fillModeEnabled);
    EXPECT_TRUE (engine.setFillModeEnabled (false)); // already off

    const auto* backbeat = findByName (engine.patternLibrary, "Backbeat");
    ASSERT_NE (backbeat, nullptr);
    engine.restoreLivePattern (*backbeat, std::nullopt, 1);
    engine.setStepVelocity (Instrument::SN, 2, 70); // a pre-fill edit
    const auto edited = engine.getCurrentPatternSnapshot();
    // Copied so the edit marks can be compared after switching off.
    const auto editedMarks = engine.userEditedSteps;
    ASSERT_EQ (stepsOf (engine.userEditedSteps, Instrument::SN), std::set<int> { 2 });

    ASSERT_TRUE (engine.setFillModeEnabled (true));
    EXPECT_TRUE (engine.isCurrentPatternFillEligible());
    EXPECT_EQ (engine.currentPatternName, "Backbeat - Chaos");
    ASSERT_TRUE (engine.fillBasePattern.has_value());
    // The fill base holds the edited live pattern. The base baseline holds the unedited factory
    // snare, without the step-2 edit.
    EXPECT_EQ (*engine.fillBasePattern, edited);
    EXPECT_EQ (engine.fillBaseBaseline->instruments.at (Instrument::SN), "....a.......a...");
    // Live and baseline are both variants, so the edit still shows as one.
    EXPECT_EQ (stepsOf (engine.userEditedSteps, Instrument::SN), std::set<int> { 2 });

    // Switching on again keeps the variant (and edits made to it).
    engine.setStepVelocity (Instrument::BD, 2, 127);
    const auto duringFill = engine.getCurrentPatternSnapshot();
    // A second switch-on reports success and does not rebuild the variant, so edits made during
    // the fill survive.
    EXPECT_TRUE (engine.setFillModeEnabled (true));
    EXPECT_EQ (engine.getCurrentPatternSnapshot(), duringFill);

    // Off: edits made during the fill are gone, the earlier ones are back.
    ASSERT_TRUE (engine.setFillModeEnabled (false));
    EXPECT_EQ (engine.getCurrentPatternSnapshot(), edited);
    EXPECT_EQ (engine.currentPatternName, "Backbeat");
    EXPECT_EQ (engine.currentLibraryIndex, 1);
    EXPECT_EQ (engine.userEditedSteps, editedMarks);
    EXPECT_FALSE (engine.fillBasePattern.has_value());
    EXPECT_FALSE (engine.fillBaseBaseline.has_value());
}

TEST_F (PatternEngineFillsTest, LoadingWhileTheFillIsOn)
{
    const auto* backbeat = findByName (engine.patternLibrary, "Backbeat");
    const auto* fourOnTheFloor = findByName (engine.patternLibrary, "Four on the Floor");
    ASSERT_TRUE (backbeat != nullptr && fourOnTheFloor != nullptr);

    // Goes through loadPatternData, not restoreLivePattern, so the test covers loading while the
    // fill is on.
    engine.loadPatternData (*backbeat);
    ASSERT_TRUE (engine.setFillModeEnabled (true));

    // Another pattern becomes the new fill base and its variant goes live.
    engine.loadPatternData (*fourOnTheFloor);
    EXPECT_TRUE (engine.fillModeEnabled);
    EXPECT_EQ (engine.fillBasePattern->name, "Four on the Floor");
    EXPECT_EQ (engine.currentPatternName, "Four on the Floor - Chaos");
    EXPECT_EQ (text (Instrument::BD), "a...a...a...[aga]...");
    EXPECT_EQ (stepsOf (engine.fillSteps, Instrument::BD), std::set<int> { 12 });
    EXPECT_EQ (stepsOf (engine.fillSteps, Instrument::SN), (std::set<int> { 11, 15 })); // 12 kept, not listed
    EXPECT_TRUE (stepsOf (engine.fillSteps, Instrument::CH).empty()); // a dropped hit is not listed

    // A pattern without rows switches the fill off and drops the base.
    engine.loadPatternData (makePattern ("Empty", {}));
    EXPECT_FALSE (engine.fillModeEnabled);
    EXPECT_FALSE (engine.fillBasePattern.has_value());
    EXPECT_FALSE (engine.fillBaseBaseline.has_value());
    EXPECT_TRUE (engine.fillSteps.empty());
    EXPECT_EQ (engine.currentPatternName, "Empty");
}
