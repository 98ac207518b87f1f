/*
 * Exercises the first-run welcome dialog against a TelemetryClient whose settings live in a
 * temporary home. showIfNeeded decides from the stored welcome version whether the dialog appears.
 * The telemetry toggle only sets the choice; Continue or complete() then stores it and reports it
 * through onContinue. A new welcome version starts from the consent stored earlier. getLayout is
 * checked as a function of the area alone, and the shown dialog is checked to swallow clicks, open
 * the terms link through the desktop opener and produce snapshots at two widths.
 */
#include "pluginkit/ui/WelcomeDialog.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/services/TelemetryClient.h"
#include "support/FakeOpener.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using mirale::WelcomeDialog;
using mirale::TelemetryClient;
using juce::Rectangle;

namespace
{
// Fixed dialog text. The tests check only that it is trimmed and measured, never its wording.
constexpr const char* description =
    "Kadro turns drum patterns into editable song sections. MIDI only. Place it before an instrument. Use ? for details.";
constexpr const char* termsUrl = "https://mirale.audio/terms";

// Builds the client configuration of one product version. welcomeVersion selects which welcome the
// user must acknowledge, and an empty value configures no welcome at all.
mirale::TelemetryConfig telemetryConfig (const juce::String& welcomeVersion = "2026-08-26",
                                         const juce::String& displayName = "Kadro")
{
    mirale::TelemetryConfig c;
    c.product = "kadro";
    c.productName = displayName;
    c.version = "1.3.5";
    c.endpointUrl = "http://127.0.0.1:9/api/telemetry/heartbeat";   // never reached: nothing here sends
    c.settingsPath = "MIRALE/Kadro";
    c.format = "lv2";
    c.consentVersion = "2026-07-10";
    c.welcomeVersion = welcomeVersion;
    return c;
}

// The description and the terms address, the two fields the dialog's Config takes, in this order.
WelcomeDialog::Config dialogConfig()
{
    return { description, termsUrl };
}

// A private HOME (the settings file) and the heartbeat client of one product
// version; the dialog is built as the editor builds it.
class WelcomeDialogTest : public ::testing::Test
{
protected:
    void open (const juce::String& welcomeVersion = "2026-08-26")
    {
        // The dialog is destroyed before the client it was built with is replaced, so it never
        // outlives that client.
        dialog.reset();
        telemetry = std::make_unique<TelemetryClient> (telemetryConfig (welcomeVersion));
        dialog = std::make_unique<WelcomeDialog> (*telemetry, dialogConfig());
        // Each Continue is recorded with the consent it carried, so tests can check both the value
        // and whether it fired.
        dialog->onContinue = [this] (bool consent) { continued.push_back (consent); };
        dialog->setBounds (0, 0, 960, 518);
    }

    // Declared first, so it is constructed before, and destroyed after, the client and dialog that
    // read and write the settings file.
    KadroTest::ScopedTempHome home;
    std::unique_ptr<TelemetryClient> telemetry;
    std::unique_ptr<WelcomeDialog> dialog;
    std::vector<bool> continued;
};
} // namespace

//==============================================================================
TEST_F (WelcomeDialogTest, FirstRunShowsWithTheToggleOffAndContinueStoresTheChoice)
{
    KADRO_REQUIRE_DISPLAY();

    open();
    // A freshly built dialog stays hidden until showIfNeeded is called.
    EXPECT_FALSE (dialog->isVisible());
    // nullopt means no decision has ever been stored.
    EXPECT_EQ (telemetry->getStoredConsentDecision(), std::nullopt);

    ASSERT_TRUE (dialog->showIfNeeded());
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_FALSE (dialog->getTelemetryToggle().getToggleState()) << "never asked: nothing is agreed in advance";
    EXPECT_EQ (dialog->getName(), "Welcome to Kadro");
    EXPECT_EQ (dialog->getTelemetryToggle().getButtonText(), "Help improve Kadro");
    EXPECT_EQ (dialog->getTelemetryToggle().getTooltip(), juce::String (TelemetryClient::getSummaryDisclosureText()));

    // The user ticks the toggle, changes their mind, ticks it again and
    // presses Continue.
    KadroTest::TestWindow window (*dialog, 960, 518);
    KadroTest::UserInput user (window);
    auto& toggle = dialog->getTelemetryToggle();
    auto& continueButton = dialog->getContinueButton();
    for (const bool expected : { true, false, true })
    {
        // Each click flips the toggle, so three clicks leave it ticked.
        user.click (toggle, { 8, toggle.getHeight() / 2 });
        EXPECT_EQ (toggle.getToggleState(), expected);
    }
    EXPECT_TRUE (continued.empty()) << "only Continue closes the dialog";
    EXPECT_EQ (telemetry->getStoredConsentDecision(), std::nullopt) << "the toggle alone stores nothing";

    user.click (continueButton, continueButton.getLocalBounds().getCentre());
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (continued, std::vector<bool> { true });
    // Continue stores the ticked state as the decision, turns telemetry on and marks this welcome
    // as acknowledged.
    EXPECT_EQ (telemetry->getStoredConsentDecision(), std::optional<bool> (true));
    EXPECT_TRUE (telemetry->isTelemetryEnabled());
    EXPECT_FALSE (telemetry->shouldShowWelcome());
    // Removes the window before open() replaces the dialog it shows.
    window.takeAway();

    // The next editor does not show it again.
    open();
    // The acknowledged version is read back from the settings file, so a new client and dialog of
    // the same version stay hidden.
    EXPECT_FALSE (dialog->showIfNeeded());
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_TRUE (continued.size() == 1);
}

TEST_F (WelcomeDialogTest, ANewWelcomeVersionStartsFromTheStoredChoice)
{
    struct Case
    {
        const char* what;
        std::function<void()> earlierChoice;
        bool ticked;
    };

    // Each earlier choice runs against a fresh settings file. It either opens an older welcome
    // version and completes it with a given toggle, opens one and leaves it without Continue, or
    // writes a telemetry section directly under an older consent.
    const Case cases[] = {
        { "never asked", [] {}, false },
        { "refused at the last welcome", [this] { open ("2026-01-01"); dialog->getTelemetryToggle().setToggleState (false, juce::dontSendNotification); dialog->complete(); }, false },
        { "agreed at the last welcome", [this] { open ("2026-01-01"); dialog->showIfNeeded(); dialog->getTelemetryToggle().setToggleState (true, juce::dontSendNotification); dialog->complete(); }, true },
        { "refused in the help dialog under an older consent", [this] {
              mirale::SettingsStore ("MIRALE/Kadro").setSection ("telemetry", juce::JSON::parse (R"({"telemetry_enabled": false, "consent_version": "2025-03-01", "welcome_version": "2025-03-01"})")); }, false },
        { "agreed in the help dialog under an older consent", [this] {
              mirale::SettingsStore ("MIRALE/Kadro").setSection ("telemetry", juce::JSON::parse (R"({"telemetry_enabled": true, "consent_version": "2025-03-01", "welcome_version": "2025-03-01"})")); }, true },
        { "closed without Continue", [this] { open ("2026-01-01"); dialog->showIfNeeded(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removing the settings file resets every stored decision between cases, because the
        // temporary home lasts for the whole test.
        mirale::SettingsStore ("MIRALE/Kadro").getSettingsFile().deleteFile();
        c.earlierChoice();

        open ("2026-08-26");
        ASSERT_TRUE (dialog->showIfNeeded());
        // The toggle starts ticked only where consent was stored as true; a dialog shown but never
        // completed stored nothing.
        EXPECT_EQ (dialog->getTelemetryToggle().getToggleState(), c.ticked);

        // Continue keeps what the box shows.
        continued.clear();
        // complete() acts as Continue without a click, so this test needs no display.
        dialog->complete();
        EXPECT_EQ (continued, std::vector<bool> { c.ticked });
        EXPECT_EQ (telemetry->isTelemetryEnabled(), c.ticked);
        EXPECT_FALSE (telemetry->shouldShowWelcome());
    }
}

TEST_F (WelcomeDialogTest, AlreadyAcknowledgedOrUnconfiguredNeverShows)
{
    open();
    // Consent is given and this welcome is acknowledged before showIfNeeded runs.
    telemetry->setTelemetryEnabled (true);
    telemetry->acknowledgeWelcome();
    // The toggle is set against the stored choice to prove that showIfNeeded leaves it alone when
    // it declines to show.
    dialog->getTelemetryToggle().setToggleState (false, juce::dontSendNotification);

    EXPECT_FALSE (dialog->showIfNeeded());
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_FALSE (dialog->getTelemetryToggle().getToggleState()) << "left unchanged";

    // An empty welcome version configures no welcome, so showIfNeeded returns false even though no
    // decision is stored.
    auto noWelcome = telemetryConfig ("");
    TelemetryClient unconfigured (noWelcome);
    WelcomeDialog other (unconfigured, dialogConfig());
    EXPECT_FALSE (other.showIfNeeded());

    // An empty display name reads "Product"; texts are trimmed.
    TelemetryClient nameless (telemetryConfig ("2026-08-26", "  "));
    WelcomeDialog unnamed (nameless, { "  Text.  ", termsUrl });
    EXPECT_EQ (unnamed.getProductName(), "Product");
    EXPECT_EQ (unnamed.getName(), "Welcome to Product");
    EXPECT_EQ (unnamed.getDescription(), "Text.");
}

//==============================================================================
TEST_F (WelcomeDialogTest, PanelAndFooterGeometry)
{
    open();

    struct Case { int areaWidth, panelX, panelWidth, continueX, linkX, linkWidth; };
    // Panels are 540 wide and centred when the area allows (210 = (960 - 540) / 2); otherwise they
    // keep a 12-pixel margin, as in 300 - 24 = 276. Padding of 18 on each side leaves a content
    // width of panel - 36. Continue, at most 88 wide, sits at the content's right end (210 + 540 -
    // 18 - 88 = 644). The 144-wide link sits at the left and drops to zero width once it would
    // reach Continue.
    const Case cases[] = {
        { 960, 210, 540, 644, 228, 144 },   // the editor
        { 300, 12, 276, 182, 30, 144 },     // a narrow window
        { 140, 12, 116, 30, 30, 0 },        // the link gives way to Continue
        { 24, 12, 0, 30, 30, 0 },           // nothing left
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.areaWidth);
        const Rectangle<int> area (0, 0, c.areaWidth, 518);
        const auto l = dialog->getLayout (area);

        EXPECT_EQ (l.panel.getX(), c.panelX);
        EXPECT_EQ (l.panel.getWidth(), c.panelWidth);
        EXPECT_EQ (l.panel, dialog->getDialogBounds (area));

        // Centred in the 510 pixels that start at y 4.
        EXPECT_EQ (l.panel.getY(), 4 + (510 - l.panel.getHeight()) / 2);
        // A header of 45 and a footer of 40 at every width.
        EXPECT_EQ (l.headerHeight, 45);
        EXPECT_EQ (l.footerHeight, 40);
        EXPECT_EQ (l.footerTop, l.panel.getBottom() - 40);

        // Clamped at zero for the 24-wide area, whose panel has no width left.
        const int contentWidth = juce::jmax (0, c.panelWidth - 36);
        EXPECT_EQ (l.continueButton, Rectangle<int> (c.continueX, l.footerTop + 6, juce::jmin (contentWidth, 88), 28));
        EXPECT_EQ (l.termsLink, Rectangle<int> (c.linkX, l.footerTop + 6, c.linkWidth, 28));

        // The body stack: description, a gap of 6, the heading, the toggle,
        // the text (checked where the wrapped texts leave the panel uncapped).
        if (l.panel.getHeight() == 510)
            continue;

        // The description starts 18 in and 55 down, the 45 header plus 10.
        EXPECT_EQ (l.descriptionArea.getPosition(), juce::Point<int> (c.panelX + 18, l.panel.getY() + 55));
        EXPECT_GE (l.descriptionArea.getHeight(), 18);
        EXPECT_EQ (l.privacyTitleArea, Rectangle<int> (c.panelX + 18, l.descriptionArea.getBottom() + 6, contentWidth, 18));
        EXPECT_EQ (l.toggle, Rectangle<int> (c.panelX + 18, l.privacyTitleArea.getBottom(), contentWidth, 22));
        // The 151 fixed pixels checked next are 55 above the description, the 6 gap, the 18
        // heading, the 22 toggle, 10 below the text and the 40 footer.
        EXPECT_EQ (l.privacyTextArea.getY(), l.toggle.getBottom());

        // The panel holds exactly the stack plus its fixed parts.
        EXPECT_EQ (l.panel.getHeight(), l.descriptionArea.getHeight() + l.privacyTextArea.getHeight() + 151);
    }

    // The children take the layout of the dialog's own bounds.
    const auto l = dialog->getLayout (dialog->getLocalBounds());
    // After the setBounds in open(), the children must already sit where getLayout puts them for
    // the local bounds.
    EXPECT_EQ (dialog->getContinueButton().getBounds(), l.continueButton);
    EXPECT_EQ (dialog->getTermsLink().getBounds(), l.termsLink);
    EXPECT_EQ (dialog->getTelemetryToggle().getBounds(), l.toggle);
}

TEST_F (WelcomeDialogTest, ShortAreasTakeHeightFromTheBottomOfTheStackFirst)
{
    open();
    // At full height the description takes its natural height, which is then used to build a short
    // area.
    const auto full = dialog->getLayout ({ 0, 0, 960, 518 });
    const int descriptionHeight = full.descriptionArea.getHeight();

    // Room for the description, the gap, the heading and 10 of the toggle.
    const int areaHeight = 8 + 45 + 40 + 20 + descriptionHeight + 6 + 18 + 10;
    // The 8 extra pixels are the 4-pixel margins above and below the panel, and the 20 are 10
    // after the header and 10 below the text. That leaves the panel 10 pixels for the toggle and
    // none for the privacy text.
    const auto l = dialog->getLayout ({ 0, 0, 960, areaHeight });

    EXPECT_EQ (l.panel.getHeight(), areaHeight - 8);
    EXPECT_EQ (l.descriptionArea.getHeight(), descriptionHeight);
    EXPECT_EQ (l.privacyTitleArea.getHeight(), 18);
    EXPECT_EQ (l.toggle.getHeight(), 10);
    EXPECT_EQ (l.privacyTextArea.getHeight(), 0);

    // An empty description still measures 18.
    WelcomeDialog empty (*telemetry, { {}, termsUrl });
    // The description's height never drops below one 18-pixel line, even with no text.
    EXPECT_EQ (empty.getLayout ({ 0, 0, 960, 518 }).descriptionArea.getHeight(), 18);
}

TEST_F (WelcomeDialogTest, TakesEveryClickAndOpensTheTermsThroughTheDesktopOpener)
{
    KADRO_REQUIRE_DISPLAY();

    // The dialog over a button of the editor beneath it.
    juce::Component editor;
    juce::TextButton beneath ("Beneath");
    int beneathClicks = 0;
    beneath.onClick = [&] { ++beneathClicks; };
    editor.addAndMakeVisible (beneath);
    beneath.setBounds (10, 10, 100, 30);

    open();
    editor.addChildComponent (*dialog);
    dialog->setBounds (0, 0, 960, 518);
    ASSERT_TRUE (dialog->showIfNeeded());

    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    // A click over the button beneath lands on the dialog's scrim. Neither that click nor one on
    // the panel reaches the button or closes the dialog.
    user.click (editor, { 60, 25 });                                     // the scrim over the button
    user.click (editor, dialog->getLayout (dialog->getLocalBounds()).panel.getCentre());   // the panel
    EXPECT_EQ (beneathClicks, 0);
    EXPECT_TRUE (dialog->isVisible());

    // Captures the arguments the dialog launches the desktop opener with.
    KadroTest::FakeOpener opener;
    auto& link = dialog->getTermsLink();
    EXPECT_EQ (link.getButtonText(), "Terms & Privacy");
    user.click (link, { 20, link.getHeight() / 2 });
    // waitForArguments blocks until the launch arrives.
    EXPECT_EQ (opener.waitForArguments(), juce::StringArray ("1", termsUrl));
    EXPECT_TRUE (dialog->isVisible()) << "the link does not close the dialog";
    EXPECT_TRUE (continued.empty());

    window.takeAway();
    // Detaches the dialog, which the fixture owns, so it is not left as a child of the local
    // editor.
    editor.removeChildComponent (dialog.get());
}

TEST_F (WelcomeDialogTest, Snapshots)
{
    KADRO_REQUIRE_DISPLAY();

    for (const auto& [width, name] : { std::pair<int, const char*> { 960, "welcome-dialog" }, { 300, "welcome-dialog-300" } })
    {
        // The file is deleted each round so the dialog of the same version shows again.
        mirale::SettingsStore ("MIRALE/Kadro").getSettingsFile().deleteFile();
        open();
        ASSERT_TRUE (dialog->showIfNeeded());

        KadroTest::TestWindow window (*dialog, width, 518);
        // Runs the message loop so the window is laid out and painted before measuring and saving.
        KadroTest::pump (20);

        // Every line of the two paragraphs fits the panel's text width.
        const auto l = dialog->getLayout (dialog->getLocalBounds());
        // At least one 18-pixel line of privacy text remains at both widths.
        EXPECT_GE (l.privacyTextArea.getHeight(), 18);
        EXPECT_EQ (l.panel.getHeight(), l.descriptionArea.getHeight() + l.privacyTextArea.getHeight() + 151);

        KadroTest::saveSnapshot (*dialog, name);
        window.takeAway();
    }
}
