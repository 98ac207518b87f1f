#include "EditorScaling.h"

#include "PopupMenuPlacement.h"
#include "X11HostFrame.h"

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
                              juce::String settingsPath,
                              EditorScalingConfig configToUse)
    : editor (editorToScale),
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
    openingQuietSinceMs = nowMs();
    editor.addMouseListener (&gestureWatch, true);
    editor.addComponentListener (this);
    watchWindow();
    watchHostFrame();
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

    // In the plug-in's window the editor sits at the top-left corner; the
    // window fill shows beyond it.
    if (editor.getParentComponent() != nullptr)
        editor.setBounds (0, 0, width, height);
    else
        editor.setSize (width, height);

    // In fixed mode the scale is what the whole-pixel width gives.
    if (! config.freeLogicalSize)
        scale = editor.getWidth() / (double) config.baseWidth;

    setButtonText (textForScale (scale));
}

double EditorScaling::getHostScale() const noexcept
{
    // The wrapper scales the editor and nothing else: the transform's
    // scale is the host's.
    const auto hostScale = std::sqrt (std::abs ((double) editor.getTransform().getDeterminant()));
    return std::isfinite (hostScale) && hostScale > 0.0 ? hostScale : 1.0;
}

juce::Point<int> EditorScaling::windowSize() const
{
    const auto* window = editor.getParentComponent();
    if (window == nullptr)
        return {};

    // Rounded down, so that the editor drawn at the host's scale fits the
    // window's pixels (the tolerance keeps an exact quotient from dropping a
    // unit through the float scale).
    const auto hostScale = getHostScale();
    const auto inUnits = [hostScale] (int pixels) { return (int) std::floor (pixels / hostScale + 1e-6); };
    return { inUnits (window->getWidth()), inUnits (window->getHeight()) };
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
        userChoice = UserChoice { scale, chosenSize, nowMs() };
}

bool EditorScaling::isHostAnswerToChoice (juce::Point<int> available) const
{
    // Unsigned arithmetic: right across the counter's wrap. The chosen size
    // fits in what the host gave.
    return userChoice.has_value() && nowMs() - userChoice->madeMs < hostAnswerWaitMs
        && userChoice->editorSize.x <= available.x && userChoice->editorSize.y <= available.y;
}

void EditorScaling::handleEditorResized()
{
    if (! ready || applying)
        return;

    // A window that gave the editor its size directly (not through the
    // constrainer): placed as any size the window gives.
    if (isWindowResizing() && ! isEditorResizingItself())
    {
        handleWindowSize();
        return;
    }

    // The editor took a size by itself (its corner): only the width counts.
    // In a host's window it is the user's choice, which the host's answer
    // does not undo.
    followUserSize ({ editor.getWidth(), editor.getHeight() }, false);

    if (editor.getParentComponent() != nullptr)
        userChoice = UserChoice { scale, { editor.getWidth(), editor.getHeight() }, nowMs() };
}

void EditorScaling::followUserSize (juce::Point<int> size, bool fitWholeEditor)
{
    userChoice.reset();
    const auto before = PendingWrite { scale, logicalWidth, logicalHeight };

    if (! config.freeLogicalSize)
    {
        // Either the whole editor fits the size, or only its width counts
        // and resizeToScale sets the height from the scale. Capped, so an
        // oversized editor gives the largest scale rather than counting as
        // an invalid request.
        resizeToScale (fitWholeEditor ? scaleToFit (size) : juce::jmin (size.x / (double) config.baseWidth, config.maxScale));
    }
    else
    {
        logicalWidth = juce::jlimit (config.minLogicalWidth, config.maxLogicalWidth, juce::roundToInt (size.x / scale));
        logicalHeight = juce::jlimit (config.minLogicalHeight, config.maxLogicalHeight, juce::roundToInt (size.y / scale));
        resizeToScale (scale);
    }

    if (scale != before.scale || logicalWidth != before.logicalWidth || logicalHeight != before.logicalHeight)
        storeLater();
}

void EditorScaling::handleWindowSize()
{
    // The window following the editor's own size (a plug-in wrapper takes
    // it and asks the host for it) moves nothing.
    if (! ready || isEditorResizingItself())
        return;

    const auto available = windowSize();

    // The host answered the user's choice with a size that holds it: the
    // scale stays as chosen, and the editor keeps the chosen size within
    // the host's window.
    if (isHostAnswerToChoice (available))
    {
        resizeToScale (userChoice->scale);
        return;
    }

    // A size the host gave in the window's first moments is the host's own:
    // the stored scale within a window that holds it, the whole editor in a
    // smaller one, stored nowhere.
    if (isEarlyHostSize())
    {
        resizeToScale (config.freeLogicalSize ? scale : juce::jmin (openingScale, scaleToFit (available)));
        return;
    }

    // Any other size is the user's (dragging the host's frame): the whole
    // editor fits in it, whatever its shape, and a changed scale is stored.
    followUserSize (available, true);
}

void EditorScaling::Constrainer::applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds)
{
    // The window sizing the editor (also while the corner is dragged, when
    // the window is what changed): the scaling control places it.
    if (&component == &owner.editor && component.getParentComponent() != nullptr && owner.ready
        && (owner.isWindowResizing() || ! owner.cornerDragging))
    {
        owner.handleWindowSize();
        return;
    }

    // The corner: the editor takes the bounds, and the window that follows
    // it follows the editor.
    const juce::ScopedValueSetter<bool> scope (owner.editorSizing, true);
    juce::ComponentBoundsConstrainer::applyBoundsToComponent (component, bounds);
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
        watchedWindowSize = { window->getWidth(), window->getHeight() };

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
    return window != nullptr && window == watchedWindow.getComponent()
        && juce::Point<int> (window->getWidth(), window->getHeight()) != watchedWindowSize;
}

void EditorScaling::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized || &component != watchedWindow.getComponent())
        return;

    watchedWindowSize = { component.getWidth(), component.getHeight() };

    if (backdrop.getParentComponent() == &component)
        backdrop.setBounds (component.getLocalBounds());

    // Whoever gave the window this size, the frame may now show beside it.
    coverHostFrame();
}

void EditorScaling::componentParentHierarchyChanged (juce::Component& component)
{
    // The editor's window changed, or the window went on the desktop (the
    // window hears of it first, then the editor).
    if (&component == &editor || &component == watchedWindow.getComponent())
    {
        watchWindow();
        watchHostFrame();
    }
}

void EditorScaling::watchHostFrame()
{
    auto* window = watchedWindow.getComponent();
    auto* peer = window != nullptr && window->isOnDesktop() ? window->getPeer() : nullptr;
    auto* nativeWindow = peer != nullptr ? peer->getNativeHandle() : nullptr;

    if (nativeWindow == watchedNativeWindow)
        return;

    watchedNativeWindow = nativeWindow;
    hostFrameWatch.reset();
    seenOnScreen = false;

    if (nativeWindow == nullptr)
        return;

    auto watch = std::make_unique<X11::HostFrameWatch> ((unsigned long) (juce::pointer_sized_uint) nativeWindow,
                                                        [safeThis = juce::Component::SafePointer<EditorScaling> (this)]
                                                        {
                                                            if (auto* self = safeThis.getComponent())
                                                                self->coverHostFrame();
                                                        });

    if (watch->isWatching())
    {
        hostFrameWatch = std::move (watch);
        coverHostFrame();
    }
}

void EditorScaling::coverHostFrame()
{
    auto* window = watchedWindow.getComponent();
    auto* peer = window != nullptr && window->isOnDesktop() ? window->getPeer() : nullptr;

    // The window's own resize, made here, looks again at nothing new.
    if (hostFrameWatch == nullptr || peer == nullptr || coveringFrame)
        return;

    // Both sizes as the X server has them: the host may have sized the
    // plug-in's window too, or the toolkit's own size for it may have come
    // last, neither of which JUCE has heard of yet.
    const auto sizes = hostFrameWatch->look();

    if (! sizes.has_value())
        return;

    // The first moments' quiet starts when the host has shown its window.
    if (sizes->onScreen && ! seenOnScreen)
    {
        seenOnScreen = true;
        openingQuietSinceMs = nowMs();
    }

    // A frame the host changed (or a new one) is the window's size, one side
    // smaller and one larger than the window alike: a mix of the two would
    // fit neither. Otherwise the window grows only where the frame is larger,
    // so that a larger size the editor took stays while the host follows it.
    const auto shown = sizes->window, frame = sizes->frame;
    const auto covering = sizes->frameChanged
                            ? frame
                            : X11::HostFrameWatch::Size { juce::jmax (shown.width, frame.width), juce::jmax (shown.height, frame.height) };

    if (covering == shown)
        return;

    // The X server's pixels in the window's own (the display's scale, 1 on
    // most screens), rounded up so that the frame is covered.
    const auto platformScale = juce::jmax (0.01, peer->getPlatformScaleFactor());
    const auto inWindowPixels = [platformScale] (int pixels) { return (int) std::ceil (pixels / platformScale - 1e-6); };
    const juce::Point<int> size (inWindowPixels (covering.width), inWindowPixels (covering.height));

    // JUCE sizes its window and what it holds. When it takes the window to
    // have that size already (a size of its own reached the X server after
    // it heard of the host's, and it has not heard of that yet), only the
    // server is behind.
    if (size == juce::Point<int> (window->getWidth(), window->getHeight()))
    {
        hostFrameWatch->sizeWindow (covering);
        return;
    }

    const juce::ScopedValueSetter<bool> guard (coveringFrame, true);
    window->setSize (size.x, size.y);

    // On the X server now, not whenever JUCE next sends its requests: the
    // host's next look at the window finds it covering the frame.
    X11::finishToolkitRequests();
}

bool EditorScaling::isEarlyHostSize()
{
    // An editor outside any window is resized by its owner, not a host.
    if (! opening || editor.getParentComponent() == nullptr)
        return false;

    if (! isOpening())
    {
        opening = false;
        return false;
    }

    openingQuietSinceMs = nowMs();
    return true;
}

bool EditorScaling::isOpening() const noexcept
{
    // A window with the keyboard focus is one the user works in; a host
    // quiet for a while, once its window is on the screen, has given the
    // window what it had to give. Unsigned arithmetic: right across the
    // counter's wrap.
    const auto* peer = editor.getPeer();
    const bool onScreenYet = hostFrameWatch == nullptr || seenOnScreen;
    return opening && ! (peer != nullptr && peer->isFocused())
        && (! onScreenYet || nowMs() - openingQuietSinceMs < openingQuietMs);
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

    if (! isOpening())
        opening = false;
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
