// The editor's name prompt: a name, or a name and a category.

#include "editor/ChainNameOverlay.h"

#include "editor/detail/PromptLook.h"
#include "ui/KadroUi.h"

namespace
{
// Height of the panel's header strip, shared by the panel painting and the title area.
constexpr int headerHeight = 55;

// Return and Escape are acted on only without Shift, Ctrl or Alt; other modifiers are not checked.
bool withoutShiftCtrlAlt (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}

void setUpCaptionLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, KadroUi::textSecondary);
    label.setFont (juce::Font (12.0f, juce::Font::bold));
    // Flush with the field's left edge and the caption.
    label.setBorderSize (juce::BorderSize<int> (0));
}
} // namespace

// The category label and box start hidden via addChildComponent and are shown only by
// openWithCategory; the name row, error label and both buttons stay visible.
KadroAudioProcessorEditor::ChainNameOverlay::ChainNameOverlay()
{
    setComponentID ("kadro-name-prompt");
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    // Tab cycles through the prompt's own fields and buttons, never to the
    // controls behind it.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    setUpCaptionLabel (categoryLabel, "Category");
    addChildComponent (categoryLabel);

    categoryBox.setComponentID ("name-prompt-category");
    // Editable so a category missing from the list can be typed.
    categoryBox.setEditableText (true);
    categoryBox.setColour (juce::ComboBox::backgroundColourId, KadroUi::bgMain);
    categoryBox.setColour (juce::ComboBox::textColourId, KadroUi::textPrimary);
    categoryBox.setColour (juce::ComboBox::outlineColourId, KadroUi::borderSoft);
    categoryBox.setColour (juce::ComboBox::focusedOutlineColourId, KadroUi::accentMain);
    categoryBox.setColour (juce::ComboBox::buttonColourId, KadroUi::bgPanel);
    categoryBox.setColour (juce::ComboBox::arrowColourId, KadroUi::accentMain);
    addChildComponent (categoryBox);

    setUpCaptionLabel (nameLabel, "Name");
    addAndMakeVisible (nameLabel);

    nameEditor.setComponentID ("name-prompt-name");
    nameEditor.setMultiLine (false);
    KadroUiColours::applyTextEditorColours (nameEditor);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, KadroUi::bgMain);
    nameEditor.setColour (juce::TextEditor::textColourId, KadroUi::textPrimary);
    nameEditor.setColour (juce::TextEditor::outlineColourId, KadroUi::borderSoft);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, KadroUi::accentMain);
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setIndents (10, 5);
    nameEditor.setFont (juce::Font (16.0f, juce::Font::plain));
    // Return and Escape inside the editor take the same paths as keyPressed.
    nameEditor.onReturnKey = [this] { submit(); };
    nameEditor.onEscapeKey = [this] { setVisible (false); };
    addAndMakeVisible (nameEditor);

    errorLabel.setComponentID ("name-prompt-error");
    errorLabel.setColour (juce::Label::textColourId, KadroUi::accentWarning);
    errorLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    errorLabel.setBorderSize (juce::BorderSize<int> (0));
    addAndMakeVisible (errorLabel);

    EditorDetail::setUpPromptButton (confirmButton, "Add", KadroUi::buttonPrimaryBg, KadroUi::buttonPrimaryText);
    confirmButton.setColour (juce::TextButton::buttonOnColourId, KadroUi::buttonPrimaryHover);
    confirmButton.setComponentID ("name-prompt-confirm");
    confirmButton.onClick = [this] { submit(); };
    addAndMakeVisible (confirmButton);

    EditorDetail::setUpPromptButton (cancelButton, "Cancel", KadroUi::bgPanel, KadroUi::textPrimary);
    cancelButton.setComponentID ("name-prompt-cancel");
    cancelButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (cancelButton);

    setVisible (false);
}

KadroAudioProcessorEditor::ChainNameOverlay::~ChainNameOverlay() = default;

//==============================================================================
void KadroAudioProcessorEditor::ChainNameOverlay::open (const juce::String& newTitle, const juce::String& fieldLabel,
                                                        const juce::String& confirmText, const juce::String& initialName)
{
    // Resets what openWithCategory may have set: clearing the caption removes its reserved row,
    // and the category controls are hidden.
    title = newTitle;
    caption.clear();
    categoryMode = false;
    categoryLabel.setVisible (false);
    categoryBox.setVisible (false);
    nameLabel.setText (fieldLabel, juce::dontSendNotification);
    confirmButton.setButtonText (confirmText);
    nameEditor.setText (initialName, false);
    errorLabel.setText ({}, juce::dontSendNotification);
    showPrompt();
}

void KadroAudioProcessorEditor::ChainNameOverlay::openWithCategory (const juce::String& newTitle, const juce::String& confirmText,
                                                                    const juce::String& initialName,
                                                                    const juce::String& initialCategory,
                                                                    const std::vector<juce::String>& categoryChoices)
{
    title = newTitle;
    caption = "USER PATTERN";
    categoryMode = true;
    nameLabel.setText ("Name", juce::dontSendNotification);
    confirmButton.setButtonText (confirmText);
    nameEditor.setText (initialName, false);
    errorLabel.setText ({}, juce::dontSendNotification);

    categoryBox.clear (juce::dontSendNotification);
    // Item IDs start at 1 because a ComboBox reserves 0 for no selection; duplicate choices stay
    // as separate items.
    int itemId = 0;
    for (const auto& choice : categoryChoices)
        if (const auto trimmed = choice.trim(); trimmed.isNotEmpty())
            categoryBox.addItem (trimmed, ++itemId);
    // Set as text, so the initial category need not be one of the choices.
    categoryBox.setText (initialCategory.trim(), juce::dontSendNotification);

    categoryLabel.setVisible (true);
    categoryBox.setVisible (true);
    showPrompt();
}

void KadroAudioProcessorEditor::ChainNameOverlay::reopenWithError (const juce::String& message)
{
    // Nothing else is reset: the title, texts, mode and callbacks are still as submit left them
    // when it hid the prompt.
    errorLabel.setText (message, juce::dontSendNotification);
    showPrompt();
}

void KadroAudioProcessorEditor::ChainNameOverlay::showPrompt()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    setVisible (true);
    toFront (true);
    // Called explicitly because setBounds skips resized when the size is unchanged, yet the error
    // row may have appeared.
    resized();
    nameEditor.grabKeyboardFocus();
    // Selects the text so typing replaces it.
    nameEditor.selectAll();
    repaint();
}

void KadroAudioProcessorEditor::ChainNameOverlay::showError (const juce::String& message)
{
    errorLabel.setText (message, juce::dontSendNotification);
    // The layout depends on there being an error: a plain prompt grows from 162 to 192 px and
    // gains its error row, so bounds must be recomputed.
    resized();
    repaint();
}

void KadroAudioProcessorEditor::ChainNameOverlay::submit()
{
    const auto name = nameEditor.getText().trim();
    // A failed check leaves the prompt open with the message and reports nothing.
    if (name.isEmpty())
    {
        showError ("Name cannot be empty.");
        return;
    }

    const auto category = categoryBox.getText().trim();
    // A blank category blocks a submit only in category mode; in the plain prompt the hidden box's
    // text is ignored.
    if (categoryMode && category.isEmpty())
    {
        showError ("Category cannot be empty.");
        return;
    }

    // Hidden first: the callback may open the prompt again, or rebuild the
    // editor around it. It runs from a copy and nothing is touched after.
    setVisible (false);

    // In category mode with no onSubmitWithCategory, the name alone goes to onSubmit.
    if (categoryMode)
    {
        if (const auto callback = onSubmitWithCategory)
        {
            callback (name, category);
            return;
        }
    }

    if (const auto callback = onSubmit)
        callback (name);
}

//==============================================================================
bool KadroAudioProcessorEditor::ChainNameOverlay::keyPressed (const juce::KeyPress& key)
{
    // Modified keys return false so they reach the parent.
    if (! withoutShiftCtrlAlt (key))
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        submit();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        setVisible (false);
        return true;
    }

    return false;
}

//==============================================================================
KadroAudioProcessorEditor::ChainNameOverlay::Layout
KadroAudioProcessorEditor::ChainNameOverlay::computeLayout (int width, int height, bool categoryMode, bool hasCaption,
                                                            bool hasError)
{
    // For an 800 by 600 plain prompt with no caption or error: pw 460, ph 162, panel at (170,
    // 219); the name rows start at y 299 with 57 px, enough for 18 + 4 + 34.
    Layout layout;

    // pw stays within 320 to 460 even when width is smaller, making px negative. available never
    // drops under 180, so a plain prompt without an error always keeps its 162 px and only the
    // taller prompts shrink.
    const int pw = juce::jlimit (320, 460, width - 80);
    const int available = juce::jmax (height - 80, 180);
    const int base = categoryMode ? 265 : (hasError ? 192 : 162);
    const int ph = juce::jmin (available, base);
    const int px = (width - pw) / 2, py = (height - ph) / 2;

    layout.panel = { px, py, pw, ph };
    // Cancel ends 25 px from the panel's right edge and confirm ends 8 px before Cancel.
    layout.cancel = { px + pw - 101, py + 16, 76, 23 };
    layout.confirm = { px + pw - 173, py + 16, 64, 23 };

    const int x = px + 25, w = pw - 50;
    int top = 0, bottom = 0;
    bool errorRow = false;

    if (categoryMode)
    {
        // Category mode always reserves the error row, so an error does not resize the panel; a
        // caption pushes the rows down 20 px.
        top = py + (hasCaption ? 91 : 71);
        bottom = py + ph - 16;
        errorRow = true;
    }
    else
    {
        top = py + (hasCaption ? 100 : 80);
        bottom = py + ph - 25;
        errorRow = hasError;
    }

    int spaceLeft = bottom - top;
    if (errorRow)
    {
        layout.error = { x, bottom - 22, w, 22 };
        // 22 px for the error plus an 8 px gap above it.
        spaceLeft -= 30;
    }

    // Each height and gap takes what is still left, in order.
    const auto take = [&spaceLeft] (int wanted)
    {
        // Clamped to what is left, so later rows get zero height at the current y. A 200 px tall
        // category prompt with a caption has 43 px after the error row: category label 18, gap 4,
        // box 21, name rows nothing.
        const int given = juce::jlimit (0, juce::jmax (spaceLeft, 0), wanted);
        spaceLeft -= given;
        return given;
    };

    int y = top;
    const auto row = [&] (int height) { const int h = take (height); juce::Rectangle<int> r (x, y, w, h); y += h; return r; };
    const auto gap = [&] (int height) { y += take (height); };

    if (categoryMode)
    {
        layout.categoryLabel = row (18);
        gap (4);
        layout.categoryBox = row (34);
        gap (12);
    }

    layout.nameLabel = row (18);
    gap (4);
    layout.nameEditor = row (34);
    return layout;
}

KadroAudioProcessorEditor::ChainNameOverlay::Layout KadroAudioProcessorEditor::ChainNameOverlay::currentLayout() const
{
    // Derived from live state on each call, so resized and paint always agree on the panel.
    return computeLayout (getWidth(), getHeight(), categoryMode, caption.isNotEmpty(), errorLabel.getText().isNotEmpty());
}

void KadroAudioProcessorEditor::ChainNameOverlay::resized()
{
    const auto layout = currentLayout();
    confirmButton.setBounds (layout.confirm);
    cancelButton.setBounds (layout.cancel);
    categoryLabel.setBounds (layout.categoryLabel);
    categoryBox.setBounds (layout.categoryBox);
    nameLabel.setBounds (layout.nameLabel);
    nameEditor.setBounds (layout.nameEditor);
    errorLabel.setBounds (layout.error);
}

// Paints from currentLayout so the panel matches the children's bounds. The title box starts at
// panel x + 25 and is pw - 198 wide, ending at pw - 173 where the confirm button starts.
void KadroAudioProcessorEditor::ChainNameOverlay::paint (juce::Graphics& g)
{
    const auto panel = currentLayout().panel;
    EditorDetail::paintPromptPanel (g, getLocalBounds(), panel, headerHeight);

    // The title ends before the header buttons.
    EditorDetail::paintPromptTitle (g, title, { panel.getX() + 25, panel.getY(), panel.getWidth() - 50 - 148, headerHeight },
                                    24.0f);

    if (caption.isNotEmpty())
    {
        g.setColour (KadroUi::textSecondary);
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        // Spans panel y + 71 to 87, the row the 20 px caption offset in computeLayout reserves.
        g.drawText (caption, panel.getX() + 25, panel.getY() + 71, panel.getWidth() - 50, 16, juce::Justification::centredLeft,
                    true);
    }
}
