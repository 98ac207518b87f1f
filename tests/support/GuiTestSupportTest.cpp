#include <gtest/gtest.h>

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

    const auto image = KadroTest::render (recorder);
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (15, 15), juce::Colour (0xffcba6f7)));
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (60, 60), juce::Colour (0xff202030)));
    EXPECT_TRUE (KadroTest::closeTo (KadroTest::blend (juce::Colour (0xff000000), juce::Colour (0x80ffffff)), juce::Colour (0xff808080), 1));
}
