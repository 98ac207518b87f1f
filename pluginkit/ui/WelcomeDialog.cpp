/*
 * Shows a welcome panel over a scrim: a description, a privacy summary, a telemetry toggle, a
 * terms link and a Continue button. showIfNeeded makes it visible only when the TelemetryClient
 * wants a welcome, and loads the toggle with any stored decision. Continue, through complete,
 * writes the toggle's state to the client, acknowledges the welcome, hides the dialog and only
 * then calls onContinue. getDialogBounds sizes the panel from the measured heights of the two
 * texts, and getLayout splits the panel into header, body and footer. resized places the children
 * from that layout and keeps the text areas for paint, which recomputes the panel, header and
 * footer with the same formulas.
 */
#include "WelcomeDialog.h"

#include "pluginkit/services/TelemetryClient.h"

namespace mirale
{
namespace
{
using juce::Colour;

// Shared by the body texts, the link, the toggle label and the button labels.
constexpr float textSize = 13.5f;
constexpr float panelCorner = 6.0f;
constexpr int maxPanelWidth = 540;

// The fixed part of the panel's height: header 45, 10 above and 10 below the
// body, a gap of 6, the "Privacy" heading 18, the toggle 22 and the footer 40.
constexpr int fixedPanelHeight = 151;

// Used both to measure and to draw, so a measured height matches the drawn text.
juce::AttributedString wrappedText (const juce::String& text, float fontSize, juce::Colour colour)
{
    juce::AttributedString string;
    string.setLineSpacing (2.0f);
    string.setJustification (juce::Justification::topLeft);
    string.append (text, juce::Font (fontSize), colour);
    return string;
}

int getWrappedTextHeight (const juce::String& text, int width, float fontSize)
{
    juce::TextLayout layout;
    layout.createLayout (wrappedText (text, fontSize, Colour (WelcomeDialog::kTextColour)), (float) juce::jmax (width, 1));
    // Rounds the height up and keeps at least one pixel: 37.2 becomes 38. A zero width is raised
    // to 1 before layout.
    return juce::jmax (1, (int) (layout.getHeight() + 0.999f));
}

void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontSize, juce::Colour colour)
{
    juce::TextLayout layout;
    layout.createLayout (wrappedText (text, fontSize, colour), (float) area.getWidth(), (float) area.getHeight());
    layout.draw (g, area.toFloat());
}

// A rectangle with only its top or only its bottom corners rounded.
juce::Path bandPath (juce::Rectangle<int> r, bool roundTop)
{
    juce::Path path;
    // The four flags are top-left, top-right, bottom-left and bottom-right, so the header band
    // rounds its top and the footer band rounds its bottom.
    path.addRoundedRectangle ((float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight(),
                              panelCorner, panelCorner, roundTop, roundTop, ! roundTop, ! roundTop);
    return path;
}
} // namespace

//==============================================================================
WelcomeDialog::LinkButton::LinkButton (const juce::String& linkText, const juce::String& target)
    : OpenerLink (linkText, target)
{
}

void WelcomeDialog::LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = findColour (juce::HyperlinkButton::textColourId);

    if (highlighted)
        colour = Colour (kAccentHoverColour).withAlpha (down ? 0.95f : 0.88f);

    g.setColour (colour);
    g.setFont (juce::Font (textSize, juce::Font::bold));
    // Text is inset one pixel on each side and cut off with an ellipsis if it does not fit.
    g.drawText (getButtonText(), 1, 0, juce::jmax (getWidth() - 2, 0), getHeight(), juce::Justification::centredLeft, true);
}

//==============================================================================
WelcomeDialog::WelcomeDialog (TelemetryClient& telemetryClient, Config config)
    : telemetry (telemetryClient),
      productName (telemetryClient.getDisplayName().trim()),
      description (config.description.trim()),
      termsLink ("Terms & Privacy", config.termsUrl),
      continueButton ("Continue")
{
    if (productName.isEmpty())
        productName = "Product";

    setName ("Welcome to " + productName);
    // The scrim fills the component, so while the dialog is visible, clicks over the scrim land on
    // it and not on what lies beneath.
    setInterceptsMouseClicks (true, true);

    // Cleared again in the destructor, so the buttons hold no pointer to the look-and-feel once it
    // is gone.
    telemetryToggle.setLookAndFeel (&toggleLookAndFeel);
    telemetryToggle.setButtonText ("Help improve " + productName);
    // Always unticked here; showIfNeeded sets the real state before showing.
    telemetryToggle.setToggleState (false, juce::dontSendNotification);
    telemetryToggle.setColour (juce::ToggleButton::textColourId, Colour (kTextColour));
    telemetryToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    telemetryToggle.setTooltip (TelemetryClient::getSummaryDisclosureText());
    addAndMakeVisible (telemetryToggle);

    termsLink.setColour (juce::HyperlinkButton::textColourId, Colour (kAccentColour));
    termsLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (termsLink);

    continueButton.setLookAndFeel (&buttonLookAndFeel);
    // DialogButtonLookAndFeel reads this property to give the button an accent outline instead of
    // the border colour.
    continueButton.getProperties().set ("isPrimary", true);
    continueButton.setColour (juce::TextButton::buttonColourId, Colour (kAccentColour));
    continueButton.setColour (juce::TextButton::textColourOffId, Colour (kDialogColour));
    continueButton.setColour (juce::TextButton::textColourOnId, Colour (kDialogColour));
    continueButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    continueButton.onClick = [this] { complete(); };
    addAndMakeVisible (continueButton);

    // Hidden until showIfNeeded finds a welcome is wanted.
    setVisible (false);
}

WelcomeDialog::~WelcomeDialog()
{
    telemetryToggle.setLookAndFeel (nullptr);
    continueButton.setLookAndFeel (nullptr);
}

bool WelcomeDialog::showIfNeeded()
{
    if (! telemetry.shouldShowWelcome())
        return false;

    // A choice stored earlier, under any consent or welcome version, is shown
    // as stored; a user who was never asked has not agreed yet.
    telemetryToggle.setToggleState (telemetry.getStoredConsentDecision().value_or (false), juce::dontSendNotification);
    setVisible (true);
    return true;
}

void WelcomeDialog::complete()
{
    // Read once, so the client and the callback get the same value.
    const bool enabled = telemetryToggle.getToggleState();

    telemetry.setTelemetryEnabled (enabled);
    telemetry.acknowledgeWelcome();
    setVisible (false);

    // The owner may rebuild or delete the dialog from here.
    if (auto callback = onContinue)
        callback (enabled);
}

//==============================================================================
juce::Rectangle<int> WelcomeDialog::getDialogBounds (juce::Rectangle<int> area) const
{
    // Leaves 12 pixels on each side horizontally and 4 above and below.
    const int availableWidth = juce::jmax (0, area.getWidth() - 24);
    const int availableHeight = juce::jmax (0, area.getHeight() - 8);
    const int width = juce::jmin (availableWidth, maxPanelWidth);
    // Matches getLayout's contentWidth (panel width less 18 on each side), so the text is measured
    // at the width it is drawn.
    const int textWidth = juce::jmax (1, width - 36);

    const int descriptionHeight = juce::jmax (18, getWrappedTextHeight (description, textWidth, textSize));
    const int privacyHeight = getWrappedTextHeight (TelemetryClient::getSummaryDisclosureText(), textWidth, textSize);
    // Example: an 800x600 area gives width 540 and text width 504. A description of 36 and privacy
    // text of 54 give 36 + 54 + 151 = 241, so the panel sits at x = 12 + 236 / 2 = 130 and y = 4 +
    // 351 / 2 = 179.
    const int height = juce::jmin (availableHeight, descriptionHeight + privacyHeight + fixedPanelHeight);

    return { area.getX() + 12 + (availableWidth - width) / 2,
             area.getY() + 4 + (availableHeight - height) / 2,
             width, height };
}

WelcomeDialog::Layout WelcomeDialog::getLayout (juce::Rectangle<int> area) const
{
    Layout l;
    l.panel = getDialogBounds (area);

    const int x = l.panel.getX(), y = l.panel.getY(), w = l.panel.getWidth(), h = l.panel.getHeight();
    // In a panel shorter than 85 the header keeps its 45 first and the footer shrinks, down to
    // nothing.
    l.headerHeight = juce::jmin (h, 45);
    l.footerHeight = juce::jmin (h - l.headerHeight, 40);
    l.footerTop = y + h - l.footerHeight;

    const int contentX = x + 18;
    const int contentWidth = juce::jmax (0, w - 36);

    // Footer row: Continue right-aligned, the link at the left.
    const int rowTop = l.footerTop + 6;
    // The row sits 6 pixels inside the footer at top and bottom; a footer under 12 leaves it zero
    // high.
    const int rowHeight = juce::jmax (0, juce::jmax (0, l.footerHeight) - 12);
    const int continueWidth = juce::jmin (contentWidth, 88);
    l.continueButton = { contentX + contentWidth - continueWidth, rowTop, continueWidth, rowHeight };
    // The link gets up to 144 pixels of whatever width Continue leaves, and none if Continue takes
    // it all.
    l.termsLink = { contentX, rowTop, juce::jmax (0, juce::jmin (contentWidth - continueWidth, 144)), rowHeight };

    // Body: stacked from the top; when room runs out the lowest items give
    // way first.
    int top = y + l.headerHeight + 10;
    // The 20 is the 10-pixel gap above and below the body.
    int room = juce::jmax (0, h - l.headerHeight - l.footerHeight - 20);

    // Each call hands out at most the remaining room and moves top down. Once room is used up, the
    // later items get zero height, so the privacy text goes first, then the toggle and the
    // heading.
    const auto take = [&] (int wanted)
    {
        const int height = juce::jmin (wanted, room);
        const juce::Rectangle<int> r (contentX, top, contentWidth, height);
        top += height;
        room -= height;
        return r;
    };

    l.descriptionArea = take (juce::jmax (18, getWrappedTextHeight (description, contentWidth, textSize)));
    // The gap below the description; its rectangle is not kept.
    take (6);
    l.privacyTitleArea = take (18);
    l.toggle = take (22);
    l.privacyTextArea = take (getWrappedTextHeight (TelemetryClient::getSummaryDisclosureText(), contentWidth, textSize));
    return l;
}

void WelcomeDialog::resized()
{
    const auto l = getLayout (getLocalBounds());

    continueButton.setBounds (l.continueButton);
    termsLink.setBounds (l.termsLink);
    telemetryToggle.setBounds (l.toggle);
    // The text areas are only kept for paint; they belong to no child component.
    descriptionArea = l.descriptionArea;
    privacyTitleArea = l.privacyTitleArea;
    privacyTextArea = l.privacyTextArea;
}

void WelcomeDialog::paint (juce::Graphics& g)
{
    // Recomputed with getLayout's formulas rather than stored, so the two must be changed
    // together.
    const auto panel = getDialogBounds (getLocalBounds());
    const int x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();
    // Inset by half a pixel and one pixel smaller, so the outline stroke falls on the panel's own
    // edge pixels.
    const juce::Rectangle<float> outline ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0));
    const int headerHeight = juce::jmin (h, 45);
    const int footerHeight = juce::jmin (h - headerHeight, 40);
    const int footerTop = y + h - footerHeight;

    // The scrim covers the whole component before the panel is drawn on it.
    g.fillAll (Colour (kScrimColour));

    g.setColour (Colour (kDialogColour));
    g.fillRoundedRectangle (outline, panelCorner);

    g.setColour (Colour (kHeaderColour));
    g.fillPath (bandPath ({ x, y, w, headerHeight }, true));

    g.setColour (Colour (kTextColour));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawFittedText ("Welcome to " + productName, { x + 18, y, juce::jmax (w - 36, 0), headerHeight },
                      juce::Justification::centredLeft, 1);

    // Footer band; its bottom corners follow the panel's.
    g.setColour (Colour (kFooterColour).withAlpha (0.72f));
    g.fillPath (bandPath ({ x, footerTop, w, footerHeight }, false));
    g.setColour (Colour (kBorderColour).withAlpha (0.38f));
    // A one-pixel line across the footer's top edge, stopping a pixel short of each side.
    g.drawLine ((float) x + 1.0f, (float) footerTop, (float) (x + w) - 1.0f, (float) footerTop, 1.0f);

    drawWrappedText (g, description, descriptionArea, textSize, Colour (kTextColour));

    g.setColour (Colour (kAccentColour));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawFittedText ("Privacy", privacyTitleArea, juce::Justification::centredLeft, 1);

    drawWrappedText (g, TelemetryClient::getSummaryDisclosureText(), privacyTextArea, textSize,
                     Colour (kTextColour).withAlpha (0.9f));

    g.setColour (Colour (kBorderColour));
    // Drawn last, so the border lies over the header and footer bands.
    g.drawRoundedRectangle (outline, panelCorner, 2.0f);
}

//==============================================================================
void WelcomeDialog::ToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                         bool highlighted, bool down)
{
    const auto b = button.getLocalBounds();
    const int boxColumn = juce::jmin (b.getWidth(), 20);
    // The 15-pixel box is centred in a column of up to 20 pixels. A 22-high button gives ox 2.5
    // and oy 3.5.
    const float ox = (float) (b.getX() + (boxColumn - 16) / 2) + 0.5f;
    const float oy = (float) (b.getY() + (b.getHeight() - 16) / 2) + 0.5f;
    const juce::Rectangle<float> box (ox, oy, 15.0f, 15.0f);

    auto fill = Colour (highlighted ? kHoverColour : kRaisedColour);

    if (down)
        fill = fill.interpolatedWith (Colour (kAccentColour), 0.14f);

    g.setColour (fill);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (Colour (kBorderColour));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    if (button.getToggleState())
    {
        juce::Path tick;
        // Tick points are offsets inside the 15-pixel box, from the left middle down to the bottom
        // and up to the top right.
        tick.startNewSubPath (ox + 3.0f, oy + 7.5f);
        tick.lineTo (ox + 6.5f, oy + 15.0f - 3.2f);
        tick.lineTo (ox + 15.0f - 2.6f, oy + 3.2f);
        g.setColour (Colour (kTextColour));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (textSize, juce::Font::bold));
    // The label starts 4 pixels after the box column, on one line.
    g.drawFittedText (button.getButtonText(),
                      { b.getX() + boxColumn + 4, b.getY(), juce::jmax (b.getWidth() - boxColumn - 4, 0), b.getHeight() },
                      juce::Justification::centredLeft, 1);

    // The focus ring outlines the whole button, label included.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (Colour (kAccentColour).withAlpha (0.72f));
        g.drawRoundedRectangle ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f, (float) juce::jmax (b.getWidth() - 1, 0),
                                (float) juce::jmax (b.getHeight() - 1, 0), 4.0f, 1.0f);
    }
}

//==============================================================================
void WelcomeDialog::DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                   const juce::Colour& colour, bool highlighted, bool down)
{
    // Half-pixel inset so the one-pixel outline stays within the button.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (button.getWidth() - 1, 0),
                                    (float) juce::jmax (button.getHeight() - 1, 0));
    const Colour accent (kAccentColour);

    auto fill = colour;

    if (highlighted)
        fill = fill.interpolatedWith (accent, 0.14f);

    // Pressing while hovered applies both mixes, 14% and then 24% accent.
    if (down)
        fill = fill.interpolatedWith (accent, 0.24f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, panelCorner);

    // Buttons without the property count as not primary and get the border colour.
    const bool primary = static_cast<bool> (button.getProperties().getWithDefault ("isPrimary", false));
    g.setColour (primary ? accent : Colour (kBorderColour));
    g.drawRoundedRectangle (r, panelCorner, 1.0f);

    if (button.hasKeyboardFocus (true))
    {
        g.setColour (Colour (kTextColour).withAlpha (0.82f));
        g.drawRoundedRectangle (r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f),
                                juce::jmax (r.getHeight() - 4.0f, 0.0f), 4.0f, 1.0f);
    }
}

void WelcomeDialog::DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Continue sets both text colours alike, so its toggle state does not change its text.
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                           : juce::TextButton::textColourOffId));
    g.setFont (juce::Font (textSize, juce::Font::bold));
    // Text is inset 6 pixels on each side and fitted to one centred line.
    g.drawFittedText (button.getButtonText(),
                      { 6, 0, juce::jmax (button.getWidth() - 12, 0), juce::jmax (button.getHeight(), 0) },
                      juce::Justification::centred, 1);
}
} // namespace mirale
