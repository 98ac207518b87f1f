#pragma once

#include "OpenerLink.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace mirale
{
class TelemetryClient;

// The first-run welcome: a dark scrim over the whole plug-in window with a
// centred panel that greets the user, describes the product, explains the
// anonymous usage data with a consent toggle, and has a "Terms & Privacy" link
// and a "Continue" button. Continue stores the toggle as the consent, records
// the welcome version as seen, hides the dialog and raises onContinue; there
// is no other way to close it, and it takes every click over the window.
//
// The consent toggle shows the consent the user stored earlier (under any
// consent or welcome version) and starts off for a user who was never asked:
// nothing is sent before the user ticks it. It shows again whenever the
// product ships a new welcome version. Message thread only.
class WelcomeDialog : public juce::Component
{
public:
    struct Config
    {
        juce::String description;   // the paragraph under the title
        juce::String termsUrl;      // the terms page the link opens
    };

    // A borderless link in the accent colour, without underline.
    class LinkButton : public OpenerLink
    {
    public:
        LinkButton (const juce::String& linkText, const juce::String& target);
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    class ToggleLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    };

    // Draws a button as primary when its "isPrimary" property is true.
    class DialogButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    // Where everything of the panel goes inside an area.
    struct Layout
    {
        juce::Rectangle<int> panel;
        int headerHeight = 0, footerHeight = 0, footerTop = 0;
        juce::Rectangle<int> descriptionArea, privacyTitleArea, toggle, privacyTextArea;
        juce::Rectangle<int> termsLink, continueButton;
    };

    WelcomeDialog (TelemetryClient& telemetry, Config config);
    ~WelcomeDialog() override;

    // Shows the dialog when this welcome version was not yet acknowledged and
    // returns whether it did; otherwise changes nothing.
    bool showIfNeeded();

    // Continue: stores the consent, acknowledges the welcome, hides the
    // dialog and raises onContinue with the stored consent.
    void complete();

    juce::Rectangle<int> getDialogBounds (juce::Rectangle<int> area) const;
    Layout getLayout (juce::Rectangle<int> area) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (bool)> onContinue;

    const juce::String& getProductName() const noexcept   { return productName; }
    const juce::String& getDescription() const noexcept   { return description; }
    juce::ToggleButton& getTelemetryToggle() noexcept     { return telemetryToggle; }
    LinkButton& getTermsLink() noexcept                   { return termsLink; }
    juce::TextButton& getContinueButton() noexcept        { return continueButton; }

    // The dialog's own colours.
    static constexpr juce::uint32 kScrimColour = 0xd8070911;
    static constexpr juce::uint32 kDialogColour = 0xff181926;
    static constexpr juce::uint32 kHeaderColour = 0xff1e2030;
    static constexpr juce::uint32 kFooterColour = 0xff24273a;
    static constexpr juce::uint32 kRaisedColour = 0xff2b3042;
    static constexpr juce::uint32 kHoverColour = 0xff30364a;
    static constexpr juce::uint32 kBorderColour = 0xff5b6078;
    static constexpr juce::uint32 kTextColour = 0xffcad3f5;
    static constexpr juce::uint32 kAccentColour = 0xff8bd5ca;
    static constexpr juce::uint32 kAccentHoverColour = 0xff39c5cf;

private:
    TelemetryClient& telemetry;
    juce::String productName;
    juce::String description;
    DialogButtonLookAndFeel buttonLookAndFeel;
    ToggleLookAndFeel toggleLookAndFeel;
    juce::ToggleButton telemetryToggle;
    LinkButton termsLink;
    juce::TextButton continueButton;
    juce::Rectangle<int> descriptionArea, privacyTitleArea, privacyTextArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeDialog)
};
} // namespace mirale
