#include "EditorScaling.h"

#include "PopupMenuPlacement.h"

#include <cmath>
#include <limits>

namespace mirale
{
namespace
{
const juce::Identifier uiSection ("ui");
const juce::Identifier scaleKey ("scale");
const juce::Identifier logicalWidthKey ("logicalWidth");
const juce::Identifier logicalHeightKey ("logicalHeight");

// A stored logical size, taken only when it is a finite number within the
// limits, else the base size.
int storedLogicalSize (const SettingsStore& settings, const juce::Identifier& key, int base, int lowest, int highest)
{
    const auto stored = settings.getDoubleProperty (uiSection, key, (double) base);

    if (std::isfinite (stored) && stored >= lowest && stored <= highest)
        return juce::roundToInt (stored);

    return base;
}

bool isPresetWithin (int percent, const EditorScalingConfig& config)
{
    const auto presetScale = percent / 100.0;
    return presetScale >= config.minScale && presetScale <= config.maxScale;
}
} // namespace

EditorScaling::EditorScaling (juce::Component& editorToScale,
                              juce::ComponentBoundsConstrainer& editorConstrainer,
                              juce::String settingsPath,
                              EditorScalingConfig configToUse)
    : editor (editorToScale),
      constrainer (editorConstrainer),
      settings (std::move (settingsPath), juce::File()),
      config (configToUse),
      logicalWidth (configToUse.baseWidth),
      logicalHeight (configToUse.baseHeight),
      scale (configToUse.defaultScale)
{
    // Validated later, when activate applies it; none stored reads as NaN,
    // which gives the default.
    storedScale = settings.getDoubleProperty (uiSection, scaleKey, std::numeric_limits<double>::quiet_NaN());
    scale = storedScale;

    if (config.freeLogicalSize)
    {
        logicalWidth = storedLogicalSize (settings, logicalWidthKey, config.baseWidth,
                                          config.minLogicalWidth, config.maxLogicalWidth);
        logicalHeight = storedLogicalSize (settings, logicalHeightKey, config.baseHeight,
                                           config.minLogicalHeight, config.maxLogicalHeight);
    }

    setName ("UI scaling");
    setTooltip ("Choose UI size. Drag the bottom-right corner to resize; double-click it to reset.");

    // Reached by Tab; a click opens the menu without taking the focus.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    onClick = [this] { showMenu(); };
}

EditorScaling::~EditorScaling()
{
    stopTimer();
    editor.removeMouseListener (&gestureWatch);
    editor.removeComponentListener (this);

    if (auto* window = watchedWindow.getComponent())
        window->removeComponentListener (this);

    if (auto* window = backdrop.getParentComponent())
        window->removeChildComponent (&backdrop);

    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    flushSettings();
}

void EditorScaling::activate()
{
    ready = true;
    constrainer.setFixedAspectRatio (config.freeLogicalSize ? 0.0 : (double) config.baseWidth / (double) config.baseHeight);
    resizeToScale (scale);

    // A missing or invalid stored scale is replaced by the one the window
    // opens at; a valid one stays exactly as stored.
    if (! (validatedScale (storedScale) == storedScale))
        storeLater();

    openingScale = scale;
    opening = true;
    answeredHostSize.reset();
    editor.addMouseListener (&gestureWatch, true);
    editor.addComponentListener (this);
    watchWindow();
    startTimer (settleMs);
}

void EditorScaling::updateLimits()
{
    // Each product rounded to the nearest whole pixel (ties to even).
    if (! config.freeLogicalSize)
    {
        const auto minWidth = juce::jmax (1, juce::roundToInt (config.baseWidth * config.minScale));
        const auto minHeight = juce::jmax (1, juce::roundToInt (config.baseHeight * config.minScale));
        const auto maxWidth = juce::jmax (minWidth, juce::jmax (1, juce::roundToInt (config.baseWidth * config.maxScale)));
        const auto maxHeight = juce::jmax (minHeight, juce::jmax (1, juce::roundToInt (config.baseHeight * config.maxScale)));
        constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
        return;
    }

    const auto minWidth = juce::jmax (1, juce::roundToInt (config.minLogicalWidth * scale));
    const auto minHeight = juce::jmax (1, juce::roundToInt (config.minLogicalHeight * scale));
    const auto maxWidth = juce::jmax (minWidth, juce::roundToInt (config.maxLogicalWidth * scale));
    const auto maxHeight = juce::jmax (minHeight, juce::roundToInt (config.maxLogicalHeight * scale));
    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
}

double EditorScaling::validatedScale (double requestedScale) const
{
    // Above the maximum counts as invalid (a stored value from elsewhere), so
    // it gives the default; a positive request below the minimum gives the
    // minimum.
    auto r = requestedScale;

    if (! std::isfinite (r) || r <= 0.0 || r > config.maxScale)
        r = config.defaultScale;

    return juce::jlimit (config.minScale, config.maxScale, r);
}

void EditorScaling::applyScale (double requestedScale)
{
    if (! ready)
        return;

    // An explicit scale replaces the stored one.
    opening = false;
    resizeToScale (requestedScale);
    storeLater();
}

void EditorScaling::storeLater()
{
    pendingWrite = PendingWrite { scale, logicalWidth, logicalHeight };
    lastChangeMs = nowMs();
}

void EditorScaling::resizeToScale (double requestedScale)
{
    if (! ready)
        return;

    // The editor's resized runs inside setSize below and must not come back.
    const juce::ScopedValueSetter<bool> guard (applying, true);

    scale = validatedScale (requestedScale);
    updateLimits();

    const auto width = juce::jmax (1, juce::roundToInt (logicalWidth * scale));
    const auto height = juce::jmax (1, juce::roundToInt (logicalHeight * scale));

    // In the plug-in's window the editor sits at the top-left corner: the
    // window's constrained resize of the editor centres it across the side
    // that the aspect ratio made longer than the window.
    if (editor.getParentComponent() != nullptr)
        editor.setBounds (0, 0, width, height);
    else
        editor.setSize (width, height);

    // In fixed mode the scale is what the whole-pixel width gives.
    if (! config.freeLogicalSize)
        scale = editor.getWidth() / (double) config.baseWidth;

    setButtonText (textForScale (scale));
}

juce::Point<int> EditorScaling::windowSize() const
{
    const auto* window = editor.getParentComponent();
    return window != nullptr ? juce::Point<int> (window->getWidth(), window->getHeight()) : juce::Point<int>();
}

juce::uint32 EditorScaling::nowMs() const
{
    return millisecondClock != nullptr ? millisecondClock() : juce::Time::getMillisecondCounter();
}

void EditorScaling::chooseScale (double requestedScale)
{
    if (! ready)
        return;

    const auto sizeBefore = juce::Point<int> (editor.getWidth(), editor.getHeight());

    userChoice.reset();
    applyScale (requestedScale);

    // A choice that changed the editor's size waits for the host's answer,
    // when there is a host window around the editor.
    const auto chosenSize = juce::Point<int> (editor.getWidth(), editor.getHeight());
    if (editor.getParentComponent() != nullptr && chosenSize != sizeBefore)
        userChoice = UserChoice { scale, chosenSize, windowSize(), nowMs(), false };
}

bool EditorScaling::isHostAnswerToChoice() const
{
    // Unsigned arithmetic: right across the counter's wrap.
    if (! userChoice.has_value() || nowMs() - userChoice->madeMs >= hostAnswerWaitMs)
        return false;

    // The host, not the editor (the resize corner resizes the editor inside
    // a window that keeps its size), gave the plug-in's window a size, and
    // the chosen size fits in it.
    const auto window = windowSize();
    return window != userChoice->windowSize && userChoice->editorSize.x <= window.x && userChoice->editorSize.y <= window.y;
}

void EditorScaling::fitWindowToEditor()
{
    // Only a window the editor sits in alone: the host's wrapper on the
    // desktop. The host is not asked again; it answered already.
    auto* window = editor.getParentComponent();

    if (window != nullptr && window->isOnDesktop()
        && (window->getWidth() != editor.getWidth() || window->getHeight() != editor.getHeight()))
        window->setSize (editor.getWidth(), editor.getHeight());
}

void EditorScaling::handleEditorResized()
{
    if (! ready || applying)
        return;

    // The host answered the user's choice with a size of its own that holds
    // the chosen one: it did not follow the choice (a host window that does
    // not shrink, or one that puts its size back). The scale stays as chosen
    // and the editor keeps the chosen size. Once per choice, from the
    // message loop (the host is resizing the window right now), the
    // plug-in's window around the editor takes the editor's size again; a
    // host that puts its size back after that leaves the editor at the
    // chosen size within the host's window.
    if (isHostAnswerToChoice())
    {
        resizeToScale (userChoice->scale);

        if (! userChoice->windowFitted)
        {
            userChoice->windowFitted = true;
            juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<EditorScaling> (this)]
            {
                if (auto* self = safeThis.getComponent())
                    self->fitWindowToEditor();
            });
        }
        return;
    }

    // A size the host gave in the window's first moments is not the user's.
    if (isEarlyHostSize())
    {
        answerEarlyHostSize();
        return;
    }

    // Any other size is the user's (the resize corner, the host's frame) to
    // give; a changed scale is stored.
    userChoice.reset();
    const auto before = PendingWrite { scale, logicalWidth, logicalHeight };

    if (! config.freeLogicalSize)
    {
        // The host gave the plug-in's window a size: the whole editor fits
        // in it, whatever its shape (the window's constrained resize keeps
        // the aspect ratio by one side and can overshoot the other).
        // Otherwise the editor took a size by itself (its corner) and only
        // the width counts; resizeToScale sets the height from the scale.
        // Capped, so an oversized editor gives the largest scale rather than
        // counting as an invalid request.
        if (isWindowResizing())
            resizeToScale (scaleToFit (windowSize()));
        else
            resizeToScale (juce::jmin (editor.getWidth() / (double) config.baseWidth, config.maxScale));
    }
    else
    {
        logicalWidth = juce::jlimit (config.minLogicalWidth, config.maxLogicalWidth, juce::roundToInt (editor.getWidth() / scale));
        logicalHeight = juce::jlimit (config.minLogicalHeight, config.maxLogicalHeight, juce::roundToInt (editor.getHeight() / scale));
        resizeToScale (scale);
    }

    if (scale != before.scale || logicalWidth != before.logicalWidth || logicalHeight != before.logicalHeight)
        storeLater();
}

double EditorScaling::scaleToFit (juce::Point<int> available) const
{
    // The widest whole-pixel width whose height, rounded as resizeToScale
    // rounds it, is not taller than the space.
    const auto heightAt = [this] (int width) { return juce::roundToInt (logicalHeight * (width / (double) logicalWidth)); };
    auto width = juce::jmin (available.x, (int) std::floor ((available.y + 0.5) * logicalWidth / (double) logicalHeight));

    while (width > 1 && heightAt (width) > available.y)
        --width;

    return juce::jlimit (config.minScale, config.maxScale, width / (double) logicalWidth);
}

void EditorScaling::watchWindow()
{
    auto* window = editor.getParentComponent();

    if (window == watchedWindow.getComponent())
        return;

    if (auto* previous = watchedWindow.getComponent())
        previous->removeComponentListener (this);

    if (auto* previous = backdrop.getParentComponent())
        previous->removeChildComponent (&backdrop);

    watchedWindow = window;

    if (window != nullptr)
    {
        window->addComponentListener (this);
        watchedWindowSize = windowSize();

        // Behind the editor, over the window's own fill.
        if (! config.windowFill.isTransparent())
        {
            backdrop.fill = config.windowFill;
            window->addAndMakeVisible (backdrop, 0);
            backdrop.setBounds (window->getLocalBounds());
        }
    }
}

bool EditorScaling::isWindowResizing() const
{
    // The window tells its listeners about a resize once its own resized,
    // which sizes the editor, is over: until then it differs from the size
    // last told.
    auto* window = editor.getParentComponent();
    return window != nullptr && window == watchedWindow.getComponent() && windowSize() != watchedWindowSize;
}

void EditorScaling::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == watchedWindow.getComponent())
    {
        watchedWindowSize = { component.getWidth(), component.getHeight() };

        if (backdrop.getParentComponent() == &component)
            backdrop.setBounds (component.getLocalBounds());
    }
}

void EditorScaling::componentParentHierarchyChanged (juce::Component& component)
{
    if (&component == &editor)
        watchWindow();
}

bool EditorScaling::isEarlyHostSize()
{
    // An editor outside any window is resized by its owner, not a host.
    if (! opening || editor.getParentComponent() == nullptr)
        return false;

    // A window with the keyboard focus is one the user works in.
    if (auto* peer = editor.getPeer(); peer != nullptr && peer->isFocused())
    {
        opening = false;
        return false;
    }

    return true;
}

void EditorScaling::answerEarlyHostSize()
{
    // The host's size is the window's: the editor inside it may have been
    // rounded to the aspect ratio past one of its edges.
    const auto given = windowSize();
    const auto openingWidth = juce::jmax (1, juce::roundToInt (logicalWidth * openingScale));
    const auto openingHeight = juce::jmax (1, juce::roundToInt (logicalHeight * openingScale));
    const bool fits = openingWidth <= given.x && openingHeight <= given.y;

    // Asked about once per size the host gives: every answer of a host that
    // keeps its own size is that size again.
    const bool askHost = answeredHostSize != given;
    answeredHostSize = given;

    if (! askHost || ! fits)
    {
        // Now, inside the host's resize: the stored scale within a window
        // that holds it, or the host's smaller window, so that nothing is
        // cut off (either way stored nowhere). Either tells the host nothing.
        if (fits)
            resizeToScale (openingScale);
        else if (! config.freeLogicalSize)
            resizeToScale (juce::jmin (given.x / (double) config.baseWidth,
                                       given.y / (double) config.baseHeight,
                                       config.maxScale));
        else
            resizeToScale (scale);
    }

    if (! askHost)
        return;

    // The host is asked from the message loop, once its resize is over: the
    // editor taking the stored size then is the request its window passes
    // on to the host.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<EditorScaling> (this)]
    {
        if (auto* self = safeThis.getComponent())
            self->askHostForOpeningSize();
    });
}

void EditorScaling::askHostForOpeningSize()
{
    // The user acted meanwhile: the window is theirs.
    if (! opening)
        return;

    resizeToScale (openingScale);
}

void EditorScaling::resetToDefault()
{
    chooseScale (config.defaultScale);
}

void EditorScaling::setTextOnly (bool shouldBeTextOnly)
{
    if (textOnly != shouldBeTextOnly)
    {
        textOnly = shouldBeTextOnly;
        repaint();
    }
}

juce::String EditorScaling::textForScale (double scaleToShow)
{
    return "UI " + juce::String (juce::roundToInt (scaleToShow * 100.0)) + "%";
}

juce::PopupMenu EditorScaling::createMenu() const
{
    juce::PopupMenu menu;

    // Ticked within half a logical pixel of width of the current scale.
    const auto tolerance = 0.5 / juce::jmax (1, logicalWidth) + 1e-9;

    for (const auto percent : EditorScalingPolicy::presets)
        menu.addItem (percent + EditorScalingPolicy::presetIdOffset,
                      juce::String (percent) + "%",
                      isPresetWithin (percent, config),
                      std::abs (scale - percent / 100.0) <= tolerance);

    return menu;
}

void EditorScaling::handleMenuResult (int itemId)
{
    menuOpen = false;

    for (const auto percent : EditorScalingPolicy::presets)
        if (itemId == percent + EditorScalingPolicy::presetIdOffset && isPresetWithin (percent, config))
            chooseScale (percent / 100.0);
}

void EditorScaling::showMenu()
{
    auto menu = createMenu();

    // The menu matches the editor's other menus: the colours and font of the
    // look-and-feel this button inherits from the editor.
    auto& inherited = getLookAndFeel();

    for (const auto id : { juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId,
                           juce::PopupMenu::headerTextColourId, juce::PopupMenu::highlightedBackgroundColourId,
                           juce::PopupMenu::highlightedTextColourId })
        menuLookAndFeel.setColour (id, inherited.findColour (id));

    menuLookAndFeel.font = inherited.getPopupMenuFont();
    menu.setLookAndFeel (&menuLookAndFeel);
    menuOpen = true;

    const auto options = PopupMenuPlacement::placeWithinEditor (juce::PopupMenu::Options()
                                                                    .withTargetComponent (this)
                                                                    .withMaximumNumColumns (1)
                                                                    .withStandardItemHeight (24));

    menu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<EditorScaling> (this)] (int itemId)
    {
        if (auto* self = safeThis.getComponent())
            self->handleMenuResult (itemId);
    });
}

void EditorScaling::timerCallback()
{
    // Unsigned arithmetic: right across the counter's wrap.
    if (nowMs() - lastChangeMs >= (juce::uint32) settleMs)
        flushSettings();
}

void EditorScaling::flushSettings()
{
    if (! pendingWrite.has_value() || ! ready)
        return;

    // Every write is tried, even after one has failed; a failure leaves the
    // change pending for the next tick.
    const auto w = *pendingWrite;
    bool written = settings.setProperty (uiSection, scaleKey, juce::var (w.scale));

    if (config.freeLogicalSize)
    {
        written = settings.setProperty (uiSection, logicalWidthKey, juce::var (w.logicalWidth)) && written;
        written = settings.setProperty (uiSection, logicalHeightKey, juce::var (w.logicalHeight)) && written;
    }

    if (written)
        pendingWrite.reset();
}

void EditorScaling::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (textOnly)
        getLookAndFeel().drawButtonText (g, *this, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    else
        juce::TextButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (focusRing && hasKeyboardFocus (false))
    {
        g.setColour (findColour (juce::TextButton::textColourOffId));
        g.drawRect (getLocalBounds().reduced (1), 2);
    }
}

void EditorScaling::focusGained (FocusChangeType cause)
{
    if (cause == focusChangedByTabKey)
        focusRing = true;
    else if (cause == focusChangedByMouseClick)
        focusRing = false;

    juce::TextButton::focusGained (cause);
}

void EditorScaling::mouseDown (const juce::MouseEvent& event)
{
    focusRing = false;
    repaint();
    juce::TextButton::mouseDown (event);
}
} // namespace mirale
