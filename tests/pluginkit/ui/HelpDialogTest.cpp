/*
 * Tests the help dialog's geometry and behaviour. The layout tests call the static getLayout and
 * the content's layout(width) directly on dialogs that are never shown. The ShownHelpDialog
 * fixture instead puts a dialog in a 960 x 518 test window, focuses it and drives it with
 * simulated keys and clicks. Expected positions are read from the content's blocks, which are
 * looked up by their exact text. The link tests swap the desktop opener for a fake and compare the
 * arguments it receives, and the copy test reads the clipboard from outside the process.
 */
#include "pluginkit/ui/HelpDialog.h"
#include "pluginkit/ui/MakerLinks.h"
#include "pluginkit/services/TelemetryClient.h"
#include "support/FakeOpener.h"
#include "support/GuiTestSupport.h"
#include "support/SystemClipboardReader.h"

#include <gtest/gtest.h>

using mirale::HelpDialog;
using juce::Rectangle;

namespace
{
// The guide address set in fullConfig; the link test expects the guide icon to pass exactly this
// string to the opener.
constexpr const char* guideUrl = "https://example.com/kadro/guide/";
// Fixed identifier given to every shown dialog in SetUp; the copy test compares the pasted
// clipboard text with it character for character.
constexpr const char* instanceId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A product's content with everything the dialog can show.
mirale::HelpDialogConfig fullConfig()
{
    mirale::HelpDialogConfig c;
    c.productName = "Kadro";
    c.version = "1.3.5";
    c.guideUrl = guideUrl;
    // The third section is entirely empty, and the layout test checks that it still advances the
    // next top by 12; "Last" has no body, so its top pins that spacing.
    c.sections = {
        { "First", "A paragraph of help text.", {} },
        { "Keys", {}, { { "Click", "Normal hit" }, { "Right-click", "Remove hit" } } },
        { {}, {}, {} },
        { "Last", {}, {} },
    };
    // Filling these optional fields makes the MCP link and the credits link appear;
    // OptionalPartsStayHidden clears them, together with the guide address, to hide those parts.
    c.mcpText = "Connect an assistant.";
    c.creditsText = "Patterns from a collection.";
    c.creditsLinkText = "The collection";
    // The credits address carries a query and a fragment; the link test expects it to reach the
    // opener unchanged.
    c.creditsUrl = "https://example.com/collection?from=kadro#top";
    return c;
}

// The blocks of a content view whose text is exactly the given one.
const HelpDialog::Content::TextBlock* findBlock (const HelpDialog::Content& content, const juce::String& text)
{
    // Returns the first exact match, so a text shown twice resolves to the earlier block; a text
    // that is not laid out gives nullptr.
    for (const auto& block : content.blocks)
        if (block.text == text)
            return &block;

    return nullptr;
}

int topOf (const HelpDialog::Content& content, const juce::String& text)
{
    const auto* block = findBlock (content, text);
    // Gives -1 for a missing block, so a comparison with a real top fails instead of dereferencing
    // null.
    return block != nullptr ? (int) block->area.getY() : -1;
}

// Shows the dialog the way its owner does.
void showDialog (HelpDialog& dialog)
{
    // Same order as the owner uses: layout first, then shown and brought to the front, and only
    // then the 960 x 518 bounds, whose size change makes JUCE call resized again.
    dialog.resized();
    dialog.setVisible (true);
    dialog.toFront (true);
    dialog.setBounds (0, 0, 960, 518);
}

// A dialog in a window of the editor's size, shown as its owner shows it.
class ShownHelpDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skips the test before anything is created when there is no display to open a window on.
        KADRO_REQUIRE_DISPLAY();
        dialog = std::make_unique<HelpDialog> (config);
        // Counts onClose calls, so tests can tell Escape, the Close button and clicks on the
        // dimmed area apart.
        dialog->onClose = [this] { ++closeCalls; };
        // The identifier and its label are set on the content directly, the label without a change
        // notification.
        dialog->content.instanceId = instanceId;
        dialog->content.instanceIdLabel.setText (instanceId, juce::dontSendNotification);
        // The window has the editor's 960 x 518 size, which is the first layout case below.
        window = std::make_unique<KadroTest::TestWindow> (*dialog, 960, 518);
        user = std::make_unique<KadroTest::UserInput> (*window);
        showAndFocus();
    }

    // Shows the dialog as its owner does and waits until it holds the
    // keyboard focus (test processes share one display, and another one's
    // window may hold the focus for a moment).
    void showAndFocus()
    {
        showDialog (*dialog);
        // Asks for the focus again on every pump until the dialog or one of its children holds it;
        // the result of the wait is not checked here.
        KadroTest::pumpWhile ([this]
        {
            if (! dialog->hasKeyboardFocus (true))
                dialog->grabKeyboardFocus();

            return ! dialog->hasKeyboardFocus (true);
        });
        // Pumps another 20 ms of messages after the focus has arrived.
        KadroTest::pump (20);
    }

    void TearDown() override
    {
        // Destroys in reverse order of creation: the input driver before the window that it
        // targets, and the window before the dialog it shows.
        user.reset();
        window.reset();
        dialog.reset();
    }

    // Scrolls a child of the content into view and clicks its centre.
    void clickInContent (juce::Component& child)
    {
        // Scrolls so that the child sits 40 pixels below the top of the view, clamped at 0 for
        // children near the top; the pump lets the scroll land before the click.
        dialog->viewport.setViewPosition (0, juce::jmax (0, child.getY() - 40));
        KadroTest::pump (10);
        user->click (child, child.getLocalBounds().getCentre());
    }

    // Each test gets a fresh full configuration; the link test reads its credits address back from
    // here.
    mirale::HelpDialogConfig config = fullConfig();
    std::unique_ptr<HelpDialog> dialog;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
    int closeCalls = 0;
};
} // namespace

//==============================================================================
TEST (HelpDialogLayout, PanelHeaderIconsAndViewportForTheDialogSize)
{
    struct Case
    {
        int w, h;
        bool guide;
        Rectangle<int> panel, close, viewport, title, version;
        int firstIcon, contentWidth;
    };

    // Worked case at 960 x 518: a 40 margin gives an 880 x 438 panel; the icons sit at 695, 725,
    // 755 and 785 (guide), and 785 + 24 + 18 = 827 is Close's x.
    const Case cases[] = {
        // The editor's size.
        { 960, 518, true, { 40, 40, 880, 438 }, { 827, 55, 68, 24 }, { 50, 105, 860, 325 }, { 65, 40, 615, 55 }, { 805, 440, 90, 38 }, 695, 848 },
        // Without a guide the icon row moves right by one place.
        { 960, 518, false, { 40, 40, 880, 438 }, { 827, 55, 68, 24 }, { 50, 105, 860, 325 }, { 65, 40, 615, 55 }, { 805, 440, 90, 38 }, 725, 848 },
        // Twice the size: the panel stops growing and stays centred.
        { 1920, 1036, true, { 520, 178, 880, 680 }, { 1307, 193, 68, 24 }, { 530, 243, 860, 567 }, { 545, 178, 615, 55 }, { 1285, 820, 90, 38 }, 1175, 848 },
        // Small: margins shrink, the viewport clamps at zero height.
        { 240, 60, true, { 5, 5, 230, 50 }, { 142, 20, 68, 24 }, { 15, 65, 210, 0 }, { 30, 5, 1, 55 }, { 120, 17, 90, 38 }, 10, 198 },
        // Nothing left: everything clamps at zero, the content keeps width 1.
        { 0, 0, true, { 0, 0, 0, 0 }, { -43, 15, 68, 24 }, { 10, 10, 0, 0 }, { 25, 0, 1, 55 }, { 25, -38, 0, 38 }, -175, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + (c.guide ? " with guide" : " without guide"));
        // getLayout is static, so these cases need no component and no display.
        const auto l = HelpDialog::getLayout (c.w, c.h, c.guide);

        EXPECT_EQ (l.panel, c.panel);
        EXPECT_EQ (l.closeButton, c.close);
        EXPECT_EQ (l.viewport, c.viewport);
        EXPECT_EQ (l.titleBox, c.title);
        EXPECT_EQ (l.versionBox, c.version);
        EXPECT_EQ (l.contentWidth, c.contentWidth);
        EXPECT_EQ (l.header, c.panel.withHeight (55));
        EXPECT_EQ (l.footer, Rectangle<int> (c.panel.getX(), c.panel.getBottom() - 38, c.panel.getWidth(), 38));

        // Icons are 24 wide with a 6 pixel gap, a step of 30; without the guide, the contact icon
        // ends at 785 + 24 = 809, again 18 left of 827.
        int x = c.firstIcon;

        for (auto icon : { l.websiteIcon, l.communityIcon, l.contactIcon })
        {
            EXPECT_EQ (icon, Rectangle<int> (x, c.close.getY(), 24, 24));
            x += 30;
        }

        // Without a guide URL the guide icon gets an empty rectangle rather than a slot.
        EXPECT_EQ (l.guideIcon, c.guide ? Rectangle<int> (x, c.close.getY(), 24, 24) : Rectangle<int>());

        // The icon row ends 18 pixels left of Close.
        EXPECT_EQ ((c.guide ? l.guideIcon : l.contactIcon).getRight() + 18, l.closeButton.getX());
    }
}

TEST (HelpDialogLayout, ContentPlacesNoticeSectionsIdentifierAndLinks)
{
    // 848 is the content width that the 960 x 518 layout gives; with 20 padding on each side the
    // inner width is 808.
    HelpDialog dialog (fullConfig());
    auto& content = dialog.content;

    // No update: the first section starts at the top.
    content.layout (848);
    EXPECT_FALSE (content.updateLink.isVisible());
    EXPECT_TRUE (content.updateBox.isEmpty());
    // Only the 20 pixel top padding comes before the first heading when no update is shown.
    EXPECT_EQ (topOf (content, "First"), 20);

    // Section spacing: a heading, a paragraph, table rows of one short line
    // (22 + 2 each), an empty section that still advances 12.
    const auto* firstBody = findBlock (content, "A paragraph of help text.");
    ASSERT_NE (firstBody, nullptr);
    // A body starts 8 below its heading's measured height; the height comes from the text layout,
    // so only the spacing is fixed.
    EXPECT_EQ ((int) firstBody->area.getY(), 20 + (int) findBlock (content, "First")->area.getHeight() + 8);

    const int keysTop = topOf (content, "Keys");
    const int firstRow = topOf (content, "Click");
    EXPECT_EQ (firstRow, keysTop + (int) findBlock (content, "Keys")->area.getHeight() + 8);
    EXPECT_EQ (topOf (content, "Right-click"), firstRow + 24);
    EXPECT_EQ (topOf (content, "Normal hit"), firstRow);
    // After the two 24 pixel rows, the Keys section adds 12 and the empty section another 12
    // before "Last".
    EXPECT_EQ (topOf (content, "Last"), firstRow + 24 + 24 + 12 + 12);

    // Key column 220 wide at iw 808: keys 208 wide at x 20, actions at 240.
    EXPECT_EQ (findBlock (content, "Click")->area, juce::Rectangle<float> (20, (float) firstRow, 208, findBlock (content, "Click")->area.getHeight()));
    // Actions start at 20 + 220 = 240 and take the rest of the inner width: 808 - 220 = 588.
    EXPECT_EQ (findBlock (content, "Normal hit")->area.getX(), 240.0f);
    EXPECT_EQ (findBlock (content, "Normal hit")->area.getWidth(), 588.0f);

    // The wide identifier box and its children.
    const auto box = content.instanceIdBox;
    // The box's y depends on the section heights, so only its x, width and 58 height are pinned;
    // the label is inset 12 to x 32, and Copy is right-aligned at 20 + 808 - 12 - 76 = 740.
    EXPECT_EQ (box.withY (0), Rectangle<int> (20, 0, 808, 58));
    EXPECT_EQ (topOf (content, "Current instance ID"), box.getY() + 8);
    EXPECT_EQ (content.instanceIdLabel.getBounds(), Rectangle<int> (32, box.getY() + 28, 696, 18));
    EXPECT_EQ (content.copyIdButton.getBounds(), Rectangle<int> (740, box.getY() + 17, 76, 24));
    // The MCP link is 8 below the box and ends 32 below it; the Privacy heading follows at 56,
    // that is 24 below the link.
    EXPECT_EQ (content.mcpLink.getBounds(), Rectangle<int> (20, box.getBottom() + 8, 190, 24));
    EXPECT_EQ (topOf (content, "Privacy"), box.getBottom() + 8 + 48);
    EXPECT_EQ (content.telemetryToggle.getBounds(), Rectangle<int> (20, topOf (content, "Privacy") + (int) findBlock (content, "Privacy")->area.getHeight() + 8, 808, 24));

    // Credits link, then the notices link 32 below; the content ends 44 below that.
    EXPECT_TRUE (content.creditsLink.isVisible());
    // The credits link spans the inner width; its y depends on the wrapped notice text, so only
    // its x, width and height are checked.
    EXPECT_EQ (content.creditsLink.getBounds().withY (0), Rectangle<int> (20, 0, 808, 24));
    EXPECT_EQ (content.noticesLink.getBounds(), Rectangle<int> (20, content.creditsLink.getY() + 32, 180, 24));
    EXPECT_EQ (content.getBounds().withY (0), Rectangle<int> (0, 0, 848, content.noticesLink.getY() + 44));
    // The credits text is joined onto the JUCE notice as one block.
    EXPECT_NE (findBlock (content, "Built with JUCE. Patterns from a collection."), nullptr);

    // An update at the wide width.
    content.latestVersion = "1.4.0";
    // Setting a latest version and laying out again turns on the update notice.
    content.layout (848);
    EXPECT_TRUE (content.updateLink.isVisible());
    // The notice is 64 tall at (20, 20); the link is right-aligned at 828 - 12 - 138 = 678;
    // "First" then moves to the box bottom 84 plus 24 = 108.
    EXPECT_EQ (content.updateBox, Rectangle<int> (20, 20, 808, 64));
    EXPECT_EQ (content.updateLink.getBounds(), Rectangle<int> (678, 40, 138, 24));
    EXPECT_EQ (findBlock (content, "Update available: v1.4.0")->area.withHeight (0), juce::Rectangle<float> (32, 30, 640, 0));
    EXPECT_EQ (findBlock (content, "Download the latest Kadro version.")->area.getWidth(), 640.0f);
    EXPECT_EQ (topOf (content, "First"), 64 + 44);

    // Narrow: the notice and the identifier box stack their parts.
    content.layout (440);
    // At 440 the inner width is 400: the notice grows to 90 and puts its link under the text at x
    // 32, and "First" moves to 110 + 24 = 134.
    EXPECT_EQ (content.updateBox, Rectangle<int> (20, 20, 400, 90));
    EXPECT_EQ (content.updateLink.getBounds(), Rectangle<int> (32, 78, 138, 24));
    EXPECT_EQ (findBlock (content, "Update available: v1.4.0")->area.getWidth(), 376.0f);
    EXPECT_EQ (topOf (content, "First"), 90 + 44);
    // The narrow identifier box grows from 58 to 88 and puts Copy below the label, still
    // right-aligned: 20 + 400 - 12 - 76 = 332.
    EXPECT_EQ (content.instanceIdBox.getHeight(), 88);
    EXPECT_EQ (content.instanceIdLabel.getBounds(), Rectangle<int> (32, content.instanceIdBox.getY() + 28, 376, 18));
    EXPECT_EQ (content.copyIdButton.getBounds(), Rectangle<int> (332, content.instanceIdBox.getY() + 56, 76, 24));

    // A width of 1 or less still lays out (at inner width 1).
    content.layout (1);
    // The inner width clamps at 1 here, so the content is 1 wide and every block is 1 wide.
    EXPECT_EQ (content.getWidth(), 1);
    EXPECT_EQ (findBlock (content, "First")->area.getWidth(), 1.0f);
}

TEST (HelpDialogLayout, OptionalPartsStayHidden)
{
    auto config = fullConfig();
    config.guideUrl = {};
    config.mcpText = {};
    config.creditsText = {};
    config.creditsLinkText = {};
    config.creditsUrl = {};

    HelpDialog dialog (config);
    dialog.setBounds (0, 0, 960, 518);
    auto& content = dialog.content;

    EXPECT_FALSE (dialog.guideButton.isVisible());
    EXPECT_TRUE (dialog.guideButton.getBounds().isEmpty());
    // With the guide hidden the icons move one place right: contact at Close - 18 - 24 and website
    // two steps of 30 before it.
    EXPECT_EQ (dialog.websiteButton.getX(), dialog.closeButton.getX() - 102);
    EXPECT_EQ (dialog.contactButton.getX(), dialog.closeButton.getX() - 42);

    EXPECT_FALSE (content.updateLink.isVisible());
    EXPECT_FALSE (content.copyIdButton.isVisible());
    EXPECT_FALSE (content.instanceIdLabel.isVisible());
    EXPECT_FALSE (content.mcpLink.isVisible());
    // With these parts hidden, the identifier box collapses to an empty rectangle.
    EXPECT_TRUE (content.instanceIdBox.isEmpty());
    EXPECT_EQ (findBlock (content, "Mirale MCP"), nullptr);
    // Without the MCP heading, Privacy follows "Last" at its heading height plus 8 plus the 12
    // that each section adds.
    EXPECT_EQ (topOf (content, "Privacy"), topOf (content, "Last") + (int) findBlock (content, "Last")->area.getHeight() + 8 + 12);

    // "Built with JUCE." alone; the notices link takes the credits link's place.
    EXPECT_NE (findBlock (content, "Built with JUCE."), nullptr);
    EXPECT_FALSE (content.creditsLink.isVisible());
    const auto* notice = findBlock (content, "Built with JUCE.");
    // With no credits link, the notices link sits 12 below the bottom of the notice text, and the
    // content again ends 44 below it.
    EXPECT_EQ (content.noticesLink.getY(), (int) notice->area.getBottom() + 12);
    EXPECT_EQ (content.getHeight(), content.noticesLink.getY() + 44);
}

//==============================================================================
TEST_F (ShownHelpDialog, EscapeWithoutModifiersAndCloseHideTheDialog)
{
    // Each of these modifiers on its own keeps Escape from closing the dialog.
    const juce::ModifierKeys blocking[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                            juce::ModifierKeys::altModifier };

    for (const auto mods : blocking)
    {
        user->press (juce::KeyPress::escapeKey, mods);
        EXPECT_TRUE (dialog->isVisible());
    }

    EXPECT_EQ (closeCalls, 0);

    // Scrolling keys move the content.
    EXPECT_EQ (dialog->viewport.getViewPositionY(), 0);
    // (The scroll bar tells the viewport asynchronously.)
    ASSERT_TRUE (dialog->hasKeyboardFocus (true));
    // The page-down press must be consumed; the wait then passes once the view has left the top.
    EXPECT_TRUE (user->press (juce::KeyPress::pageDownKey));
    EXPECT_TRUE (KadroTest::pumpWhile ([&] { return dialog->viewport.getViewPositionY() == 0; })) << "page down scrolls";
    user->press (juce::KeyPress::homeKey);
    EXPECT_TRUE (KadroTest::pumpWhile ([&] { return dialog->viewport.getViewPositionY() != 0; })) << "home scrolls back";

    // A plain Escape is consumed, hides the dialog and calls onClose exactly once.
    EXPECT_TRUE (user->press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (closeCalls, 1);

    // The dialog is hidden at this point, so it is shown and focused again before each further way
    // of closing it is tried.
    showAndFocus();
    user->click (dialog->closeButton, dialog->closeButton.getLocalBounds().getCentre());
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (closeCalls, 2);

    // Clicks on the dimmed area do nothing.
    showAndFocus();
    // (10, 10) lies outside the panel, which starts at (40, 40) at this size.
    user->click (*dialog, { 10, 10 });
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (closeCalls, 2);
}

TEST_F (ShownHelpDialog, CopyIdPutsTheIdentifierOnTheClipboardAndSaysCopiedFor1200Ms)
{
    auto& button = dialog->content.copyIdButton;

    // Without an identifier the button does nothing.
    dialog->content.instanceId = {};
    // A known clipboard text shows that, with no identifier, the press neither copies anything nor
    // changes the caption.
    juce::SystemClipboard::copyTextToClipboard ("before");
    clickInContent (button);
    EXPECT_EQ (button.getButtonText(), "Copy ID");
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");

    dialog->content.instanceId = instanceId;
    // The time is taken before the click, so shownFor is measured from the first press.
    const auto firstPress = juce::Time::getMillisecondCounter();
    clickInContent (button);
    EXPECT_EQ (button.getButtonText(), "Copied");

    // Another application reads exactly the identifier.
    const auto pasted = KadroTest::readClipboardWithXclip();
    // The identifier is read back by an external clipboard reader, not by JUCE.
    ASSERT_TRUE (pasted.has_value()) << "xclip could not read the clipboard";
    EXPECT_EQ (*pasted, instanceId);

    // A second press later on does not extend the first one's 1200 ms.
    KadroTest::pumpWhile ([&] { return juce::Time::getMillisecondCounter() - firstPress < 900; });
    // The second press comes at about 900 ms. If it restarted the 1200 ms, the reset would come
    // near 2100 ms, so shownFor under 2000 separates the two cases, and 1190 leaves 10 ms of timer
    // slack.
    clickInContent (button);
    EXPECT_EQ (button.getButtonText(), "Copied");

    KadroTest::pumpWhile ([&] { return button.getButtonText() == "Copied"; });
    const auto shownFor = (int) (juce::Time::getMillisecondCounter() - firstPress);
    EXPECT_EQ (button.getButtonText(), "Copy ID");
    EXPECT_GE (shownFor, 1190);
    EXPECT_LT (shownFor, 2000) << "reset by the second press's timer instead of the first";
}

TEST_F (ShownHelpDialog, ConsentToggleReportsItsStateAfterTheClick)
{
    std::vector<bool> reported;
    // The box starts unticked, so two clicks report true and then false: the state after each
    // click.
    dialog->onTelemetryChanged = [&] (bool enabled) { reported.push_back (enabled); };

    auto& toggle = dialog->content.telemetryToggle;
    EXPECT_EQ (toggle.getButtonText(), "Help improve Kadro");
    EXPECT_EQ (toggle.getTooltip(), juce::String (mirale::TelemetryClient::getSummaryDisclosureText()));

    clickInContent (toggle);
    clickInContent (toggle);
    EXPECT_EQ (reported, (std::vector<bool> { true, false }));

    // Without a callback a click only flips the box.
    dialog->onTelemetryChanged = nullptr;
    // The third click ticks the box again, with no callback set.
    clickInContent (toggle);
    EXPECT_TRUE (toggle.getToggleState());
}

TEST_F (ShownHelpDialog, EveryLinkOpensItsAddressThroughTheDesktopOpener)
{
    // Each opened link should reach the fake as the two arguments "1" and the address.
    KadroTest::FakeOpener opener;

    struct Case { juce::Component* target; juce::String url; bool inContent; };
    auto& content = dialog->content;

    // A latest version and a target, followed by resized, make the update link visible and placed
    // so that it can be clicked.
    content.latestVersion = "1.4.0";
    content.updateLink.setTarget ("https://example.com/download/kadro-1.4.0.tar.gz?os=linux");
    dialog->resized();

    const Case cases[] = {
        { &dialog->websiteButton, mirale::MakerLinks::homePage(), false },
        { &dialog->communityButton, mirale::MakerLinks::communityInvite(), false },
        { &dialog->contactButton, mirale::MakerLinks::contactPage(), false },
        { &dialog->guideButton, guideUrl, false },
        { &content.updateLink, "https://example.com/download/kadro-1.4.0.tar.gz?os=linux", true },
        { &content.mcpLink, mirale::MakerLinks::mcpSetupPage(), true },
        { &content.termsLink, mirale::MakerLinks::termsPage(), true },
        { &content.noticesLink, mirale::MakerLinks::noticesPage(), true },
        { &content.creditsLink, config.creditsUrl, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);

        if (c.inContent)
            clickInContent (*c.target);
        else
            user->click (*c.target, c.target->getLocalBounds().getCentre());

        // Waits for the fake to receive the next call; every case must produce exactly one.
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray ("1", c.url));
    }

    // The notices page is the terms page with a fragment added.
    EXPECT_EQ (mirale::MakerLinks::noticesPage(), mirale::MakerLinks::termsPage() + "#third-party-notices");

    // A download address the update checker would not accept opens nothing.
    for (const auto* refused : { "http://example.com/kadro.tar.gz", "https://example.com/a\"b", "file:///tmp/x" })
    {
        // Refused in turn: a plain http address, one containing a quote, and a file address; each
        // click must leave the opener unused for 200 ms.
        content.updateLink.setTarget (refused);
        clickInContent (content.updateLink);
        EXPECT_TRUE (opener.noCallWithin (200)) << refused;
    }

    // The owner's contact action replaces the contact page.
    int contactCalls = 0;
    // Once an owner action is set, the contact icon calls it instead of opening a page.
    dialog->onContactSupport = [&] { ++contactCalls; };
    user->click (dialog->contactButton, { 12, 12 });
    EXPECT_EQ (contactCalls, 1);
    EXPECT_TRUE (opener.noCallWithin (200));
}

TEST_F (ShownHelpDialog, IconsHaveTheirTooltipsAndHoverImages)
{
    const std::pair<juce::DrawableButton*, const char*> icons[] = {
        { &dialog->websiteButton, "Open Mirale website" },
        { &dialog->communityButton, "Join Mirale on Discord" },
        { &dialog->contactButton, "Contact MIRALE support" },
        { &dialog->guideButton, "Open Kadro user guide" },
    };

    for (const auto& [button, tooltip] : icons)
    {
        SCOPED_TRACE (tooltip);
        EXPECT_EQ (button->getTooltip(), tooltip);
        // A non-null normal image shows that the icon's SVG was parsed; the hover image must be a
        // separate drawable.
        ASSERT_NE (button->getNormalImage(), nullptr) << "the SVG parsed";
        ASSERT_NE (button->getOverImage(), nullptr);
        EXPECT_NE (button->getNormalImage(), button->getOverImage());
        EXPECT_TRUE (button->isVisible());
    }

    // The dialog and the identifier label carry accessible titles.
    EXPECT_EQ (dialog->getTitle(), "Help & Privacy");
    EXPECT_EQ (dialog->content.instanceIdLabel.getTitle(), "Current instance ID");
}
