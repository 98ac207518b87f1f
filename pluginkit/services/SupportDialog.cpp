/*
 * A support form for the plug-in, drawn as a scrim over its whole area with a centred panel that
 * holds a reply email, a problem description, an optional project-snapshot toggle and Cancel/Send
 * buttons. open() resets the fields and shows it; Send checks the input, builds a SupportRequest
 * and hands it to requestClient, whose reply reaches finishRequest through a SafePointer, so a
 * deleted dialog is skipped. requestSent and the sending state together decide through setSending
 * whether the inputs are usable. resized() takes the same header and footer bands that paint()
 * fills, and three nested look-and-feel classes draw the buttons, toggle and editors with rounded
 * corners.
 */
#include "SupportDialog.h"

namespace mirale
{
namespace
{
using juce::Colour;

// The panel's largest size; getDialogBounds shrinks it to what an 8-pixel margin leaves of the
// component and centres it there.
constexpr int maxPanelWidth = 520;
constexpr int maxPanelHeight = 314;
constexpr float cornerRadius = 6.0f;

// Takes n from the top of r (all that is left when less remains).
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)     { return r.removeFromTop (juce::jmin (n, r.getHeight())); }
// Clamped like takeTop: takeBottom with n = 42 on a 30-high rectangle returns all 30 and leaves r
// zero-high, so a small window gives later rows zero size instead of negative size.
juce::Rectangle<int> takeBottom (juce::Rectangle<int>& r, int n)  { return r.removeFromBottom (juce::jmin (n, r.getHeight())); }
juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)   { return r.removeFromRight (juce::jmin (n, r.getWidth())); }

// r less the given margins, never below zero size.
juce::Rectangle<int> inset (juce::Rectangle<int> r, int left, int top, int right, int bottom)
{
    // Margins larger than r give zero size: a 10-wide r with left 8 and right 8 yields width 0 at
    // x + 8.
    const int w = juce::jmax (0, r.getWidth() - left - right);
    const int h = juce::jmax (0, r.getHeight() - top - bottom);
    return { r.getX() + left, r.getY() + top, w, h };
}

juce::Rectangle<float> insetFloat (juce::Rectangle<float> r, float amount)
{
    // Shrinks by amount on all four sides, never below zero size.
    const float w = juce::jmax (0.0f, r.getWidth() - 2.0f * amount);
    const float h = juce::jmax (0.0f, r.getHeight() - 2.0f * amount);
    return { r.getX() + amount, r.getY() + amount, w, h };
}

// headerOf and footerOf must take the same 40 and 42 pixels that resized() takes, or the painted
// bands would not line up with the buttons laid out in them.
juce::Rectangle<int> headerOf (juce::Rectangle<int> panel)
{
    return takeTop (panel, 40);
}

juce::Rectangle<int> footerOf (juce::Rectangle<int> panel)
{
    // The header is removed first, so a panel shorter than 82 pixels gives the footer only what is
    // left below the header.
    takeTop (panel, 40);
    return takeBottom (panel, 42);
}

void styleTextEditor (juce::TextEditor& editor)
{
    editor.setColour (juce::TextEditor::backgroundColourId, Colour (SupportDialog::kHeaderColour));
    editor.setColour (juce::TextEditor::textColourId, Colour (SupportDialog::kTextColour));
    editor.setColour (juce::TextEditor::outlineColourId, Colour (SupportDialog::kBorderColour).withAlpha (0.72f));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, Colour (SupportDialog::kAccentColour).withAlpha (0.84f));
    editor.setColour (juce::TextEditor::highlightColourId, Colour (SupportDialog::kAccentColour).withAlpha (0.24f));
    editor.setColour (juce::TextEditor::highlightedTextColourId, Colour (SupportDialog::kTextColour));
    editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    editor.setFont (juce::Font (13.0f, juce::Font::plain));
}

// The on and off text colours are set alike, so the label does not change colour with the button's
// toggle state.
void styleButton (juce::TextButton& button, juce::uint32 background, juce::uint32 text)
{
    button.setColour (juce::TextButton::buttonColourId, Colour (background));
    button.setColour (juce::TextButton::textColourOffId, Colour (text));
    button.setColour (juce::TextButton::textColourOnId, Colour (text));
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace

//==============================================================================
SupportDialog::SupportDialog (Config config)
    : product (config.product),
      productName (config.productName),
      version (config.version),
      format (config.format),
      includeProjectLabel (config.includeProjectLabel),
      endpointUrl (config.endpointUrl),
      requestClient (SupportRequestClient::Config { config.endpointUrl, 10000 })
{
    setName ("Contact MIRALE support");
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    // One placeholder colour for both editors: the muted text colour at 72% alpha.
    const auto placeholderColour = Colour (kMutedTextColour).withAlpha (0.72f);

    replyEmailEditor.setName ("Reply email");
    replyEmailEditor.setMultiLine (false, true);
    // Caps the typed length at 254 characters; the description below is capped at 4000.
    replyEmailEditor.setInputRestrictions (254);
    replyEmailEditor.setTextToShowWhenEmpty ("you@example.com", placeholderColour);
    replyEmailEditor.setLookAndFeel (&inputLookAndFeel);
    styleTextEditor (replyEmailEditor);
    addAndMakeVisible (replyEmailEditor);

    messageEditor.setName ("Problem description");
    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setScrollbarsShown (true);
    messageEditor.setInputRestrictions (4000);
    messageEditor.setTextToShowWhenEmpty ("Describe what happened and what you expected.", placeholderColour);
    messageEditor.setLookAndFeel (&inputLookAndFeel);
    styleTextEditor (messageEditor);
    addAndMakeVisible (messageEditor);

    includeProjectToggle.setLookAndFeel (&toggleLookAndFeel);
    includeProjectToggle.setButtonText (includeProjectLabel);
    includeProjectToggle.setClickingTogglesState (true);
    // Set without notification, so no listener is triggered while the dialog is built.
    includeProjectToggle.setToggleState (false, juce::dontSendNotification);
    includeProjectToggle.setColour (juce::ToggleButton::textColourId, Colour (kTextColour));
    includeProjectToggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    includeProjectToggle.setTooltip ("Optional. Includes a restorable JSON snapshot of the current plugin project.");
    addAndMakeVisible (includeProjectToggle);

    cancelButton.setButtonText ("Cancel");
    cancelButton.setLookAndFeel (&buttonLookAndFeel);
    styleButton (cancelButton, kRaisedColour, kTextColour);
    cancelButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (cancelButton);

    sendButton.setButtonText ("Send to MIRALE");
    sendButton.setLookAndFeel (&buttonLookAndFeel);
    sendButton.getProperties().set ("isPrimary", true);
    styleButton (sendButton, kAccentColour, kDialogColour);
    sendButton.onClick = [this] { sendRequest(); };
    addAndMakeVisible (sendButton);

    // The dialog stays hidden until open() shows it.
    setVisible (false);
}

SupportDialog::~SupportDialog()
{
    // The request is cancelled first; the look-and-feels are then detached because they are
    // members of this dialog, and no child may still refer to one while the members are destroyed.
    requestClient.cancel();

    replyEmailEditor.setLookAndFeel (nullptr);
    messageEditor.setLookAndFeel (nullptr);
    includeProjectToggle.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
    sendButton.setLookAndFeel (nullptr);
}

//==============================================================================
void SupportDialog::open (const juce::String& replyEmail)
{
    // Any request the client still holds is cancelled before the form is reset for a new report.
    requestClient.cancel();

    replyEmailEditor.setText (replyEmail.trim(), false);
    messageEditor.clear();
    includeProjectToggle.setToggleState (false, juce::dontSendNotification);

    statusText.clear();
    statusIsError = false;
    // requestSent must be false before setSending (false) below, which reads it: otherwise a form
    // sent earlier would reopen with its inputs disabled.
    requestSent = false;

    cancelButton.setButtonText ("Cancel");
    sendButton.setButtonText ("Send to MIRALE");
    setSending (false);

    setVisible (true);
    // The dialog is brought to the front before the email field takes the keyboard focus.
    toFront (true);
    replyEmailEditor.grabKeyboardFocus();
    repaint();
}

void SupportDialog::dismiss()
{
    requestClient.cancel();
    setVisible (false);

    if (onClose)
        onClose();
}

bool SupportDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }

    // Keys other than Escape are not consumed, so they pass on to other key listeners.
    return false;
}

bool SupportDialog::isPlausibleEmail (const juce::String& address)
{
    const int at = address.indexOfChar ('@');

    if (at <= 0)
        return false;

    const int lastDot = address.lastIndexOfChar ('.');
    return lastDot > at + 1 && ! address.endsWithChar ('.');
}

void SupportDialog::sendRequest()
{
    // Nothing is sent while a request runs or after one has succeeded; only open() clears
    // requestSent.
    if (requestClient.isSending() || requestSent)
        return;

    const auto email = replyEmailEditor.getText().trim();
    const auto description = messageEditor.getText().trim();

    if (! isPlausibleEmail (email))
    {
        showStatus (invalidEmailMessage, true);
        replyEmailEditor.grabKeyboardFocus();
        return;
    }

    // The trimmed description must have at least 10 characters.
    if (description.length() < 10)
    {
        showStatus (shortMessageMessage, true);
        messageEditor.grabKeyboardFocus();
        return;
    }

    juce::String snapshot;

    // With the toggle on, a missing captureProjectJson callback or an empty snapshot stops the
    // send with an error, rather than sending without the project.
    if (includeProjectToggle.getToggleState())
    {
        if (captureProjectJson)
            snapshot = captureProjectJson().trim();

        if (snapshot.isEmpty())
        {
            showStatus (noProjectMessage, true);
            return;
        }
    }

    SupportRequest request;
    request.replyEmail = email;
    request.message = description;
    request.product = product;
    request.productName = productName;
    request.version = version;
    request.platform = SupportRequestClient::getPlatformName();
    request.format = format;
    request.projectJson = snapshot;

    setSending (true);
    showStatus (sendingMessage, false);

    // The reply may arrive after the dialog was deleted; the SafePointer then yields null and the
    // reply is dropped.
    juce::Component::SafePointer<SupportDialog> safeThis (this);

    const bool started = requestClient.send (std::move (request), [safeThis] (const SupportResponse& response)
                                             {
                                                 if (auto* dialog = safeThis.getComponent())
                                                     dialog->finishRequest (response);
                                             });

    // When the client does not start the request, the inputs are re-enabled and the busy message
    // is shown instead of the sending one.
    if (! started)
    {
        setSending (false);
        showStatus (busyMessage, true);
    }
}

void SupportDialog::finishRequest (const SupportResponse& response)
{
    setSending (false);
    requestSent = response.ok;

    if (! response.ok)
    {
        showStatus (response.message, true);
        return;
    }

    cancelButton.setButtonText ("Close");
    sendButton.setButtonText ("Sent");
    // Called again now that requestSent is true: the call at the top ran before it was set and
    // enabled the inputs, this one disables them, so a sent form stays read-only until the next
    // open().
    setSending (false);

    juce::String text (SupportRequestClient::sentMessage);

    // The server's reference is appended only when the reply carried one.
    if (response.requestId.isNotEmpty())
        text << " Reference: " << response.requestId;

    showStatus (text, false);
}

void SupportDialog::setSending (bool sending)
{
    // The inputs are usable only when no request runs and none has succeeded; the Cancel button is
    // never disabled here, so the dialog can always be closed.
    const bool enabled = ! sending && ! requestSent;

    replyEmailEditor.setEnabled (enabled);
    messageEditor.setEnabled (enabled);
    includeProjectToggle.setEnabled (enabled);
    sendButton.setEnabled (enabled);
}

void SupportDialog::showStatus (const juce::String& text, bool isError)
{
    statusText = text;
    statusIsError = isError;
    // Only the status row is repainted; its bounds come from the last resized().
    repaint (statusBounds);
}

//==============================================================================
juce::Rectangle<int> SupportDialog::getDialogBounds() const
{
    // Example: an 800×600 component leaves a 784×584 area at (8, 8); the panel is 520×314 at x = 8
    // + (784 − 520) / 2 = 140, y = 8 + (584 − 314) / 2 = 143. Below the maximum the panel fills
    // the whole area.
    const auto area = inset (getLocalBounds(), 8, 8, 8, 8);
    const int w = juce::jmin (maxPanelWidth, area.getWidth());
    const int h = juce::jmin (maxPanelHeight, area.getHeight());
    return { area.getX() + (area.getWidth() - w) / 2, area.getY() + (area.getHeight() - h) / 2, w, h };
}

void SupportDialog::resized()
{
    auto panel = getDialogBounds();

    // The header band is skipped here; paint() fills and titles it.
    takeTop (panel, 40);
    auto footer = takeBottom (panel, 42);

    // Buttons are right-aligned in the footer: Send 116 wide, an 8-pixel gap, then Cancel 76 wide.
    auto buttonRow = inset (footer, 16, 6, 16, 6);
    sendButton.setBounds (takeRight (buttonRow, 116));
    takeRight (buttonRow, 8);
    cancelButton.setBounds (takeRight (buttonRow, 76));

    // At full height the body is 314 − 40 − 42 − 16 = 216 pixels and the rows below use 208 of
    // them; a shorter panel gives the last rows less or zero height through the clamped takeTop.
    auto body = inset (panel, 16, 8, 16, 8);
    replyEmailLabelBounds = takeTop (body, 15);
    replyEmailEditor.setBounds (takeTop (body, 25));
    takeTop (body, 5);
    messageLabelBounds = takeTop (body, 15);
    messageEditor.setBounds (takeTop (body, 68));
    takeTop (body, 5);
    includeProjectToggle.setBounds (takeTop (body, 22));
    takeTop (body, 3);
    noteBounds = takeTop (body, 32);
    statusBounds = takeTop (body, 18);
}

void SupportDialog::paint (juce::Graphics& g)
{
    const auto panelBounds = getDialogBounds();
    const auto panel = insetFloat (panelBounds.toFloat(), 0.5f);
    const auto header = headerOf (panelBounds);
    const auto footer = footerOf (panelBounds);

    // The scrim covers the whole component outside the panel.
    g.fillAll (Colour (kScrimColour));

    g.setColour (Colour (kDialogColour));
    g.fillRoundedRectangle (panel, cornerRadius);

    juce::Path headerBand;
    // Only the top corners are rounded, so the header band follows the panel's top and meets the
    // body with a straight edge.
    headerBand.addRoundedRectangle (panel.getX(), panel.getY(), panel.getWidth(), (float) header.getHeight(),
                                    cornerRadius, cornerRadius, true, true, false, false);
    g.setColour (Colour (kHeaderColour));
    g.fillPath (headerBand);

    g.setColour (Colour (kTextColour));
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText ("Contact support", inset (header, 16, 0, 16, 0), juce::Justification::centredLeft, 1);

    g.setColour (Colour (kFooterColour).withAlpha (0.78f));
    g.fillRect (juce::Rectangle<float> (panel.getX(), (float) footer.getY(), panel.getWidth(), (float) footer.getHeight()));
    g.setColour (Colour (kBorderColour).withAlpha (0.4f));
    // A 1-pixel line along the top of the footer separates it from the body.
    g.fillRect (juce::Rectangle<float> (panel.getX(), (float) footer.getY(), panel.getWidth(), 1.0f));

    g.setColour (Colour (kMutedTextColour));
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawFittedText ("Reply email", replyEmailLabelBounds, juce::Justification::centredLeft, 1);
    g.drawFittedText ("What happened?", messageLabelBounds, juce::Justification::centredLeft, 1);

    juce::AttributedString note;
    note.setJustification (juce::Justification::topLeft);
    note.setWordWrap (juce::AttributedString::byWord);
    note.append (noteText, juce::Font (11.5f, juce::Font::plain), Colour (kMutedTextColour));

    juce::TextLayout noteLayout;
    // The layout width is kept at least 1 even when noteBounds is zero-wide.
    noteLayout.createLayout (note, (float) juce::jmax (1, noteBounds.getWidth()));
    noteLayout.draw (g, noteBounds.toFloat());

    if (statusText.isNotEmpty())
    {
        // Errors use the danger colour, other status text the accent colour.
        g.setColour (Colour (statusIsError ? kDangerColour : kAccentColour));
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawFittedText (statusText, statusBounds, juce::Justification::centredLeft, 1);
    }

    g.setColour (Colour (kBorderColour));
    // The border is drawn last so it lies over the header and footer fills.
    g.drawRoundedRectangle (panel, cornerRadius, 2.0f);
}

//==============================================================================
void SupportDialog::DialogButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                   const juce::Colour& backgroundColour,
                                                                   bool highlighted, bool down)
{
    const auto bounds = insetFloat (button.getLocalBounds().toFloat(), 0.5f);

    auto fill = backgroundColour;

    // Hovering blends 72% toward the hover colour; pressing blends a further 90% from that result,
    // and a disabled button is drawn at 45% alpha.
    if (highlighted)
        fill = fill.interpolatedWith (Colour (kHoverColour), 0.72f);

    if (down)
        fill = fill.interpolatedWith (Colour (kHoverColour), 0.9f);

    if (! button.isEnabled())
        fill = fill.withMultipliedAlpha (0.45f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    g.setColour (Colour (kBorderColour).withAlpha (highlighted ? 0.7f : 0.42f));
    g.drawRoundedRectangle (bounds, cornerRadius, 1.0f);

    // A focus ring in the accent colour, inset 1.5 pixels inside the border.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (Colour (kAccentColour).withAlpha (0.82f));
        g.drawRoundedRectangle (insetFloat (bounds, 1.5f), 5.0f, 1.0f);
    }
}

void SupportDialog::DialogButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Text colour follows the toggle state; styleButton sets both colours alike, so in this dialog
    // it only changes when disabled.
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);

    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.48f);

    g.setColour (colour);
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), inset (button.getLocalBounds(), 8, 0, 8, 0),
                      juce::Justification::centred, 1);
}

void SupportDialog::ToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                         bool highlighted, bool down)
{
    const auto local = button.getLocalBounds();
    // The tick column is 20 pixels wide, or the whole button if narrower; the 16-pixel box is
    // centred in it, for a 22-high toggle at y = 3, and drawn 15 pixels wide at half-pixel
    // offsets.
    const int tickWidth = juce::jmin (20, local.getWidth());
    const int boxX = (tickWidth - 16) / 2;
    const int boxY = (local.getHeight() - 16) / 2;
    const juce::Rectangle<float> box ((float) boxX + 0.5f, (float) boxY + 0.5f, 15.0f, 15.0f);
    const bool enabled = button.isEnabled();

    auto fill = Colour (highlighted ? kHoverColour : kRaisedColour);

    if (down)
        fill = fill.interpolatedWith (Colour (kAccentColour), 0.14f);

    if (! enabled)
        fill = fill.withMultipliedAlpha (0.5f);

    g.setColour (fill);
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (enabled ? Colour (kBorderColour) : Colour (kBorderColour).withMultipliedAlpha (0.5f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    if (button.getToggleState())
    {
        const float x = box.getX();
        const float y = box.getY();

        juce::Path tick;
        // The tick's points are relative to the box's top-left corner and stay inside its 15 × 15
        // square.
        tick.startNewSubPath (x + 3.0f, y + 7.5f);
        tick.lineTo (x + 6.5f, y + 15.0f - 3.2f);
        tick.lineTo (x + 15.0f - 2.6f, y + 3.2f);

        g.setColour (enabled ? Colour (kTextColour) : Colour (kTextColour).withMultipliedAlpha (0.5f));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    auto textColour = button.findColour (juce::ToggleButton::textColourId);

    if (! enabled)
        textColour = textColour.withMultipliedAlpha (0.48f);

    g.setColour (textColour);
    g.setFont (juce::Font (12.5f, juce::Font::bold));

    // The label starts 4 pixels right of the tick column.
    auto textArea = local;
    textArea.removeFromLeft (tickWidth);
    textArea = inset (textArea, 4, 0, 0, 0);
    g.drawFittedText (button.getButtonText(), textArea, juce::Justification::centredLeft, 1);

    if (button.hasKeyboardFocus (false))
    {
        g.setColour (Colour (kAccentColour).withAlpha (0.72f));
        g.drawRoundedRectangle (insetFloat (local.toFloat(), 0.5f), 4.0f, 1.0f);
    }
}

void SupportDialog::RoundedInputLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                       juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // Filled with the editor's background colour inside a half-pixel inset, with the same corner
    // radius as the outline.
    g.fillRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, cornerRadius);
}

void SupportDialog::RoundedInputLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                                    juce::TextEditor& editor)
{
    const juce::Rectangle<float> bounds (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);

    // hasKeyboardFocus (true) also counts focus held by the editor's children; a focused editor
    // gets a 2-pixel accent outline, any other a 1-pixel plain one.
    if (editor.hasKeyboardFocus (true))
    {
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRoundedRectangle (bounds, cornerRadius, 2.0f);
    }
    else
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle (bounds, cornerRadius, 1.0f);
    }
}
} // namespace mirale
