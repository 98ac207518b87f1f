#pragma once

#include "OpenerLink.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <utility>
#include <vector>

// The "Help & Privacy" dialog of the maker's plug-ins.
//
//   HelpDialog.cpp         construction, header icons, panel geometry, paint, keys, look-and-feel
//   HelpDialogContent.cpp  the scrolling content: text layout, update notice, instance id, links
namespace mirale
{
// One block of help text: a heading, a paragraph and a two-column table of
// key and action texts; empty parts are left out.
struct HelpSection
{
    juce::String title;
    juce::String body;
    std::vector<std::pair<juce::String, juce::String>> rows;
};

// What a product shows in its help dialog.
struct HelpDialogConfig
{
    juce::String productName;
    juce::String version;
    juce::String guideUrl;          // empty hides the guide icon
    std::vector<HelpSection> sections;
    juce::String mcpText;           // empty hides the assistant section
    juce::String creditsText;       // appended to "Built with JUCE. "
    juce::String creditsLinkText;
    juce::String creditsUrl;        // empty hides the credits link
};

// A dimmed overlay over the whole plug-in window with a centred panel: a
// header with the title, four link icons and Close; a scrolling content view
// with an optional update notice, the product's help sections, the assistant
// section with the instance id and "Copy ID", the usage-data consent toggle
// and the notices; a footer with the version.
//
// The owner adds it as a hidden child, assigns the callbacks, writes the
// content's update notice, instance id and consent state, and shows it with
// resized(), setVisible (true), toFront (true) and the bounds of its whole
// area. Close and Escape hide it and then raise onClose. Every link opens
// through DesktopOpener. Message thread only.
class HelpDialog : public juce::Component
{
public:
    class LookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        LookAndFeel();

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };

    class Content : public juce::Component
    {
    public:
        explicit Content (HelpDialog& owner);
        ~Content() override;

        void paint (juce::Graphics&) override;

        // Re-creates every text block for the width, places the children and
        // sets the content's size.
        void layout (int width);

        // Lays out one paragraph at (x, y) in the given width, keeps it for
        // painting and returns its height in whole pixels.
        int addText (const juce::String& text, int x, int y, int width, float fontHeight, juce::Colour colour, bool bold);

        struct TextBlock
        {
            std::unique_ptr<juce::TextLayout> textLayout;
            juce::Rectangle<float> area;
            juce::String text;   // what the layout shows, for tests and accessibility
        };

        // Written by the owner.
        juce::String latestVersion;   // not empty: the update notice is shown
        juce::String instanceId;      // the assistant bridge's instance id
        OpenerLink updateLink { "Download update", {} };
        juce::ToggleButton telemetryToggle;
        juce::TextButton copyIdButton { "Copy ID" };
        juce::Label instanceIdLabel;

        HelpDialog& owner;
        std::vector<TextBlock> blocks;
        juce::Rectangle<int> updateBox;
        juce::Rectangle<int> instanceIdBox;
        OpenerLink mcpLink;
        OpenerLink termsLink;
        OpenerLink noticesLink;
        OpenerLink creditsLink;

    private:
        void copyInstanceId();
        int addHeading (const juce::String& text, int& y, int innerWidth);
        int addBody (const juce::String& text, int& y, int innerWidth);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
    };

    // Where everything of the dialog goes for its size (font-independent).
    struct Layout
    {
        juce::Rectangle<int> panel;
        juce::Rectangle<int> header;        // the painted header band
        juce::Rectangle<int> titleBox;
        juce::Rectangle<int> closeButton;
        juce::Rectangle<int> websiteIcon, communityIcon, contactIcon;
        juce::Rectangle<int> guideIcon;     // empty without a guide address
        juce::Rectangle<int> viewport;
        int contentWidth = 1;               // the width the content is laid out at
        juce::Rectangle<int> footer;        // the painted footer band
        juce::Rectangle<int> versionBox;
    };

    static Layout getLayout (int width, int height, bool showsGuide);

    explicit HelpDialog (HelpDialogConfig config);
    ~HelpDialog() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::function<void()> onClose;
    std::function<void()> onContactSupport;       // set: replaces the contact icon's page
    std::function<void (bool)> onTelemetryChanged;

    LookAndFeel lookAndFeel;
    const HelpDialogConfig config;
    Content content { *this };
    juce::Viewport viewport;
    juce::TextButton closeButton { "Close" };
    juce::DrawableButton websiteButton { "Website", juce::DrawableButton::ImageFitted };
    juce::DrawableButton communityButton { "Discord", juce::DrawableButton::ImageFitted };
    juce::DrawableButton contactButton { "Email", juce::DrawableButton::ImageFitted };
    juce::DrawableButton guideButton { "Documentation", juce::DrawableButton::ImageFitted };
    juce::TooltipWindow tooltipWindow { this, 700 };

    // The dialog's own colours.
    static constexpr juce::uint32 overlayColour = 0xb2000000;
    static constexpr juce::uint32 panelColour = 0xff11111b;
    static constexpr juce::uint32 bandColour = 0xff181926;        // header and footer
    static constexpr juce::uint32 boxColour = 0xff24273a;         // boxes and buttons
    static constexpr juce::uint32 textColour = 0xffcad3f5;
    static constexpr juce::uint32 secondaryTextColour = 0xffa5adcb;
    static constexpr juce::uint32 accentColour = 0xff8bd5ca;
    static constexpr juce::uint32 updateColour = 0xfff5bde6;
    static constexpr juce::uint32 outlineColour = 0xff5b6078;
    static constexpr juce::uint32 footerLineColour = 0x805b6078;
    static constexpr juce::uint32 buttonOutlineColour = 0x995b6078;

private:
    void setupIcon (juce::DrawableButton& button, const char* svgText, const juce::String& tooltip, const juce::String& url);
    void hideAndNotify();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpDialog)
};
} // namespace mirale
