#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Shared support for tests that show components in real windows under a
// (virtual) X display and drive them as a user would: mouse and key events go
// through the window's peer, so JUCE's own hit testing, mouse capture, drag
// and double-click detection, focus and key dispatch all take part.
//
// Typical use:
//
//   KADRO_REQUIRE_DISPLAY();
//   KadroTest::TestWindow window (component, 960, 518);
//   KadroTest::UserInput user (window);
//   user.click (component, { 40, 20 });
//   user.drag (component, { 40, 20 }, { 40, 80 });
//   user.type ("Verse");
//   user.press (juce::KeyPress (juce::KeyPress::returnKey));
//   KadroTest::saveSnapshot (component, "grid-busy");   // ui-snapshots/grid-busy@1x.png and @2x.png
namespace KadroTest
{
// True when an X display can be opened. Installs the test process's X error
// handler on first use (see ignoreXErrors).
//
// Each test process gets a virtual X server of its own (Xvfb, started on
// first use and ended with the process), also when DISPLAY names one (as
// under xvfb-run), so that test processes running side by side never take
// the keyboard focus or the pointer from each other. Set
// KADRO_TEST_SHARED_DISPLAY to use DISPLAY as given instead; without Xvfb the
// tests use DISPLAY as given, and skip without one. On a server of its own the
// X pointer follows the test's mouse events, so what JUCE asks the server
// (hover, popup menu tracking, a button re-reading its state) agrees with
// them, and rests in the screen's top-left corner, outside the test windows,
// whenever a test window opens.
bool hasDisplay();

// JUCE connects to ":0" when DISPLAY is unset, which may be a server that
// another test process started and soon ends. Called first in the test
// program's main: an unset DISPLAY, and one given while this process may
// start a server of its own, becomes a name that reaches no server, so code
// that touches the window system outside GUI tests finds no display rather
// than someone else's (the given one is used again when no server of our
// own can be started).
void keepAwayFromOtherDisplays();

// A plug-in lives in a host that handles X errors; a test process does not,
// and Xlib's default handler ends the process on the first error (JUCE asks
// for window-manager properties that a bare Xvfb does not have). Errors are
// ignored, as JUCE itself does in a standalone application.
void ignoreXErrors();

#define KADRO_REQUIRE_DISPLAY()                                                   \
    do {                                                                          \
        if (! ::KadroTest::hasDisplay())                                          \
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";         \
    } while (false)

// Runs the message loop for at least ms, and on until everything queued
// before the call (async callbacks, a text field's change reports) has run:
// a loaded machine may not get to them within ms. Timers and repaints run.
void pump (int ms = 20);

// Runs the message loop while keepGoing holds; true once it no longer holds.
// A wait ends with its condition, never with the clock: the limit only tells
// a hang from a slow machine (false when it is reached).
inline constexpr int hangLimitMs = 60000;
bool pumpWhile (const std::function<bool()>& keepGoing, int limitMs = hangLimitMs);

// Shows a component in a top-level window of its own at the given size (the
// component fills it), waits until the window is on screen and has keyboard
// focus, and takes the window away again on destruction. The component stays
// the caller's: destroy the window object first, or call takeAway before
// deleting the component.
class TestWindow
{
public:
    TestWindow (juce::Component& content, int width, int height);
    ~TestWindow();

    TestWindow (const TestWindow&) = delete;
    TestWindow& operator= (const TestWindow&) = delete;

    juce::Component& getContent() const noexcept { return content; }
    juce::Component& getWindowComponent() noexcept { return holder; }
    juce::ComponentPeer* getPeer() const { return holder.getPeer(); }

    // Resizes the window, as a host resizes the plug-in window; the content
    // is given the new size (a plug-in editor through its constrainer, as
    // the plug-in wrappers do).
    void setSize (int width, int height);

    // From now on the window takes the size the content gives itself (an
    // editor that sizes itself for its scale), as a host window follows the
    // plug-in editor: from the message loop, as a host answers a plug-in's
    // request for a size.
    void followContentSize();

    // Detaches the content before the caller deletes it.
    void takeAway();

private:
    struct Holder : public juce::Component,
                    private juce::ComponentListener
    {
        ~Holder() override;
        void resized() override;
        // The window is opaque: what its content leaves unpainted is black.
        void paint (juce::Graphics& g) override;
        void follow (juce::Component& content);
        void stopFollowing();

        // What the window shows: it fills the window (beside it the content
        // may put things of its own into the window, behind it).
        juce::Component::SafePointer<juce::Component> shown;

    private:
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        juce::Component::SafePointer<juce::Component> followed;
    };

    juce::Component& content;
    Holder holder;
    bool contentAttached = true;
};

// Mouse, wheel and key input through a window's peer. Positions are in the
// coordinates of the component passed (converted to the window's), so a test
// can aim at a cell or a button's centre without knowing the window layout.
class UserInput
{
public:
    explicit UserInput (TestWindow& window) : windowComponent (window.getWindowComponent()) {}

    // Input to another top-level window of the process (a dialog window the
    // code under test opened, for instance).
    explicit UserInput (juce::Component& topLevelWindow) : windowComponent (topLevelWindow) {}

    // Modifier keys held for the following events (Shift, Ctrl, Alt, Cmd).
    void hold (juce::ModifierKeys keyModifiers) { heldKeys = keyModifiers.withoutMouseButtons(); }
    void releaseKeys() { heldKeys = {}; }

    void moveTo (juce::Component& target, juce::Point<int> position);
    void mouseDown (juce::Component& target, juce::Point<int> position, bool rightButton = false);
    // A press of any button (ModifierKeys::leftButtonModifier, rightButtonModifier
    // or middleButtonModifier); mouseUp releases it.
    void mouseDownWithButton (juce::Component& target, juce::Point<int> position, juce::ModifierKeys button);
    void dragTo (juce::Component& target, juce::Point<int> position);
    void mouseUp (juce::Component& target, juce::Point<int> position);

    // Press and release at one point (a left or right click). Clicks closer
    // together than the double-click time count as a double click.
    //
    // Event times: from a press to its release (and across a double click's
    // two clicks) the events follow each other 10 ms apart, however long the
    // code under test takes to handle them, since JUCE tells a click from a
    // long press (300 ms) and a double click from two clicks (400 ms) by
    // them. Between gestures they catch up with the clock.
    void click (juce::Component& target, juce::Point<int> position, bool rightButton = false);
    void doubleClick (juce::Component& target, juce::Point<int> position);

    // Press at from, move to to in the given number of steps, release there.
    void drag (juce::Component& target, juce::Point<int> from, juce::Point<int> to, int steps = 8);

    // Mouse wheel, in notches as X11 reports them (JUCE's delta 50/256 per
    // notch); positive notchesY turns the wheel away from the user.
    void wheel (juce::Component& target, juce::Point<int> position, float notchesY, float notchesX = 0.0f);

    // Moves the pointer out of the window (mouse exit).
    void leaveWindow();

    // Key presses go to the focused component first, then its parents, as
    // JUCE dispatches a real key. Returns whether the key was used.
    bool press (const juce::KeyPress& key);
    bool press (int keyCode, juce::ModifierKeys modifiers = {}, juce::juce_wchar character = 0);

    // Types each character as a key press (for text fields).
    void type (const juce::String& text);

    juce::Point<float> toWindow (juce::Component& target, juce::Point<int> position) const;

private:
    void send (juce::Point<float> windowPosition, juce::ModifierKeys mouseButtons);
    void release (juce::Point<float> windowPosition);
    juce::int64 nextEventTime();
    void mouseDownAt (juce::Point<float> windowPosition, bool rightButton);
    void mouseDownAt (juce::Point<float> windowPosition, juce::ModifierKeys button);

    juce::Component& windowComponent;
    juce::ModifierKeys heldKeys;
    juce::ModifierKeys buttonsDown;
    juce::int64 lastEventTime = 0;
    bool pressing = false;
    bool inDoubleClick = false;
};

// Renders the component (and its children) at 100 % and 200 % into
// "<name>@1x.png" and "<name>@2x.png" in the test build's ui-snapshots
// folder, for people to look at. A picture that cannot be written fails the
// test. Returns the 1x file.
juce::File saveSnapshot (juce::Component& component, const juce::String& name);

// The test build's ui-snapshots folder (created on first use).
juce::File snapshotFolder();

// The first component at or below root (depth first) with this component
// id, or nullptr.
juce::Component* findById (juce::Component& root, const juce::String& componentId);

// The component's bounds in the coordinates of one of its ancestors.
juce::Rectangle<int> boundsIn (const juce::Component& component, const juce::Component& ancestor);

// The component as drawn (children included) at the given scale, for pixel
// probes of flat fills.
juce::Image render (juce::Component& component, float scale = 1.0f);

// The colour a flat fill of `over` with `fill` gives (alpha blended), as a
// pixel probe expects it.
juce::Colour blend (juce::Colour over, juce::Colour fill);

// True when two colours differ by at most tolerance in each channel.
bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 2);
} // namespace KadroTest
