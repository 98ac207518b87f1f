// The keyboard focus stays where the user put it when the window's X focus
// comes back: a window manager takes the X focus away from a plug-in's
// window around a click and gives it back after the press, and JUCE would
// then hand the keys to the component that had them before. And keys typed
// after a click that the window manager holds go where the click put the
// focus: the X events of such a click are sent to the window in the order a
// window manager's grab gives them (the click late, the keys at once).

#include "pluginkit/ui/X11EventWatch.h"
#include "support/GuiTestSupport.h"
#include "support/HostKeyWindow.h"
#include "support/XEventDispatch.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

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

//==============================================================================
// The X server's time now, from a property change of a window of its own.
class ServerClock
{
public:
    explicit ServerClock (xcb_connection_t* c) : connection (c)
    {
        const auto* screen = xcb_setup_roots_iterator (xcb_get_setup (connection)).data;
        window = xcb_generate_id (connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window (connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                           XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    }

    ~ServerClock() { xcb_destroy_window (connection, window); }

    xcb_timestamp_t now()
    {
        xcb_change_property (connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush (connection);
        for (;;)
        {
            auto* event = xcb_wait_for_event (connection);
            if (event == nullptr)
                return 0;
            const bool isTick = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                                && reinterpret_cast<xcb_property_notify_event_t*> (event)->window == window;
            const auto time = isTick ? reinterpret_cast<xcb_property_notify_event_t*> (event)->time : 0;
            std::free (event);
            if (isTick)
                return time;
        }
    }

private:
    xcb_connection_t* connection;
    xcb_window_t window = 0;
};

// A click in the second field that a window manager holds: it grabs the
// press (the window learns of it by a LeaveNotify of mode Grab), and lets it
// through later (an EnterNotify of mode Ungrab, then the press with its own
// time). Sent on a connection of the test's own to the plug-in's window, as
// the X server sends them.
class HeldClick : public FocusReturn
{
protected:
    void SetUp() override
    {
        FocusReturn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        clock = std::make_unique<ServerClock> (host->connection);
        pressTime = clock->now();
        mirale::X11EventWatch::setMillisecondClock ([this] { return localMs; });
    }

    void TearDown() override
    {
        mirale::X11EventWatch::setMillisecondClock (nullptr);
        clock.reset();
        FocusReturn::TearDown();
    }

    uint32_t pluginWindow() { return (uint32_t) (uintptr_t) window.getPeer()->getNativeHandle(); }

    void send (const void* event)
    {
        xcb_send_event (host->connection, 0, pluginWindow(), XCB_EVENT_MASK_NO_EVENT, static_cast<const char*> (event));
    }

    void crossing (uint8_t type, uint8_t mode, xcb_timestamp_t time)
    {
        xcb_enter_notify_event_t event {};
        event.response_type = type;
        event.detail = XCB_NOTIFY_DETAIL_ANCESTOR;
        event.time = time;
        event.root = host->root;
        event.event = pluginWindow();
        event.event_x = clickPoint.x;
        event.event_y = clickPoint.y;
        event.state = XCB_BUTTON_MASK_1;
        event.mode = mode;
        event.same_screen_focus = 1;
        send (&event);
    }

    void button (uint8_t type, xcb_timestamp_t time)
    {
        xcb_button_press_event_t event {};
        event.response_type = type;
        event.detail = 1;
        event.time = time;
        event.root = host->root;
        event.event = pluginWindow();
        event.event_x = clickPoint.x;
        event.event_y = clickPoint.y;
        event.state = type == XCB_BUTTON_PRESS ? 0 : XCB_BUTTON_MASK_1;
        event.same_screen = 1;
        send (&event);
    }

    // The window manager grabs the press.
    void clickIsGrabbed() { crossing (XCB_LEAVE_NOTIFY, XCB_NOTIFY_MODE_GRAB, pressTime); }

    // The window manager lets the press through.
    void clickComesThrough()
    {
        crossing (XCB_ENTER_NOTIFY, XCB_NOTIFY_MODE_UNGRAB, pressTime + 120);
        button (XCB_BUTTON_PRESS, pressTime);
        button (XCB_BUTTON_RELEASE, pressTime + 1);
    }

    // A letter's key pressed and released, stamped that long after the
    // click (before it when negative).
    void typeAt (char letter, int msAfterClick)
    {
        xcb_key_press_event_t event {};
        event.detail = host->keycodeOf ((uint32_t) letter);
        event.time = (xcb_timestamp_t) ((int64_t) pressTime + msAfterClick);
        event.root = host->root;
        event.event = pluginWindow();
        event.same_screen = 1;
        event.response_type = XCB_KEY_PRESS;
        send (&event);
        event.response_type = XCB_KEY_RELEASE;
        event.time += 5;
        send (&event);
    }

    // JUCE has read and handled what was sent so far.
    void handled()
    {
        host->roundTrip();
        focusComesBack();
    }

    // The window that has the X focus.
    uint32_t focusWindow()
    {
        auto* reply = xcb_get_input_focus_reply (host->connection, xcb_get_input_focus (host->connection), nullptr);
        const uint32_t focus = reply != nullptr ? reply->focus : 0;
        std::free (reply);
        return focus;
    }

    std::unique_ptr<ServerClock> clock;
    xcb_timestamp_t pressTime = 0;
    uint32_t localMs = 1000;   // the watch's own clock, moved by the test
    const juce::Point<int> clickPoint { 20, 62 }; // in the second field
};

struct TypedAroundAClick
{
    const char* name;
    std::vector<std::pair<char, int>> keys; // letters and when, in ms after the click
    const char* first;
    const char* second;
};

void PrintTo (const TypedAroundAClick& typed, std::ostream* out)
{
    *out << typed.name;
}

class KeysAroundAHeldClick : public HeldClick, public ::testing::WithParamInterface<TypedAroundAClick>
{
};

// The keys reach the window before the click, while the first field still
// has the focus.
TEST_P (KeysAroundAHeldClick, GoWhereTheyWereTypedInTime)
{
    clickIsGrabbed();
    for (const auto& [letter, when] : GetParam().keys)
        typeAt (letter, when);
    clickComesThrough();
    handled();

    EXPECT_EQ (window.first.getText(), juce::String (GetParam().first));
    EXPECT_EQ (window.second.getText(), juce::String (GetParam().second));
    EXPECT_TRUE (window.second.hasKeyboardFocus (false));
}

INSTANTIATE_TEST_SUITE_P (HeldClick, KeysAroundAHeldClick,
                          ::testing::Values (TypedAroundAClick { "TypedAfter", { { 'c', 100 }, { 'd', 112 } }, "", "cd" },
                                             TypedAroundAClick { "TypedBefore", { { 'a', -8 } }, "a", "" },
                                             TypedAroundAClick { "TypedBeforeAndAfter", { { 'a', -8 }, { 'c', 100 } }, "a", "c" }),
                          [] (const ::testing::TestParamInfo<TypedAroundAClick>& typed) { return std::string (typed.param.name); });

// Once the window manager has given the host's window the X focus, the host
// passes the keys typed on to the plug-in's window (as jalv does); they
// arrive while no field has the focus.
TEST_F (HeldClick, KeysTheHostPassesOnMeanwhileGoToTheClickedField)
{
    clickIsGrabbed();
    handled();
    host->takeFocus();
    handled();
    typeAt ('c', 100);
    handled();
    clickComesThrough();
    handled();

    EXPECT_EQ (window.first.getText(), "");
    EXPECT_EQ (window.second.getText(), "c");
}

// A click the window manager keeps (a move of the host's window, say): the
// keys go on, in order, once its grab has ended.
TEST_F (HeldClick, KeysGoOnInOrderWhenTheWindowManagerKeepsTheClick)
{
    clickIsGrabbed();
    typeAt ('x', 50);
    handled();
    crossing (XCB_ENTER_NOTIFY, XCB_NOTIFY_MODE_UNGRAB, pressTime + 120);
    typeAt ('y', 150);
    handled();

    EXPECT_EQ (window.first.getText(), "xy");
    EXPECT_EQ (window.second.getText(), "");
}

// The window takes the X focus as soon as it learns of the click: the
// window manager's move of the focus to the host's window, stamped with the
// click's time, then comes too late to take the keys away.
TEST_F (HeldClick, TheWindowManagersFocusMoveForTheClickLeavesTheFocusInTheWindow)
{
    // A click stamped after the last change of the X focus, and the window
    // reading of it later than that.
    pressTime = clock->now();
    while (clock->now() == pressTime)
    {
    }

    clickIsGrabbed();
    handled();
    xcb_set_input_focus (host->connection, XCB_INPUT_FOCUS_PARENT, host->window, pressTime);
    host->roundTrip();

    EXPECT_EQ (focusWindow(), pluginWindow());
}

// A window manager that moves the focus to the host's window for the click
// with a later time than the window's own (openbox does): the window takes
// it back at once, and once only, before the press comes through. Without a
// click held, the focus stays where the host took it.
TEST_F (HeldClick, AFocusMoveForTheClickIsTakenBackOnce)
{
    hostTakesTheFocus();
    EXPECT_EQ (focusWindow(), host->window);

    clickIsGrabbed();
    handled();
    EXPECT_EQ (focusWindow(), pluginWindow());

    host->takeFocus();
    handled();
    EXPECT_EQ (focusWindow(), pluginWindow());

    host->takeFocus();
    handled();
    EXPECT_EQ (focusWindow(), host->window);

    clickComesThrough();
    typeAt ('c', 100);
    handled();
    EXPECT_EQ (window.second.getText(), "c");
}

// A click the window manager kept whose grab ended where no event of the
// window shows (the pointer left meanwhile): the hold ends once it has
// lasted longer than any click is held, so a later move of the focus away
// (a click in another application) is left as it is, and keys go on as
// they come.
TEST_F (HeldClick, AHoldThatNothingEndedEndsWithinItsLimit)
{
    hostTakesTheFocus();
    clickIsGrabbed();
    handled();
    ASSERT_EQ (focusWindow(), pluginWindow());

    localMs += 5001;
    host->takeFocus();
    handled();
    EXPECT_EQ (focusWindow(), host->window) << "the focus was taken back after the hold's limit";

    window.getPeer()->grabFocus();
    focusComesBack();
    typeAt ('k', 5200);
    handled();
    EXPECT_EQ (window.first.getText() + window.second.getText(), "k");
}
} // namespace
