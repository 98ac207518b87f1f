// The keyboard focus stays where the user put it when the window's X focus
// comes back: a window manager takes the X focus away from a plug-in's
// window around a click and gives it back after the press, and JUCE would
// then hand the keys to the component that had them before.

#include "pluginkit/ui/X11EventWatch.h"
#include "support/GuiTestSupport.h"
#include "support/HostKeyWindow.h"
#include "support/XEventDispatch.h"

#include <gtest/gtest.h>

namespace
{
using namespace KadroTest;

// Two text fields and a button in a plug-in's window, embedded in a host's.
struct TwoFields : juce::Component
{
    TwoFields()
    {
        for (auto* c : { (juce::Component*) &first, (juce::Component*) &second, (juce::Component*) &button })
            addAndMakeVisible (c);
        first.setBounds (10, 10, 200, 24);
        second.setBounds (10, 50, 200, 24);
        button.setBounds (10, 90, 80, 24);
        button.setWantsKeyboardFocus (true);
        setSize (300, 130);
    }

    juce::TextEditor first, second;
    juce::TextButton button { "Button" };
};

class FocusReturn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        host = std::make_unique<HostKeyWindow>();
        ASSERT_TRUE (host->isOk());
        ASSERT_TRUE (host->embed (window));
        mirale::X11EventWatch::start();

        // The window has the X focus and the first field the keys.
        user.click (window.first, { 20, 12 });
        handleXEventsSentSoFar();
        pump (0);
        ASSERT_TRUE (window.first.hasKeyboardFocus (false));
    }

    void TearDown() override { window.removeFromDesktop(); }

    // The host's window takes the X focus and the plug-in's window has
    // handled losing it.
    void hostTakesTheFocus()
    {
        host->takeFocus();
        handleXEventsSentSoFar();
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    }

    // The X focus the press asked for comes back to the window, and the
    // window has handled it (and what it left to do once its events are in).
    void focusComesBack()
    {
        handleXEventsSentSoFar();
        pump (0);
    }

    std::unique_ptr<HostKeyWindow> host;   // on the test's own X server, once it runs
    TwoFields window;
    UserInput user { window };
};

TEST_F (FocusReturn, AFieldClickedWhileTheWindowHadNoFocusKeepsTheKeys)
{
    user.type ("ab");
    hostTakesTheFocus();

    user.click (window.second, { 20, 12 });
    focusComesBack();

    EXPECT_TRUE (window.second.hasKeyboardFocus (false));
    user.type ("cd");
    EXPECT_EQ (window.first.getText(), "ab");
    EXPECT_EQ (window.second.getText(), "cd");
}

TEST_F (FocusReturn, TheCaretAndSelectionOfTheFieldStayAsTheClickLeftThem)
{
    window.second.setText ("hello world", false);
    hostTakesTheFocus();

    user.click (window.second, { 190, 12 });   // past the text: the caret at its end
    ASSERT_EQ (window.second.getCaretPosition(), 11);
    focusComesBack();

    ASSERT_TRUE (window.second.hasKeyboardFocus (false));
    EXPECT_TRUE (window.second.getHighlightedRegion().isEmpty());
    user.type ("!");
    EXPECT_EQ (window.second.getText(), "hello world!");
}

TEST_F (FocusReturn, AButtonClickedAwayFromATypedFieldKeepsTheKeys)
{
    hostTakesTheFocus();

    user.click (window.button, { 10, 10 });
    focusComesBack();

    EXPECT_TRUE (window.button.hasKeyboardFocus (false));
    user.type ("x");
    EXPECT_EQ (window.first.getText(), "");
}

TEST_F (FocusReturn, WithNoClickTheFocusComesBackToWhereItWas)
{
    user.type ("ab");
    hostTakesTheFocus();

    // The window takes the X focus back without a press (the user came back
    // with the keyboard, say).
    window.getPeer()->grabFocus();
    focusComesBack();

    EXPECT_TRUE (window.first.hasKeyboardFocus (false));
    user.type ("c");
    EXPECT_EQ (window.first.getText(), "abc");
}
} // namespace
