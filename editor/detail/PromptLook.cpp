#include "editor/detail/PromptLook.h"

#include "ui/KadroUi.h"

namespace EditorDetail
{
void setUpPromptButton (juce::Button& button, const juce::String& text, juce::Colour background, juce::Colour textColour)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::buttonOnColourId, background.brighter (0.06f));
    button.setColour (juce::TextButton::textColourOnId, textColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void paintPromptPanel (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> panel, int headerHeight)
{
    g.setColour (promptScrim);
    g.fillRect (area);

    const auto p = panel.toFloat();
    g.setColour (promptPanelFill);
    g.fillRoundedRectangle (p, 6.0f);

    // The header band: rounded, then squared off below its top corners.
    g.setColour (KadroUi::bgMain);
    g.fillRoundedRectangle (p.withHeight ((float) headerHeight), 6.0f);
    g.fillRect (p.getX(), p.getY() + 6.0f, p.getWidth(), (float) (headerHeight - 6));

    g.setColour (KadroUi::borderSoft);
    g.drawRoundedRectangle ((float) panel.getX() + 1.0f, (float) panel.getY() + 1.0f,
                            (float) juce::jmax (panel.getWidth() - 2, 0), (float) juce::jmax (panel.getHeight() - 2, 0),
                            6.0f, 2.0f);
}

void paintPromptTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area, float height)
{
    // A title too long for its place first gets a smaller font, down to
    // three quarters of its height; only beyond that is it cut short.
    juce::Font font (height, juce::Font::bold);
    const auto width = font.getStringWidthFloat (title);
    if (width > (float) area.getWidth() && width > 0.0f)
        font.setHeight (height * juce::jmax (0.75f, (float) area.getWidth() / width));

    g.setColour (KadroUi::textPrimary);
    g.setFont (font);
    g.drawText (title, area, juce::Justification::centredLeft, true);
}
} // namespace EditorDetail
