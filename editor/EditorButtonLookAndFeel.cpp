// The look of the window's buttons, text fields and combo boxes.

#include "editor/PluginEditor.h"

namespace
{
// Half-pixel inset, so a 1-pixel stroke along the edge falls wholly inside the component. A size
// under 1 gives zero rather than a negative extent; for example, 80 by 24 gives (0.5, 0.5, 79,
// 23).
juce::Rectangle<float> insetBounds (float width, float height)
{
    return { 0.5f, 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f) };
}

// Darker by a factor of 1.12 on red, green and blue, truncated; alpha kept.
juce::Colour darkerForPress (juce::Colour colour)
{
    // The cast truncates, so a channel of 200 becomes 178 (200 / 1.12 is about 178.6).
    const auto scale = [] (juce::uint8 channel) { return (juce::uint8) ((float) channel / 1.12f); };
    return juce::Colour (scale (colour.getRed()), scale (colour.getGreen()), scale (colour.getBlue()), colour.getAlpha());
}
} // namespace

// The fill is built in a fixed order. The toggle state picks the on colour or the given
// background, hover brightens it, press darkens it, and disabling then fades it to 48% alpha. A
// pressed button under the mouse gets both hover and press.
void KadroAudioProcessorEditor::EditorButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                               const juce::Colour& backgroundColour,
                                                                               bool shouldDrawButtonAsHighlighted,
                                                                               bool shouldDrawButtonAsDown)
{
    const auto r = insetBounds ((float) button.getWidth(), (float) button.getHeight());
    const bool on = button.getToggleState();
    const float alphaScale = button.isEnabled() ? 1.0f : 0.48f;

    auto fill = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;
    if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (0.08f);
    if (shouldDrawButtonAsDown)
        fill = darkerForPress (fill);
    fill = fill.withMultipliedAlpha (alphaScale);

    // Square corners where the button joins a neighbour.
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path path;
    // A corner stays rounded only when neither of its two sides is connected. A button joined only
    // on its left keeps just its top-right and bottom-right corners round.
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 6.0f, 6.0f,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (fill);
    g.fillPath (path);

    // A toggled button is outlined in its on colour with a 1.4 stroke. Otherwise the outline is
    // the fill brightened by 0.35 with a 1.0 stroke. Disabling drops the outline's alpha to 0.34
    // instead of 0.7.
    auto outline = on ? button.findColour (juce::TextButton::buttonOnColourId) : fill.brighter (0.35f);
    outline = outline.withMultipliedAlpha (button.isEnabled() ? 0.7f : 0.34f);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (on ? 1.4f : 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void KadroAudioProcessorEditor::EditorButtonLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                                   juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::TextEditor::backgroundColourId);
    // The alpha is scaled on the 0 to 255 scale, rounded and capped at 255 before the cast. A
    // disabled, opaque background gives 255 × 0.48 = 122.4, drawn as 122.
    const float alpha = (float) colour.getAlpha() * (editor.isEnabled() ? 1.0f : 0.48f);
    g.setColour (colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (alpha))));
    g.fillRoundedRectangle (insetBounds ((float) width, (float) height), 6.0f);
}

void KadroAudioProcessorEditor::EditorButtonLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                                                                juce::TextEditor& editor)
{
    // Passing true counts focus held by a child of the editor as well. Focus switches both the
    // outline colour and the width, 1.5 instead of 1.0.
    const bool focused = editor.hasKeyboardFocus (true);
    auto colour = editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId);
    colour = colour.withMultipliedAlpha (editor.isEnabled() ? 1.0f : 0.42f);
    g.setColour (colour);
    g.drawRoundedRectangle (insetBounds ((float) width, (float) height), 6.0f, focused ? 1.5f : 1.0f);
}

void KadroAudioProcessorEditor::EditorButtonLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                                                       int, int, int, int, juce::ComboBox& box)
{
    const auto r = insetBounds ((float) width, (float) height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    // The chevron in the arrow zone at the right.
    const int arrowZone = juce::jmin (width, 20);
    // The centre of the arrow zone, at most 20 pixels wide. A box 100 wide gives cx = 90; a box
    // narrower than 20 uses its whole width as the zone.
    const int cx = width - arrowZone + arrowZone / 2;
    // The middle of the band left after a quarter-height margin above and below. A height of 24
    // gives 6 + 12 / 2 = 12, and 25 gives 6 + 13 / 2 = 12.
    const int cy = height / 4 + juce::jmax (height - 2 * (height / 4), 0) / 2;

    juce::Path chevron;
    // A downward chevron 8 pixels wide and 6 tall, with its tip at (cx, cy + 4).
    chevron.startNewSubPath ((float) (cx - 4), (float) (cy - 2));
    chevron.lineTo ((float) cx, (float) (cy + 4));
    chevron.lineTo ((float) (cx + 4), (float) (cy - 2));

    // withAlpha replaces the arrow colour's own alpha; it does not scale it.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::PopupMenu::Options KadroAudioProcessorEditor::EditorButtonLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                                             juce::Label& label)
{
    // The standard LookAndFeel_V4 options for the box's popup are passed through the editor's
    // placement helper before use.
    return mirale::PopupMenuPlacement::placeWithinEditor (juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label));
}
