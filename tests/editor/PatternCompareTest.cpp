// The editor's "does it still play the same?" comparison, without a window.

#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

namespace
{
using Kadro::Instrument;
using namespace EditorDetail;
using KadroTest::makePattern;

// Gives the bass drum exactly one default note, 36, and the snare two, 38 and 40. The mapping
// cases below rely on the single bass drum default: a mapping of 36 matches a pattern with no
// notes, while 35 does not.
KitDefaultNotes kitWithDefaults()
{
    KitDefaultNotes defaults;
    defaults[(size_t) Instrument::BD] = { 36 };
    defaults[(size_t) Instrument::SN] = { 38, 40 };
    return defaults;
}

// One comparison: `what` names the difference between `a` and `b`, and `same` says whether the two
// should count as playing alike.
struct MatchCase
{
    const char* what;
    Kadro::PatternData a, b;
    bool same;
};

// The table shows which differences are ignored: spaces around the name, tags, trailing rests, a
// group holding one hit, and a 1/16 division. It also shows which ones count: the letter case of
// the name, a ratchet, a chance on a rest, and the repeat count.
TEST (EditorPatternCompare, PatternsMatchWhenTheyPlayTheSame)
{
    const MatchCase cases[] = {
        { "a plain hit and a group holding that one hit",
          makePattern ("P", { { Instrument::BD, "x..." } }), makePattern ("P", { { Instrument::BD, "[x]..." } }), true },
        { "a plain hit and a two-hit ratchet",
          makePattern ("P", { { Instrument::BD, "x..." } }), makePattern ("P", { { Instrument::BD, "2..." } }), false },
        { "a missing row and sixteen rests",
          makePattern ("P"), makePattern ("P", { { Instrument::SN, "................" } }), true },
        { "a missing row and rests with a chance of 50 at the first step",
          makePattern ("P"), makePattern ("P", { { Instrument::SN, "................" } }).chances (Instrument::SN, { 50 }), false },
        { "32 steps whose second half rests, against the same in 16",
          makePattern ("P", { { Instrument::CH, "x.x.x.x.x.x.x.x................." } }),
          makePattern ("P", { { Instrument::CH, "x.x.x.x.x.x.x.x." } }), true },
        { "spaces around the name",
          makePattern ("  P ", { { Instrument::BD, "x" } }), makePattern ("P", { { Instrument::BD, "x" } }), true },
        { "a name differing in case",
          makePattern ("p", { { Instrument::BD, "x" } }), makePattern ("P", { { Instrument::BD, "x" } }), false },
        { "tags never count",
          makePattern ("P").tags ({ "a" }), makePattern ("P").tags ({ "b" }), true },
        { "note layers 38, 36, 38 and 36, 38",
          makePattern ("P").notes (Instrument::SN, { 38, 36, 38 }, 38), makePattern ("P").notes (Instrument::SN, { 36, 38 }, 40), true },
        { "no notes and the kit's only default note as mapping",
          makePattern ("P"), [] { auto p = makePattern ("P").build(); p.noteMappings[Instrument::BD] = 36; return p; }(), true },
        { "no notes and another note as mapping",
          makePattern ("P"), [] { auto p = makePattern ("P").build(); p.noteMappings[Instrument::BD] = 35; return p; }(), false },
        { "no clock division and 1/16",
          makePattern ("P"), makePattern ("P").division (Instrument::OH, Kadro::ClockDivision::sixteenth), true },
        { "no clock division and 1/8",
          makePattern ("P"), makePattern ("P").division (Instrument::OH, Kadro::ClockDivision::eighth), false },
        { "another repeat count",
          makePattern ("P", {}, 1), makePattern ("P", {}, 2), false },
        { "another chance on a rest",
          makePattern ("P", { { Instrument::BD, "x." } }).chances (Instrument::BD, { 100, 40 }),
          makePattern ("P", { { Instrument::BD, "x." } }), false },
    };

    // Built once and shared by every case.
    const auto defaults = kitWithDefaults();
    for (const auto& c : cases)
    {
        // Each case is checked in both argument orders, so a comparison that only normalises one
        // side fails here.
        EXPECT_EQ (patternsMatchForDirtyCompare (c.a, c.b, defaults), c.same) << c.what;
        EXPECT_EQ (patternsMatchForDirtyCompare (c.b, c.a, defaults), c.same) << c.what << " (swapped)";
    }
}

TEST (EditorPatternCompare, ProjectsCompareModeSectionsAndControlsButNotTheActiveSection)
{
    const auto defaults = kitWithDefaults();
    // Two sections, A playing P and B playing Q, as the starting point that each case changes.
    const auto base = KadroTest::makeProject ({ KadroTest::makeSection ("A", { makePattern ("P") }),
                                                KadroTest::makeSection ("B", { makePattern ("Q") }) });

    struct Case
    {
        const char* what;
        std::function<void (SongMode::SectionedProject&)> change;
        bool same;
    };
    // The humanize pair shows the tolerance on 0.2: 0.2004 still matches and 0.2011 does not. The
    // active section index alone never makes projects differ, and neither does a pattern row
    // rewritten as pure rests.
    const Case cases[] = {
        { "another active section", [] (auto& p) { p.activeSectionIndex = 1; }, true },
        { "the other playback mode", [] (auto& p) { p.playbackMode = SongMode::advanceSectionsMode; }, false },
        { "humanize 0.2 against 0.2004", [] (auto& p) { p.sections[0].humanize = 0.2004f; }, true },
        { "humanize 0.2 against 0.2011", [] (auto& p) { p.sections[0].humanize = 0.2011f; }, false },
        { "a negative drift counts as 0", [] (auto& p) { p.sections[1].drift = -0.5f; }, true },
        { "speed 7 against 4 after clamping", [] (auto& p) { p.sections[0].speed = 7; }, false },
        { "a renamed section", [] (auto& p) { p.sections[1].name = "C"; }, false },
        { "another section repeat count", [] (auto& p) { p.sections[1].repeatCount = 2; }, false },
        { "an added section", [] (auto& p) { p.sections.push_back (KadroTest::makeSection ("C")); }, false },
        { "a longer chain", [] (auto& p) { p.sections[0].sequence.push_back (makePattern ("P")); }, false },
        { "a pattern written differently", [] (auto& p) { p.sections[0].sequence[0].instruments[Instrument::BD] = "................"; }, true },
    };

    // Humanize is fixed at 0.2 so that the humanize cases have a known value to differ from.
    auto withHumanize = base;
    withHumanize.sections[0].humanize = 0.2f;
    for (const auto& c : cases)
    {
        // A fresh copy per case keeps one change from leaking into the next.
        auto changed = withHumanize;
        c.change (changed);
        // The changed project is passed first and the reference second.
        EXPECT_EQ (projectsMatchForDirtyCompare (changed, withHumanize, defaults), c.same) << c.what;
    }
}

TEST (EditorPatternCompare, ChangedSlotsOfTheActiveSection)
{
    const auto defaults = kitWithDefaults();
    // Three identical slots, so any reported slot can only come from the edit.
    const auto p = makePattern ("P", { { Instrument::BD, "x..." } }).build();
    const auto q = makePattern ("Q", { { Instrument::SN, "x..." } }).build();
    const auto baseline = KadroTest::makeProject ({ KadroTest::makeSection ("A", { p, p, p }) });

    auto edited = baseline;
    edited.sections[0].sequence[2] = q;
    // Replacing the last slot with Q reports just that slot.
    EXPECT_EQ (getChangedChainSlots (edited, baseline, 0, defaults), (std::vector<int> { 2 }));

    // The last slot removed, the others unchanged: the selected slot stands
    // for the change while it lies within the shorter chain.
    auto shorter = baseline;
    shorter.sections[0].sequence.pop_back();
    // After removing the last slot, the selected slot stands for the change. Slot 1 still lies
    // inside the two-slot chain and is reported; slot 2 is past its end, so the result is empty.
    EXPECT_EQ (getChangedChainSlots (shorter, baseline, 1, defaults), (std::vector<int> { 1 }));
    EXPECT_TRUE (getChangedChainSlots (shorter, baseline, 2, defaults).empty());

    // A section added during the edit: every slot of it.
    auto added = baseline;
    // A section added during the edit has no counterpart in the baseline, so each of its slots is
    // reported regardless of the selected slot.
    added.sections.push_back (KadroTest::makeSection ("B", { q, q }));
    added.activeSectionIndex = 1;
    EXPECT_EQ (getChangedChainSlots (added, baseline, 0, defaults), (std::vector<int> { 0, 1 }));

    // An active index past the end means the last section.
    added.activeSectionIndex = 9;
    // An active index of 9 with only two sections is treated as the last section, giving the same
    // result as index 1.
    EXPECT_EQ (getChangedChainSlots (added, baseline, 0, defaults), (std::vector<int> { 0, 1 }));
}

TEST (EditorPatternCompare, EmptyAndStartingPatternsAndPickerIndices)
{
    EXPECT_TRUE (isPatternEmpty (makePattern ("P")));
    EXPECT_TRUE (isPatternEmpty (makePattern ("P", { { Instrument::BD, "...." } })));
    // A hit at the fourth step keeps the pattern from being empty even though every chance is 0.
    EXPECT_FALSE (isPatternEmpty (makePattern ("P", { { Instrument::BD, "...x" } }).chances (Instrument::BD, { 0, 0, 0, 0 })));

    EXPECT_TRUE (isInitPattern (makeEmptyChainPattern()));
    // Spaces around the name and category are ignored when recognising the starting pattern. A
    // single hit, as in the next case, makes it not the starting pattern.
    EXPECT_TRUE (isInitPattern (makePattern (" Init ").category ("Basic Patterns ")));
    EXPECT_FALSE (isInitPattern (makePattern ("Init", { { Instrument::BD, "x" } }).category ("Basic Patterns")));

    const std::vector<Kadro::PatternData> library = { makePattern ("Rock", {}).category ("Basic"),
                                                      makePattern ("Rock", {}).category ("Other"),
                                                      makePattern ("Rock", {}).category ("Other") };
    // Name and category are matched after trimming but with case kept, so " Rock" in "Other "
    // finds index 1, the first of the two "Other" entries. Lowercase "rock" and an empty category
    // both give -1.
    EXPECT_EQ (findPatternPickerIndex (library, makePattern (" Rock").category ("Other ")), 1);
    EXPECT_EQ (findPatternPickerIndex (library, makePattern ("rock").category ("Other")), -1);
    EXPECT_EQ (findPatternPickerIndex (library, makePattern ("Rock").category ("")), -1);
    // The empty chain pattern gets its own result, -2, distinct from "not found".
    EXPECT_EQ (findPatternPickerIndex (library, makeEmptyChainPattern()), -2);
}
} // namespace
