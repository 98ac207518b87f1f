/*
 * Places every part of the pattern browser and paints the backdrop, the panel, the header, the
 * labels, the notice bar and the list buttons. getLayout is a pure function of the overlay's size,
 * and both resized and paint call it, so placement and drawing follow the same numbers. The two
 * layout methods then place the buttons with the static bounds helpers and size each list's
 * content. The centring methods read those content heights, so the lists must be laid out before
 * they run. applyButtonColours turns a button's role into colour ids stored on the button, and
 * BrowserButtonLookAndFeel and PatternButton::paintButton read those ids back when drawing.
 */
#include "PresetSelectOverlay.h"

#include "ui/KadroUi.h"

namespace
{
constexpr int panelInset = 40;
constexpr int sideMargin = 25;
constexpr int innerLeft = panelInset + sideMargin; // 65
constexpr int maxHeaderHeight = 55;
// Buttons are 28 high on a 34 pitch, which leaves a 6 px gap between rows.
constexpr int buttonPitch = 34;
constexpr int buttonHeight = 28;
// Subtracted from each list viewport's width to give its content width and its buttons' width.
constexpr int scrollBarRoom = 18;
constexpr int columnGap = 8;
constexpr int noticeLabelRoom = 88; // "PATTERNS" or "RECENT" and a gap, left of the notice
constexpr int noticeHeight = 20;
constexpr int noticeTextInset = 10;

// Keeps the sizes in getLayout at zero or more when the overlay is smaller than the insets and
// margins it subtracts.
int nonNegative (int value)
{
    return juce::jmax (0, value);
}
} // namespace

//==============================================================================
PresetSelectOverlay::Layout PresetSelectOverlay::getLayout (int width, int height)
{
    Layout layout;

    const int panelWidth = nonNegative (width - 2 * panelInset);
    const int panelHeight = nonNegative (height - 2 * panelInset);
    // The controls shrink with a short panel, but the header rectangle below always keeps the full
    // 55.
    const int headerHeight = juce::jmin (maxHeaderHeight, panelHeight);
    const int innerWidth = nonNegative (panelWidth - 2 * sideMargin);

    layout.panel = { panelInset, panelInset, panelWidth, panelHeight };
    layout.header = { panelInset, panelInset, panelWidth, maxHeaderHeight };
    layout.title = { innerLeft, panelInset, nonNegative (panelWidth - 2 * sideMargin), maxHeaderHeight };

    // The header row, filled from the right; "rest" is the width still free.
    int rest = innerWidth;
    int right = innerLeft + innerWidth;

    // Each header control takes at most what is still free, so rest never goes negative. At width
    // 1000: innerWidth 870 and right 935, so Close sits at x 871 (64 wide), Search at x 499 (360
    // wide) and Recent at x 409 (82 wide).
    const int closeWidth = juce::jmin (64, rest);
    // Close (y 56, 23 high) and the search box (y 54, 27 high) both centre on y 67.5, the middle
    // of the 55-px header that starts at y 40.
    layout.closeButton = { right - closeWidth, 56, closeWidth, nonNegative (headerHeight - 32) };
    right -= closeWidth;
    rest -= closeWidth;

    int gap = juce::jmin (12, rest);
    right -= gap;
    rest -= gap;

    const int searchWidth = juce::jmin (360, rest);
    layout.searchBox = { right - searchWidth, 54, searchWidth, nonNegative (headerHeight - 28) };
    right -= searchWidth;
    rest -= searchWidth;

    gap = juce::jmin (8, rest);
    right -= gap;
    rest -= gap;

    const int recentWidth = juce::jmin (82, rest);
    layout.recentButton = { right - recentWidth, 56, recentWidth, nonNegative (headerHeight - 32) };

    // The two lists under their label row.
    const int listTop = headerHeight + 80;
    // The list top is panelInset + headerHeight + 40, so the lists end 16 px above the panel's
    // bottom edge.
    const int listHeight = nonNegative (panelHeight - headerHeight - 56);
    const int categoryWidth = juce::jmin (240, innerWidth);
    // categoryWidth never exceeds innerWidth, so the gap is zero or more, and it is zero when the
    // category list takes the whole width.
    const int listGap = juce::jmin (18, innerWidth - categoryWidth);

    layout.categoryList = { innerLeft, listTop, categoryWidth, listHeight };
    layout.patternList = { innerLeft + categoryWidth + listGap, listTop,
                           nonNegative (innerWidth - categoryWidth - listGap), listHeight };

    // The label row spans y 111 to 127, between the header's bottom (95) and the list top (135).
    // It shrinks to zero when the panel is shorter than 87.
    const int labelHeight = juce::jlimit (0, 16, panelHeight - 87);
    layout.categoryLabel = { innerLeft, 111, categoryWidth, labelHeight };
    layout.patternLabel = { layout.patternList.getX(), 111, layout.patternList.getWidth(), labelHeight };

    // Centred on the label row, from after the label to the list's right
    // edge; it leaves room above the lists and below the header.
    const int barHeight = labelHeight > 0 ? noticeHeight : 0;
    // A zero-height label row gives a zero-height bar, which makes paint skip the notice. At full
    // size the bar spans y 109 to 129 around the label row's centre, 119.
    layout.notice = { layout.patternLabel.getX() + noticeLabelRoom, layout.patternLabel.getCentreY() - barHeight / 2,
                      nonNegative (layout.patternLabel.getWidth() - noticeLabelRoom), barHeight };
    // The text inset is capped at half the bar's width, so a narrow bar never gets a negative text
    // width.
    layout.noticeText = layout.notice.reduced (juce::jmin (noticeTextInset, layout.notice.getWidth() / 2), 0);
    return layout;
}

juce::Rectangle<int> PresetSelectOverlay::getCategoryButtonBounds (int index, int viewportWidth)
{
    // There is a single column of buttons, so button i's top is 34 * i, and its width is never
    // less than 1.
    return { 0, buttonPitch * index, juce::jmax (1, viewportWidth - scrollBarRoom), buttonHeight };
}

juce::Rectangle<int> PresetSelectOverlay::getPatternButtonBounds (int row, int viewportWidth)
{
    const int contentWidth = juce::jmax (1, viewportWidth - scrollBarRoom);
    const int columnWidth = juce::jmax (1, (contentWidth - columnGap) / 2);
    // Even rows go in the left column and odd rows in the right one, two entries per visual row.
    // With a 600-wide viewport the content is 582 wide and each column 287, so row 5 sits at x
    // 295, y 68.
    return { (row % 2 != 0) ? columnWidth + columnGap : 0, (row / 2) * buttonPitch, columnWidth, buttonHeight };
}

int PresetSelectOverlay::getCategoryContentHeight (int count, int viewportHeight)
{
    return juce::jmax (buttonPitch * count, viewportHeight);
}

int PresetSelectOverlay::getPatternContentHeight (int count, int viewportHeight)
{
    if (count == 0)
        return viewportHeight;
    // The last visual row's 6 px gap is dropped. 5 entries make 3 rows: 3 * 34 - 6 = 96, unless
    // the viewport is taller.
    return juce::jmax (viewportHeight, ((count + 1) / 2) * buttonPitch - 6);
}

int PresetSelectOverlay::getCentredScrollY (int itemY, int itemHeight, int viewportHeight, int contentHeight)
{
    // The scroll position is clamped to the scrollable range [0, contentHeight - viewportHeight].
    // For an item at y 340, 28 high, in a 200-high viewport over 1000 of content, it is 340 - 86 =
    // 254, and items near the top give 0.
    const int target = itemY - juce::jmax (0, (viewportHeight - itemHeight) / 2);
    return juce::jmax (0, juce::jmin (target, juce::jmax (0, contentHeight - viewportHeight)));
}

//==============================================================================
void PresetSelectOverlay::resized()
{
    const auto layout = getLayout (getWidth(), getHeight());

    closeButton.setBounds (layout.closeButton);
    searchBox.setBounds (layout.searchBox);
    recentButton.setBounds (layout.recentButton);
    categoryViewport.setBounds (layout.categoryList);
    patternViewport.setBounds (layout.patternList);
    emptyLabel.setBounds (layout.patternList);

    // This must follow the viewport bounds, because both layouts read the viewports' new sizes.
    layoutSectionButtons();
    layoutPatternButtons();
}

void PresetSelectOverlay::layoutSectionButtons()
{
    const int viewportWidth = categoryViewport.getWidth();

    for (int i = 0; i < sectionButtons.size(); ++i)
        sectionButtons[i]->setBounds (getCategoryButtonBounds (i, viewportWidth));

    categoryContent.setSize (juce::jmax (1, viewportWidth - scrollBarRoom),
                             getCategoryContentHeight (sectionButtons.size(), categoryViewport.getHeight()));
}

void PresetSelectOverlay::layoutPatternButtons()
{
    const int viewportWidth = patternViewport.getWidth();

    for (int j = 0; j < patternButtons.size(); ++j)
        patternButtons[j]->setBounds (getPatternButtonBounds (j, viewportWidth));

    patternContent.setSize (juce::jmax (1, viewportWidth - scrollBarRoom),
                            getPatternContentHeight (patternButtons.size(), patternViewport.getHeight()));
}

void PresetSelectOverlay::centreHighlightedRow()
{
    if (! juce::isPositiveAndBelow (highlightedRow, patternButtons.size()))
        return;

    const auto bounds = getPatternButtonBounds (highlightedRow, patternViewport.getWidth());
    // This reads patternContent's height, so the pattern buttons must have been laid out for the
    // current rows, or the clamp uses a stale range.
    patternViewport.setViewPosition (0, getCentredScrollY (bounds.getY(), bounds.getHeight(),
                                                          patternViewport.getHeight(), patternContent.getHeight()));
}

void PresetSelectOverlay::centreSelectedCategory()
{
    if (! juce::isPositiveAndBelow (selectedSectionIndex, sectionButtons.size()))
        return;

    // The button's top is taken from buttonPitch directly, which matches getCategoryButtonBounds.
    categoryViewport.setViewPosition (0, getCentredScrollY (buttonPitch * selectedSectionIndex, buttonHeight,
                                                           categoryViewport.getHeight(),
                                                           categoryContent.getHeight()));
}

//==============================================================================
void PresetSelectOverlay::paint (juce::Graphics& g)
{
    const auto layout = getLayout (getWidth(), getHeight());
    const auto panel = layout.panel.toFloat();

    g.fillAll (juce::Colour (backdropColour));

    g.setColour (juce::Colour (panelColour));
    g.fillRoundedRectangle (panel, 6.0f);

    g.setColour (juce::Colour (headerColour));
    g.fillRoundedRectangle (layout.header.toFloat(), 6.0f);
    // Squares off the header's lower corners: the rectangle covers y 46 to 95, so only the top
    // corners of the rounded fill stay rounded.
    g.fillRect (juce::Rectangle<int> (panelInset, panelInset + 6, layout.panel.getWidth(), maxHeaderHeight - 6));

    const juce::Font titleFont (24.0f, juce::Font::bold);
    g.setColour (juce::Colour (titleColour));
    g.setFont (titleFont);
    g.drawText (title, layout.title, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (labelColour));
    g.setFont (titleFont.withHeight (10.5f));
    g.drawText ("CATEGORIES", layout.categoryLabel, juce::Justification::centredLeft, true);
    g.drawText (showingRecent ? "RECENT" : "PATTERNS", layout.patternLabel, juce::Justification::centredLeft, true);

    // A notice is painted only when there is text and the label row has room for the bar.
    if (notice.isNotEmpty() && ! layout.notice.isEmpty())
    {
        // Insetting by half a pixel puts the 1 px outline on pixel centres.
        const auto bar = layout.notice.toFloat().reduced (0.5f);
        g.setColour (KadroUi::bgPanel);
        g.fillRoundedRectangle (bar, 6.0f);
        g.setColour (KadroUi::accentWarning);
        g.drawRoundedRectangle (bar, 6.0f, 1.0f);
        g.setFont (getNoticeFont());
        g.drawFittedText (notice, layout.noticeText, juce::Justification::centredLeft, 1);
    }

    g.setColour (juce::Colour (panelOutlineColour));
    // The outline is drawn last, so it lies over the header fill. Reduced by 1 with a 2 px stroke,
    // it stays inside the panel rectangle.
    g.drawRoundedRectangle (panel.reduced (1.0f), 6.0f, 2.0f);
}

juce::Font PresetSelectOverlay::getNoticeFont()
{
    // As the name prompt's error row.
    return juce::Font (12.0f, juce::Font::bold);
}

//==============================================================================
void PresetSelectOverlay::applyButtonColours (juce::Button& button, const ButtonColours& colours)
{
    // On and off ids get the same colours, so the button's toggle state does not change its look.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colours.fill));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours.fill));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (colours.text));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (colours.text));
    button.setColour (BrowserButtonLookAndFeel::outlineColourId, juce::Colour (colours.outline));
    button.setColour (BrowserButtonLookAndFeel::accentBarColourId, juce::Colour (colours.accentBar));
}

void PresetSelectOverlay::updateSectionButtonColours()
{
    for (int i = 0; i < sectionButtons.size(); ++i)
    {
        // The selected role wins over the current role. While Recent is showing, no category is
        // painted as selected, but the current pattern's category keeps its current colours.
        const bool selected = i == selectedSectionIndex && ! showingRecent;
        const bool current = i == currentSectionIndex;
        applyButtonColours (*sectionButtons[i], selected ? selectedColours : current ? currentColours : normalColours);
    }
}

void PresetSelectOverlay::updatePatternButtonColours()
{
    for (int j = 0; j < patternButtons.size(); ++j)
    {
        const bool selected = j == highlightedRow;
        // The size check keeps a button beyond visibleEntries from reading past the vector. Every
        // row whose entry is the current pattern gets the current colours.
        const bool current = j < (int) visibleEntries.size()
                             && visibleEntries[(size_t) j].globalIndex == currentGlobalIndex;
        applyButtonColours (*patternButtons[j], selected ? selectedColours : current ? currentColours : normalColours);
    }
}

void PresetSelectOverlay::updateRecentButtonColours()
{
    // The same fill and text as selectedColours while Recent is showing; otherwise the normal fill
    // with the label colour.
    const auto fill = juce::Colour (showingRecent ? 0xff343a50 : 0xff24273a);
    const auto text = juce::Colour (showingRecent ? 0xfff4f7ff : 0xffa5adcb);
    recentButton.setColour (juce::TextButton::buttonColourId, fill);
    recentButton.setColour (juce::TextButton::buttonOnColourId, fill);
    recentButton.setColour (juce::TextButton::textColourOffId, text);
    recentButton.setColour (juce::TextButton::textColourOnId, text);
}

//==============================================================================
void PresetSelectOverlay::BrowserButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                         const juce::Colour&, bool highlighted,
                                                                         bool down)
{
    // Inset by half a pixel so the 1 px outline falls on pixel centres.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f);

    // The colour comes from the button's own id rather than the passed background colour. Hover
    // brightens it and a press darkens it; when both apply, both are used.
    auto fill = button.findColour (juce::TextButton::buttonColourId);
    if (highlighted)
        fill = fill.brighter (0.08f);
    if (down)
        fill = fill.darker (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);

    const auto accent = button.findColour (accentBarColourId);
    float outlineWidth = 1.0f;

    // A transparent accent colour means no bar. With a bar, the outline thickens to 1.4 and is
    // drawn over the bar's left edge.
    if (! accent.isTransparent())
    {
        g.setColour (accent);
        g.fillRoundedRectangle (juce::Rectangle<float> (0.5f, 4.5f, 3.0f, (float) button.getHeight() - 9.0f), 1.5f);
        outlineWidth = 1.4f;
    }

    g.setColour (button.findColour (outlineColourId));
    g.drawRoundedRectangle (r, 6.0f, outlineWidth);
}

void PresetSelectOverlay::BrowserButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                                   bool, bool)
{
    const bool withBar = ! button.findColour (accentBarColourId).isTransparent();

    // Only the off-state text colour is read, which applyButtonColours sets equal to the on-state
    // one.
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.setFont (withBar ? juce::Font (13.0f, juce::Font::bold) : juce::Font (12.5f, juce::Font::plain));

    const int x = withBar ? 10 : 8;
    int textWidth = button.getWidth() - (withBar ? 20 : 16);

    // A button whose hasUserBadge property is true gives up 48 px on the right, never going below
    // zero. A 287-wide button with a bar gets 267 px for text, or 219 with the badge.
    if ((bool) button.getProperties().getWithDefault ("hasUserBadge", false))
        textWidth -= juce::jmin (textWidth, 48);

    g.drawFittedText (button.getButtonText(), juce::Rectangle<int> (x, 1, juce::jmax (0, textWidth), button.getHeight() - 2),
                      juce::Justification::centredLeft, 1);
}

void PresetSelectOverlay::PatternButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The badge is drawn after the base button so that it lies on top of the face.
    juce::TextButton::paintButton (g, highlighted, down);

    if (! isUser)
        return;

    // For a button at least 44 wide, the badge spans from width - 40 to width - 4, 36 px, which
    // stays inside the 48 px the text gives up.
    const int b = juce::jmin (getWidth(), 44);
    const juce::Rectangle<float> badge ((float) (getWidth() - b + 4), 6.0f, (float) (b - 8), (float) (getHeight() - 12));
    const juce::Colour colour (badgeColour);

    // The badge's fill grows stronger while the button is hovered or pressed.
    g.setColour (colour.withAlpha ((highlighted || down) ? 0.24f : 0.16f));
    g.fillRoundedRectangle (badge, 6.0f);

    g.setColour (colour.withAlpha ((juce::uint8) 0xc7));
    g.drawRoundedRectangle (badge, 6.0f, 1.1f);

    g.setColour (colour.brighter (0.12f));
    g.setFont (juce::Font (8.5f, juce::Font::bold));
    g.drawFittedText ("USER", badge.toNearestInt().reduced (3, 0), juce::Justification::centred, 1);
}
