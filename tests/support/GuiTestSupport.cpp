// Before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>

// The X11 declarations of JUCE, for the test process's X error handler and
// its pointer.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/GuiTestSupport.h"
#include "support/PrivateXServer.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KadroTest
{
namespace
{
// X11 reports one wheel notch as this delta (JUCE's Linux peer).
constexpr float wheelNotchDelta = 50.0f / 256.0f;

// Mouse presses further apart than this (in event time) never make a double
// click; JUCE's limit is 400 ms.
constexpr juce::int64 separateClickGapMs = 600;

// A virtual X server of this test process's own. Test processes that run side
// by side on one display take the keyboard focus from each other's windows
// (an open popup menu closes when its window loses the focus) and share one
// pointer; with a server each, nothing of that reaches a test. It is started
// before JUCE first connects to a display and ends with the process (also
// when the process dies).
class PrivateDisplay
{
public:
    static PrivateDisplay& get()
    {
        static PrivateDisplay display;
        return display;
    }

    static bool isWanted() { return std::getenv ("KADRO_TEST_SHARED_DISPLAY") == nullptr; }

    // Called first in the test program: a display given in DISPLAY (the
    // virtual server of xvfb-run, shared by every test process ctest runs side
    // by side) is put aside while this process may get a server of its own,
    // so that nothing in the process connects to it before the first GUI test
    // asks for a display. Whether a test gets a private server then never
    // depends on what ran before it in the process.
    void setGivenDisplayAside()
    {
        const char* given = std::getenv ("DISPLAY");

        if (given != nullptr && isWanted() && isXvfbInstalled())
            givenDisplay = given;

        if (given == nullptr || ! givenDisplay.empty())
            ::setenv ("DISPLAY", ":none", 1);
    }

    // Starts the server and points DISPLAY at it, once. False when it is not
    // wanted (KADRO_TEST_SHARED_DISPLAY is set), too late (JUCE is connected
    // already), or Xvfb cannot be started; tests then use DISPLAY as given.
    bool start()
    {
        if (! attempted)
        {
            attempted = true;
            running = isWanted() && canStillConnect() && launch();

            if (running)
            {
                // Programs the test starts (a second run of the test binary,
                // xclip) reach this server as given.
                ::setenv ("KADRO_TEST_SHARED_DISPLAY", "1", 1);
            }
            else if (! givenDisplay.empty() && canStillConnect())
            {
                ::setenv ("DISPLAY", givenDisplay.c_str(), 1);
            }
        }

        return running;
    }

    bool isRunning() const noexcept { return running; }

    ~PrivateDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

private:
    PrivateDisplay() = default;

    // True while JUCE has no display connection. Something earlier in the
    // process (a mouse cursor, say) may have made JUCE try without a display;
    // that attempt is forgotten so the next one reaches the new server.
    static bool canStillConnect()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

        if (windowSystem == nullptr)
            return true;

        if (windowSystem->getDisplay() != nullptr)
            return false;

        juce::XWindowSystem::deleteInstance();
        forgotEarlierAttempt = true;
        return true;
    }

    bool launch()
    {
        const auto server = startPrivateXServer (1920, 1080);

        if (server.pid <= 0)
            return false;

        pid = server.pid;
        ::setenv ("DISPLAY", server.displayName.c_str(), 1);
        return true;
    }

public:
    // After a connection attempt without a display was forgotten, the
    // desktop's list of screens (empty then) is read again once connected.
    void refreshScreensIfNeeded()
    {
        if (forgotEarlierAttempt && juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        {
            forgotEarlierAttempt = false;
            const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
        }
    }

private:
    pid_t pid = -1;
    std::string givenDisplay;
    bool attempted = false;
    bool running = false;
    static inline bool forgotEarlierAttempt = false;
};

::Display* openDisplay()
{
    auto& privateDisplay = PrivateDisplay::get();
    privateDisplay.start();

    if (std::getenv ("DISPLAY") == nullptr)
        return nullptr;

    privateDisplay.refreshScreensIfNeeded();
    return juce::XWindowSystem::getInstance()->getDisplay();
}

// Moves the X pointer to where the test's events are, so that what JUCE asks
// the server (whether the mouse is over a component, where a popup menu's
// hover tracking finds it) agrees with them. The motion this makes is taken
// out of the queue again: the events have told JUCE already. Only on a
// display of this process's own; on a shared one it would reach other
// processes' windows.
void movePointer (juce::ComponentPeer& peer, juce::Point<float> windowPosition)
{
    if (! PrivateDisplay::get().isRunning())
        return;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    const auto screen = peer.localToGlobal (windowPosition).roundToInt();
    const auto window = (::Window) peer.getNativeHandle();
    auto* x = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock lock;
    x->xWarpPointer (display, None, x->xDefaultRootWindow (display), 0, 0, 0, 0, screen.x, screen.y);
    x->xSync (display, False);

    XEvent event;

    while (x->xCheckWindowEvent (display, window, PointerMotionMask | EnterWindowMask | LeaveWindowMask, &event))
    {
    }
}

// Where the pointer rests between tests: the screen's top-left corner, which
// no test window covers (they open at 20, 20).
const juce::Point<int> parkedPointer { 0, 0 };

// Puts the X pointer in its resting corner, before a test window opens.
// Otherwise a window that maps under the pointer (left by an earlier test in
// the process over a grid cell, or in the screen's centre where the server
// starts it) gets an enter event and hover from it at a moment that depends
// on the machine's load. Only on a display of this process's own.
void parkXPointer()
{
    if (! PrivateDisplay::get().isRunning())
        return;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    x->xWarpPointer (display, None, x->xDefaultRootWindow (display), 0, 0, 0, 0, parkedPointer.x, parkedPointer.y);
    x->xSync (display, False);
}
} // namespace

void keepAwayFromOtherDisplays()
{
    PrivateDisplay::get().setGivenDisplayAside();
}

void ignoreXErrors()
{
    static bool installed = false;

    if (installed)
        return;

    if (openDisplay() != nullptr)
    {
        juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        installed = true;
    }
}

bool hasDisplay()
{
    if (openDisplay() == nullptr)
        return false;

    ignoreXErrors();
    return true;
}

void pump (int ms)
{
    // The message queue runs in order: once this marker has run, so has
    // everything queued before it.
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });

    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->runDispatchLoopUntil (ms);

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) hangLimitMs;

    while (! *reached && juce::Time::getMillisecondCounter() < end)
        messageManager->runDispatchLoopUntil (5);
}

bool pumpWhile (const std::function<bool()>& keepGoing, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (keepGoing())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return ! keepGoing();

        pump (5);
    }

    return true;
}

//==============================================================================
void TestWindow::Holder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TestWindow::Holder::resized()
{
    // A plug-in editor is sized through its constrainer, as the plug-in
    // wrappers size it for their window.
    if (auto* child = shown.getComponent(); child != nullptr && child->getParentComponent() == this)
    {
        if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (child))
            pluginEditor->setBoundsConstrained (getLocalBounds());
        else
            child->setBounds (getLocalBounds());
    }
}

TestWindow::Holder::~Holder()
{
    stopFollowing();
}

void TestWindow::Holder::follow (juce::Component& content)
{
    stopFollowing();
    followed = &content;
    content.addComponentListener (this);
}

void TestWindow::Holder::stopFollowing()
{
    if (auto* content = followed.getComponent())
        content->removeComponentListener (this);

    followed = nullptr;
}

void TestWindow::Holder::componentMovedOrResized (juce::Component& content, bool, bool wasResized)
{
    // The host answers the content's new size from its event loop, as a host
    // answers a plug-in's request.
    if (! wasResized || content.getParentComponent() != this)
        return;

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<Holder> (this)]
    {
        auto* self = safeThis.getComponent();
        auto* followedContent = self != nullptr ? self->followed.getComponent() : nullptr;

        if (followedContent != nullptr && followedContent->getParentComponent() == self
            && followedContent->getLocalBounds() != self->getLocalBounds())
            self->setSize (followedContent->getWidth(), followedContent->getHeight());
    });
}

TestWindow::TestWindow (juce::Component& contentToShow, int width, int height)
    : content (contentToShow)
{
    ignoreXErrors();
    parkXPointer();
    holder.setOpaque (true);
    holder.shown = &content;
    holder.addAndMakeVisible (content);
    holder.setBounds (20, 20, width, height);
    holder.addToDesktop (0);
    holder.setVisible (true);
    holder.toFront (true);

    // Wait until the window is mapped and focused, so that key presses reach
    // it as they would reach a real plug-in window the user clicked into. The
    // focus is asked for again while waiting: a request made before the
    // server mapped the window is dropped.
    const bool focused = pumpWhile ([this]
    {
        auto* peer = holder.getPeer();

        if (peer == nullptr || peer->isFocused())
            return peer == nullptr;

        peer->grabFocus();
        return true;
    });
    pump (20);

    if (! focused)
        ADD_FAILURE() << "the test window did not get the keyboard focus";

    // JUCE still knows the pointer where the last test's events left it and
    // sends "fake" moves there when components show or move: it is told the
    // pointer rests in its corner, outside this window.
    if (auto* peer = holder.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (parkedPointer.toFloat()), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
}

TestWindow::~TestWindow()
{
    // A popup menu or modal dialog left open would block the mouse input of
    // the next test's windows in this process. They are closed while what
    // their callbacks may reach still exists.
    juce::PopupMenu::dismissAllActiveMenus();

    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->cancelAllModalComponents();

    pump (10);
    takeAway();
    holder.removeFromDesktop();
}

void TestWindow::setSize (int width, int height)
{
    holder.setSize (width, height);
    pump (10);
}

void TestWindow::followContentSize()
{
    holder.follow (content);
    holder.setSize (content.getWidth(), content.getHeight());
    pump (10);
}

void TestWindow::takeAway()
{
    holder.stopFollowing();

    if (contentAttached)
    {
        holder.removeChildComponent (&content);
        contentAttached = false;
    }
}

//==============================================================================
juce::Point<float> UserInput::toWindow (juce::Component& target, juce::Point<int> position) const
{
    return windowComponent.getLocalPoint (&target, position.toFloat());
}

void UserInput::send (juce::Point<float> windowPosition, juce::ModifierKeys mouseButtons)
{
    auto* peer = windowComponent.getPeer();
    jassert (peer != nullptr);

    if (peer == nullptr)
        return;

    const auto time = nextEventTime();
    movePointer (*peer, windowPosition);

    const auto modifiers = heldKeys.withFlags (mouseButtons.getRawFlags());
    juce::ModifierKeys::currentModifiers = modifiers;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPosition, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            time);
}

juce::int64 UserInput::nextEventTime()
{
    // Event times only move forward, whatever the wall clock does.
    if (pressing || inDoubleClick)
        lastEventTime += 10;
    else
        lastEventTime = juce::jmax (lastEventTime + 10, juce::Time::currentTimeMillis());

    return lastEventTime;
}

void UserInput::moveTo (juce::Component& target, juce::Point<int> position)
{
    send (toWindow (target, position), buttonsDown);
}

void UserInput::mouseDown (juce::Component& target, juce::Point<int> position, bool rightButton)
{
    lastEventTime += separateClickGapMs;
    mouseDownAt (toWindow (target, position), rightButton);
}

void UserInput::dragTo (juce::Component& target, juce::Point<int> position)
{
    send (toWindow (target, position), buttonsDown);
}

void UserInput::mouseUp (juce::Component& target, juce::Point<int> position)
{
    release (toWindow (target, position));
}

void UserInput::click (juce::Component& target, juce::Point<int> position, bool rightButton)
{
    lastEventTime += separateClickGapMs;
    const auto where = toWindow (target, position);
    mouseDownAt (where, rightButton);
    release (where);
}

void UserInput::doubleClick (juce::Component& target, juce::Point<int> position)
{
    click (target, position);
    inDoubleClick = true;
    const auto where = toWindow (target, position);
    mouseDownAt (where, false);
    release (where);
    inDoubleClick = false;
}

void UserInput::release (juce::Point<float> where)
{
    // The release still belongs to the press: timed right after its events.
    buttonsDown = {};
    send (where, {});
    pressing = false;
    juce::ModifierKeys::currentModifiers = heldKeys;
}

void UserInput::mouseDownAt (juce::Point<float> where, bool rightButton)
{
    mouseDownAt (where, juce::ModifierKeys (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                        : juce::ModifierKeys::leftButtonModifier));
}

void UserInput::mouseDownAt (juce::Point<float> where, juce::ModifierKeys button)
{
    // The pointer arrives first, as a real one does.
    send (where, {});
    pressing = true;
    buttonsDown = button.withOnlyMouseButtons();
    send (where, buttonsDown);
}

void UserInput::mouseDownWithButton (juce::Component& target, juce::Point<int> position, juce::ModifierKeys button)
{
    lastEventTime += separateClickGapMs;
    mouseDownAt (toWindow (target, position), button);
}

void UserInput::drag (juce::Component& target, juce::Point<int> from, juce::Point<int> to, int steps)
{
    lastEventTime += separateClickGapMs;
    mouseDownAt (toWindow (target, from), false);
    steps = juce::jmax (1, steps);

    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * i / steps;
        send (toWindow (target, p), buttonsDown);
    }

    mouseUp (target, to);
}

void UserInput::wheel (juce::Component& target, juce::Point<int> position, float notchesY, float notchesX)
{
    auto* peer = windowComponent.getPeer();

    if (peer == nullptr)
        return;

    send (toWindow (target, position), buttonsDown);

    juce::MouseWheelDetails details;
    details.deltaX = notchesX * wheelNotchDelta;
    details.deltaY = notchesY * wheelNotchDelta;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;

    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toWindow (target, position), nextEventTime(), details);
}

void UserInput::leaveWindow()
{
    const auto outside = windowComponent.getLocalBounds().toFloat().getBottomRight() + juce::Point<float> (50.0f, 50.0f);
    send (outside, buttonsDown);
}

bool UserInput::press (const juce::KeyPress& key)
{
    auto* peer = windowComponent.getPeer();

    if (peer == nullptr)
        return false;

    const auto previous = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = key.getModifiers().withFlags (buttonsDown.getRawFlags());
    const bool used = peer->handleKeyPress (key);
    juce::ModifierKeys::currentModifiers = previous;
    return used;
}

bool UserInput::press (int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar character)
{
    return press (juce::KeyPress (keyCode, modifiers, character));
}

void UserInput::type (const juce::String& text)
{
    for (auto c : text)
        press (juce::KeyPress ((int) c, heldKeys, c));
}

//==============================================================================
juce::File snapshotFolder()
{
#ifdef KADRO_UI_SNAPSHOT_DIR
    juce::File folder (KADRO_UI_SNAPSHOT_DIR);
#else
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("ui-snapshots");
#endif
    folder.createDirectory();
    return folder;
}

juce::Image render (juce::Component& component, float scale)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

juce::File saveSnapshot (juce::Component& component, const juce::String& name)
{
    pump (10);
    juce::File first;
    juce::StringArray unwritten;

    for (const auto scale : { 1, 2 })
    {
        const auto file = snapshotFolder().getChildFile (name + "@" + juce::String (scale) + "x.png");

        // Written beside the file and moved over it, so that someone looking
        // at the folder (or another test run) never sees half a picture.
        const auto partial = file.getSiblingFile (file.getFileName() + ".part-" + juce::String (juce::Uuid().toString()));
        bool written = false;

        {
            juce::FileOutputStream out (partial);

            if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (render (component, (float) scale), out))
            {
                out.flush();
                written = out.getStatus().wasOk();
            }
        }

        if (! (written && partial.moveFileTo (file)))
        {
            partial.deleteFile();
            unwritten.add (file.getFullPathName());
        }

        if (scale == 1)
            first = file;
    }

    if (! unwritten.isEmpty())
        ADD_FAILURE() << "snapshots could not be written: " << unwritten.joinIntoString (", ");

    return first;
}

juce::Component* findById (juce::Component& root, const juce::String& componentId)
{
    if (root.getComponentID() == componentId)
        return &root;

    for (auto* child : root.getChildren())
        if (auto* found = findById (*child, componentId))
            return found;

    return nullptr;
}

juce::Rectangle<int> boundsIn (const juce::Component& component, const juce::Component& ancestor)
{
    return ancestor.getLocalArea (&component, component.getLocalBounds());
}

juce::Colour blend (juce::Colour over, juce::Colour fill)
{
    return over.overlaidWith (fill);
}

bool closeTo (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}
} // namespace KadroTest
