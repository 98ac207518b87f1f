/*
 * Tests how PatternEngine stores a sectioned song: its starting state, when onSectionsChanged
 * fires, and how stored sections are normalised and reads are clamped. Helpers build patterns and
 * sections that are told apart by their names. Each test gets a fresh engine and a callback
 * counter. Tests read through snapshot getters to see clamped values, or read sectionedProject
 * directly under engineLock to see what the store keeps.
 */
#include "engine/PatternEngine.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

using Kadro::PatternData;
using SongMode::ProjectSection;
using SongMode::SectionedProject;

namespace
{
// A pattern whose name tells it apart: one kick, one pass unless said.
KadroTest::PatternBuilder namedPattern (const std::string& name, int repeatCount = 1)
{
    // A single BD row is enough to make a valid pattern; repeatCount defaults to one pass.
    return KadroTest::makePattern (name, { { Kadro::Instrument::BD, "a..." } }, repeatCount);
}

// Each section holds one pattern named after it, e.g. "Intro" holds "Intro pattern".
SectionedProject projectOf (std::initializer_list<const char*> names)
{
    std::vector<SongMode::ProjectSection> sections;
    for (const auto* name : names)
        sections.push_back (KadroTest::makeSection (name, { namedPattern (std::string (name) + " pattern") }));
    return KadroTest::makeProject (std::move (sections));
}

class PatternEngineSongTest : public ::testing::Test
{
protected:
    KadroTest::ScopedTempHome home;
    // Members are built in declaration order, so the engine is constructed after the temporary
    // home exists.
    PatternEngine engine;
    int callbacks = 0;

    void SetUp() override
    {
        // The callback is installed before each test body runs; it calls back into the engine and
        // counts how often it fires.
        engine.onSectionsChanged = [this]
        {
            // Runs after the lock is released: calling back into the engine
            // must not deadlock.
            EXPECT_GE (engine.getProjectSectionCount(), 1);
            ++callbacks;
        };
    }
};
} // namespace

TEST_F (PatternEngineSongTest, NewEngineHasOneSectionWithTheInitPattern)
{
    const auto project = engine.getSectionedProjectSnapshot();
    ASSERT_EQ (project.sections.size(), 1u);
    EXPECT_EQ (project.sections[0].name, "Section 1");
    EXPECT_EQ (project.sections[0].speed, 2);
    EXPECT_EQ (project.sections[0].humanize, 0.0f);
    EXPECT_EQ (project.sections[0].repeatCount, 1);
    ASSERT_EQ (project.sections[0].sequence.size(), 1u);
    EXPECT_EQ (project.sections[0].sequence[0].name, "Init");
    EXPECT_EQ (project.sections[0].sequence[0].section, "Basic Patterns");
    EXPECT_TRUE (project.sections[0].sequence[0].instruments.empty());
    EXPECT_EQ (project.activeSectionIndex, 0);
    EXPECT_EQ (project.playbackMode, SongMode::loopSectionMode);

    EXPECT_EQ (engine.getProjectSectionCount(), 1);
    EXPECT_EQ (engine.getActiveProjectSectionIndex(), 0);
    EXPECT_EQ (engine.getProjectSectionName (0), "Section 1");
    EXPECT_EQ (engine.getSongChainSnapshot().sequence.size(), 1u);
    // The active section getter returns the same section the project snapshot holds at index 0.
    EXPECT_EQ (engine.getActiveProjectSection(), project.sections[0]);
}

TEST_F (PatternEngineSongTest, SectionCallbackFiresOnlyForCountOrNameChanges)
{
    auto project = projectOf ({ "Intro", "Verse" });

    struct Change
    {
        const char* what;
        std::function<void (SectionedProject&)> apply;
        int expectedCallbacks;
    };
    // The changes apply cumulatively to one project, and each count is a running total. The
    // callback fires when the section count changes or a name changes, and a case-only rename
    // counts as a change. Edits to patterns, speed, chaos, active index or playback mode never
    // fire it.
    const Change changes[] = {
        { "two sections instead of one", [] (SectionedProject&) {}, 1 },
        { "the same project again", [] (SectionedProject&) {}, 1 },
        { "one section renamed", [] (SectionedProject& p) { p.sections[1].name = "Chorus"; }, 2 },
        { "a name differing only in case", [] (SectionedProject& p) { p.sections[1].name = "chorus"; }, 3 },
        { "patterns, speed and controls", [] (SectionedProject& p)
          {
              p.sections[0].sequence.push_back (namedPattern ("more"));
              p.sections[0].speed = 4;
              p.sections[1].chaos = 0.5f;
          }, 3 },
        { "active index and playback mode", [] (SectionedProject& p)
          {
              p.activeSectionIndex = 1;
              p.playbackMode = SongMode::advanceSectionsMode;
          }, 3 },
        { "a third section", [] (SectionedProject& p) { p.sections.push_back (SongMode::makeDefaultSection ("Outro")); }, 4 },
    };

    for (const auto& change : changes)
    {
        change.apply (project);
        engine.setSectionedProject (project);
        // The label shows which change failed.
        EXPECT_EQ (callbacks, change.expectedCallbacks) << change.what;
    }

    EXPECT_EQ (engine.getProjectSectionCount(), 3);
    EXPECT_EQ (engine.getActiveProjectSectionIndex(), 1);
    // The lowercase name is stored as given.
    EXPECT_EQ (engine.getProjectSectionName (1), "chorus");
    EXPECT_EQ (engine.getSectionedProjectSnapshot().playbackMode, SongMode::advanceSectionsMode);
}

TEST_F (PatternEngineSongTest, StoredSongIsNormalised)
{
    // An empty project is normalised to one section named "Section 1"; that matches the current
    // state, so no callback fires.
    engine.setSectionedProject (SectionedProject {});
    EXPECT_EQ (callbacks, 0); // still one section named "Section 1"
    EXPECT_EQ (engine.getProjectSectionCount(), 1);
    EXPECT_EQ (engine.getProjectSectionName (0), "Section 1");

    auto project = projectOf ({ "Init", "B" });
    project.activeSectionIndex = 7;
    project.sections[1].repeatCount = 20;
    // The count goes from 1 to 2, so the callback fires once; section 0's name reads back "Section
    // 1", not "Init".
    engine.setSectionedProject (project);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (engine.getProjectSectionName (0), "Section 1");
    EXPECT_EQ (engine.getActiveProjectSectionIndex(), 1);
    // Active index 7 is clamped to the last section, 1, and repeat count 20 is stored as 8.
    EXPECT_EQ (engine.getActiveProjectSection().repeatCount, 8);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        EXPECT_EQ (engine.sectionedProject.sections[1].repeatCount, 8);
        EXPECT_EQ (engine.sectionedProject.activeSectionIndex, 1);
        EXPECT_EQ (engine.sectionedProject.sections[0].name, "Section 1");
    }

    // Indexes outside 0 to count minus 1 return an empty name.
    EXPECT_EQ (engine.getProjectSectionName (-1), "");
    EXPECT_EQ (engine.getProjectSectionName (2), "");
}

TEST_F (PatternEngineSongTest, ChainGettersClampWhatTheStoreKeeps)
{
    auto project = projectOf ({ "A", "B" });
    project.activeSectionIndex = 1;
    engine.setSectionedProject (project);

    // A chain over 16 patterns is taken whole into the active section.
    SongMode::SongChain chain;
    for (int i = 0; i < 20; ++i)
        chain.sequence.push_back (namedPattern ("p" + std::to_string (i), i == 3 ? 9 : 1));
    // The chain replaces the active section's sequence, index 1. The count stays at 1 from the
    // earlier setSectionedProject, so setSongChain fires no callback.
    engine.setSongChain (chain);

    EXPECT_EQ (callbacks, 1);
    const auto snapshot = engine.getSectionedProjectSnapshot();
    EXPECT_EQ (snapshot.sections[1].sequence.size(), 20u);
    // The inactive section keeps its original sequence.
    EXPECT_EQ (snapshot.sections[0].sequence, project.sections[0].sequence);

    // Repeat count 9 reads back as 8 everywhere while the store keeps 9.
    EXPECT_EQ (snapshot.sections[1].sequence[3].repeatCount, 8);
    EXPECT_EQ (engine.getSongChainSnapshot().sequence[3].repeatCount, 8);
    EXPECT_EQ (engine.getActiveProjectSection().sequence[3].repeatCount, 8);
    PatternData slot;
    ASSERT_TRUE (engine.getSongChainSlotCopy (3, slot));
    EXPECT_EQ (slot.name, "p3");
    EXPECT_EQ (slot.repeatCount, 8);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        EXPECT_EQ (engine.sectionedProject.sections[1].sequence[3].repeatCount, 9);
    }

    // A slot equal to the chain length leaves the argument untouched.
    PatternData untouched = namedPattern ("keep");
    // Both out-of-range slots return false and leave the argument unchanged.
    EXPECT_FALSE (engine.getSongChainSlotCopy (20, untouched));
    EXPECT_FALSE (engine.getSongChainSlotCopy (-1, untouched));
    EXPECT_EQ (untouched.name, "keep");

    // Setting a project normalises what is stored.
    auto raw = project;
    raw.sections[1].sequence = chain.sequence; // holds the 9
    // Unlike setSongChain, setSectionedProject stores 9 as 8.
    engine.setSectionedProject (raw);
    // The lock stays held to the end of the test, and no engine call follows that would take it
    // again.
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    EXPECT_EQ (engine.sectionedProject.sections[1].sequence[3].repeatCount, 8);
}

TEST_F (PatternEngineSongTest, ClockDivisionMapSetsLiveAndBaseline)
{
    const PatternEngine::ClockDivisionMap divisions { { Kadro::Instrument::CH, Kadro::ClockDivision::eighth } };
    // setClockDivisionMap writes the live map and the baseline together, and an empty map clears
    // both.
    engine.setClockDivisionMap (divisions);
    EXPECT_EQ (engine.clockDivisionMap, divisions);
    EXPECT_EQ (engine.baselineClockDivisionMap, divisions);

    engine.setClockDivisionMap ({});
    EXPECT_TRUE (engine.clockDivisionMap.empty());
    EXPECT_TRUE (engine.baselineClockDivisionMap.empty());
}
