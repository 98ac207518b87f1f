/*
 * Draws a rounded button whose text is "×" followed by the pass count, and opens an asynchronous
 * popup of counts when clicked. The menu is built fresh on each click, so the ticked item is
 * always the current repeatCount. Its header is a disabled custom item that measures itself
 * through the button's menu look-and-feel. A pick goes through a weakly held handler to
 * onRepeatCountChosen. The button only shows the new count once the owner calls showPassCount.
 */
#include "RepeatCountButton.h"

#include "pluginkit/ui/PopupMenuPlacement.h"

#include <cmath>

namespace
{
const juce::String timesSign { juce::CharPointer_UTF8 ("\xc3\x97") }; // ×
const juce::String enDash { juce::CharPointer_UTF8 ("\xe2\x80\x93") }; // –

juce::String countText (int count)
{
    // For example, countText (3) gives "×3". The button face and every menu item use this same
    // text.
    return timesSign + juce::String (count);
}
} // namespace

//==============================================================================
RepeatCountButton::RepeatMenuLookAndFeel::RepeatMenuLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (menuBackground));
    setColour (juce::PopupMenu::textColourId, juce::Colour (menuText));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (menuText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (menuHighlightedBackground));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (menuText));
}

RepeatCountButton::RepeatMenuLookAndFeel::~RepeatMenuLookAndFeel() = default;

void RepeatCountButton::RepeatMenuLookAndFeel::getIdealPopupMenuSectionHeaderSizeWithOptions (
    const juce::String& text, int standardMenuItemHeight, int& idealWidth, int& idealHeight,
    const juce::PopupMenu::Options&)
{
    auto font = getPopupMenuFont();
    font.setBold (true);

    // For example, a bold text width of 41.3 is rounded up to 42, plus 20, giving 62.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 20;
    // Headers built by buildRepeatMenu pass menuItemHeight (24), so they are 30 high, the same as
    // the fallback.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight + 6 : 30;
}

//==============================================================================
RepeatCountButton::RepeatMenuHeader::RepeatMenuHeader (const juce::String& text, RepeatMenuLookAndFeel& lf,
                                                      int standardHeight)
    : juce::PopupMenu::CustomComponent (false), lookAndFeel (&lf), standardItemHeight (standardHeight)
{
    setName (text);
}

void RepeatCountButton::RepeatMenuHeader::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The look-and-feel belongs to the button; a menu built for a button that
    // is gone measures with a fresh one of the same kind.
    if (auto* lf = dynamic_cast<RepeatMenuLookAndFeel*> (lookAndFeel.get()))
    {
        lf->getIdealPopupMenuSectionHeaderSizeWithOptions (getName(), standardItemHeight, idealWidth, idealHeight, {});
    }
    else
    {
        // The fallback has the same popup font, so a header outliving its button measures exactly
        // as it would have.
        RepeatMenuLookAndFeel fallback;
        fallback.getIdealPopupMenuSectionHeaderSizeWithOptions (getName(), standardItemHeight, idealWidth, idealHeight, {});
    }
}

void RepeatCountButton::RepeatMenuHeader::paint (juce::Graphics& g)
{
    // Painting uses the component's current look-and-feel with default options, not the weakly
    // held one used for sizing.
    getLookAndFeel().drawPopupMenuSectionHeaderWithOptions (g, getLocalBounds(), getName(), juce::PopupMenu::Options());
}

//==============================================================================
RepeatCountButton::RepeatCountButton() : juce::Button ("Repeat")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A click only opens the menu; the button keeps no toggle state.
    onClick = [this] { showRepeatMenu(); };
}

RepeatCountButton::~RepeatCountButton() = default;

void RepeatCountButton::showPassCount (const juce::String& patternName, int count)
{
    // Stored as given, without clamping; paintButton's colour and the next menu's tick both read
    // it.
    repeatCount = count;
    setButtonText (countText (count));
    setTitle (patternName + ": " + juce::String (count) + " total passes");
    // For a pattern "Beat" and count 2 this reads "Beat: play 2 times in total. Click to choose
    // 1–" followed by maxPassCount and " passes.".
    setTooltip (patternName + ": play " + juce::String (count) + " times in total. Click to choose 1" + enDash
                + juce::String (maxPassCount) + " passes.");
    repaint();
}

juce::Colour RepeatCountButton::getTextColour (int count, bool enabled)
{
    if (! enabled)
        return juce::Colour (textDisabled);
    // Any count of 1 or less, 0 and negatives included, takes the single-pass colour.
    return juce::Colour (count <= 1 ? textSinglePass : textRepeated);
}

juce::PopupMenu RepeatCountButton::buildRepeatMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);

    // The header goes in as a custom item, disabled: like a real section
    // header it can be neither picked nor highlighted. Its id is none of the
    // counts and not 0, which the menu keeps for "nothing chosen".
    juce::PopupMenu::Item header;
    header.text = "Repeat";
    header.itemID = headerItemId;
    header.isEnabled = false;
    header.customComponent = new RepeatMenuHeader ("Repeat", menuLookAndFeel, menuItemHeight);
    menu.addItem (std::move (header));

    // Each item's id is the count itself, so the result handler reads the result directly as the
    // chosen count.
    for (int count = Kadro::Limits::minRepeatCount; count <= maxPassCount; ++count)
        menu.addItem (count, countText (count), true, count == repeatCount);

    return menu;
}

juce::PopupMenu::Options RepeatCountButton::getMenuOptions()
{
    // withStandardItemHeight uses the same 24 that the header was sized with, and one column keeps
    // the list from splitting.
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (menuMinimumWidth)
        .withMaximumNumColumns (1)
        .withStandardItemHeight (menuItemHeight);
}

std::function<void (int)> RepeatCountButton::makeMenuResultHandler()
{
    return [safe = juce::Component::SafePointer<RepeatCountButton> (this)] (int result)
    {
        auto* button = safe.getComponent();
        // Picking the already-ticked count raises nothing, so the owner only hears real changes.
        if (button == nullptr || result < Kadro::Limits::minRepeatCount || result > maxPassCount || result == button->repeatCount)
            return;

        // The call may replace or delete the button: nothing of it is
        // touched afterwards.
        const auto chosen = button->onRepeatCountChosen;
        // The callback was copied into a local, so it stays valid even if the call destroys the
        // button.
        if (chosen)
            chosen (result);
    };
}

void RepeatCountButton::showRepeatMenu()
{
    // showMenuAsync returns at once; the result arrives later through the handler, possibly after
    // the button is gone.
    buildRepeatMenu().showMenuAsync (mirale::PopupMenuPlacement::placeWithinEditor (getMenuOptions()),
                                     makeMenuResultHandler());
}

juce::Rectangle<float> RepeatCountButton::getTextBounds() const
{
    // The box is inset by 1 px on each side and clamped to 0 for tiny buttons. For a 40×20 button
    // with text 14 wide and an 11-high font: x = 1 + (38 − 14) / 2 = 13 and y = 1 + (18 − 11) / 2
    // = 4.5. This matches paintButton while the text fits at full size.
    const auto w = (float) juce::jmax (getWidth() - 2, 0);
    const auto h = (float) juce::jmax (getHeight() - 2, 0);
    const auto font = getTextFont();
    const auto textWidth = font.getStringWidthFloat (getButtonText());
    return { 1.0f + (w - textWidth) / 2.0f, 1.0f + (h - font.getHeight()) / 2.0f, textWidth, font.getHeight() };
}

void RepeatCountButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int w = juce::jmax (getWidth() - 2, 0);
    const int h = juce::jmax (getHeight() - 2, 0);
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) w, (float) h);
    // Passing true also counts focus held by a child.
    const bool focused = hasKeyboardFocus (true);

    // Pressed wins over hover and focus for the fill. Focus also gets a 2 px outline, which takes
    // the place of the 1 px hover outline.
    if (down)
    {
        g.setColour (juce::Colour (backgroundDown));
        g.fillRoundedRectangle (area, 3.0f);
    }
    else if (highlighted || focused)
    {
        g.setColour (juce::Colour (backgroundHighlighted));
        g.fillRoundedRectangle (area, 3.0f);
    }

    if (focused)
    {
        g.setColour (juce::Colour (focusOutline));
        g.drawRoundedRectangle (area, 3.0f, 2.0f);
    }
    else if (highlighted)
    {
        g.setColour (juce::Colour (hoverOutline));
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    }

    g.setColour (getTextColour (repeatCount, isEnabled()));
    g.setFont (getTextFont());
    g.drawFittedText (getButtonText(), juce::Rectangle<int> (1, 1, w, h), juce::Justification::centred, 1);
}
