/*
 * Draws a help panel over the whole component and handles its buttons and keys. getLayout turns
 * the component size into a set of rectangles, and resized and paint both call it with the same
 * arguments, so child bounds and painted bands agree. The constructor sets the viewport around the
 * Content member, the Close button and four SVG icon buttons, each of which opens a fixed or
 * configured address, and leaves the dialog hidden. Close and an unmodified Escape both go through
 * hideAndNotify, which hides the dialog before raising onClose. The nested LookAndFeel styles text
 * buttons and tooltips in the dialog's own colours.
 */
#include "HelpDialog.h"

#include "MakerLinks.h"

namespace mirale
{
namespace
{
using juce::Colour;

// Panel limits and fixed parts of the frame.
constexpr int maxPanelWidth = 880;
constexpr int maxPanelHeight = 680;
constexpr int maxMargin = 40;
constexpr int headerHeight = 55;
constexpr int footerHeight = 38;
constexpr int sideInset = 25;
constexpr float panelCorner = 6.0f;

// The header icons: 24 x 24 line drawings in the text colour, which the
// hover and pressed images turn white.
constexpr const char* websiteSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<circle cx="12" cy="12" r="8.5" fill="none" stroke="#cad3f5" stroke-width="1.8"/>)"
    R"(<path d="M3.5 12h17M12 3.5c4.5 5 4.5 12 0 17-4.5-5-4.5-12 0-17z" fill="none" stroke="#cad3f5" stroke-width="1.8"/>)"
    R"(</svg>)";

constexpr const char* communitySvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<path d="M7.5 7.5c3-1.2 6-1.2 9 0 1.3 2.1 2 4.4 2.1 7-1.1.9-2.2 1.5-3.4 1.9l-.9-1.3c-1.5.4-3.1.4-4.6 0l-.9 1.3c-1.2-.4-2.3-1-3.4-1.9.1-2.6.8-4.9 2.1-7z" fill="none" stroke="#cad3f5" stroke-width="1.8"/>)"
    R"(<circle cx="9.5" cy="12" r="1" fill="#cad3f5"/>)"
    R"(<circle cx="14.5" cy="12" r="1" fill="#cad3f5"/>)"
    R"(</svg>)";

constexpr const char* contactSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<rect x="4" y="6" width="16" height="12" rx="2" fill="none" stroke="#cad3f5" stroke-width="1.8"/>)"
    R"(<path d="m5 8 7 5 7-5" fill="none" stroke="#cad3f5" stroke-width="1.8"/>)"
    R"(</svg>)";

constexpr const char* guideSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<path d="M4 5.5c3 0 5 .7 8 2.3v11c-3-1.6-5-2.3-8-2.3zm16 0c-3 0-5 .7-8 2.3v11c3-1.6 5-2.3 8-2.3z" fill="none" stroke="#cad3f5" stroke-width="1.8" stroke-linejoin="round"/>)"
    R"(</svg>)";

// JUCE 7 reads SVG from a parsed XML element; nothing when the text does not
// parse or draws nothing.
std::unique_ptr<juce::Drawable> parseSvg (const char* svgText)
{
    // XmlDocument::parse yields null for text that is not well-formed XML, so a bad string falls
    // through to nullptr here and never reaches the SVG parser.
    if (auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (svgText)))
        return juce::Drawable::createFromSVG (*xml);

    return nullptr;
}
} // namespace

//==============================================================================
HelpDialog::Layout HelpDialog::getLayout (int width, int height, bool showsGuide)
{
    Layout l;

    // Sizes are clamped first, so zero or negative input gives zero-sized rectangles and never
    // negative ones. At 1000 x 800 the margin is 40, the available area 920 x 720, the panel 880 x
    // 680 centred at (60, 60) and the inner width 830.
    const int w = juce::jmax (0, width);
    const int h = juce::jmax (0, height);
    // The margin is a twelfth of the shorter side, capped at 40; at 300 x 240 it is 20.
    const int margin = juce::jmin (juce::jmin (w, h) / 12, maxMargin);
    const int availableWidth = juce::jmax (w - 2 * margin, 0);
    const int availableHeight = juce::jmax (h - 2 * margin, 0);
    const int pw = juce::jmin (availableWidth, maxPanelWidth);
    const int ph = juce::jmin (availableHeight, maxPanelHeight);
    const int px = margin + (availableWidth - pw) / 2;
    const int py = margin + (availableHeight - ph) / 2;
    const int iw = juce::jmax (pw - 2 * sideInset, 0);

    l.panel = { px, py, pw, ph };
    l.header = { px, py, pw, headerHeight };
    // A width of pw - 265 ends the title 15 pixels before the first icon slot, which sits at px +
    // pw - 225 when the guide is shown. jmax keeps the title at least 1 pixel wide on tiny panels.
    l.titleBox = { px + sideInset, py, juce::jmax (pw - 265, 1), headerHeight };
    l.footer = { px, py + ph - footerHeight, pw, footerHeight };

    const int versionWidth = juce::jmin (iw, 90);
    // Right-aligned to the inner edge, at most 90 wide and never wider than the inner width.
    l.versionBox = { px + sideInset + iw - versionWidth, l.footer.getY(), versionWidth, footerHeight };

    // Flush with the right inner edge; in the 1000 x 800 example Close is at (847, 75).
    l.closeButton = { px + sideInset + iw - 68, py + 15, 68, 24 };

    // The icon row stays right-aligned 18 pixels left of Close.
    int x = l.closeButton.getX() - 132 + (showsGuide ? 0 : 30);

    // Icons are 24 wide on a 30-pixel pitch. With the guide, x starts at 847 - 132 = 715, giving
    // 715, 745, 775 and 805. Without it, the three icons start 30 further right, so the contact
    // icon takes the guide's last slot.
    for (auto* icon : { &l.websiteIcon, &l.communityIcon, &l.contactIcon })
    {
        *icon = { x, l.closeButton.getY(), 24, 24 };
        x += 30;
    }

    // Without a guide address guideIcon stays an empty rectangle, and resized hands that to the
    // hidden guide button.
    if (showsGuide)
        l.guideIcon = { x, l.closeButton.getY(), 24, 24 };

    // Header and footer are clamped to the panel height so the body never goes negative. In the
    // example the viewport is 860 x 567 at (70, 125).
    const int head = juce::jmin (ph, headerHeight);
    const int bodyHeight = ph - head;
    const int foot = juce::jmin (bodyHeight, footerHeight);

    l.viewport = { px + 10, py + head + 10, juce::jmax (pw - 20, 0), juce::jmax (bodyHeight - foot - 20, 0) };
    // 12 pixels narrower than the viewport to leave room for the 6-pixel scrollbar, and at least 1
    // so text layout always gets a positive width; the example gives 848.
    l.contentWidth = juce::jmax (l.viewport.getWidth() - 12, 1);
    return l;
}

//==============================================================================
HelpDialog::HelpDialog (HelpDialogConfig configToUse)
    : config (std::move (configToUse))
{
    // The content is a member, so false keeps the viewport from deleting it.
    viewport.setViewedComponent (&content, false);
    // Vertical bar only and no horizontal scrolling, because layout fits the content to the width
    // the viewport is given.
    viewport.setScrollBarsShown (true, false, true, false);
    // The arguments are horizontal then vertical, so a single step scrolls the content by 48
    // pixels.
    viewport.setSingleStepSizes (16, 48);
    viewport.setScrollBarThickness (6);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, Colour (accentColour));

    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setTitle ("Help & Privacy");
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (viewport);

    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Close shares hideAndNotify with Escape, so both hide first and then raise onClose.
    closeButton.onClick = [this] { hideAndNotify(); };
    addAndMakeVisible (closeButton);

    // Each icon's click opens the address passed here. The contact icon gets an empty address
    // because its onClick is replaced below.
    setupIcon (websiteButton, websiteSvg, "Open Mirale website", MakerLinks::homePage());
    setupIcon (communityButton, communitySvg, "Join Mirale on Discord", MakerLinks::communityInvite());
    setupIcon (contactButton, contactSvg, "Contact MIRALE support", {});
    setupIcon (guideButton, guideSvg, "Open " + config.productName + " user guide", config.guideUrl);

    // The callback is copied before the call, so it runs on its own copy even if it reassigns
    // onContactSupport. With no callback set, the contact page opens instead.
    contactButton.onClick = [this]
    {
        if (auto callback = onContactSupport)
            callback();
        else
            openLink (MakerLinks::contactPage());
    };

    // Uses the same test as resized and paint, so a hidden guide button never has a slot reserved
    // in the icon row.
    guideButton.setVisible (config.guideUrl.isNotEmpty());
    // The dialog starts hidden; the owner shows it.
    setVisible (false);
}

HelpDialog::~HelpDialog()
{
    // The content is detached and both look-and-feel pointers are cleared here because the
    // lookAndFeel member is destroyed before the Component base that still points at it.
    viewport.setViewedComponent (nullptr, false);
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void HelpDialog::setupIcon (juce::DrawableButton& button, const char* svgText, const juce::String& tooltip,
                            const juce::String& url)
{
    // When the SVG does not parse, the button gets no images but still gets its tooltip, cursor
    // and click handler. The hover and pressed image is a copy with the text colour swapped for
    // white.
    if (auto normal = parseSvg (svgText))
    {
        auto highlighted = normal->createCopy();
        highlighted->replaceColour (Colour (textColour), juce::Colours::white);
        button.setImages (normal.get(), highlighted.get(), highlighted.get());
    }

    button.setTooltip (tooltip);
    button.setEdgeIndent (2);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The address is captured by value, so the handler keeps its own string.
    button.onClick = [url] { openLink (url); };
    addAndMakeVisible (button);
}

void HelpDialog::hideAndNotify()
{
    // The dialog is hidden first so that onClose, which may delete it, runs last. The local copy
    // of the callback survives that deletion, and no member is touched after the call.
    setVisible (false);

    // The owner may rebuild or delete the dialog from here.
    if (auto callback = onClose)
        callback();
}

//==============================================================================
void HelpDialog::resized()
{
    // The same showsGuide test as the constructor's visibility rule, so bounds and visibility
    // match.
    const auto l = getLayout (getWidth(), getHeight(), config.guideUrl.isNotEmpty());

    closeButton.setBounds (l.closeButton);
    websiteButton.setBounds (l.websiteIcon);
    communityButton.setBounds (l.communityIcon);
    contactButton.setBounds (l.contactIcon);
    guideButton.setBounds (l.guideIcon);
    viewport.setBounds (l.viewport);

    // Re-creates the content's text blocks at the new width on every resize, and picks up
    // latestVersion. This is why the owner calls resized after writing the content's fields.
    content.layout (l.contentWidth);
    repaint();
}

void HelpDialog::paint (juce::Graphics& g)
{
    const auto l = getLayout (getWidth(), getHeight(), config.guideUrl.isNotEmpty());
    const auto panel = l.panel.toFloat();

    // The translucent overlay fills the whole component and dims what lies around the panel.
    g.fillAll (Colour (overlayColour));

    g.setColour (Colour (panelColour));
    g.fillRoundedRectangle (panel, panelCorner);

    // Header band with rounded top corners only.
    g.setColour (Colour (bandColour));
    // The rounded fill gives round top corners. The square fill below the top 6 pixels squares off
    // the bottom corners where the band meets the body.
    g.fillRoundedRectangle (l.header.toFloat(), panelCorner);
    g.fillRect (l.header.withTrimmedTop ((int) panelCorner));

    g.setColour (Colour (textColour));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    // Keeps the title on one line, squeezing it to as little as 75% of its width before
    // truncating.
    g.drawFittedText ("Help & Privacy", l.titleBox, juce::Justification::centredLeft, 1, 0.75f);

    // Footer band; its bottom corners follow the panel's.
    juce::Path footerBand;
    // The four corner flags are top-left, top-right, bottom-left and bottom-right, so only the
    // bottom corners are rounded.
    footerBand.addRoundedRectangle ((float) l.footer.getX(), (float) l.footer.getY(), (float) l.footer.getWidth(),
                                    (float) l.footer.getHeight(), panelCorner, panelCorner, false, false, true, true);
    g.setColour (Colour (bandColour));
    g.fillPath (footerBand);
    g.setColour (Colour (footerLineColour));
    // A one-pixel divider along the footer's top edge.
    g.fillRect (l.footer.getX(), l.footer.getY(), l.footer.getWidth(), 1);

    g.setColour (Colour (secondaryTextColour));
    g.setFont (juce::Font (12.0f));
    g.drawText ("v" + config.version, l.versionBox, juce::Justification::centredRight, true);

    g.setColour (Colour (outlineColour));
    // The half-pixel inset keeps the 1-pixel outline on whole pixels inside the panel, and jmax
    // avoids a negative size for an empty panel.
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (panel.getWidth() - 1.0f, 0.0f),
                            juce::jmax (panel.getHeight() - 1.0f, 0.0f), panelCorner, 1.0f);
}

bool HelpDialog::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Only a plain Escape closes the dialog; with Shift, Ctrl or Alt held, the key goes to the
    // viewport like any other.
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        hideAndNotify();
        return true;
    }

    // Passing other keys to the viewport lets arrow and page keys scroll the content. A false
    // result leaves the key to the parent components.
    return viewport.keyPressed (key);
}

//==============================================================================
HelpDialog::LookAndFeel::LookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, Colour (boxColour));
    setColour (juce::TextButton::textColourOffId, Colour (textColour));
    setColour (juce::TextButton::textColourOnId, Colour (textColour));
    setColour (juce::ToggleButton::textColourId, Colour (textColour));
    setColour (juce::ToggleButton::tickColourId, Colour (accentColour));
    setColour (juce::TooltipWindow::backgroundColourId, Colour (boxColour));
    setColour (juce::TooltipWindow::textColourId, Colour (textColour));
    setColour (juce::TooltipWindow::outlineColourId, Colour (outlineColour));
}

void HelpDialog::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool highlighted, bool down)
{
    // The supplied background colour is ignored: every text button starts from boxColour,
    // brightened more when pressed than when hovered.
    auto base = Colour (boxColour);

    if (down)
        base = base.brighter (0.15f);
    else if (highlighted)
        base = base.brighter (0.07f);

    // The half-pixel inset keeps the 1-pixel outline inside the button's bounds.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                    juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));

    g.setColour (base);
    g.fillRoundedRectangle (r, 4.0f);

    // The outline turns accent-coloured when the button or one of its children has keyboard focus.
    const bool focused = button.hasKeyboardFocus (true);
    g.setColour (Colour (focused ? accentColour : buttonOutlineColour));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

juce::Font HelpDialog::LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Every text button gets a 13-point font, whatever its height.
    return juce::Font (13.0f);
}
} // namespace mirale
