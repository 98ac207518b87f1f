#include "components/SectionStripComponent.h"
#include "components/ChipRowTestSupport.h"
#include "components/MenuTestSupport.h"
#include "support/CallLog.h"
#include "support/GuiTestSupport.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using ChipRowTest::projectOf;
using ChipRowTest::sectionOf;

namespace
{
const juce::String times { juce::CharPointer_UTF8 ("\xc3\x97") };

// Sections 0-7 of the longer test project.
SongMode::SectionedProject eightSections (int active)
{
    return projectOf ({ "Intro", "Verse", "Chorus", "Bridge", "Break", "Drop", "Outro", "Coda" }, active);
}

// Every callback of a strip, written down as it is raised.
struct CallLog : KadroTest::CallLog
{
    explicit CallLog (SectionStripComponent& strip)
    {
        strip.onRepeatCountChanged = [this] (int s, int r) { add ("repeat " + juce::String (s) + " " + juce::String (r)); };
        strip.onSectionSelected = [this] (int s) { add ("select " + juce::String (s)); };
        strip.onSectionMoved = [this] (int from, int to) { add ("move " + juce::String (from) + " " + juce::String (to)); };
        strip.onAddSection = [this] { add ("add"); };
        strip.onRenameSection = [this] (int s) { add ("rename " + juce::String (s)); };
        strip.onDuplicateSection = [this] (int s) { add ("duplicate " + juce::String (s)); };
        strip.onClearSection = [this] (int s) { add ("clear " + juce::String (s)); };
        strip.onDeleteSection = [this] (int s) { add ("delete " + juce::String (s)); };
    }
};

// A strip in the test editor, 800 x 30 at (40, 200) of the content.
struct StripInEditor
{
    explicit StripInEditor (SongMode::SectionedProject project, int width = 800)
    {
        strip.project = std::move (project);
        editor.content.addAndMakeVisible (strip);
        strip.setBounds (40, 200, width, 30);
    }

    KadroTest::TestEditor editor;
    SectionStripComponent strip;
};
} // namespace

// Which sections get a chip, and whether the "More sections" chip shows, for
// the section count, the active section and the strip width.
TEST (SectionStrip, LayoutRule)
{
    struct Case
    {
        int sections, active;
        float width;
        std::vector<int> shown;
        bool more;
    };

    const std::vector<Case> cases {
        { 3, 0, 410.0f, { 0, 1, 2 }, false },          // 3 × 128 + 26 fits exactly
        { 3, 0, 409.0f, { 0, 1 }, true },              // one pixel less: two chips, "+1"
        { 3, 2, 409.0f, { 0, 2 }, true },              // the active section stays visible
        { 8, 6, 800.0f, { 0, 1, 2, 3, 6 }, true },
        { 8, 6, 300.0f, { 0 }, true },                 // room for one chip: section 0 only
        { 8, 0, 329.0f, { 0 }, true },
        { 8, 0, 330.0f, { 0, 1 }, true },
        { 8, 0, 457.0f, { 0, 1 }, true },
        { 8, 0, 458.0f, { 0, 1, 2 }, true },
        { 8, 0, 585.0f, { 0, 1, 2 }, true },
        { 8, 0, 586.0f, { 0, 1, 2, 3 }, true },
        { 8, 0, 713.0f, { 0, 1, 2, 3 }, true },
        { 8, 0, 714.0f, { 0, 1, 2, 3, 4 }, true },
        { 8, 7, 5000.0f, { 0, 1, 2, 3, 7 }, true },    // never more than five chips
        { 5, 0, 666.0f, { 0, 1, 2, 3, 4 }, false },
        { 5, 4, 665.0f, { 0, 1, 2, 4 }, true },
        { 6, -3, 800.0f, { 0, 1, 2, 3, 4 }, true },    // a negative active index counts as 0
        { 1, 0, 100.0f, { 0 }, true },
        { 2, 1, 0.0f, { 0 }, true },                   // no width: taken as 1 px
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sections) + " sections, active " + juce::String (c.active) + ", width "
                      + juce::String (c.width));
        const auto layout = SectionStripComponent::computeLayout (c.sections, c.active, c.width);
        EXPECT_EQ (layout.shownSections, c.shown);
        EXPECT_EQ (layout.showsMoreChip, c.more);
        EXPECT_EQ (layout.chipWidth, 124.0f);
        EXPECT_EQ (layout.startX, 0.0f);
    }

    const auto empty = SectionStripComponent::computeLayout (0, 0, 800.0f);
    EXPECT_TRUE (empty.shownSections.empty());
    EXPECT_FALSE (empty.showsMoreChip);
    EXPECT_EQ (empty.chipWidth, 54.0f);
    EXPECT_EQ (empty.addChipX(), 0.0f);
}

// Chips, the "More sections" chip, the "+" chip and the gaps between them as
// the hit test sees them; insertion positions from the pointer's x, which
// name sections, not places on screen, when sections are hidden.
TEST (SectionStrip, HitTestAndInsertionIndex)
{
    struct Case
    {
        int x, y, item;
    };

    SectionStripComponent strip;
    strip.setSize (800, 30);
    strip.project = eightSections (6);   // chips 0 1 2 3 6, "+3" at 640, "+" at 688

    for (const auto& c : std::vector<Case> { { 0, 15, 0 }, { 123, 15, 0 }, { 124, 15, -1 }, { 128, 0, 1 }, { 128, 29, 1 },
                                             { 128, 30, -1 }, { 128, -1, -1 }, { 517, 15, 6 }, { 639, 15, -1 },
                                             { 640, 15, -3 }, { 683, 15, -3 }, { 684, 15, -1 }, { 688, 15, -2 },
                                             { 713, 15, -2 }, { 714, 15, -1 } })
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_EQ (strip.getItemAt ({ c.x, c.y }), c.item);
    }

    // The first chip whose centre lies right of x, else after the last chip.
    for (const auto& c : std::vector<Case> { { 0, 0, 0 }, { 61, 0, 0 }, { 62, 0, 1 }, { 447, 0, 6 }, { 573, 0, 6 },
                                             { 574, 0, 7 }, { 790, 0, 7 } })
    {
        SCOPED_TRACE (c.x);
        EXPECT_EQ (strip.getInsertionIndexAtPosition ({ c.x, 15 }), c.item);
    }

    // Three sections that all fit: the "+" chip right after them; one pixel
    // narrower, two chips, "More sections" and "+".
    strip.project = projectOf ({ "A", "B", "C" });
    strip.setSize (410, 30);
    EXPECT_EQ (strip.getItemAt ({ 300, 15 }), 2);
    EXPECT_EQ (strip.getItemAt ({ 384, 15 }), -2);
    EXPECT_EQ (strip.getInsertionIndexAtPosition ({ 400, 15 }), 3);
    strip.setSize (409, 30);
    EXPECT_EQ (strip.getItemAt ({ 256, 15 }), -3);
    EXPECT_EQ (strip.getItemAt ({ 299, 15 }), -3);
    EXPECT_EQ (strip.getItemAt ({ 300, 15 }), -1);
    EXPECT_EQ (strip.getItemAt ({ 304, 15 }), -2);
    EXPECT_EQ (strip.getInsertionIndexAtPosition ({ 400, 15 }), 2);

    strip.project.sections.clear();
    EXPECT_EQ (strip.getItemAt ({ 10, 15 }), -2);
    EXPECT_EQ (strip.getInsertionIndexAtPosition ({ 300, 15 }), 0);
}

// A chip's label and length in bars, and the tooltips of every item.
TEST (SectionStrip, LabelsLengthsAndTooltips)
{
    // Pattern passes 2, 0 and 9 count as 2, 1 and 8; times a repeat count of 3.
    const auto verse = sectionOf ("Verse", { 2, 0, 9 }, 3);
    EXPECT_EQ (SectionStripComponent::getSectionLengthBars (verse), 33);
    EXPECT_EQ (SectionStripComponent::getSectionTooltip (verse), "Section: Verse | 33 bars | 3 patterns");

    EXPECT_EQ (SectionStripComponent::getSectionTooltip (sectionOf ("Intro", { 1 })), "Section: Intro | 1 bar | 1 pattern");
    EXPECT_EQ (SectionStripComponent::getSectionTooltip (sectionOf ("Gap", {}, 12)), "Section: Gap | 8 bars | 0 patterns");

    // Labels are trimmed, with a numbered fallback; tooltips keep the name as
    // it is.
    EXPECT_EQ (SectionStripComponent::getSectionLabel (sectionOf ("  Hook "), 0), "Hook");
    EXPECT_EQ (SectionStripComponent::getSectionLabel (sectionOf ("   "), 2), "Section 3");
    EXPECT_EQ (SectionStripComponent::getSectionTooltip (sectionOf (" Hook ", { 1, 1 })), "Section:  Hook  | 2 bars | 2 patterns");

    // The tooltip follows the item under the real pointer.
    KADRO_REQUIRE_DISPLAY();
    auto project = eightSections (6);
    project.sections[1] = verse;
    StripInEditor setup (project);
    auto& strip = setup.strip;
    KadroTest::TestWindow window (setup.editor, 960, 518);
    KadroTest::UserInput user (window);

    struct Case
    {
        int x;
        int item;
        juce::String tooltip;
    };

    for (const auto& c : std::vector<Case> { { 150, 1, "Section: Verse | 33 bars | 3 patterns" },
                                             { 520, 6, "Section: Outro | 1 bar | 1 pattern" },
                                             { 650, -3, "More sections" },
                                             { 700, -2, "Add section" },
                                             { 760, -1, "" } })
    {
        SCOPED_TRACE (c.x);
        user.moveTo (strip, { c.x, 15 });
        EXPECT_EQ (strip.hoveredItem, c.item);
        EXPECT_EQ (strip.getTooltip(), c.tooltip);
        EXPECT_EQ (strip.getMouseCursor() == juce::MouseCursor::PointingHandCursor, c.item >= 0);
    }

    user.leaveWindow();
    EXPECT_EQ (strip.hoveredItem, -1);
    EXPECT_EQ (strip.getTooltip(), "");
}

// The section menu: its entries, the ticked repeat count, "Delete Section"
// only while another section remains, and what each result raises.
TEST (SectionStrip, SectionMenu)
{
    auto strip = std::make_unique<SectionStripComponent>();
    strip->project = projectOf ({ "Intro", "Verse", "Chorus" });
    strip->project.sections[1].repeatCount = 3;
    CallLog log (*strip);

    const auto entries = KadroTest::readMenu (strip->buildSectionMenu (1));
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_EQ (entries[0].id, 1);
    EXPECT_EQ (entries[0].text, "Rename");
    EXPECT_EQ (entries[1].id, 2);
    EXPECT_EQ (entries[1].text, "Duplicate");
    EXPECT_EQ (entries[2].text, "Repeat");
    EXPECT_TRUE (entries[3].separator);
    EXPECT_EQ (entries[4].id, 3);
    EXPECT_EQ (entries[4].text, "Clear / Choose One Pattern");
    EXPECT_EQ (entries[5].id, 4);
    EXPECT_EQ (entries[5].text, "Delete Section");

    for (const auto& entry : entries)
        EXPECT_TRUE (entry.enabled) << entry.text;

    ASSERT_EQ (entries[2].subMenu.size(), 8u);
    for (int r = 1; r <= 8; ++r)
    {
        const auto& item = entries[2].subMenu[(size_t) r - 1];
        EXPECT_EQ (item.id, 100 + r);
        EXPECT_EQ (item.text, times + juce::String (r));
        EXPECT_TRUE (item.enabled);
        EXPECT_EQ (item.ticked, r == 3);
    }

    struct Case
    {
        int result;
        juce::String calls;
    };

    for (const auto& c : std::vector<Case> { { 1, "rename 1" }, { 2, "duplicate 1" }, { 3, "clear 1" }, { 4, "delete 1" },
                                             { 105, "repeat 1 5" }, { 101, "repeat 1 1" }, { 108, "repeat 1 8" },
                                             { 103, "" }, { 0, "" }, { 100, "" }, { 109, "" }, { 5, "" } })
    {
        SCOPED_TRACE (c.result);
        strip->makeSectionMenuHandler (1) (c.result);
        EXPECT_EQ (log.take(), c.calls);
    }

    // The repeat count ticked when the menu opened is the one that raises
    // nothing, whatever the project holds by the time of the result.
    const auto handler = strip->makeSectionMenuHandler (1);
    strip->project.sections[1].repeatCount = 5;
    handler (5 + 100);
    handler (3 + 100);
    EXPECT_EQ (log.take(), "repeat 1 5");

    // With one section left, "Delete Section" is disabled.
    strip->project = projectOf ({ "Only" });
    const auto single = KadroTest::readMenu (strip->buildSectionMenu (0));
    ASSERT_EQ (single.size(), 6u);
    EXPECT_EQ (single[5].text, "Delete Section");
    EXPECT_FALSE (single[5].enabled);

    // A result that arrives after the strip is gone is dropped.
    const auto late = strip->makeSectionMenuHandler (0);
    strip.reset();
    late (1);
    late (4);
    EXPECT_EQ (log.take(), "");
}

// The "More sections" menu lists the hidden sections by name with the
// active one ticked, and picks a section by its place in that list.
TEST (SectionStrip, OverflowMenu)
{
    SectionStripComponent strip;
    strip.project = eightSections (6);
    CallLog log (strip);

    strip.setSize (800, 30);
    auto entries = KadroTest::readMenu (strip.buildOverflowMenu());
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].id, 1);
    EXPECT_EQ (entries[0].text, "Break");
    EXPECT_EQ (entries[1].id, 2);
    EXPECT_EQ (entries[1].text, "Drop");
    EXPECT_EQ (entries[2].id, 3);
    EXPECT_EQ (entries[2].text, "Coda");
    for (const auto& entry : entries)
        EXPECT_FALSE (entry.ticked);

    auto handler = strip.makeOverflowMenuHandler();
    for (const auto result : { 2, 0, 4, -1, 3 })
        handler (result);
    EXPECT_EQ (log.take(), "select 5, select 7");

    // Room for one chip: sections 1-7 are hidden, the active one ticked.
    strip.setSize (300, 30);
    entries = KadroTest::readMenu (strip.buildOverflowMenu());
    ASSERT_EQ (entries.size(), 7u);
    for (size_t j = 0; j < entries.size(); ++j)
    {
        EXPECT_EQ (entries[j].id, (int) j + 1);
        EXPECT_EQ (entries[j].ticked, j == 5) << entries[j].text;
    }
    EXPECT_EQ (entries[5].text, "Outro");

    // The handler keeps the list it was made with.
    handler (1);
    strip.makeOverflowMenuHandler() (1);
    EXPECT_EQ (log.take(), "select 4, select 1");
}

// Clicks, presses and drags by real mouse events: a move of 4 px is a click,
// 5 px starts a reorder; the "+" chip, the "More sections" chip and the
// section menu react to their buttons; every callback is written down.
TEST (SectionStrip, MouseClicksAndDrags)
{
    KADRO_REQUIRE_DISPLAY();
    StripInEditor setup (projectOf ({ "Intro", "Verse", "Chorus" }));
    auto& strip = setup.strip;
    CallLog log (strip);
    KadroTest::TestWindow window (setup.editor, 960, 518);
    KadroTest::UserInput user (window);

    user.click (strip, { 190, 15 });
    EXPECT_EQ (log.take(), "select 1");

    // 4 px: still a click.
    user.mouseDown (strip, { 60, 15 });
    EXPECT_EQ (strip.pressedSection, 0);
    user.dragTo (strip, { 64, 15 });
    EXPECT_FALSE (strip.isDraggingSection);
    user.mouseUp (strip, { 64, 15 });
    EXPECT_EQ (log.take(), "select 0");
    EXPECT_EQ (strip.pressedSection, -1);

    // 5 px: a drag that puts section 0 before section 1, its own place; the
    // strip still reports it.
    user.mouseDown (strip, { 60, 15 });
    user.dragTo (strip, { 65, 15 });
    EXPECT_TRUE (strip.isDraggingSection);
    EXPECT_EQ (strip.dragInsertionIndex, 1);
    EXPECT_EQ (log.take(), "");
    user.mouseUp (strip, { 65, 15 });
    EXPECT_EQ (log.take(), "move 0 1");
    EXPECT_FALSE (strip.isDraggingSection);
    EXPECT_EQ (strip.pressedSection, -1);
    EXPECT_EQ (strip.dragInsertionIndex, -1);

    // A reorder: section 0 dragged past the last chip's centre goes to the end.
    user.mouseDown (strip, { 60, 15 });
    user.dragTo (strip, { 200, 15 });
    EXPECT_EQ (strip.dragInsertionIndex, 2);
    EXPECT_EQ (strip.hoveredItem, 0);
    user.dragTo (strip, { 330, 18 });
    EXPECT_EQ (strip.dragInsertionIndex, 3);
    EXPECT_EQ (strip.dragPosition, juce::Point<float> (330.0f, 18.0f));
    user.mouseUp (strip, { 330, 18 });
    EXPECT_EQ (log.take(), "move 0 3");

    // The "+" chip adds with the left button only.
    user.click (strip, { 395, 15 });
    user.click (strip, { 395, 15 }, true);
    EXPECT_EQ (log.take(), "add");

    // A right press on a chip opens its menu inside the editor; a click on
    // an entry reaches the strip's callbacks.
    const auto openSectionMenu = [&] { user.click (strip, { 300, 15 }, true); };
    ASSERT_TRUE (KadroTest::chooseMenuRow (user, setup.editor.host, openSectionMenu, 1));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return log.calls.isEmpty(); }));
    EXPECT_EQ (log.take(), "duplicate 2");
    EXPECT_EQ (strip.pressedSection, -1);

    // Eight sections: the "More sections" chip opens its menu with the right
    // button too, and picking a hidden section selects it.
    strip.project = eightSections (6);
    const auto openOverflow = [&] { user.click (strip, { 660, 15 }, true); };
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (setup.editor.host) != nullptr; }));
    openOverflow();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (setup.editor.host) == nullptr; }));
    EXPECT_EQ (KadroTest::menuRows (*KadroTest::findOpenMenu (setup.editor.host)).size(), 3);
    user.click (setup.editor.content, { 900, 480 });
    ASSERT_TRUE (KadroTest::chooseMenuRow (user, setup.editor.host, openOverflow, 2));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return log.calls.isEmpty(); }));
    EXPECT_EQ (log.take(), "select 7");
}

// A callback may delete the strip: the strip touches nothing of itself
// afterwards (run under the address sanitizer to see it).
TEST (SectionStrip, CallbacksMayDeleteTheStrip)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestEditor editor;
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    juce::StringArray calls;

    const auto makeStrip = [&]
    {
        auto strip = std::make_unique<SectionStripComponent>();
        strip->project = projectOf ({ "Intro", "Verse", "Chorus" });
        editor.content.addAndMakeVisible (*strip);
        strip->setBounds (40, 200, 800, 30);
        return strip;
    };

    auto strip = makeStrip();
    strip->onSectionSelected = [&] (int s) { calls.add ("select " + juce::String (s)); strip.reset(); };
    user.click (editor.content, { 100, 215 });
    EXPECT_EQ (strip, nullptr);

    strip = makeStrip();
    strip->onSectionMoved = [&] (int from, int to) { calls.add ("move " + juce::String (from) + " " + juce::String (to)); strip.reset(); };
    user.drag (editor.content, { 100, 215 }, { 380, 215 });
    EXPECT_EQ (strip, nullptr);

    strip = makeStrip();
    strip->onAddSection = [&] { calls.add ("add"); strip.reset(); };
    user.click (editor.content, { 40 + 395, 215 });
    EXPECT_EQ (strip, nullptr);

    strip = makeStrip();
    strip->onDeleteSection = [&] (int s) { calls.add ("delete " + juce::String (s)); strip.reset(); };
    strip->makeSectionMenuHandler (2) (4);
    EXPECT_EQ (strip, nullptr);

    EXPECT_EQ (calls.joinIntoString (", "), "select 0, move 0 3, add, delete 2");
}

// Chip states drawn as flat fills: plain, active and hovered bodies, the
// playing section's progress and playhead, the pattern drop marker between
// chips and the "+" chip lit for a drop into a new last section.
TEST (SectionStrip, DrawsStatesAsFlatFills)
{
    KADRO_REQUIRE_DISPLAY();
    SectionStripComponent strip;
    strip.project = projectOf ({ "Intro", "Verse", "Chorus" }, 1);
    strip.playingSection = 2;
    strip.playingProgress = 0.5f;
    strip.hoveredItem = 0;
    ChipRowTest::Backdrop backdrop (strip, 500, 30, 10);

    const auto image = KadroTest::render (backdrop);
    const auto at = [&] (int x, int y) { return image.getPixelAt (x + 10, y + 10); };
    const auto behind = KadroTest::blend (KadroUi::bgMain, juce::Colour (0x330e0e1a));
    const auto body = juce::Colour (0xff313244);
    const auto accent = juce::Colour (0xffcba6f7);
    const auto teal = juce::Colour (0xff8bd5ca);

    EXPECT_TRUE (KadroTest::closeTo (at (40, 4), KadroTest::blend (body, accent.withAlpha (0.08f)), 3)) << at (40, 4).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (128 + 40, 4), KadroTest::blend (behind, juce::Colour (0x1fcba6f7)), 3))
        << at (168, 4).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (128 + 60, 27), accent, 3)) << at (188, 27).toString();   // accent bar

    // Section 2 half played: the tint up to the playhead at 62, then none.
    EXPECT_TRUE (KadroTest::closeTo (at (256 + 30, 4), KadroTest::blend (body, teal.withAlpha (0.14f)), 3));
    EXPECT_TRUE (KadroTest::closeTo (at (256 + 62, 15), KadroTest::blend (body, teal.withAlpha (0.8f)), 3));
    EXPECT_TRUE (KadroTest::closeTo (at (256 + 80, 4), body, 3));
    EXPECT_TRUE (KadroTest::closeTo (at (126, 15), behind, 3));

    // A pattern over empty strip space before section 1: the marker in the
    // gap; over the last place: the "+" chip lit.
    strip.hoveredItem = -1;
    strip.dropMode = SectionStripComponent::dropIntoNewSection;
    strip.dropInsertionIndex = 1;
    auto marked = KadroTest::render (backdrop);
    const auto bar = KadroTest::blend (KadroTest::blend (behind, juce::Colour (0xf2b7bdf8)), juce::Colour (0x38b7bdf8));
    EXPECT_TRUE (KadroTest::closeTo (marked.getPixelAt (10 + 125, 25), bar, 3)) << marked.getPixelAt (135, 25).toString();
    EXPECT_TRUE (KadroTest::closeTo (marked.getPixelAt (10 + 384 + 4, 10 + 4), juce::Colour (0xff1a1c20), 3));

    strip.dropInsertionIndex = 3;
    marked = KadroTest::render (backdrop);
    EXPECT_TRUE (KadroTest::closeTo (marked.getPixelAt (10 + 384 + 4, 10 + 4),
                                     KadroTest::blend (juce::Colour (0xff1a1c20), accent.withAlpha ((juce::uint8) 0x1a)), 3));

    // A pattern over section 0: that chip is drawn hovered.
    strip.dropMode = SectionStripComponent::dropOntoSection;
    strip.dropTargetSection = 0;
    marked = KadroTest::render (backdrop);
    EXPECT_TRUE (KadroTest::closeTo (marked.getPixelAt (10 + 40, 10 + 4), KadroTest::blend (body, accent.withAlpha (0.08f)), 3));
}

// Pictures for people, at 100 and 200 percent, each checked for what it
// shows: eight sections with the active one kept visible and "+3", the
// playing section's progress; a section being dragged; a pattern from the
// song row about to become a new section.
TEST (SectionStrip, Snapshots)
{
    KADRO_REQUIRE_DISPLAY();
    SectionStripComponent strip;
    strip.project = eightSections (6);
    strip.project.sections[1] = sectionOf ("Verse", { 2, 0, 9 }, 3);
    strip.project.sections[2].name = "A very long chorus name that does not fit";
    strip.playingSection = 1;
    strip.playingProgress = 0.4f;
    strip.hoveredItem = 2;
    ChipRowTest::Backdrop backdrop (strip, 800, 30);

    const auto behind = KadroTest::blend (KadroUi::bgMain, juce::Colour (0x330e0e1a));
    const auto body = juce::Colour (0xff313244);
    const auto activeBody = juce::Colour (0x1fcba6f7);
    const auto smallBody = juce::Colour (0xff1a1c20);
    const auto accent = juce::Colour (0xffcba6f7);
    const auto teal = juce::Colour (0xff8bd5ca);
    auto image = KadroTest::render (backdrop);
    const auto expectAt = [&image] (int x, int y, juce::Colour expected)
    {
        const auto found = image.getPixelAt (x + 10, y + 10);
        EXPECT_TRUE (KadroTest::closeTo (found, expected, 3)) << "at " << x << ", " << y << ": " << found.toString();
    };

    // Sections 0-3 and the active 6 get chips, then "+3" and "+".
    const auto layout = strip.getLayout();
    EXPECT_EQ (layout.shownSections, (std::vector<int> { 0, 1, 2, 3, 6 }));
    EXPECT_TRUE (layout.showsMoreChip);
    EXPECT_EQ (strip.getHiddenSections(), (std::vector<int> { 4, 5, 7 }));
    expectAt (40, 4, body);
    expectAt (128 + 30, 4, KadroTest::blend (body, teal.withAlpha (0.14f)));   // played 40 %
    expectAt (128 + 110, 4, body);                                             // still to play
    expectAt (256 + 40, 4, KadroTest::blend (body, accent.withAlpha (0.08f))); // hovered
    expectAt (512 + 40, 4, KadroTest::blend (behind, activeBody));             // active
    expectAt (512 + 60, 27, accent);
    expectAt (640 + 6, 15, smallBody);                                         // "+3"
    KadroTest::saveSnapshot (backdrop, "section-strip-overflow-playing");

    // Section 1 dragged towards place 3: its chip faded where it was (right
    // of its progress), a floating copy at the pointer drawn over the chips
    // and the gap it passes.
    strip.hoveredItem = -1;
    strip.isDraggingSection = true;
    strip.pressedSection = 1;
    strip.dragInsertionIndex = 3;
    strip.dragPosition = { 330.0f, 15.0f };
    image = KadroTest::render (backdrop);
    const auto floating = KadroTest::blend (body, activeBody.withMultipliedAlpha (0.86f));
    expectAt (128 + 100, 4, KadroTest::blend (behind, body.withMultipliedAlpha (0.26f)));
    expectAt (330 - 62 + 8, 4, floating);
    expectAt (382, 4, floating);   // over the gap before place 3, and its marker
    expectAt (400, 4, body);
    KadroTest::saveSnapshot (backdrop, "section-strip-reorder-drag");

    // A pattern over the strip's end: the "+" chip lit.
    strip.isDraggingSection = false;
    strip.pressedSection = strip.dragInsertionIndex = -1;
    strip.project = projectOf ({ "Intro", "Verse", "Chorus" }, 0);
    strip.dropMode = SectionStripComponent::dropIntoNewSection;
    strip.dropInsertionIndex = 3;
    image = KadroTest::render (backdrop);
    expectAt (384 + 4, 4, KadroTest::blend (smallBody, accent.withAlpha ((juce::uint8) 0x1a)));
    expectAt (40, 4, KadroTest::blend (behind, activeBody));
    KadroTest::saveSnapshot (backdrop, "section-strip-pattern-drop");
}
