/*
 * Builds and paints the scrolling body of the help dialog. The constructor creates the links, the
 * consent toggle, the copy button and the id label once. layout(width) clears and re-creates every
 * text block from top to bottom, advancing a running y, places the children, hides the parts whose
 * config or owner-written fields are empty, and sets the content's size. paint only draws the two
 * boxes and the stored text layouts, so nothing shows until layout has run. The constructor reads
 * owner.config, which the owner declares before its content member, so config is built first.
 */
#include "HelpDialog.h"

#include "MakerLinks.h"
#include "pluginkit/services/TelemetryClient.h"
#include "pluginkit/services/UpdateChecker.h"

namespace mirale
{
namespace
{
using juce::Colour;

// The left inset is also the top padding of the content.
constexpr int leftInset = 20;
constexpr float headingHeight = 18.0f;
constexpr float bodyHeight = 14.0f;
constexpr int copiedCaptionMs = 1200;

void styleLink (juce::HyperlinkButton& link, juce::uint32 colour)
{
    link.setFont (juce::Font (14.0f, juce::Font::bold), false, juce::Justification::centredLeft);
    link.setColour (juce::HyperlinkButton::textColourId, Colour (colour));
    link.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace

HelpDialog::Content::Content (HelpDialog& ownerDialog)
    : owner (ownerDialog),
      mcpLink ("Set up Mirale MCP", MakerLinks::mcpSetupPage()),
      termsLink ("Terms & Privacy", MakerLinks::termsPage()),
      noticesLink ("Third-party notices", MakerLinks::noticesPage()),
      creditsLink (ownerDialog.config.creditsLinkText, ownerDialog.config.creditsUrl)
{
    for (auto* link : { &updateLink, &mcpLink, &termsLink, &noticesLink, &creditsLink })
    {
        // The update link takes the update colour; every other link takes the accent colour.
        styleLink (*link, link == &updateLink ? updateColour : accentColour);
        addAndMakeVisible (*link);
    }

    // The download address comes from the update checker; only an address it
    // accepts (an https link of URL-safe characters) is ever opened.
    updateLink.acceptsTarget = [] (const juce::String& url) { return UpdateChecker::acceptedLink (url) == url; };

    const auto& productName = owner.config.productName;

    telemetryToggle.setButtonText ("Help improve " + productName);
    telemetryToggle.setTooltip (TelemetryClient::getSummaryDisclosureText());
    telemetryToggle.setClickingTogglesState (true);
    telemetryToggle.onClick = [this]
    {
        // Clicking has already flipped the state, so the callback receives the new value; with no
        // callback set, nothing is reported.
        const bool enabled = telemetryToggle.getToggleState();

        if (auto callback = owner.onTelemetryChanged)
            callback (enabled);
    };
    addAndMakeVisible (telemetryToggle);

    copyIdButton.setTooltip ("Copy this " + productName + " MCP instance ID");
    copyIdButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    copyIdButton.onClick = [this] { copyInstanceId(); };
    addAndMakeVisible (copyIdButton);

    instanceIdLabel.setFont (juce::Font (13.0f));
    instanceIdLabel.setColour (juce::Label::textColourId, Colour (textColour));
    instanceIdLabel.setBorderSize ({ 0, 0, 0, 0 });
    instanceIdLabel.setTitle ("Current instance ID");
    addAndMakeVisible (instanceIdLabel);
}

HelpDialog::Content::~Content() = default;

void HelpDialog::Content::copyInstanceId()
{
    // With an empty id nothing is copied and the caption stays unchanged.
    if (instanceId.isEmpty())
        return;

    juce::SystemClipboard::copyTextToClipboard (instanceId);
    copyIdButton.setButtonText ("Copied");

    // The SafePointer turns the delayed reset into a no-op if the content is gone within 1200 ms.
    // Each click schedules its own reset, so clicks at 0 and 1000 ms bring back "Copy ID" at 1200
    // ms.
    juce::Component::SafePointer<Content> safeThis (this);

    juce::Timer::callAfterDelay (copiedCaptionMs, [safeThis]
    {
        if (auto* content = safeThis.getComponent())
            content->copyIdButton.setButtonText ("Copy ID");
    });
}

//==============================================================================
int HelpDialog::Content::addText (const juce::String& text, int x, int y, int width, float fontHeight,
                                  juce::Colour colour, bool bold)
{
    juce::AttributedString string;
    string.setWordWrap (juce::AttributedString::byWord);
    string.setLineSpacing (1.0f);
    string.setJustification (juce::Justification::topLeft);
    string.append (text, juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain), colour);

    auto layout = std::make_unique<juce::TextLayout>();
    // The width is clamped to at least 1, and the height limit is large enough that text is never
    // cut.
    layout->createLayout (string, (float) juce::jmax (width, 1), 1.0e7f);

    // Rounded up to whole pixels, so 41.2 becomes 42 and stacked blocks never overlap.
    const int height = (int) std::ceil (layout->getHeight());
    blocks.push_back ({ std::move (layout), juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), text });
    return height;
}

int HelpDialog::Content::addHeading (const juce::String& text, int& y, int innerWidth)
{
    // Empty text adds no block and leaves y unchanged, so a missing title leaves no gap.
    if (text.isEmpty())
        return 0;

    const int height = addText (text, leftInset, y, innerWidth, headingHeight, Colour (accentColour), true);
    // The 8-pixel gap separates the heading from what follows.
    y += height + 8;
    return height;
}

int HelpDialog::Content::addBody (const juce::String& text, int& y, int innerWidth)
{
    // Empty text adds nothing and keeps y, so a missing body leaves no gap.
    if (text.isEmpty())
        return 0;

    const int height = addText (text, leftInset, y, innerWidth, bodyHeight, Colour (textColour), false);
    y += height + 12;
    return height;
}

void HelpDialog::Content::layout (int width)
{
    const auto& config = owner.config;
    // 20 pixels are kept on each side: a width of 848 gives iw 808.
    const int iw = juce::jmax (width - 40, 1);
    int y = leftInset;

    // Old blocks and both boxes are cleared, so parts that are now absent draw nothing.
    blocks.clear();
    updateBox = {};

    // The update notice.
    const bool hasUpdate = latestVersion.isNotEmpty();
    updateLink.setVisible (hasUpdate);

    if (hasUpdate)
    {
        // At 520 or wider the link sits to the right of the text in a 64-high box; narrower, it
        // goes under the text in a 90-high box. At width 848, iw is 808, the text is 640 wide and
        // the link spans 678 to 816, 12 inside the box's right edge at 828.
        const bool wide = width >= 520;
        const int boxHeight = wide ? 64 : 90;
        const int textWidth = wide ? iw - 168 : iw - 24;

        updateBox = { leftInset, leftInset, iw, boxHeight };
        // The text starts 12 inside the box, and the second line starts 4 pixels below the first.
        const int firstLine = addText ("Update available: v" + latestVersion, 32, 30, textWidth, 15.0f, Colour (textColour), true);
        addText ("Download the latest " + config.productName + " version.", 32, firstLine + 34, textWidth, 13.0f,
                 Colour (secondaryTextColour), false);
        updateLink.setBounds (wide ? juce::Rectangle<int> (iw - 130, 40, 138, 24) : juce::Rectangle<int> (32, 78, 138, 24));
        // When wide, y becomes 108, which is 24 below the box's bottom at 84.
        y = boxHeight + 44;
    }

    // The product's sections; the key column keeps one width for all tables.
    const int keyWidth = juce::jmin (2 * iw / 5, 220);

    // With iw 808 the key column is min(323, 220) = 220. Keys wrap within 208 pixels, and actions
    // start at x 240 and run 588 wide, to x 828.
    for (const auto& section : config.sections)
    {
        addHeading (section.title, y, iw);
        addBody (section.body, y, iw);

        for (const auto& [key, action] : section.rows)
        {
            const int keyHeight = addText (key, leftInset, y, keyWidth - 12, bodyHeight, Colour (textColour), false);
            const int actionHeight = addText (action, keyWidth + leftInset, y, iw - keyWidth, bodyHeight, Colour (textColour), false);
            // Each row is at least 22 high, taking its taller cell, plus 2 pixels of spacing.
            y += juce::jmax (keyHeight, 22, actionHeight) + 2;
        }

        y += 12;
    }

    // The assistant section.
    const bool hasMcp = config.mcpText.isNotEmpty();
    mcpLink.setVisible (hasMcp);
    copyIdButton.setVisible (hasMcp);
    instanceIdLabel.setVisible (hasMcp);
    instanceIdBox = {};

    if (hasMcp)
    {
        addHeading ("Mirale MCP", y, iw);
        addBody (config.mcpText, y, iw);

        // Below 460 the Copy button moves under the label, the label gets the full width and the
        // box grows from 58 to 88.
        const bool wide = width >= 460;
        const int boxHeight = wide ? 58 : 88;
        instanceIdBox = { leftInset, y, iw, boxHeight };
        addText ("Current instance ID", 32, y + 8, iw - 24, 12.0f, Colour (secondaryTextColour), true);

        if (wide)
        {
            instanceIdLabel.setBounds (32, y + 28, iw - 112, 18);
            // The button ends at iw + 8, which is 12 inside the box's right edge at iw + 20.
            copyIdButton.setBounds (iw - 68, y + 17, 76, 24);
        }
        else
        {
            instanceIdLabel.setBounds (32, y + 28, iw - 24, 18);
            copyIdButton.setBounds (iw - 68, y + 56, 76, 24);
        }

        mcpLink.setBounds (leftInset, y + boxHeight + 8, 190, 24);
        // y moves past the box, the 8-pixel gap and a 48-pixel row for the link.
        y += boxHeight + 8 + 48;
    }

    // Privacy.
    addHeading ("Privacy", y, iw);
    // The toggle sits right under the heading, and its row takes 32 pixels.
    telemetryToggle.setBounds (leftInset, y, iw, 24);
    y += 32;
    addBody (TelemetryClient::getSummaryDisclosureText(), y, iw);
    termsLink.setBounds (leftInset, y, 160, 24);
    y += 48;

    // Notices.
    addHeading ("Third-party notices", y, iw);
    // The credits text follows "Built with JUCE. " only when it is not empty.
    addBody (config.creditsText.isEmpty() ? juce::String ("Built with JUCE.") : "Built with JUCE. " + config.creditsText, y, iw);

    const bool hasCredits = config.creditsUrl.isNotEmpty();
    creditsLink.setVisible (hasCredits);

    if (hasCredits)
    {
        creditsLink.setBounds (leftInset, y, iw, 24);
        y += 32;
    }

    noticesLink.setBounds (leftInset, y, 180, 24);

    // The height runs 44 past the notices link's top: 24 for the link plus 20 of padding.
    setSize (width, y + 44);
    repaint();
}

void HelpDialog::Content::paint (juce::Graphics& g)
{
    const auto drawBox = [&g] (juce::Rectangle<int> box, juce::uint32 outline)
    {
        // Empty boxes are skipped; layout resets updateBox and instanceIdBox to empty when their
        // sections are absent.
        if (box.getWidth() <= 0 || box.getHeight() <= 0)
            return;

        const auto r = box.toFloat();
        g.setColour (Colour (boxColour));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (Colour (outline));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                                juce::jmax (r.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
    };

    drawBox (updateBox, updateColour);
    drawBox (instanceIdBox, outlineColour);

    // Each stored layout is drawn in the area recorded when it was built.
    for (const auto& block : blocks)
        block.textLayout->draw (g, block.area);
}
} // namespace mirale
