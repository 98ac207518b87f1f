#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "support/GuiTestSupport.h"

namespace
{
// Records what reaches it, the way a component under test would see it.
struct Recorder : public juce::Component
{
    Recorder() { setWantsKeyboardFocus (true); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202030));
        g.setColour (juce::Colour (0xffcba6f7));
        g.fillRect (10, 10, 20, 20);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        downs.add (e.getPosition());
        rightDown = e.mods.isPopupMenu();
        shiftDown = e.mods.isShiftDown();
        grabKeyboardFocus();
    }

    void mouseDrag (const juce::MouseEvent& e) override { lastDrag = e.getPosition(); dragged = e.mouseWasDraggedSinceMouseDown(); }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override { wheelY += w.deltaY; }
    bool keyPressed (const juce::KeyPress& key) override { keys.add (key); return true; }

    juce::Array<juce::Point<int>> downs;
    juce::Array<juce::KeyPress> keys;
    juce::Point<int> lastDrag;
    bool dragged = false, rightDown = false, shiftDown = false;
    int ups = 0, doubleClicks = 0;
    float wheelY = 0.0f;
};
} // namespace

// The shared GUI support delivers input through the window's peer: positions
// land in the target's coordinates, buttons, modifiers, drags, double clicks,
// wheel notches and keys arrive as JUCE dispatches real ones.
TEST (GuiTestSupport, InputArrivesThroughTheWindowAsAUsersWould)
{
    KADRO_REQUIRE_DISPLAY();

    juce::Component parent;
    Recorder recorder;
    parent.addAndMakeVisible (recorder);
    KadroTest::TestWindow window (parent, 300, 200);
    recorder.setBounds (50, 40, 200, 100);
    KadroTest::UserInput user (window);

    user.click (recorder, { 12, 34 });
    ASSERT_EQ (recorder.downs.size(), 1);
    EXPECT_EQ (recorder.downs[0], juce::Point<int> (12, 34));
    EXPECT_EQ (recorder.ups, 1);
    EXPECT_FALSE (recorder.rightDown);

    user.hold (juce::ModifierKeys::shiftModifier);
    user.click (recorder, { 5, 5 }, true);
    user.releaseKeys();
    EXPECT_TRUE (recorder.rightDown);
    EXPECT_TRUE (recorder.shiftDown);
    EXPECT_EQ (recorder.doubleClicks, 0);

    user.drag (recorder, { 10, 10 }, { 60, 70 });
    EXPECT_EQ (recorder.lastDrag, juce::Point<int> (60, 70));
    EXPECT_TRUE (recorder.dragged);

    user.doubleClick (recorder, { 20, 20 });
    EXPECT_EQ (recorder.doubleClicks, 1);

    user.wheel (recorder, { 20, 20 }, 2.0f);
    EXPECT_NEAR (recorder.wheelY, 2.0f * 50.0f / 256.0f, 1.0e-6f);

    ASSERT_TRUE (recorder.hasKeyboardFocus (false));
    EXPECT_TRUE (user.press (juce::KeyPress::escapeKey));
    user.type ("ab");
    ASSERT_EQ (recorder.keys.size(), 3);
    EXPECT_EQ (recorder.keys[0].getKeyCode(), juce::KeyPress::escapeKey);
    EXPECT_EQ (recorder.keys[2].getTextCharacter(), 'b');
}

TEST (GuiTestSupport, SnapshotsAreWrittenAtBothScalesAndProbesSeeFlatFills)
{
    KADRO_REQUIRE_DISPLAY();

    Recorder recorder;
    KadroTest::TestWindow window (recorder, 120, 80);

    const auto file = KadroTest::saveSnapshot (recorder, "gui-support-self-test");
    ASSERT_TRUE (file.existsAsFile());
    const auto twice = file.getSiblingFile ("gui-support-self-test@2x.png");
    ASSERT_TRUE (twice.existsAsFile());
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (twice).getWidth(), 240);

    // A picture that cannot be written fails the test.
    EXPECT_NONFATAL_FAILURE (KadroTest::saveSnapshot (recorder, "no-such-folder/gui-support-self-test"), "could not be written");
    EXPECT_FALSE (KadroTest::snapshotFolder().getChildFile ("no-such-folder").exists());

    const auto image = KadroTest::render (recorder);
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (15, 15), juce::Colour (0xffcba6f7)));
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (60, 60), juce::Colour (0xff202030)));
    EXPECT_TRUE (KadroTest::closeTo (KadroTest::blend (juce::Colour (0xff000000), juce::Colour (0x80ffffff)), juce::Colour (0xff808080), 1));
}

namespace
{
// A component whose press handler takes long, as any handler may on a
// loaded machine.
struct SlowToPress : public juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { juce::Thread::sleep (450); }
    void mouseUp (const juce::MouseEvent& e) override
    {
        ++ups;
        clickedUps += e.mouseWasClicked() ? 1 : 0;
    }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }

    int ups = 0, clickedUps = 0, doubleClicks = 0;
};

struct HoverWatcher : public juce::Component
{
    void mouseEnter (const juce::MouseEvent&) override { ++enters; }
    void mouseMove (const juce::MouseEvent&) override { ++moves; }

    int enters = 0, moves = 0;
};
} // namespace

// Clicks stay clicks and double clicks stay double clicks however long the
// code under test takes to handle a press: JUCE tells them from long presses
// and separate clicks by the events' times, which follow the gesture rather
// than the clock.
TEST (GuiTestSupport, SlowHandlersKeepClicksAndDoubleClicks)
{
    KADRO_REQUIRE_DISPLAY();

    SlowToPress target;
    KadroTest::TestWindow window (target, 200, 100);
    KadroTest::UserInput user (window);

    user.click (target, { 20, 20 });
    EXPECT_EQ (target.ups, 1);
    EXPECT_EQ (target.clickedUps, 1) << "a slow press handler made the click a long press";

    user.doubleClick (target, { 20, 20 });
    EXPECT_EQ (target.doubleClicks, 1);
    EXPECT_EQ (target.clickedUps, 3);
}

// A window opens away from the pointer, wherever the last test's events left
// it: nothing in it is hovered until the test moves there, and what JUCE asks
// the window system about the pointer agrees with the test's events.
TEST (GuiTestSupport, ANewWindowOpensAwayFromThePointer)
{
    KADRO_REQUIRE_DISPLAY();

    {
        juce::Component first;
        KadroTest::TestWindow window (first, 300, 200);
        KadroTest::UserInput user (window);
        user.click (first, { 100, 80 });
        KadroTest::pump (50);
    }

    HoverWatcher watcher;
    juce::TextButton button ("Hover me");
    watcher.addAndMakeVisible (button);
    button.setBounds (60, 40, 120, 100);
    KadroTest::TestWindow window (watcher, 300, 200);
    KadroTest::pump (100);

    EXPECT_EQ (watcher.enters, 0);
    EXPECT_EQ (watcher.moves, 0);
    EXPECT_FALSE (button.isOver());
    EXPECT_FALSE (button.isMouseOver());

    KadroTest::UserInput user (window);
    user.moveTo (button, { 40, 40 });
    KadroTest::pump (50);
    EXPECT_TRUE (button.isOver());
    EXPECT_TRUE (button.isMouseOver()) << "JUCE reads the pointer from the window system";
    EXPECT_EQ (juce::Desktop::getMousePosition(), button.localPointToGlobal (juce::Point<int> (40, 40)));
}

// A popup menu a test leaves open goes with its window: the next window's
// components get the mouse again (an open menu is modal and would take it).
TEST (GuiTestSupport, AMenuLeftOpenGoesWithItsWindow)
{
    KADRO_REQUIRE_DISPLAY();

    bool menuResultArrived = false;
    {
        juce::TextButton opener ("Menu");
        KadroTest::TestWindow window (opener, 120, 40);
        juce::PopupMenu menu;
        menu.addItem (1, "One");
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&opener),
                            [&menuResultArrived] (int) { menuResultArrived = true; });
        ASSERT_TRUE (KadroTest::pumpWhile ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    }

    EXPECT_TRUE (menuResultArrived);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    HoverWatcher watcher;
    KadroTest::TestWindow window (watcher, 200, 100);
    KadroTest::UserInput user (window);
    user.moveTo (watcher, { 30, 30 });
    EXPECT_EQ (watcher.enters, 1);
}
