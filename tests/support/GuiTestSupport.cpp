// The X11 declarations of JUCE, for the test process's X error handler.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/GuiTestSupport.h"

#include <cstdlib>

namespace KadroTest
{
namespace
{
// X11 reports one wheel notch as this delta (JUCE's Linux peer).
constexpr float wheelNotchDelta = 50.0f / 256.0f;

// Mouse presses further apart than this (in event time) never make a double
// click; JUCE's limit is 400 ms.
constexpr juce::int64 separateClickGapMs = 600;
} // namespace

void ignoreXErrors()
{
    static bool installed = false;

    if (installed)
        return;

    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
    {
        juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        installed = true;
    }
}

void parkPointer()
{
    static bool parked = false;

    if (parked)
        return;

    // One fixed spot for every test process on the display, so parking never
    // moves the pointer over another process's window.
    juce::Desktop::setMousePosition ({ 0, 0 });
    parked = true;
}

bool hasDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return false;

    ignoreXErrors();
    return true;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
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
void TestWindow::Holder::resized()
{
    if (auto* child = getChildComponent (0))
        child->setBounds (getLocalBounds());
}

TestWindow::TestWindow (juce::Component& contentToShow, int width, int height)
    : content (contentToShow)
{
    ignoreXErrors();
    parkPointer();
    holder.setOpaque (true);
    holder.addAndMakeVisible (content);
    holder.setBounds (20, 20, width, height);
    holder.addToDesktop (0);
    holder.setVisible (true);
    holder.toFront (true);

    // Wait until the window is mapped and focused, so that key presses reach
    // it as they would reach a real plug-in window the user clicked into.
    pumpWhile ([this] { auto* peer = holder.getPeer(); return peer == nullptr || ! peer->isFocused(); }, 2000);
    pump (20);
}

TestWindow::~TestWindow()
{
    takeAway();
    holder.removeFromDesktop();
}

void TestWindow::setSize (int width, int height)
{
    holder.setSize (width, height);
    pump (10);
}

void TestWindow::takeAway()
{
    if (contentAttached)
    {
        holder.removeChildComponent (&content);
        contentAttached = false;
    }
}

//==============================================================================
juce::Point<float> UserInput::toWindow (juce::Component& target, juce::Point<int> position) const
{
    return window.getWindowComponent().getLocalPoint (&target, position.toFloat());
}

void UserInput::send (juce::Point<float> windowPosition, juce::ModifierKeys mouseButtons)
{
    auto* peer = window.getPeer();
    jassert (peer != nullptr);

    if (peer == nullptr)
        return;

    // Event times only move forward, whatever the wall clock does.
    lastEventTime = juce::jmax (lastEventTime + 10, juce::Time::currentTimeMillis());

    const auto modifiers = heldKeys.withFlags (mouseButtons.getRawFlags());
    juce::ModifierKeys::currentModifiers = modifiers;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPosition, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            lastEventTime);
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
    const auto where = toWindow (target, position);
    buttonsDown = {};
    send (where, {});
    juce::ModifierKeys::currentModifiers = heldKeys;
}

void UserInput::click (juce::Component& target, juce::Point<int> position, bool rightButton)
{
    lastEventTime += separateClickGapMs;
    const auto where = toWindow (target, position);
    mouseDownAt (where, rightButton);
    buttonsDown = {};
    send (where, {});
    juce::ModifierKeys::currentModifiers = heldKeys;
}

void UserInput::doubleClick (juce::Component& target, juce::Point<int> position)
{
    click (target, position);
    const auto where = toWindow (target, position);
    mouseDownAt (where, false);
    buttonsDown = {};
    send (where, {});
    juce::ModifierKeys::currentModifiers = heldKeys;
}

void UserInput::mouseDownAt (juce::Point<float> where, bool rightButton)
{
    // The pointer arrives first, as a real one does.
    send (where, {});
    buttonsDown = rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
    send (where, buttonsDown);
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
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    send (toWindow (target, position), buttonsDown);

    juce::MouseWheelDetails details;
    details.deltaX = notchesX * wheelNotchDelta;
    details.deltaY = notchesY * wheelNotchDelta;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;

    lastEventTime = juce::jmax (lastEventTime + 10, juce::Time::currentTimeMillis());
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toWindow (target, position), lastEventTime, details);
}

void UserInput::leaveWindow()
{
    const auto outside = window.getWindowComponent().getLocalBounds().toFloat().getBottomRight() + juce::Point<float> (50.0f, 50.0f);
    send (outside, buttonsDown);
}

bool UserInput::press (const juce::KeyPress& key)
{
    auto* peer = window.getPeer();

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

    for (const auto scale : { 1, 2 })
    {
        const auto file = snapshotFolder().getChildFile (name + "@" + juce::String (scale) + "x.png");
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (render (component, (float) scale), out);

        if (scale == 1)
            first = file;
    }

    return first;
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
