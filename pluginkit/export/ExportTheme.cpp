/*
 * Styles a file-saving window from one Presentation palette. The constructor keeps the palette and
 * maps it onto JUCE colour ids; the drawing overrides then paint buttons, text fields, file rows,
 * menus and one panel label as rounded rectangles inset by insetArea. A component opts into the
 * primary button look through the property named primaryProperty, and a label becomes a plain
 * panel when its component id equals promptPanelId. Other labels fall back to LookAndFeel_V4's
 * drawing.
 */
#include "ExportTheme.h"

namespace mirale
{
// The palette is kept in presentation, which the draw methods read; the colour ids set here serve
// methods that call findColour, such as the text editor ones.
ExportTheme::ExportTheme (MidiFileSaveController::Presentation presentationToUse)
    : presentation (std::move (presentationToUse))
{
    const auto& p = presentation;

    setColour (juce::Label::textColourId, p.text);
    setColour (juce::TextEditor::backgroundColourId, p.fieldBackground);
    setColour (juce::TextEditor::textColourId, p.text);
    setColour (juce::TextEditor::outlineColourId, p.border);
    setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    // Selection uses the accent at 25% opacity, with selected text left in the normal text colour.
    setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.25f));
    setColour (juce::TextEditor::highlightedTextColourId, p.text);
    setColour (juce::CaretComponent::caretColourId, p.accent);
    setColour (juce::ListBox::backgroundColourId, p.fieldBackground);
    setColour (juce::ListBox::textColourId, p.text);
    setColour (juce::ListBox::outlineColourId, p.border);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, p.text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, p.accent.withAlpha (0.22f));
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, p.text);
    setColour (juce::ScrollBar::thumbColourId, p.border);
    // The menu window itself is transparent; drawPopupMenuBackground paints the rounded shape on
    // it.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha (0.22f));
    setColour (juce::PopupMenu::highlightedTextColourId, p.text);
}

ExportTheme::~ExportTheme() = default;

// Shrinks the area by one pixel on each side, so an outline stroked centred on its edge stays
// inside the component; 100 by 30 at the origin becomes 1, 1, 98, 28, and sizes under 2 clamp to
// zero.
juce::Rectangle<float> ExportTheme::insetArea (juce::Rectangle<int> area)
{
    return { (float) area.getX() + 1.0f, (float) area.getY() + 1.0f,
             (float) juce::jmax (area.getWidth() - 2, 0), (float) juce::jmax (area.getHeight() - 2, 0) };
}

namespace
{
// A missing property reads as a void var, which converts to false.
bool isPrimary (const juce::Component& component)
{
    return (bool) component.getProperties()[ExportTheme::primaryProperty];
}
} // namespace

void ExportTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool isHighlighted, bool isDown)
{
    const bool primary = isPrimary (button);
    const auto base = primary ? presentation.primaryButton : presentation.raised;
    // Pressed brightens more than hovered: 0.12 against 0.06.
    const auto fill = isDown ? base.brighter (0.12f) : (isHighlighted ? base.brighter (0.06f) : base);
    const auto area = insetArea (button.getLocalBounds());

    g.setColour (fill);
    g.fillRoundedRectangle (area, cornerRadius);

    const bool focused = button.hasKeyboardFocus (true);
    // Primary buttons keep an accent outline all the time, but only keyboard focus makes it 2
    // pixels wide.
    g.setColour (focused || primary ? presentation.accent : presentation.border);
    g.drawRoundedRectangle (area, cornerRadius, focused ? 2.0f : 1.0f);
}

void ExportTheme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colour = isPrimary (button) ? presentation.primaryButtonText : presentation.text;
    // Disabled buttons draw their text at 45% of its alpha.
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.45f));
    g.setFont (juce::Font (13.0f, juce::Font::bold));

    const auto bounds = button.getLocalBounds();
    // Leaves 8 pixels of padding at the sides and 2 at the top and bottom, clamped to zero for
    // tiny buttons; the text is fitted onto one line.
    const juce::Rectangle<int> textArea (8, 2, juce::jmax (bounds.getWidth() - 16, 0), juce::jmax (bounds.getHeight() - 4, 0));
    g.drawFittedText (button.getButtonText(), textArea, juce::Justification::centred, 1);
}

void ExportTheme::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (insetArea ({ 0, 0, width, height }), cornerRadius);
}

void ExportTheme::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const bool focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (insetArea ({ 0, 0, width, height }), cornerRadius, focused ? 2.0f : 1.0f);
}

void ExportTheme::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                      const juce::String& filename, juce::Image* icon, const juce::String&,
                                      const juce::String&, bool isDirectory, bool isItemSelected, int,
                                      juce::DirectoryContentsDisplayComponent&)
{
    if (isItemSelected)
    {
        g.setColour (presentation.accent.withAlpha (0.22f));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 4, 0), cornerRadius);
    }

    constexpr int iconSize = 18;
    constexpr int iconX = 6;

    // A valid supplied icon wins; otherwise the default folder or document image is drawn, and if
    // that is null the row has no icon.
    if (icon != nullptr && icon->isValid())
    {
        g.drawImageWithin (*icon, iconX, (height - iconSize) / 2, iconSize, iconSize, juce::RectanglePlacement::centred);
    }
    else if (const auto* image = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
    {
        image->drawWithin (g, { (float) iconX, (float) (height - iconSize) * 0.5f, (float) iconSize, (float) iconSize },
                           juce::RectanglePlacement::centred, 1.0f);
    }

    g.setColour (presentation.text);
    g.setFont (juce::Font (13.0f));
    // The name starts at x 32, right of the 18-pixel icon placed at x 6, and its width leaves 8
    // pixels free at the right edge.
    g.drawText (filename, 32, 0, juce::jmax (0, width - 40), height, juce::Justification::centredLeft, true);
}

void ExportTheme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Without a compositing window system JUCE makes menus opaque, so the
    // rounded corners would show whatever was drawn there last. The only
    // menu of the save window opens over the file list: give them its colour.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (presentation.fieldBackground);

    const auto area = insetArea ({ 0, 0, width, height });
    g.setColour (presentation.raised);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (presentation.border);
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);
}

void ExportTheme::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Only the label tagged promptPanelId is drawn as an empty framed panel; its text is not
    // drawn.
    if (label.getComponentID() != promptPanelId)
    {
        juce::LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const auto area = insetArea (label.getLocalBounds());
    g.setColour (presentation.raised);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (presentation.border);
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);
}

// Left empty, so resizable frames draw nothing.
void ExportTheme::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}
} // namespace mirale
