#include "components/SongRowComponent.h"
#include "components/ChipRowTestSupport.h"
#include "components/MenuTestSupport.h"
#include "support/CallLog.h"
#include "support/GuiTestSupport.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using ChipRowTest::chainPattern;
using ChipRowTest::makeChain;

namespace
{
// The row's snap timer, ticked by hand where a test drives the snap (its
// juce::Timer base is private; a C-style cast reaches it).
juce::Timer& snapTimer (SongRowComponent& row)
{
    return (juce::Timer&) row;
}

const juce::String times { juce::CharPointer_UTF8 ("\xc3\x97") };

// A chain of one-letter patterns "A", "B", …
std::vector<Kadro::PatternData> letters (int length)
{
    std::vector<Kadro::PatternData> chain;
    for (int i = 0; i < length; ++i)
        chain.push_back (chainPattern (std::string (1, (char) ('A' + i))));
    return chain;
}

std::string order (const std::vector<Kadro::PatternData>& chain)
{
    std::string text;
    for (const auto& pattern : chain)
        text += pattern.name;
    return text;
}

// Every callback of a row, written down as it is raised; consecutive drag
// moves of one slot count once.
struct CallLog : KadroTest::CallLog
{
    explicit CallLog (SongRowComponent& row)
    {
        row.onSlotClicked = [this] (int s) { add ("click " + juce::String (s)); };
        row.onBeforeChainChange = [this] { add ("before"); };
        row.onChainChanged = [this] { add ("changed"); };
        row.onAddPattern = [this] { add ("add"); };
        row.onSlotDragMoved = [this] (int s, juce::Point<int> screen)
        {
            lastDragScreenPosition = screen;
            if (calls.isEmpty() || calls[calls.size() - 1] != "move " + juce::String (s))
                add ("move " + juce::String (s));
        };
        row.onSlotDropped = [this] (int s, juce::Point<int> screen)
        {
            add ("drop " + juce::String (s));
            lastDropScreenPosition = screen;
            return ownerTakesDrop;
        };
        row.onSlotDragEnded = [this] { add ("ended"); };
        row.onRenameSlot = [this] (int s) { add ("rename " + juce::String (s)); };
        row.onSaveSlotAsUserPattern = [this] (int s) { add ("save " + juce::String (s)); };
        row.onReplaceSlot = [this] (int s) { add ("replace " + juce::String (s)); };
        row.onClearChain = [this] { add ("clear"); };
    }

    bool ownerTakesDrop = false;
    juce::Point<int> lastDragScreenPosition, lastDropScreenPosition;
};

// The row as the editor shows it: the viewed component of a viewport with a
// 6 px horizontal scroll bar only, in the test editor.
struct RowInEditor
{
    explicit RowInEditor (std::vector<Kadro::PatternData> chain, int viewWidth = 900)
    {
        viewport.setScrollBarsShown (false, true);
        viewport.setScrollBarThickness (6);
        viewport.setViewedComponent (&row, false);
        editor.content.addAndMakeVisible (viewport);
        viewport.setBounds (20, 300, viewWidth, SongRowComponent::rowHeight + 6);
        row.chain = std::move (chain);
        row.syncRepeatButtons();
    }

    KadroTest::TestEditor editor;
    juce::Viewport viewport;
    SongRowComponent row;
};
} // namespace

// Moving one slot: the new order, the active, playing and hovered slots
// following their patterns, and the callbacks around a change. A move to the
// slot's own place, or one the chain cannot make, changes nothing and raises
// nothing.
TEST (SongRow, MovePattern)
{
    struct Case
    {
        int length, from, insertBefore;
        int active, playing, hovered;
        std::string order;
        int activeAfter, playingAfter, hoveredAfter;
    };

    const std::vector<Case> cases {
        { 3, 0, 3, 0, 1, 2, "BCA", 2, 0, 1 },          // slot 0 to the end
        { 3, 0, 3, 1, 2, -1, "BCA", 0, 1, -1 },
        { 3, 2, 0, 2, 0, 1, "CAB", 0, 1, 2 },          // last slot to the front
        { 5, 1, 4, 3, 4, 1, "ACDBE", 2, 4, 3 },        // before slot 4 means to 3
        { 5, 3, 1, 1, 2, 4, "ADBCE", 2, 3, 4 },
        { 5, 3, 1, -1, -1, -99, "ADBCE", -1, -1, -99 },  // nothing active, playing or hovered
        { 5, 3, 1, 0, 0, 5, "ADBCE", 0, 0, 5 },        // the "+" chip stays hovered
        { 3, 2, -5, 2, -1, -1, "CAB", 0, -1, -1 },     // before nothing: to the front
        { 3, 0, 99, 0, -1, -1, "BCA", 2, -1, -1 },     // after everything: to the end
        { 3, 1, 1, 1, 1, 1, "ABC", 1, 1, 1 },          // its own place
        { 3, 1, 2, 1, 1, 1, "ABC", 1, 1, 1 },          // right after itself: its own place
        { 3, 3, 0, 0, 0, 0, "ABC", 0, 0, 0 },          // no such slot
        { 3, -1, 0, 0, 0, 0, "ABC", 0, 0, 0 },
        { 1, 0, 1, 0, 0, 0, "A", 0, 0, 0 },            // nothing to reorder
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("length " + std::to_string (c.length) + ", from " + std::to_string (c.from) + " before "
                      + std::to_string (c.insertBefore));
        SongRowComponent row;
        row.chain = letters (c.length);
        row.syncRepeatButtons();
        row.activeSlot = c.active;
        row.playingSlot = c.playing;
        row.hoveredSlot = c.hovered;
        row.dirtySlots = { 0 };
        CallLog log (row);

        const bool changed = row.movePattern (c.from, c.insertBefore);
        EXPECT_EQ (changed, c.order != order (letters (c.length)));
        EXPECT_EQ (order (row.chain), c.order);
        EXPECT_EQ (row.activeSlot, c.activeAfter);
        EXPECT_EQ (row.playingSlot, c.playingAfter);
        EXPECT_EQ (row.hoveredSlot, c.hoveredAfter);
        EXPECT_EQ (row.dirtySlots, std::vector<int> { 0 });   // the owner's to recompute
        EXPECT_EQ (log.take(), changed ? "before, changed" : "");
        ASSERT_EQ (row.repeatButtons.size(), c.length);
        EXPECT_EQ (row.repeatButtons[0]->getTitle(), juce::String (c.order.substr (0, 1)) + ": 1 total passes");
    }
}

// Deleting and copying a slot, with the slot indices that follow.
TEST (SongRow, DeleteAndCopy)
{
    struct Case
    {
        bool copy;
        int length, slot;
        int active, playing, hovered;
        std::string order;
        int activeAfter, playingAfter, hoveredAfter;
    };

    const std::vector<Case> cases {
        { false, 5, 2, 2, 3, 2, "ABDE", -1, 2, -99 },    // the active slot goes: nothing active
        { false, 5, 1, 3, 0, 4, "ACDE", 2, 0, 3 },       // left of the active slot: it moves left
        { false, 5, 4, 4, 4, 5, "ABCD", -1, -1, 4 },     // the "+" chip moves with the end
        { false, 5, 0, -1, -1, -1, "BCDE", -1, -1, -1 },
        { false, 1, 0, 0, 0, 0, "", -1, -1, -99 },       // the only slot: an empty chain
        { false, 5, 5, 1, 1, 1, "ABCDE", 1, 1, 1 },      // no such slot
        { false, 5, -1, 1, 1, 1, "ABCDE", 1, 1, 1 },
        { true, 5, 3, 0, 4, 4, "ABCDDE", 4, 5, 5 },      // the copy goes right after and turns active
        { true, 5, 3, 1, 3, 2, "ABCDDE", 4, 3, 2 },
        { true, 5, 4, 2, -1, -99, "ABCDEE", 5, -1, -99 },  // copying the last slot appends
        { true, 5, 5, 1, 1, 1, "ABCDE", 1, 1, 1 },
        { true, 16, 3, 1, 1, 1, "ABCDEFGHIJKLMNOP", 1, 1, 1 },   // no copy at 16
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.copy ? "copy " : "delete ") + std::to_string (c.slot) + " of " + std::to_string (c.length));
        SongRowComponent row;
        row.chain = letters (c.length);
        row.syncRepeatButtons();
        row.activeSlot = c.active;
        row.playingSlot = c.playing;
        row.hoveredSlot = c.hovered;
        row.pressedSlot = row.dropTargetSlot = 1;
        CallLog log (row);

        if (c.copy)
            row.copyPatternAt (c.slot);
        else
            row.deletePatternAt (c.slot);

        const bool changed = c.order != order (letters (c.length));
        EXPECT_EQ (order (row.chain), c.order);
        EXPECT_EQ (row.activeSlot, c.activeAfter);
        EXPECT_EQ (row.playingSlot, c.playingAfter);
        EXPECT_EQ (row.hoveredSlot, c.hoveredAfter);
        EXPECT_EQ (log.take(), changed ? "before, changed" : "");
        EXPECT_EQ (row.repeatButtons.size(), (int) c.order.size());

        if (changed)
        {
            EXPECT_EQ (row.pressedSlot, -1);
            EXPECT_EQ (row.dropTargetSlot, -1);
        }
    }
}

// The owner may refresh the chain in onBeforeChainChange (storing the
// pattern view's pending edits); the row moves and copies what it finds
// there afterwards.
TEST (SongRow, ReadsTheChainAfterTheOwnersRefresh)
{
    SongRowComponent row;
    row.chain = letters (3);
    row.onBeforeChainChange = [&row] { row.chain[0].name = "A*"; row.chain[0].repeatCount = 4; };

    ASSERT_TRUE (row.movePattern (0, 3));
    EXPECT_EQ (order (row.chain), "BCA*");
    EXPECT_EQ (row.chain[2].repeatCount, 4);

    row.chain = letters (3);
    row.copyPatternAt (0);
    EXPECT_EQ (order (row.chain), "A*A*BC");

    // An owner that shortens the chain: nothing is moved.
    row.chain = letters (3);
    row.onBeforeChainChange = [&row] { row.chain.pop_back(); };
    EXPECT_FALSE (row.movePattern (2, 0));
    EXPECT_EQ (order (row.chain), "AB");
}

// Hit test and drop target from row coordinates.
TEST (SongRow, HitTestAndDropTarget)
{
    struct Case
    {
        int x, y, length, slot;
    };

    for (const auto& c : std::vector<Case> { { 0, 15, 3, 0 }, { 123, 15, 3, 0 }, { 124, 15, 3, -1 }, { 127, 15, 3, -1 },
                                             { 128, 0, 3, 1 }, { 300, 29, 3, 2 }, { 300, 30, 3, -1 }, { 300, -1, 3, -1 },
                                             { 384, 15, 3, 3 }, { 409, 15, 3, 3 }, { 410, 15, 3, -1 }, { -1, 15, 3, -1 },
                                             { 5, 15, 0, 0 }, { 1800, 15, 16, 14 }, { 2047, 15, 16, -1 },
                                             { 2050, 15, 16, -1 }, { 1921, 15, 15, 15 } })
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y) + " of " + juce::String (c.length));
        EXPECT_EQ (SongRowComponent::getSlotAt ({ c.x, c.y }, c.length, 30), c.slot);
    }

    for (const auto& c : std::vector<Case> { { 0, 0, 3, 0 }, { 61, 0, 3, 0 }, { 62, 0, 3, 1 }, { 189, 0, 3, 1 },
                                             { 190, 0, 3, 2 }, { 318, 0, 3, 3 }, { 5000, 0, 3, 3 }, { -50, 0, 3, 0 },
                                             { 10, 0, 0, 0 } })
    {
        SCOPED_TRACE (c.x);
        EXPECT_EQ (SongRowComponent::getDropTargetSlot (c.x, c.length), c.slot);
    }
}

// The row's width inside its viewport, scrolling a slot into view and the
// snap to a chip boundary after a scroll.
TEST (SongRow, WidthScrollIntoViewAndSnap)
{
    EXPECT_EQ (SongRowComponent::getRowWidth (3, 600), 600);      // never narrower than the view
    EXPECT_EQ (SongRowComponent::getRowWidth (4, 500), 628);      // 538 px of chips: one more pitch
    EXPECT_EQ (SongRowComponent::getRowWidth (16, 600), 2136);    // no "+" chip at 16
    EXPECT_EQ (SongRowComponent::getRowWidth (0, 600), 600);

    struct Scroll
    {
        int slot, viewX, visibleWidth, expected;
    };

    for (const auto& c : std::vector<Scroll> { { 0, 300, 600, 0 },        // left of the view: to its x
                                               { -1, 300, 600, -128 },    // nothing: the viewport clamps to 0
                                               { 3, 0, 600, 0 },          // in view: stays
                                               { 4, 0, 600, 128 },        // 512..635 is cut: one chip on
                                               { 8, 0, 600, 640 },        // right edge inside, on a boundary
                                               { 15, 256, 700, 1408 } })
    {
        SCOPED_TRACE (c.slot);
        EXPECT_EQ (SongRowComponent::getViewXToShowSlot (c.slot, c.viewX, c.visibleWidth), c.expected);
    }

    struct Snap
    {
        int viewX, lastSnapped, expected;
    };

    for (const auto& c : std::vector<Snap> { { 300, 256, 384 },   // rounds back to the last snap: one chip on
                                             { 200, 0, 256 },     // nearest boundary
                                             { 250, 256, 128 },   // a short scroll left: one chip back
                                             { 256, 256, 256 },
                                             { 63, 128, 0 },
                                             { 64, 0, 128 },
                                             { 0, 0, 0 } })
    {
        SCOPED_TRACE (juce::String (c.viewX) + " after " + juce::String (c.lastSnapped));
        EXPECT_EQ (SongRowComponent::getSnappedViewX (c.viewX, c.lastSnapped), c.expected);
    }

    // In a real viewport: the row grows by whole pitches, a scroll snaps
    // 150 ms later, and setActiveView brings a slot into view.
    KADRO_REQUIRE_DISPLAY();
    RowInEditor setup (makeChain (16, "Beat"), 700);
    auto& row = setup.row;
    auto& viewport = setup.viewport;
    KadroTest::TestWindow window (setup.editor, 960, 518);
    KadroTest::UserInput user (window);

    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 0, 700 + 1408, 30));

    // A scroll starts the 150 ms snap timer; the view stays until it ticks.
    row.lastSnappedViewX = 256;
    viewport.setViewPosition (300, 0);
    ASSERT_TRUE (snapTimer (row).isTimerRunning());
    EXPECT_EQ (snapTimer (row).getTimerInterval(), 150);
    EXPECT_EQ (viewport.getViewPositionX(), 300);
    snapTimer (row).timerCallback();
    EXPECT_EQ (viewport.getViewPositionX(), 384);
    EXPECT_EQ (row.lastSnappedViewX, 384);
    EXPECT_FALSE (snapTimer (row).isTimerRunning());

    row.lastSnappedViewX = 0;
    viewport.setViewPosition (200, 0);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return viewport.getViewPositionX() == 200; }));
    EXPECT_EQ (viewport.getViewPositionX(), 256);

    // While the scroll bar is held, the view stays where the user put it.
    auto& scrollBar = viewport.getHorizontalScrollBar();
    const auto thumb = juce::Point<int> (scrollBar.getWidth() * 256 / row.getWidth() + 10, 3);
    user.mouseDown (scrollBar, thumb);
    viewport.setViewPosition (300, 0);
    ASSERT_TRUE (snapTimer (row).isTimerRunning());
    snapTimer (row).timerCallback();
    EXPECT_EQ (viewport.getViewPositionX(), 300);
    EXPECT_TRUE (snapTimer (row).isTimerRunning());
    user.mouseUp (scrollBar, thumb);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return viewport.getViewPositionX() == 300; }));
    EXPECT_EQ (viewport.getViewPositionX(), 384);

    row.setActiveView (15);
    EXPECT_EQ (row.activeSlot, 15);
    EXPECT_EQ (viewport.getViewPositionX(), 1408);   // the row's end: the viewport clamps
    EXPECT_EQ (row.lastSnappedViewX, 1408);
    row.setActiveView (0);
    EXPECT_EQ (viewport.getViewPositionX(), 0);
    row.setActiveView (40);
    EXPECT_EQ (row.activeSlot, -1);
    snapTimer (row).timerCallback();
    EXPECT_EQ (viewport.getViewPositionX(), 0);
}

// The chip menu and the row menu: their entries, "Copy" off at 16 patterns,
// and what each result does.
TEST (SongRow, Menus)
{
    auto row = std::make_unique<SongRowComponent>();
    row->chain = letters (5);
    row->syncRepeatButtons();
    CallLog log (*row);

    const auto entries = KadroTest::readMenu (row->buildChipMenu (2));
    ASSERT_EQ (entries.size(), 8u);
    const std::vector<std::pair<int, juce::String>> expected { { 1, "Replace" }, { 0, "" }, { 2, "Rename" },
                                                               { 3, "Save Pattern" }, { 4, "Copy" }, { 5, "Delete" },
                                                               { 0, "" }, { 6, "Delete All" } };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (entries[i].separator, expected[i].first == 0);
        if (! entries[i].separator)
        {
            EXPECT_EQ (entries[i].id, expected[i].first);
            EXPECT_EQ (entries[i].text, expected[i].second);
            EXPECT_TRUE (entries[i].enabled);
        }
    }

    struct Case
    {
        int result;
        juce::String calls;
        std::string order;
    };

    for (const auto& c : std::vector<Case> { { 1, "replace 2", "ABCDE" }, { 2, "rename 2", "ABCDE" }, { 3, "save 2", "ABCDE" },
                                             { 6, "clear", "ABCDE" }, { 0, "", "ABCDE" }, { 7, "", "ABCDE" },
                                             { 4, "before, changed", "ABCCDE" }, { 5, "before, changed", "ABCDE" } })
    {
        SCOPED_TRACE (c.result);
        row->makeChipMenuHandler (2) (c.result);
        EXPECT_EQ (log.take(), c.calls);
        EXPECT_EQ (order (row->chain), c.order);
    }

    // At 16 patterns "Copy" is off, and a copy result changes nothing.
    row->chain = letters (16);
    const auto full = KadroTest::readMenu (row->buildChipMenu (0));
    ASSERT_EQ (full.size(), 8u);
    EXPECT_EQ (full[4].text, "Copy");
    EXPECT_FALSE (full[4].enabled);
    row->makeChipMenuHandler (0) (4);
    EXPECT_EQ (log.take(), "");
    EXPECT_EQ (row->chain.size(), 16u);

    const auto rowMenu = KadroTest::readMenu (row->buildChainMenu());
    ASSERT_EQ (rowMenu.size(), 1u);
    EXPECT_EQ (rowMenu[0].id, 1);
    EXPECT_EQ (rowMenu[0].text, "Delete All");
    row->makeChainMenuHandler() (0);
    row->makeChainMenuHandler() (1);
    EXPECT_EQ (log.take(), "clear");

    // Results after the row is gone are dropped.
    const auto lateChip = row->makeChipMenuHandler (1);
    const auto lateRow = row->makeChainMenuHandler();
    row.reset();
    for (const auto result : { 1, 4, 5, 6 })
        lateChip (result);
    lateRow (1);
    EXPECT_EQ (log.take(), "");
}

// A click, a drag that reorders and a drop the owner takes, by real mouse
// events: the callbacks in their order. 4 px of movement is still a click,
// 5 px starts a drag.
TEST (SongRow, ClickDragAndDropByMouse)
{
    KADRO_REQUIRE_DISPLAY();
    RowInEditor setup (letters (3));
    auto& row = setup.row;
    CallLog log (row);
    KadroTest::TestWindow window (setup.editor, 960, 518);
    KadroTest::UserInput user (window);

    // A click: the chip turns active on the press, the click comes on release.
    user.mouseDown (row, { 300, 15 });
    EXPECT_EQ (row.activeSlot, 2);
    EXPECT_EQ (row.pressedSlot, 2);
    EXPECT_EQ (log.take(), "");
    user.mouseUp (row, { 300, 15 });
    EXPECT_EQ (log.take(), "click 2");
    EXPECT_EQ (row.pressedSlot, -1);

    // 4 px: a click.
    user.mouseDown (row, { 60, 15 });
    user.dragTo (row, { 60, 19 });
    EXPECT_FALSE (row.isDraggingChip);
    user.mouseUp (row, { 60, 19 });
    EXPECT_EQ (log.take(), "click 0");

    // 5 px (3, 4 rounded): a drag to its own place; the drop and the end are
    // raised, the chain stays and no change is announced.
    user.mouseDown (row, { 60, 15 });
    user.dragTo (row, { 63, 19 });
    EXPECT_TRUE (row.isDraggingChip);
    EXPECT_EQ (row.dropTargetSlot, 1);
    EXPECT_EQ (log.lastDragScreenPosition, row.localPointToGlobal (juce::Point<int> (63, 19)));
    user.mouseUp (row, { 63, 19 });
    EXPECT_EQ (log.take(), "move 0, drop 0, ended");
    EXPECT_EQ (order (row.chain), "ABC");
    EXPECT_FALSE (row.isDraggingChip);

    // A drag past the last chip's centre: the owner does not take it, so the
    // row reorders: A goes to the end and stays active.
    user.mouseDown (row, { 60, 15 });
    EXPECT_EQ (row.activeSlot, 0);
    user.dragTo (row, { 200, 15 });
    EXPECT_EQ (row.dropTargetSlot, 2);
    EXPECT_EQ (row.hoveredSlot, 0);
    user.dragTo (row, { 330, 12 });
    EXPECT_EQ (row.dropTargetSlot, 3);
    EXPECT_EQ (row.dragPosition, juce::Point<float> (330.0f, 12.0f));
    user.mouseUp (row, { 330, 12 });
    EXPECT_EQ (log.take(), "move 0, drop 0, ended, before, changed");
    EXPECT_EQ (order (row.chain), "BCA");
    EXPECT_EQ (row.activeSlot, 2);
    EXPECT_EQ (log.lastDropScreenPosition, row.localPointToGlobal (juce::Point<int> (330, 12)));

    // A drop that the owner takes (onto the section strip): no reorder.
    log.ownerTakesDrop = true;
    user.drag (row, { 60, 15 }, { 600, 15 });
    EXPECT_EQ (log.take(), "move 0, drop 0, ended");
    EXPECT_EQ (order (row.chain), "BCA");

    // The "+" chip adds with the left button only.
    user.click (row, { 395, 15 });
    user.click (row, { 395, 15 }, true);
    EXPECT_EQ (log.take(), "add");

    // A right click on a chip opens its menu inside the editor.
    const auto openChipMenu = [&] { user.click (row, { 150, 15 }, true); };
    openChipMenu();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (setup.editor.host) == nullptr; }));
    EXPECT_EQ (KadroTest::menuRows (*KadroTest::findOpenMenu (setup.editor.host)).size(), 8);
    user.click (setup.editor.content, { 900, 100 });
    ASSERT_TRUE (KadroTest::chooseMenuRow (user, setup.editor.host, openChipMenu, 2));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return log.calls.isEmpty(); }));
    EXPECT_EQ (log.take(), "rename 1");

    // A right click on empty row space opens the row menu; with an empty
    // chain it opens nothing.
    const auto openRowMenu = [&] { user.click (row, { 600, 15 }, true); };
    ASSERT_TRUE (KadroTest::chooseMenuRow (user, setup.editor.host, openRowMenu, 0));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return log.calls.isEmpty(); }));
    EXPECT_EQ (log.take(), "clear");
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (setup.editor.host) != nullptr; }));

    row.chain.clear();
    row.syncRepeatButtons();
    user.click (row, { 600, 15 }, true);
    KadroTest::pump();
    EXPECT_EQ (KadroTest::findOpenMenu (setup.editor.host), nullptr);
    user.click (row, { 5, 15 });
    EXPECT_EQ (log.take(), "add");
}

// Hover and tooltips follow the real pointer.
TEST (SongRow, HoverAndTooltips)
{
    KADRO_REQUIRE_DISPLAY();
    auto chain = letters (2);
    chain[0] = chainPattern ("Four on the Floor", 1, "House");
    chain[1] = chainPattern ("  ", 2);
    RowInEditor setup (chain);
    auto& row = setup.row;
    KadroTest::TestWindow window (setup.editor, 960, 518);
    KadroTest::UserInput user (window);

    struct Case
    {
        int x, hovered;
        juce::String tooltip;
    };

    for (const auto& c : std::vector<Case> { { 40, 0, "House - Four on the Floor" }, { 150, 1, "  " },
                                             { 260, 2, "Add a pattern to this section's chain" }, { 400, -1, "" } })
    {
        SCOPED_TRACE (c.x);
        user.moveTo (row, { c.x, 15 });
        EXPECT_EQ (row.hoveredSlot, c.hovered);
        EXPECT_EQ (row.getTooltip(), c.tooltip);
        EXPECT_EQ (row.getMouseCursor() == juce::MouseCursor::PointingHandCursor, c.hovered == 0 || c.hovered == 1);
    }

    user.leaveWindow();
    EXPECT_EQ (row.hoveredSlot, SongRowComponent::noHover);
    EXPECT_EQ (row.getTooltip(), "");
}

// One pass-count button per slot at the right end of its chip, written from
// the pattern; a pick changes the slot's pass count between the two chain
// callbacks; a shrinking chain keeps the first buttons.
TEST (SongRow, PassCountButtons)
{
    KADRO_REQUIRE_DISPLAY();
    auto chain = letters (5);
    chain[2].repeatCount = 3;
    RowInEditor setup (chain);
    auto& row = setup.row;
    CallLog log (row);
    KadroTest::TestWindow window (setup.editor, 960, 518);
    KadroTest::UserInput user (window);

    ASSERT_EQ (row.repeatButtons.size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        auto* button = row.repeatButtons[i];
        EXPECT_EQ (button->getParentComponent(), &row);
        EXPECT_TRUE (button->isVisible());
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (99 + 128 * i, 3, 24, 24));
        EXPECT_EQ (button->repeatCount, i == 2 ? 3 : 1);
        EXPECT_EQ (button->getButtonText(), times + (i == 2 ? "3" : "1"));
    }

    // Picking 5 on slot 1 through the button's real menu: the header, then
    // ×1 to ×8.
    const auto openRepeatMenu = [&] { user.click (*row.repeatButtons[1], { 12, 12 }); };
    ASSERT_TRUE (KadroTest::chooseMenuRow (user, setup.editor.host, openRepeatMenu, 5));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return log.calls.isEmpty(); }));
    EXPECT_EQ (log.take(), "before, changed");
    EXPECT_EQ (row.chain[1].repeatCount, 5);
    EXPECT_EQ (row.repeatButtons[1]->getButtonText(), times + "5");
    EXPECT_TRUE (row.repeatButtons[1]->getTooltip().startsWith ("B: play 5 times in total."));

    // Shrinking to 3 deletes the last two buttons and keeps the others.
    std::vector<RepeatCountButton*> kept { row.repeatButtons[0], row.repeatButtons[1], row.repeatButtons[2] };
    const auto staleAction = row.repeatButtons[4]->onRepeatCountChosen;
    row.chain.resize (3);
    row.syncRepeatButtons();
    ASSERT_EQ (row.repeatButtons.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (row.repeatButtons[i], kept[(size_t) i]);

    // The stale action of a slot that is gone raises only the first callback.
    staleAction (2);
    EXPECT_EQ (log.take(), "before");
    EXPECT_EQ (row.chain.size(), 3u);
}

// A callback may delete the row: nothing of it runs afterwards (run under
// the address sanitizer to see it).
TEST (SongRow, CallbacksMayDeleteTheRow)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestEditor editor;
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    juce::StringArray calls;
    std::unique_ptr<SongRowComponent> row;

    const auto makeRow = [&]
    {
        row = std::make_unique<SongRowComponent>();
        row->chain = letters (3);
        row->syncRepeatButtons();
        editor.content.addAndMakeVisible (*row);
        row->setBounds (20, 300, 900, 30);
    };

    makeRow();
    row->onSlotClicked = [&] (int s) { calls.add ("click " + juce::String (s)); row.reset(); };
    user.click (editor.content, { 80, 315 });

    makeRow();
    row->onSlotDropped = [&] (int s, juce::Point<int>) { calls.add ("drop " + juce::String (s)); row.reset(); return false; };
    user.drag (editor.content, { 80, 315 }, { 400, 315 });

    makeRow();
    row->onSlotDragEnded = [&] { calls.add ("ended"); row.reset(); };
    user.drag (editor.content, { 80, 315 }, { 400, 315 });

    makeRow();
    row->onBeforeChainChange = [&] { calls.add ("before"); row.reset(); };
    user.drag (editor.content, { 80, 315 }, { 400, 315 });

    makeRow();
    row->onChainChanged = [&] { calls.add ("changed"); row.reset(); };
    row->makeChipMenuHandler (0) (5);

    makeRow();
    row->onBeforeChainChange = [&] { calls.add ("before"); row.reset(); };
    const auto chooseFour = row->repeatButtons[1]->onRepeatCountChosen;   // as the button calls it
    chooseFour (4);

    makeRow();
    row->onSlotDragMoved = [&] (int s, juce::Point<int>) { calls.add ("move " + juce::String (s)); row.reset(); };
    user.drag (editor.content, { 80, 315 }, { 400, 315 });

    EXPECT_EQ (row, nullptr);
    EXPECT_EQ (calls.joinIntoString (", "), "click 0, drop 0, ended, before, changed, before, move 0");

    // A menu open on screen outlives its row: it closes, and nothing is
    // raised.
    makeRow();
    row->onRenameSlot = [&] (int s) { calls.add ("rename " + juce::String (s)); };
    user.click (editor.content, { 80, 315 }, true);
    auto* menu = KadroTest::waitForMenuTakingClicks (editor.host);
    ASSERT_NE (menu, nullptr);
    ASSERT_EQ (KadroTest::menuRows (*menu).size(), 8);
    const auto renameRow = KadroTest::menuRows (*menu)[2];
    const auto renameAt = editor.content.getLocalPoint (renameRow, renameRow->getLocalBounds().getCentre());
    row.reset();
    user.click (editor.content, renameAt);
    EXPECT_TRUE (KadroTest::waitUntilMenusClosed (editor.host));
    EXPECT_EQ (calls.size(), 7);
}

// Chip states as flat fills: the active chip's accent bar, the unsaved-edit
// dot, the playing slot's progress and playhead, the hovered "+" chip and the
// drop marker of a drag.
TEST (SongRow, DrawsStatesAsFlatFills)
{
    KADRO_REQUIRE_DISPLAY();
    SongRowComponent row;
    row.chain = letters (3);
    row.activeSlot = 0;
    row.playingSlot = 1;
    row.playingProgress = 0.5f;
    row.dirtySlots = { 2 };
    row.hoveredSlot = 3;
    ChipRowTest::Backdrop backdrop (row, 600, 30, 10);

    const auto image = KadroTest::render (backdrop);
    const auto at = [&] (int x, int y) { return image.getPixelAt (x + 10, y + 10); };
    const auto behind = KadroTest::blend (KadroUi::bgMain, juce::Colour (0x330e0e1a));
    const auto body = juce::Colour (0xff313244);
    const auto accent = juce::Colour (0xffcba6f7);
    const auto teal = juce::Colour (0xff8bd5ca);

    EXPECT_TRUE (KadroTest::closeTo (at (62, 26), accent, 3)) << at (62, 26).toString();        // accent bar
    EXPECT_TRUE (KadroTest::closeTo (at (40, 4), body, 3)) << at (40, 4).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (126, 15), behind, 3));                                   // gap

    // Slot 1 half played: tint to the left of the playhead at 190, white
    // playhead above and below the name's line but not across it (the short
    // name "B" ends long before 190), plain body further right.
    const auto playhead = KadroTest::blend (KadroTest::blend (body, accent.withAlpha (0.32f)),
                                            juce::Colour (0xfff4f7ff).withAlpha (0.9f));
    EXPECT_TRUE (KadroTest::closeTo (at (128 + 20, 4), KadroTest::blend (body, accent.withAlpha (0.16f)), 3))
        << at (148, 4).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (190, 5), playhead, 3)) << at (190, 5).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (190, 24), playhead, 3)) << at (190, 24).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (190, 15), body, 3)) << at (190, 15).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (186, 15), KadroTest::blend (body, accent.withAlpha (0.16f)), 3))
        << at (186, 15).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (128 + 85, 4), body, 3));

    // The unsaved-edit dot of slot 2, centred at (116.5, 7.5) of its chip.
    EXPECT_TRUE (KadroTest::closeTo (at (256 + 116, 7), KadroTest::blend (KadroTest::blend (body, juce::Colour (0xfff5a97f).withAlpha (0.28f)),
                                                                           juce::Colour (0xfff5a97f).withAlpha (0.95f)), 3))
        << at (372, 7).toString();

    // The hovered "+" chip at 384.
    EXPECT_TRUE (KadroTest::closeTo (at (384 + 5, 4), KadroTest::blend (body, teal.withAlpha ((juce::uint8) 0x1a)), 3))
        << at (389, 4).toString();

    // During a drag to slot 2: the marker in the gap before it, the pressed
    // chip faded.
    row.isDraggingChip = true;
    row.pressedSlot = 0;
    row.dropTargetSlot = 2;
    row.dragPosition = { 500.0f, 15.0f };
    row.dragShownElsewhere = true;
    const auto dragging = KadroTest::render (backdrop);
    const auto bar = KadroTest::blend (KadroTest::blend (behind, juce::Colour (0xf28bd5ca)), juce::Colour (0x388bd5ca));
    EXPECT_TRUE (KadroTest::closeTo (dragging.getPixelAt (10 + 253, 25), bar, 3)) << dragging.getPixelAt (263, 25).toString();
    EXPECT_TRUE (KadroTest::closeTo (dragging.getPixelAt (10 + 40, 14), KadroTest::blend (behind, body.withAlpha (0.26f)), 3))
        << dragging.getPixelAt (50, 14).toString();
}

// The playhead of a playing chip sweeps across the whole chip but never over
// the line the name is drawn in: at every progress its glow and line keep
// clear of the name, and it stays visible above and below the name. The name
// keeps its text box's left edge, width and vertical centre, with room for
// one line of its 11.5 px font.
TEST (SongRow, PlayheadLeavesTheNameUncovered)
{
    struct Case
    {
        juce::Rectangle<float> chip;
    };
    const Case cases[] = {
        { { 0.0f, 0.0f, 124.0f, (float) SongRowComponent::rowHeight } },
        { { 128.0f * 9, 0.0f, 124.0f, (float) SongRowComponent::rowHeight } },
        { { 37.4f, 2.0f, 124.0f, 36.0f } },
        { { 256.0f, 0.0f, 124.0f, 20.0f } },
    };
    const float progresses[] = { 0.0f, 0.01f, 0.05f, 0.2f, 0.5f, 0.6f, 0.74f, 0.78f, 0.85f, 0.99f, 1.0f };

    for (const auto& c : cases)
    {
        const auto name = SongRowComponent::getChipNameBounds (c.chip);
        const int rx = juce::roundToInt (c.chip.getX());
        const int ry = juce::roundToInt (c.chip.getY());
        const int rh = juce::roundToInt (c.chip.getHeight());
        SCOPED_TRACE (c.chip.toString());

        EXPECT_EQ (name.getX(), rx + 7);
        EXPECT_EQ (name.getWidth(), 87);
        EXPECT_NEAR ((float) name.getCentreY(), (float) ry + 2.0f + (float) (rh - 4) / 2.0f, 1.0f);
        EXPECT_GE ((float) name.getHeight(), 11.5f);

        for (const auto progress : progresses)
        {
            SCOPED_TRACE (progress);
            const auto parts = SongRowComponent::getPlayheadParts (c.chip, progress);
            if (c.chip.getHeight() >= (float) SongRowComponent::rowHeight)
            {
                ASSERT_FALSE (parts.line.empty());
                ASSERT_FALSE (parts.glow.empty());
            }

            for (const auto* shapes : { &parts.glow, &parts.line })
                for (const auto& part : *shapes)
                {
                    EXPECT_FALSE (part.intersects (name.toFloat())) << part.toString() << " over " << name.toString();
                    EXPECT_GE (part.getY(), c.chip.getY() + 3.0f);
                    EXPECT_LE (part.getBottom(), c.chip.getBottom() - 3.0f);
                }

            // The line stands where the progress puts it, within the chip.
            const auto played = c.chip.getX() + 124.0f * progress;
            for (const auto& part : parts.line)
            {
                EXPECT_NEAR (part.getX(), juce::jlimit (c.chip.getX() + 1.0f, c.chip.getX() + 121.0f, played - 1.0f), 0.01f);
                EXPECT_FLOAT_EQ (part.getWidth(), 2.0f);
            }

            // Clear of the name (right of its box) the line runs the full
            // height again.
            if (! parts.glow.empty() && parts.glow.front().getX() >= (float) name.getRight())
            {
                ASSERT_EQ (parts.line.size(), 1u);
                EXPECT_FLOAT_EQ (parts.line.front().getY(), c.chip.getY() + 3.0f);
                EXPECT_FLOAT_EQ (parts.line.front().getBottom(), c.chip.getBottom() - 3.0f);
            }
        }
    }
}

// Pictures for people: a long chain of 16 slots scrolled in its viewport with
// a playing slot, unsaved-edit marks, the active and a hovered chip; a drag
// with its marker and floating chip; a short chain with the "+" chip.
TEST (SongRow, Snapshots)
{
    KADRO_REQUIRE_DISPLAY();
    juce::Viewport viewport;
    SongRowComponent row;
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (6);
    viewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff585b70));
    viewport.setViewedComponent (&row, false);
    viewport.setSize (800, 36);
    ChipRowTest::Backdrop backdrop (viewport, 800, 36);

    row.chain = makeChain (16, "Groove");
    row.chain[9] = chainPattern ("Four on the Floor with Extra Ghost Notes", 4, "House");
    row.chain[10] = chainPattern ("", 2);
    for (int i = 0; i < 16; i += 3)
        row.chain[(size_t) i].repeatCount = 1 + i % 8;
    row.syncRepeatButtons();
    row.setActiveView (12);
    row.playingSlot = 9;
    row.playingProgress = 0.6f;
    row.dirtySlots = { 8, 10, 12 };
    row.hoveredSlot = 11;

    // Scrolled to show slot 12, where the snap after a scroll leaves it.
    EXPECT_EQ (viewport.getViewPositionX(), 896);
    EXPECT_EQ (row.lastSnappedViewX, 896);
    EXPECT_EQ (SongRowComponent::getSnappedViewX (896, 896), 896);
    KadroTest::saveSnapshot (backdrop, "song-row-long-chain");

    row.hoveredSlot = SongRowComponent::noHover;
    row.isDraggingChip = true;
    row.pressedSlot = 10;
    row.dropTargetSlot = 13;
    row.dragPosition = { 1600.0f, 15.0f };
    KadroTest::saveSnapshot (backdrop, "song-row-drag");

    row.isDraggingChip = false;
    row.pressedSlot = row.dropTargetSlot = -1;
    row.chain = makeChain (3, "Intro");
    row.chain[1].repeatCount = 2;
    row.syncRepeatButtons();
    row.activeSlot = 0;
    row.playingSlot = 0;
    row.playingProgress = 0.25f;
    row.dirtySlots = { 1 };
    row.hoveredSlot = 3;
    KadroTest::saveSnapshot (backdrop, "song-row-short-chain");
}
