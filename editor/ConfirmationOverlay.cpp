// The editor's in-window confirmation box and message box.

#include "editor/ConfirmationOverlay.h"

#include "editor/detail/PromptLook.h"
#include "ui/KadroUi.h"

namespace
{
// Message boxes use a shorter header than the confirmation box.
constexpr int messageHeaderHeight = 46;
constexpr int plainHeaderHeight = 55;

bool withoutShiftCtrlAlt (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}
} // namespace

// Every button ends in closeAndRun with its own action; the secondary one starts hidden until open
// is given both its text and action.
KadroAudioProcessorEditor::ConfirmationOverlay::ConfirmationOverlay()
{
    setComponentID ("kadro-confirmation");
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    messageLabel.setComponentID ("confirmation-message");
    messageLabel.setColour (juce::Label::textColourId, KadroUi::textPrimary);
    messageLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (messageLabel);

    EditorDetail::setUpPromptButton (primaryButton, "Confirm", KadroUi::accentDanger, KadroUi::buttonDangerText);
    primaryButton.setComponentID ("confirmation-primary");
    primaryButton.onClick = [this] { closeAndRun (primaryAction); };
    addAndMakeVisible (primaryButton);

    EditorDetail::setUpPromptButton (secondaryButton, "Write & Continue", KadroUi::buttonPrimaryBg, KadroUi::buttonPrimaryText);
    secondaryButton.setColour (juce::TextButton::buttonOnColourId, KadroUi::buttonPrimaryHover);
    secondaryButton.setComponentID ("confirmation-secondary");
    secondaryButton.onClick = [this] { closeAndRun (secondaryAction); };
    addChildComponent (secondaryButton);

    EditorDetail::setUpPromptButton (cancelButton, "Cancel", KadroUi::bgPanel, KadroUi::textPrimary);
    cancelButton.setComponentID ("confirmation-cancel");
    cancelButton.onClick = [this] { closeAndRun (cancelAction); };
    addAndMakeVisible (cancelButton);

    // Tab from the box itself reaches the harmless button first.
    cancelButton.setExplicitFocusOrder (1);
    primaryButton.setExplicitFocusOrder (2);
    secondaryButton.setExplicitFocusOrder (3);

    setVisible (false);
}

KadroAudioProcessorEditor::ConfirmationOverlay::~ConfirmationOverlay() = default;

//==============================================================================
void KadroAudioProcessorEditor::ConfirmationOverlay::open (const juce::String& newTitle, const juce::String& message,
                                                           const juce::String& primaryText, Action primary,
                                                           const juce::String& secondaryText, Action secondary)
{
    // Resets what openMessage sets, so a confirmation opened after a message box has no cancel
    // action and returns focus nowhere on close.
    messageMode = false;
    cancelAction = nullptr;
    focusReturnTarget = nullptr;

    cancelButton.setButtonText ("Cancel");
    messageLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    // Repaints only when the scale actually changes back to 0.7.
    if (! juce::approximatelyEqual (messageLabel.getMinimumHorizontalScale(), 0.7f))
    {
        messageLabel.setMinimumHorizontalScale (0.7f);
        messageLabel.repaint();
    }

    title = newTitle;
    messageLabel.setText (message, juce::dontSendNotification);
    primaryButton.setButtonText (primaryText);
    secondaryButton.setButtonText (secondaryText);
    // When hidden, computeLayout caps the plain box at 500 px instead of 690.
    secondaryButton.setVisible (secondaryText.isNotEmpty() && secondary != nullptr);

    primaryAction = std::move (primary);
    secondaryAction = std::move (secondary);

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    setVisible (true);
    toFront (true);
    resized();
    // The overlay itself takes focus, not a button, so the first Tab is handled by keyPressed.
    grabKeyboardFocus();
    repaint();
}

void KadroAudioProcessorEditor::ConfirmationOverlay::openMessage (const juce::MessageBoxOptions& options,
                                                                  std::function<void (int)> resultCallback)
{
    // Taken before open, which moves focus to the overlay.
    juce::WeakReference<juce::Component> previouslyFocused (juce::Component::getCurrentlyFocusedComponent());

    // The callback is copied into the primary action here and moved into the cancel action below,
    // so the copy has to come first. Primary reports 1; Cancel and Escape report 0.
    open (options.getTitle(), options.getMessage(), options.getButtonText (0),
          [callback = resultCallback]
          {
              if (callback != nullptr)
                  callback (1);
          });

    messageMode = true;
    focusReturnTarget = previouslyFocused;
    cancelAction = [callback = std::move (resultCallback)]
    {
        if (callback != nullptr)
            callback (0);
    };
    cancelButton.setButtonText (options.getButtonText (1));

    messageLabel.setFont (juce::Font (14.0f, juce::Font::plain));
    messageLabel.setMinimumHorizontalScale (1.0f);
    setName (options.getTitle());
    // Relaid out because messageMode changes the panel, header and button places.
    resized();
    // Modal, taking focus, with no callback and not deleted on dismissal; close leaves the modal
    // state.
    enterModalState (true, nullptr, false);
    // Cancel gets the first focus, so an immediate Return reports 0.
    if (isShowing())
        cancelButton.grabKeyboardFocus();
    repaint();
}

void KadroAudioProcessorEditor::ConfirmationOverlay::dismiss()
{
    close();
}

void KadroAudioProcessorEditor::ConfirmationOverlay::close()
{
    if (isCurrentlyModal (false))
        exitModalState (0);

    setVisible (false);

    primaryAction = nullptr;
    secondaryAction = nullptr;
    cancelAction = nullptr;
    messageMode = false;

    // Cleared before focus moves; the weak reference skips a component deleted meanwhile.
    const auto target = focusReturnTarget;
    focusReturnTarget = nullptr;
    if (auto* component = target.get(); component != nullptr && component->isShowing())
        component->grabKeyboardFocus();
}

void KadroAudioProcessorEditor::ConfirmationOverlay::closeAndRun (Action& member)
{
    // The action may open this overlay again, or delete the editor: it runs
    // from a local copy and nothing here is touched afterwards.
    auto action = std::move (member);
    // A moved-from std::function is valid but unspecified, so it is cleared explicitly.
    member = nullptr;
    close();

    if (action != nullptr)
        action();
}

//==============================================================================
bool KadroAudioProcessorEditor::ConfirmationOverlay::keyPressed (const juce::KeyPress& key)
{
    // In the plain confirmation cancelAction is null, so Escape only closes.
    if (withoutShiftCtrlAlt (key) && key.isKeyCode (juce::KeyPress::escapeKey))
    {
        closeAndRun (cancelAction);
        return true;
    }

    if (withoutShiftCtrlAlt (key) && key.isKeyCode (juce::KeyPress::returnKey))
    {
        // In a message box Return picks the primary action only while its button has focus,
        // otherwise cancel. In the plain box Return always confirms, whichever button has focus.
        if (messageMode && ! primaryButton.hasKeyboardFocus (false))
            closeAndRun (cancelAction);
        else
            closeAndRun (primaryAction);
        return true;
    }

    // Tab from the box itself enters it (JUCE would move on to a sibling
    // behind the scrim); between the buttons it cycles inside the box.
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        // Tab on a button is left to normal traversal. From the box itself, Shift-Tab goes to the
        // last button (secondary if visible, else primary) and Tab goes to Cancel.
        if (! hasKeyboardFocus (false))
            return false;

        (key.getModifiers().isShiftDown() ? (secondaryButton.isVisible() ? secondaryButton : primaryButton)
                                          : cancelButton).grabKeyboardFocus();
        return true;
    }

    // A message box swallows every other key; the plain box passes them on.
    return messageMode;
}

//==============================================================================
KadroAudioProcessorEditor::ConfirmationOverlay::Layout
KadroAudioProcessorEditor::ConfirmationOverlay::computeLayout (int width, int height, bool messageMode, bool secondaryVisible,
                                                               int primaryTextLength)
{
    // Message mode on an 800 by 600 parent: the panel is 480 by 216 at (160, 192), buttons are 30
    // px tall 48 px above its bottom, and the message gets h - 128 = 88 px.
    Layout layout;

    if (messageMode)
    {
        const int w = juce::jmin (juce::jmax (width - 80, 340), 480);
        const int h = juce::jmin (juce::jmax (height - 80, 170), 216);
        const int x0 = (width - w) / 2, y0 = (height - h) / 2;
        const int innerX = x0 + 25, innerWidth = w - 50;

        layout.panel = { x0, y0, w, h };
        layout.headerHeight = messageHeaderHeight;

        // Primary labels up to 8 characters get 96 px, longer ones 154 px; Cancel is 120 px wide,
        // 10 px to its left.
        const int primaryWidth = primaryTextLength <= 8 ? 96 : 154;
        layout.primary = { innerX + innerWidth - primaryWidth, y0 + h - 48, primaryWidth, 30 };
        layout.cancel = { layout.primary.getX() - 130, y0 + h - 48, 120, 30 };
        layout.message = { innerX, y0 + 64, innerWidth, h - 128 };
        return layout;
    }

    const int w = juce::jmin (juce::jmax (width - 80, 340), secondaryVisible ? 690 : 500);
    const int h = juce::jmin (juce::jmax (height - 80, 170), 190);
    const int x0 = (width - w) / 2, y0 = (height - h) / 2;

    layout.panel = { x0, y0, w, h };
    layout.headerHeight = plainHeaderHeight;
    layout.cancel = { x0 + w - 107, y0 + 16, 82, 23 };

    int rightNeighbour = layout.cancel.getX();
    if (secondaryVisible)
    {
        layout.secondary = { x0 + w - 265, y0 + 16, 150, 23 };
        rightNeighbour = layout.secondary.getX();
    }

    // With the secondary button, a 690-wide box leaves 392, capped to 150, putting primary 8 px
    // left of the secondary at x0 + 267. At the 340 minimum only 42 px remain.
    const int available = secondaryVisible ? w - 298 : w - 140;
    const int primaryWidth = juce::jmax (0, juce::jmin (available, 150));
    layout.primary = { rightNeighbour - 8 - primaryWidth, y0 + 16, primaryWidth, 23 };
    layout.message = { x0 + 25, y0 + 91, w - 50, 54 };
    return layout;
}

KadroAudioProcessorEditor::ConfirmationOverlay::Layout KadroAudioProcessorEditor::ConfirmationOverlay::currentLayout() const
{
    // Depends on the secondary button's visibility and the primary label's length, so both must be
    // set before resized runs.
    return computeLayout (getWidth(), getHeight(), messageMode, secondaryButton.isVisible(),
                          primaryButton.getButtonText().length());
}

void KadroAudioProcessorEditor::ConfirmationOverlay::resized()
{
    const auto layout = currentLayout();
    primaryButton.setBounds (layout.primary);
    secondaryButton.setBounds (layout.secondary);
    cancelButton.setBounds (layout.cancel);
    messageLabel.setBounds (layout.message);
}

void KadroAudioProcessorEditor::ConfirmationOverlay::paint (juce::Graphics& g)
{
    const auto layout = currentLayout();
    const auto& panel = layout.panel;
    EditorDetail::paintPromptPanel (g, getLocalBounds(), panel, layout.headerHeight);

    // The title ends before the first header button (plain mode).
    auto titleArea = juce::Rectangle<int> (panel.getX() + 25, panel.getY(), panel.getWidth() - 50, layout.headerHeight);
    // In the plain box the title stops 12 px before the primary button and never gets a negative
    // width.
    if (! messageMode)
        titleArea.setRight (juce::jmax (titleArea.getX(), juce::jmin (titleArea.getRight(), layout.primary.getX() - 12)));
    EditorDetail::paintPromptTitle (g, title, titleArea, messageMode ? 21.0f : 23.0f);
}
