/*
 * Checks the placement that keeps a popup menu inside the editor. computePlacement turns a
 * content-space target into a host band, a one-pixel anchor and a direction. placeWithinEditor
 * applies that result to JUCE menu options: it resizes the editor's Host, makes the Host the
 * menu's parent and re-aims the target screen area. The geometry table runs without any window.
 * The options tests build a TestEditor and read back both the Host bounds and the returned
 * options. Options that cannot be placed must come back field for field as given, which
 * expectSameOptions compares.
 */
#include <gtest/gtest.h>

#include "pluginkit/ui/PopupMenuPlacement.h"
#include "support/GuiTestSupport.h"
#include "support/TestEditor.h"

using mirale::PopupMenuPlacement;
using Direction = juce::PopupMenu::Options::PopupDirection;
using Rect = juce::Rectangle<int>;

namespace
{
// The editor surface in logical pixels. Every geometry row uses it as the content rectangle except
// the one testing a content too small for the margins.
const Rect surface (0, 0, 960, 518);
// The surface less a 4-pixel margin on each side (960 - 8 = 952, 518 - 8 = 510). No band may leave
// it, and a band that is too thin is widened to all of it.
const Rect wholeArea (4, 4, 952, 510);

// The menu border of the look-and-feel the test components use.
int menuBorder()
{
    // Read from the default look-and-feel with plain options, so the expected target areas below
    // grow by the same border that the placement adds.
    return juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuBorderSizeWithOptions (juce::PopupMenu::Options());
}

// One row of the geometry table: the content and target fed to computePlacement, and the host
// band, anchor and direction it must return. The what field labels the row in the failure trace.
struct GeometryCase
{
    const char* what;
    Rect content;
    Rect target;
    Rect host;
    Rect anchor;
    bool downwards;
};

// Compares every option field placeWithinEditor may touch, including whether the watched component
// has been deleted, since juce::PopupMenu::Options offers no equality operator.
void expectSameOptions (const juce::PopupMenu::Options& a, const juce::PopupMenu::Options& b)
{
    EXPECT_EQ (a.getTargetComponent(), b.getTargetComponent());
    EXPECT_EQ (a.getParentComponent(), b.getParentComponent());
    EXPECT_EQ (a.getTargetScreenArea(), b.getTargetScreenArea());
    EXPECT_EQ (a.getPreferredPopupDirection(), b.getPreferredPopupDirection());
    EXPECT_EQ (a.getItemThatMustBeVisible(), b.getItemThatMustBeVisible());
    EXPECT_EQ (a.getInitiallySelectedItemId(), b.getInitiallySelectedItemId());
    EXPECT_EQ (a.getMinimumWidth(), b.getMinimumWidth());
    EXPECT_EQ (a.getMinimumNumColumns(), b.getMinimumNumColumns());
    EXPECT_EQ (a.getMaximumNumColumns(), b.getMaximumNumColumns());
    EXPECT_EQ (a.getStandardItemHeight(), b.getStandardItemHeight());
    EXPECT_EQ (a.hasWatchedComponentBeenDeleted(), b.hasWatchedComponentBeenDeleted());
}
} // namespace

// The band a menu may open in, in the content component's logical pixels.
TEST (PopupMenuPlacement, GeometryOfTheBandAboveOrBelowTheTarget)
{
    // First row worked: the target's bottom is 34 and its centre 22 lies above the area's centre
    // 259 (4 + 510 / 2). So the band runs from 34 to the area's bottom at 514, 480 high, and the
    // anchor is the one-pixel row at y 34 across the target's width. Upward rows instead end the
    // band at the target's top and put the anchor on the row just above it, as y 399 for a target
    // at 400.
    const GeometryCase cases[] = {
        { "combo box near the top opens down", surface, { 100, 10, 120, 24 }, { 4, 34, 952, 480 }, { 100, 34, 120, 1 }, true },
        { "control low on the surface opens up", surface, { 100, 400, 80, 24 }, { 4, 4, 952, 396 }, { 100, 399, 80, 1 }, false },
        { "centre exactly at the area's centre opens down", surface, { 10, 247, 80, 24 }, { 4, 271, 952, 243 }, { 10, 271, 80, 1 }, true },
        { "one pixel below the centre opens up", surface, { 10, 248, 80, 24 }, { 4, 4, 952, 244 }, { 10, 247, 80, 1 }, false },
        { "band of 47 below gives the whole area", surface, { 10, 51, 80, 416 }, wholeArea, { 10, 467, 80, 1 }, true },
        { "band of 48 below is used", surface, { 10, 50, 80, 416 }, { 4, 466, 952, 48 }, { 10, 466, 80, 1 }, true },
        { "band of 47 above gives the whole area", surface, { 10, 51, 80, 420 }, wholeArea, { 10, 50, 80, 1 }, false },
        { "band of 48 above is used", surface, { 10, 52, 80, 420 }, { 4, 4, 952, 48 }, { 10, 51, 80, 1 }, false },
        { "target past the bottom edge moves up first", surface, { 100, 500, 80, 30 }, { 4, 4, 952, 480 }, { 100, 483, 80, 1 }, false },
        { "target past the top edge moves down", surface, { 100, -30, 80, 24 }, { 4, 28, 952, 486 }, { 100, 28, 80, 1 }, true },
        { "target past the left edge", surface, { -50, 10, 80, 24 }, { 4, 34, 952, 480 }, { 4, 34, 80, 1 }, true },
        { "target past the right edge", surface, { 940, 10, 80, 24 }, { 4, 34, 952, 480 }, { 876, 34, 80, 1 }, true },
        { "target larger than the area is cut to it", surface, { -10, -10, 2000, 600 }, wholeArea, { 4, 514, 952, 1 }, true },
        { "zero-width target still has a one-pixel anchor", surface, { 300, 100, 0, 0 }, { 4, 100, 952, 414 }, { 300, 100, 1, 1 }, true },
        { "content too small for the margins", { 0, 0, 6, 7 }, { 0, 0, 10, 10 }, { 4, 4, 0, 0 }, { 4, 4, 1, 1 }, true },
    };

    // The 47/48 rows set the minimum band: 47 pixels is replaced by the whole area, 48 is kept.
    // Targets outside the area are first shifted into it, so one at y 500 of height 30 moves to
    // 484, opens up and anchors at 483. A target larger than the area is cut to it, leaves no room
    // below, and still opens down because its centre equals the area's.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // computePlacement depends only on the two rectangles, so no editor or display is needed
        // here.
        const auto placement = PopupMenuPlacement::computePlacement (c.content, c.target);
        EXPECT_EQ (placement.hostBounds, c.host);
        EXPECT_EQ (placement.anchor, c.anchor);
        EXPECT_EQ (placement.downwards, c.downwards);

        // Handed to JUCE, the strip reaches past the menu border into the band.
        const auto menuTarget = placement.menuTargetArea (2);
        // With a border of 2, a downward anchor grows from 1 to 3 rows below its top. An upward
        // anchor grows 2 rows upward and keeps its bottom.
        EXPECT_EQ (menuTarget, c.downwards ? c.anchor.withHeight (3) : c.anchor.withTop (c.anchor.getY() - 2));
        // A negative border adds nothing: the anchor comes back unchanged.
        EXPECT_EQ (placement.menuTargetArea (-1), c.anchor);
    }
}

// Options built without a target (or whose target has no Host above it)
// come back as they were, and the Host is not touched.
TEST (PopupMenuPlacement, OptionsWithoutATargetInTheEditorComeBackUnchanged)
{
    // No display is required, because the test only reads bounds and options and never opens a
    // window.
    KadroTest::TestEditor editor;
    // Odd bounds that any placement would overwrite. They are checked at the end to prove none of
    // the three calls resized the Host.
    editor.host.setBounds (11, 12, 13, 14);

    const auto noTarget = juce::PopupMenu::Options().withMinimumWidth (77).withStandardItemHeight (24)
                              .withItemThatMustBeVisible (3).withTargetScreenArea ({ 5, 6, 7, 8 });
    expectSameOptions (PopupMenuPlacement::placeWithinEditor (noTarget), noTarget);

    juce::TextButton outsider;   // not inside any editor
    outsider.setBounds (10, 10, 50, 20);
    const auto outside = juce::PopupMenu::Options().withTargetComponent (outsider).withItemThatMustBeVisible (2);
    expectSameOptions (PopupMenuPlacement::placeWithinEditor (outside), outside);

    // The button is added to the content and then destroyed, so the watched component of these
    // options reads as deleted when they are placed.
    auto deleted = std::make_unique<juce::TextButton>();
    editor.content.addAndMakeVisible (*deleted);
    const auto orphaned = juce::PopupMenu::Options().withTargetComponent (*deleted);
    deleted.reset();
    expectSameOptions (PopupMenuPlacement::placeWithinEditor (orphaned), orphaned);

    EXPECT_EQ (editor.host.getBounds(), Rect (11, 12, 13, 14));
}

// A combo box's default options are re-targeted into the Host: the box's
// selected item stays the initially selected one but no longer has to be
// visible, and every other field passes through.
TEST (PopupMenuPlacement, ComboBoxOptionsAreRetargetedIntoTheHost)
{
    KadroTest::TestEditor editor;
    juce::ComboBox box;
    juce::Label label;
    box.addItemList ({ "One", "Two", "Three" }, 1);
    box.setSelectedId (2, juce::dontSendNotification);
    editor.content.addAndMakeVisible (box);
    box.setBounds (100, 10, 120, 24);

    juce::LookAndFeel_V4 lookAndFeel;
    // The look-and-feel's combo options ask for the selected item to be visible, and the placement
    // must clear that request.
    const auto before = lookAndFeel.getOptionsForComboBoxPopupMenu (box, label);
    ASSERT_EQ (before.getItemThatMustBeVisible(), 2);

    const auto after = PopupMenuPlacement::placeWithinEditor (before);

    // The same band as the first geometry row, since the box has the same bounds.
    EXPECT_EQ (editor.host.getBounds(), Rect (4, 34, 952, 480));
    EXPECT_EQ (after.getParentComponent(), &editor.host);
    // The anchor at y 34, made taller by the menu border and converted to screen coordinates
    // through the content component.
    EXPECT_EQ (after.getTargetScreenArea(), editor.content.localAreaToGlobal (Rect (100, 34, 120, 1 + menuBorder())));
    EXPECT_EQ (after.getPreferredPopupDirection(), Direction::downwards);
    EXPECT_EQ (after.getItemThatMustBeVisible(), 0);
    EXPECT_EQ (after.getInitiallySelectedItemId(), 2);
    EXPECT_EQ (after.getTargetComponent(), &box);
    EXPECT_EQ (after.getMinimumWidth(), before.getMinimumWidth());
    EXPECT_EQ (after.getMinimumNumColumns(), before.getMinimumNumColumns());
    EXPECT_EQ (after.getMaximumNumColumns(), before.getMaximumNumColumns());
    EXPECT_EQ (after.getStandardItemHeight(), before.getStandardItemHeight());
    // The Host must be the content's last child, which puts it in front of the editor's other
    // children.
    EXPECT_EQ (editor.content.getIndexOfChildComponent (&editor.host), editor.content.getNumChildComponents() - 1);
}

// Whatever the UI scale, the band is worked out in logical pixels, and the
// anchor handed to JUCE is the logical anchor on screen. Where the scale puts
// a control between whole screen pixels, its logical rectangle comes back
// rounded by at most a pixel; the band still never leaves the usable area.
TEST (PopupMenuPlacement, ScaledEditorGivesTheSameLogicalBand)
{
    struct ScaleCase
    {
        double scale;
        int tolerance;   // pixels a control between screen pixels may move
    };

    // Scales 0.5, 1, 1.5 and 2 put every control on whole screen pixels and must give exact bands.
    // The other scales may round a control by one pixel.
    for (const auto c : { ScaleCase { 0.5, 0 }, ScaleCase { 1.0, 0 }, ScaleCase { 1.5, 0 }, ScaleCase { 2.0, 0 },
                          ScaleCase { 0.75, 1 }, ScaleCase { 1.15, 1 }, ScaleCase { 1.5625, 1 } })
    {
        SCOPED_TRACE (c.scale);
        KadroTest::TestEditor editor;
        // Moving the editor off the screen origin makes any mix-up between screen and logical
        // positions show in the band.
        editor.setTopLeftPosition (30, 40);
        editor.setUiScale (c.scale);

        juce::Component panel;   // the target sits one level deeper
        juce::TextButton low, high;
        editor.content.addAndMakeVisible (panel);
        panel.setBounds (0, 300, 960, 200);
        panel.addAndMakeVisible (low);
        low.setBounds (100, 100, 80, 24);   // logical y 400
        editor.content.addAndMakeVisible (high);
        high.setBounds (860, 10, 78, 24);

        // The horizontal extent must match exactly. Only the band's top and bottom may drift, by
        // the case's tolerance, and the band must stay within the usable area.
        const auto expectBand = [&] (Rect expected)
        {
            const auto bounds = editor.host.getBounds();
            EXPECT_TRUE (wholeArea.contains (bounds)) << bounds.toString();
            EXPECT_LE (std::abs (bounds.getY() - expected.getY()), c.tolerance) << bounds.toString();
            EXPECT_LE (std::abs (bounds.getBottom() - expected.getBottom()), c.tolerance) << bounds.toString();
            EXPECT_EQ (bounds.getX(), expected.getX());
            EXPECT_EQ (bounds.getWidth(), expected.getWidth());
        };

        // low sits at content y 400 (panel 300 + 100), below the centre 259, so its menu opens up
        // into the band from 4 to 400.
        const auto up = PopupMenuPlacement::placeWithinEditor (juce::PopupMenu::Options().withTargetComponent (low));
        expectBand ({ 4, 4, 952, 396 });
        EXPECT_EQ (up.getPreferredPopupDirection(), Direction::upwards);

        // high's centre at y 22 lies above the centre, so its menu opens down from the button's
        // bottom at 34.
        const auto down = PopupMenuPlacement::placeWithinEditor (juce::PopupMenu::Options().withTargetComponent (high));
        expectBand ({ 4, 34, 952, 480 });
        EXPECT_EQ (down.getPreferredPopupDirection(), Direction::downwards);

        // The exact screen anchor is only checked where the scale causes no rounding.
        if (c.tolerance == 0)
        {
            EXPECT_EQ (up.getTargetScreenArea(), editor.content.localAreaToGlobal (Rect (100, 399 - menuBorder(), 80, 1 + menuBorder())));
            EXPECT_EQ (down.getTargetScreenArea(), editor.content.localAreaToGlobal (Rect (860, 34, 78, 1 + menuBorder())));
        }
    }
}

// A right-click passes the mouse position as a one-pixel target area: the
// menu is placed around that point, not around the whole component.
TEST (PopupMenuPlacement, ARightClickPositionIsPlacedAroundThePoint)
{
    KadroTest::TestEditor editor;
    editor.setUiScale (1.5);
    juce::Component grid;
    editor.content.addAndMakeVisible (grid);
    grid.setBounds (20, 100, 900, 400);

    // The point is given in content coordinates and turned into a screen point, the form the
    // target screen area takes.
    const auto point = editor.content.localPointToGlobal (juce::Point<int> (300, 450));
    const auto placed = PopupMenuPlacement::placeWithinEditor (
        juce::PopupMenu::Options().withTargetComponent (grid).withTargetScreenArea (Rect (point.x, point.y, 1, 1)));

    // The point at y 450 lies below the centre 259, so the band ends at 450 (4 + 446). The anchor
    // is the row at 449, extended upward by the border and still one pixel wide at x 300.
    EXPECT_EQ (placed.getPreferredPopupDirection(), Direction::upwards);
    EXPECT_EQ (editor.host.getBounds(), Rect (4, 4, 952, 446));
    EXPECT_EQ (placed.getTargetScreenArea(), editor.content.localAreaToGlobal (Rect (300, 449 - menuBorder(), 1, 1 + menuBorder())));
    EXPECT_EQ (placed.getTargetComponent(), &grid);
}
