// The editor's pure helpers: window geometry, knob texts and colours, and the
// status line's decisions.

#include "editor/detail/ControlText.h"
#include "editor/detail/EditorGeometry.h"
#include "editor/detail/StatusLine.h"
#include "support/TestBuilders.h"
#include "ui/KadroUi.h"

#include <gtest/gtest.h>

namespace
{
using namespace EditorDetail;

TEST (EditorGeometry, BottomReserveFollowsTheScale)
{
    // The reserve rises with the scale and levels off at 508 from 1.8 upward. At scale 1.0 it is
    // 500, the footer's bottom in the next test (472 + 28).
    const std::pair<double, int> cases[] = { { 0.5, 482 }, { 0.75, 494 }, { 0.9, 498 }, { 1.0, 500 }, { 1.15, 502 },
                                             { 1.25, 503 }, { 1.5, 506 }, { 1.75, 507 }, { 1.8, 508 }, { 2.0, 508 } };
    for (const auto& [scale, bottom] : cases)
        EXPECT_EQ (contentBottom (scale, true), bottom) << scale;

    // Without the flag the reserve is 508 even at half scale, the same as the largest cases.
    EXPECT_EQ (contentBottom (0.5, false), 508);
}

TEST (EditorGeometry, AtScaleOneEverythingStandsWhereTheWindowWantsIt)
{
    const auto g = computeEditorGeometry (1.0, true);

    EXPECT_EQ (g.drumGrid, juce::Rectangle<int> (181, 138, 733, 254));
    // The row heights alternate so they sum to the grid's height: 42 + 43 + 42 + 42 + 43 + 42 =
    // 254.
    const int heights[] = { 42, 43, 42, 42, 43, 42 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (g.rows[i].getHeight(), heights[i]) << i;
    EXPECT_EQ (g.rows[0], juce::Rectangle<int> (16, 138, 160, 42));
    EXPECT_EQ (g.rowExportButtons[0], juce::Rectangle<int> (918, 147, 22, 24));
    // The mute button sits one pixel inside the export button on each side, so both centre on
    // (929, 159).
    EXPECT_EQ (g.muteButtons[0], juce::Rectangle<int> (919, 148, 20, 22));

    EXPECT_EQ (g.knobPanel, juce::Rectangle<int> (10, 404, 632, 62));
    EXPECT_EQ (g.footer, juce::Rectangle<int> (10, 472, 940, 28));
    EXPECT_EQ (g.status, juce::Rectangle<int> (22, 474, 830, 24));
    EXPECT_EQ (g.scalingControl, juce::Rectangle<int> (860, 474, 78, 24));

    // The caption and the value share x and width, and the value starts where the caption ends:
    // 409 + 20 = 429.
    EXPECT_EQ (g.speed.caption, juce::Rectangle<int> (24, 409, 54, 20));
    EXPECT_EQ (g.speed.value, juce::Rectangle<int> (24, 429, 54, 32));
    EXPECT_EQ (g.speed.slider, juce::Rectangle<int> (75, 406, 98, 58));
    // The sliders step 152 px apart (75, 227, 379, 531), and the last one is 2 px wider.
    EXPECT_EQ (g.humanize.slider, juce::Rectangle<int> (227, 406, 98, 58));
    EXPECT_EQ (g.drift.slider, juce::Rectangle<int> (379, 406, 98, 58));
    EXPECT_EQ (g.chaos.slider, juce::Rectangle<int> (531, 406, 100, 58));

    EXPECT_EQ (g.kitButton, juce::Rectangle<int> (660, 432, 240, 26));
    EXPECT_EQ (g.individualExportToggle, juce::Rectangle<int> (913, 412, 22, 14));
    EXPECT_EQ (g.allRowsExportButton, juce::Rectangle<int> (910, 432, 28, 26));
    EXPECT_EQ (g.outputsCaption, juce::Rectangle<int> (660, 411, 280, 18));

    // Without the flag the status runs 22 + 916 = 938, out to the scaling control's right edge.
    EXPECT_EQ (computeEditorGeometry (1.0, false).status.getWidth(), 916);
}

TEST (EditorGeometry, RowsAndSeparatorsShareTheBoundariesAtEveryScale)
{
    const auto half = computeEditorGeometry (0.5, true);
    EXPECT_EQ (half.drumGrid.getHeight(), 236);
    // These heights also sum to the grid's height: 39 + 40 + 39 + 39 + 40 + 39 = 236.
    const int halfHeights[] = { 39, 40, 39, 39, 40, 39 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (half.rows[i].getHeight(), halfHeights[i]);
    EXPECT_EQ (half.knobPanel.getY(), 386);
    EXPECT_EQ (half.footer.getY(), 454);

    EXPECT_EQ (computeEditorGeometry (1.8, true).drumGrid.getHeight(), 262);
    EXPECT_EQ (computeEditorGeometry (1.8, true).footer.getY(), 480);

    // Checks the layout rules at every step of 0.05. Each separator lies on the next row's top,
    // the last row ends at the grid's bottom, and a 6 px gap separates the grid panel from the
    // knob panel.
    for (double scale = 0.5; scale <= 2.0; scale += 0.05)
    {
        const auto g = computeEditorGeometry (scale, true);
        for (size_t j = 0; j < 5; ++j)
            EXPECT_EQ (g.separatorYs[j], g.rows[j + 1].getY()) << scale;
        EXPECT_EQ (g.rows[5].getBottom(), g.drumGrid.getBottom()) << scale;
        EXPECT_EQ (g.gridPanel.getBottom() + 6, g.knobPanel.getY()) << scale;
    }
}

TEST (EditorGeometry, SongRowGrowsByWholeChips)
{
    // Up to six patterns fit the base width of 802. Each pattern beyond six adds 128 px, so 15
    // patterns give 802 + 9 × 128 = 1954.
    const std::pair<int, int> cases[] = { { 0, 802 }, { 6, 802 }, { 7, 930 }, { 15, 1954 }, { 16, 2082 } };
    for (const auto& [patterns, width] : cases)
        EXPECT_EQ (songRowWidth (patterns), width) << patterns;
}

TEST (EditorControlText, KnobTexts)
{
    // Each pair checks one side of a boundary: Robot below 0.15, Tight up to 0.40, Human up to
    // 0.60, Loose up to 0.85, then Drunk.
    const std::pair<float, const char*> words[] = { { 0.14f, "Robot" }, { 0.15f, "Tight" }, { 0.39f, "Tight" },
                                                    { 0.40f, "Human" }, { 0.59f, "Human" }, { 0.60f, "Loose" },
                                                    { 0.84f, "Loose" }, { 0.85f, "Drunk" }, { 1.0f, "Drunk" } };
    for (const auto& [value, word] : words)
        EXPECT_EQ (humanizeWord (value), word) << value;

    // The knob shows the whole percent the project file stores: 0.53 is 53 %
    // (a truncated single-precision product would say 52 %).
    const std::pair<float, const char*> percents[] = { { 0.53f, "53%" }, { 0.59f, "59%" }, { 0.0f, "0%" },
                                                       { 1.0f, "100%" }, { 0.29f, "29%" } };
    for (const auto& [value, text] : percents)
        EXPECT_EQ (percentText (value), text) << value;

    const char* speeds[] = { "1/8", "1/8T", "1/16", "1/16T", "1/32" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (speedLabel ((float) i), speeds[i]);
    // Out-of-range steps clamp to the first and last labels.
    EXPECT_EQ (speedLabel (-3.0f), "1/8");
    EXPECT_EQ (speedLabel (9.0f), "1/32");
}

TEST (EditorControlText, RampColours)
{
    // Drift ramps between two colours and chaos between three: lavender at 0, warning at 0.65 and
    // danger at 1. Values above 1 stay at danger.
    EXPECT_EQ (driftColour (0.0f), KadroUi::accentMain);
    EXPECT_EQ (driftColour (1.0f), KadroUi::accentWarning);
    EXPECT_EQ (chaosColour (0.0f), KadroUi::accentLavender);
    EXPECT_EQ (chaosColour (0.65f), KadroUi::accentWarning);
    EXPECT_EQ (chaosColour (1.0f), KadroUi::accentDanger);
    EXPECT_EQ (chaosColour (5.0f), KadroUi::accentDanger);
}

TEST (EditorStatusLine, MessagesLastTheirTimeAcrossTheCounterWrap)
{
    struct Case
    {
        const char* what;
        juce::uint32 setAt, now;
        bool pending;
    };
    // By these cases a message stays pending while its deadline (setAt + statusDurationMs) is
    // ahead of now by at most the 2000 ms a message lasts, counted modulo 2^32. For example, a
    // deadline of 7000 at now 4000 is 3000 ms ahead, which is more than a message lasts, so it is
    // not pending.
    const Case cases[] = {
        { "just set", 1000, 1000, true },
        { "1999 ms later", 1000, 2999, true },
        { "2000 ms later", 1000, 3000, false },
        { "set 1 s before the wrap, 0.5 s later", 0xffffffffu - 1000, 0xffffffffu - 500, true },
        { "set 1 s before the wrap, after the wrap", 0xffffffffu - 1000, 500, true },
        { "set 1 s before the wrap, 2 s later", 0xffffffffu - 1000, 1000, false },
        { "ticks stopped across the wrap", 5000, 4000, false },
        { "no message yet, counter beyond 24.8 days", 0xfffff000u, 0x90000000u, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isStatusMessagePending (c.now, c.setAt + statusDurationMs), c.pending) << c.what;

    // A deadline of 0 seen at 0x90000000 lies 0x70000000 ahead modulo 2^32, far beyond any
    // message's length.
    EXPECT_FALSE (isStatusMessagePending (0x90000000u, 0));
}

TEST (EditorStatusLine, AssistantNoticeAndHints)
{
    // The notice shows 2000 ms after its start but not 2500 ms after. Across the wrap, 0xffffff00
    // to 100 is 356 ms, which still shows, while a zero start does not show at 100.
    EXPECT_TRUE (isOutsideUpdateNoticeShowing (5000, 3000));
    EXPECT_FALSE (isOutsideUpdateNoticeShowing (5500, 3000));
    EXPECT_FALSE (isOutsideUpdateNoticeShowing (100, 0));
    EXPECT_TRUE (isOutsideUpdateNoticeShowing (100, 0xffffff00u));

    using KadroTest::makePattern;
    auto project = KadroTest::makeProject ({ KadroTest::makeSection ("Verse", { makePattern ("A", {}, 1), makePattern ("B", {}, 3) }, 2),
                                             KadroTest::makeSection ("Intro", { makePattern ("C") }),
                                             KadroTest::makeSection ("Empty", {}, 3) });

    // The hint counts bars and patterns and uses the singular for one.
    EXPECT_EQ (sectionStripHint (project, 0), "Section: Verse | 8 bars | 2 patterns");
    EXPECT_EQ (sectionStripHint (project, 1), "Section: Intro | 1 bar | 1 pattern");
    EXPECT_EQ (sectionStripHint (project, 2), "Section: Empty | 3 bars | 0 patterns");
    // The negative indices -2 and -3 name the strip's extra chips, while -1 and any index past the
    // end give no hint.
    EXPECT_EQ (sectionStripHint (project, -2), "Add section");
    EXPECT_EQ (sectionStripHint (project, -3), "More sections");
    EXPECT_EQ (sectionStripHint (project, 3), "");
    EXPECT_EQ (sectionStripHint (project, -1), "");

    const std::vector<Kadro::PatternData> chain = { makePattern ("Rock").category ("Basic"), makePattern ("Bare").category (""),
                                                    makePattern ("X") };
    // The index just past the chain's end hints at adding a pattern. A category is joined to the
    // name with " - ", and an empty category leaves the name alone.
    EXPECT_EQ (songRowHint (chain, 3), "Add a pattern to this section's chain");
    EXPECT_EQ (songRowHint (chain, 0), "Basic - Rock");
    EXPECT_EQ (songRowHint (chain, 1), "Bare");
    EXPECT_EQ (songRowHint (chain, -99), "");
    EXPECT_EQ (songRowHint (chain, 4), "");
}
} // namespace
