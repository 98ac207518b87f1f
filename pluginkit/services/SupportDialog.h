#pragma once

#include "ServiceEndpoints.h"
#include "SupportRequestClient.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace mirale
{
// The support form of the plug-in window: an overlay that covers the editor
// with a dark scrim and shows a centred panel with a reply e-mail field, a
// problem description, an optional toggle that attaches the current project,
// a note on what is sent, a status line and the buttons Cancel and Send.
// It validates the input, sends the request through its own
// SupportRequestClient and shows the outcome. Message thread only.
class SupportDialog : public juce::Component
{
public:
    struct Config
    {
        juce::String product;               // sent as "product" ("kadro")
        juce::String productName;           // sent as "product_name"
        juce::String version;               // sent as "version"
        juce::String format;                // sent as "format" ("lv2")
        juce::String includeProjectLabel;   // text of the include-project toggle
        juce::String endpointUrl = ServiceEndpoints::supportUrl();
    };

    // Set by the owner: the current project as the text of a project file; an
    // empty (or blank) result means no snapshot is available.
    std::function<juce::String()> captureProjectJson;

    // Set by the owner: called after the dialog has hidden itself.
    std::function<void()> onClose;

    explicit SupportDialog (Config config);
    ~SupportDialog() override;

    // Resets the form, pre-fills the reply address and shows the dialog.
    void open (const juce::String& replyEmail);

    // Cancels a running request, hides the dialog and calls onClose.
    void dismiss();

    void sendRequest();
    void finishRequest (const SupportResponse& response);
    void setSending (bool sending);
    void showStatus (const juce::String& text, bool isError);

    juce::Rectangle<int> getDialogBounds() const;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The e-mail test of the reply field.
    static bool isPlausibleEmail (const juce::String& address);

    // Read access for the owner's tests and accessibility checks.
    const juce::String& getStatusText() const noexcept { return statusText; }
    bool isStatusError() const noexcept                { return statusIsError; }
    bool wasRequestSent() const noexcept               { return requestSent; }
    juce::TextEditor& getReplyEmailEditor() noexcept   { return replyEmailEditor; }
    juce::TextEditor& getMessageEditor() noexcept      { return messageEditor; }
    juce::ToggleButton& getIncludeProjectToggle() noexcept { return includeProjectToggle; }
    juce::TextButton& getCancelButton() noexcept       { return cancelButton; }
    juce::TextButton& getSendButton() noexcept         { return sendButton; }
    juce::Rectangle<int> getReplyEmailLabelBounds() const noexcept { return replyEmailLabelBounds; }
    juce::Rectangle<int> getMessageLabelBounds() const noexcept    { return messageLabelBounds; }
    juce::Rectangle<int> getNoteBounds() const noexcept            { return noteBounds; }
    juce::Rectangle<int> getStatusBounds() const noexcept          { return statusBounds; }

    static constexpr const char* invalidEmailMessage = "Enter a valid reply email.";
    static constexpr const char* shortMessageMessage = "Describe the issue in at least 10 characters.";
    static constexpr const char* noProjectMessage = "The current project could not be captured.";
    static constexpr const char* busyMessage = "A support request is already being sent.";
    static constexpr const char* sendingMessage = "Sending securely...";
    static constexpr const char* noteText = "Product, version, operating system, and plugin format are included. Project JSON is sent only when selected.";

    // The dialog's own palette.
    static constexpr juce::uint32 kScrimColour = 0xd8070911;
    static constexpr juce::uint32 kDialogColour = 0xff181926;
    static constexpr juce::uint32 kHeaderColour = 0xff1e2030;
    static constexpr juce::uint32 kFooterColour = 0xff24273a;
    static constexpr juce::uint32 kRaisedColour = 0xff2b3042;
    static constexpr juce::uint32 kHoverColour = 0xff30364a;
    static constexpr juce::uint32 kBorderColour = 0xff5b6078;
    static constexpr juce::uint32 kTextColour = 0xffcad3f5;
    static constexpr juce::uint32 kMutedTextColour = 0xffa5adcb;
    static constexpr juce::uint32 kAccentColour = 0xff8bd5ca;
    static constexpr juce::uint32 kDangerColour = 0xffed8796;

    class DialogButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    class ToggleLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    };

    class RoundedInputLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

private:
    juce::String product, productName, version, format, includeProjectLabel, endpointUrl;

    SupportRequestClient requestClient;

    DialogButtonLookAndFeel buttonLookAndFeel;
    ToggleLookAndFeel toggleLookAndFeel;
    RoundedInputLookAndFeel inputLookAndFeel;

    juce::TextEditor replyEmailEditor;
    juce::TextEditor messageEditor;
    juce::ToggleButton includeProjectToggle;
    juce::TextButton cancelButton;
    juce::TextButton sendButton;

    juce::String statusText;
    bool statusIsError = false;
    bool requestSent = false;

    juce::Rectangle<int> replyEmailLabelBounds, messageLabelBounds, noteBounds, statusBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportDialog)
};
} // namespace mirale
