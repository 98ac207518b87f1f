// The kit list's buttons: the kit buttons with their start-up stars, and the
// filter buttons with their focus ring.

#include "kit-editor/DeviceProfileBrowser.h"

namespace
{
const juce::Colour focusRing { 0xc78bd5ca };
const juce::Colour accent { 0xff8bd5ca };
const juce::Colour fillSelected { 0xff343a50 };
const juce::Colour fillNormal { 0xff181926 };
const juce::Colour fillHover { 0xff30364a };
const juce::Colour fillPressed { 0xff2a3042 };
const juce::Colour outlineNormal { 0xff494d64 };
const juce::Colour kitText { 0xffcad3f5 };
const juce::Colour starOutline { 0xffa5adcb };

constexpr float disabledAlpha = 0.48f;

// True only with none of Shift, Ctrl and Alt held.
bool hasNoEditModifiers (const juce::ModifierKeys& mods)
{
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}
} // namespace

//==============================================================================
DeviceProfileBrowser::FocusButton::~FocusButton() = default;

void DeviceProfileBrowser::FocusButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton (g, highlighted, down);

    // Focus on a child counts too. The ring is inset 1 pixel so its 2-pixel stroke stays inside
    // the bounds.
    if (hasKeyboardFocus (true))
    {
        g.setColour (focusRing);
        g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2),
                                5.0f, 2.0f);
    }
}

//==============================================================================
DeviceProfileBrowser::FavoriteButton::~FavoriteButton() = default;

bool DeviceProfileBrowser::FavoriteButton::keyPressed (const juce::KeyPress& key)
{
    const bool isReturn = key.isKeyCode (juce::KeyPress::returnKey);
    const bool isSpace = key.isKeyCode (juce::KeyPress::spaceKey);

    // Return or Space without modifiers calls onClick directly and returns without touching this
    // star again.
    if ((isReturn || isSpace) && hasNoEditModifiers (key.getModifiers()))
    {
        // The click may rebuild the list and delete this star.
        if (auto callback = onClick)
            callback();
        return true;
    }

    // Only a modified Return goes on to TextButton; a modified Space and other keys are left
    // unused.
    if (isReturn)
        return juce::TextButton::keyPressed (key);

    return false;
}

void DeviceProfileBrowser::FavoriteButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto* kit = dynamic_cast<const KitButton*> (getParentComponent());
    // The parent is a KitButton when the star sits in the kit list. Otherwise only the star's own
    // state decides whether it shows.
    const bool kitActive = kit != nullptr && (kit->isMouseOver (true) || kit->hasKeyboardFocus (true));

    // An off star stays invisible unless the star or its kit is hovered or focused.
    if (! on && ! highlighted && ! hasKeyboardFocus (false) && ! kitActive)
        return;

    const float alpha = isEnabled() ? 1.0f : disabledAlpha;
    const auto bounds = getLocalBounds().toFloat();

    if (highlighted || down)
    {
        g.setColour (fillHover.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (bounds.reduced (3.0f), 4.0f);
    }

    juce::Path star;
    // Five points, inner radius 3.4 and outer radius 7 pixels, around the centre of the bounds.
    star.addStar (bounds.getCentre(), 5, 3.4f, 7.0f, 0.0f);

    if (on)
    {
        g.setColour (accent.withMultipliedAlpha (alpha));
        g.fillPath (star);
    }
    else
    {
        g.setColour (starOutline.withMultipliedAlpha (alpha));
        g.strokePath (star, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered));
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (focusRing);
        g.drawRoundedRectangle (bounds.reduced (2.0f), 4.0f, 1.0f);
    }
}

//==============================================================================
DeviceProfileBrowser::KitButton::KitButton (const DeviceProfiles::DeviceProfile& kit, bool selected)
    : profileId (kit.id), isIncluded (kit.isFactory)
{
    setButtonText (kit.name);
    setToggleState (selected, juce::dontSendNotification);
    // moveSelection uses this ID to find the kit's button again after a rebuild.
    setComponentID ("kit-choice-" + kit.id);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);

    favoriteButton.setComponentID ("kit-startup-favorite-" + kit.id);
    favoriteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    favoriteButton.onClick = [this]
    {
        // Copied first: the receiver may rebuild the list and delete this
        // button together with the star that is calling.
        if (auto callback = onFavoriteClicked)
            callback();
    };
    addAndMakeVisible (favoriteButton);
}

DeviceProfileBrowser::KitButton::~KitButton() = default;

juce::Rectangle<int> DeviceProfileBrowser::KitButton::favoriteBounds (int width, int height)
{
    // Example: width 391, height 28 gives (362, 0, 28, 28), the star's 30-pixel cell less 1 pixel
    // on each side. Width 1 gives width 0.
    const int c = juce::jmin (width, 30);
    return { width - c + 1, 0, width < 2 ? 0 : c - 2, height };
}

void DeviceProfileBrowser::KitButton::resized()
{
    favoriteButton.setBounds (favoriteBounds (getWidth(), getHeight()));
}

void DeviceProfileBrowser::KitButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    // Whether the star shows depends on the mouse being over its kit.
    favoriteButton.repaint();
}

void DeviceProfileBrowser::KitButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    favoriteButton.repaint();
}

void DeviceProfileBrowser::KitButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The flag is set before calling out; nothing of this button is
        // touched afterwards, as the receiver may delete it.
        ignoreNextRelease = true;
        // A 1 x 1 screen rectangle at the pointer. TextButton never sees this press, so a right
        // click never becomes a click.
        const juce::Rectangle<int> area (e.getScreenPosition().x, e.getScreenPosition().y, 1, 1);
        if (auto callback = onMenuRequested)
            callback (area);
        return;
    }

    // A left press clears any stale flag before normal button handling.
    ignoreNextRelease = false;
    juce::TextButton::mouseDown (e);
}

void DeviceProfileBrowser::KitButton::mouseUp (const juce::MouseEvent& e)
{
    // Swallows the release that follows a right press.
    if (ignoreNextRelease)
    {
        ignoreNextRelease = false;
        return;
    }

    juce::TextButton::mouseUp (e);
}

void DeviceProfileBrowser::KitButton::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only a left double click chooses the kit. Its presses still pass through mouseDown and
    // mouseUp, so onClick fires as well.
    if (e.mods.isRightButtonDown())
        return;

    if (auto callback = onDoubleClicked)
        callback();
}

// The star is repainted because its visibility depends on its kit's focus.
void DeviceProfileBrowser::KitButton::focusGained (FocusChangeType cause)
{
    juce::TextButton::focusGained (cause);
    favoriteButton.repaint();

    // Bring the whole button into view, moving the list as little as
    // possible.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        if (auto* content = viewport->getViewedComponent())
        {
            // The button's bounds are converted from its parent into the viewed component's
            // coordinates, which are the view area's. Example: view 0 to 232, button 238 to 266
            // gives y 34. The view x is always reset to 0.
            const auto area = content->getLocalArea (getParentComponent(), getBounds());
            const auto view = viewport->getViewArea();
            int y = view.getY();
            if (area.getY() < view.getY())
                y = area.getY();
            else if (area.getBottom() > view.getBottom())
                y = area.getBottom() - view.getHeight();
            viewport->setViewPosition (0, y);
        }
    }
}

void DeviceProfileBrowser::KitButton::focusLost (FocusChangeType cause)
{
    juce::TextButton::focusLost (cause);
    favoriteButton.repaint();
}

void DeviceProfileBrowser::KitButton::focusOfChildComponentChanged (FocusChangeType)
{
    // The outline shows the focus of the star as well.
    repaint();
}

void DeviceProfileBrowser::KitButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool selected = getToggleState();
    const float alpha = isEnabled() ? 1.0f : disabledAlpha;
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1));

    // Pressed wins over hover, and hover over the selected fill.
    auto fill = selected ? fillSelected : fillNormal;
    if (down)
        fill = fillPressed;
    else if (highlighted)
        fill = fillHover;

    g.setColour (fill.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (r, 6.0f);

    // The 2-pixel focus ring takes the place of the outline; otherwise a selected kit is outlined
    // in the accent colour.
    if (hasKeyboardFocus (true))
    {
        g.setColour (focusRing.withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (r, 6.0f, 2.0f);
    }
    else
    {
        g.setColour ((selected ? accent : outlineNormal).withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    // 12 pixels of left margin, with 34 pixels kept at the right for the star, or 50 when the
    // user-kit dot is drawn. Example: a user kit 391 wide gets 391 - 12 - 50 = 329 pixels of text.
    const int textWidth = juce::jmax (0, juce::jmax (0, getWidth() - 12) - (isIncluded ? 34 : 50));
    g.setColour (kitText.withMultipliedAlpha (alpha));
    g.setFont (selected ? juce::Font (13.0f, juce::Font::bold) : juce::Font (12.5f));
    g.drawText (getButtonText(), juce::Rectangle<int> (12, 0, textWidth, getHeight()), juce::Justification::centredLeft, true);

    if (! isIncluded)
    {
        g.setColour (accent.withMultipliedAlpha (alpha));
        // A 7-pixel dot marks a user kit, left of the star. At width 391 it sits at x 347, and the
        // star starts at 362.
        g.fillEllipse ((float) (getWidth() - 44), (float) (getHeight() / 2 - 3), 7.0f, 7.0f);
    }
}
