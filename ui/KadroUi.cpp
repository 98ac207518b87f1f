#include "ui/KadroUi.h"

namespace KadroUi
{
void applySliderAccent (juce::Slider& slider, juce::Label& valueLabel, juce::Colour accent)
{
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::thumbColourId, accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff363a4f));
    valueLabel.setColour (juce::Label::textColourId, accent);
}
} // namespace KadroUi

namespace KadroUiColours
{
void applyTextEditorColours (juce::TextEditor& editor)
{
    // Fixed values: the field's outline grey belongs to no palette name, and
    // the focused outline and selection tint are the main accent made
    // partly transparent.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff181926));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffcad3f5));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff5b6078));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xc78bd5ca));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x3d8bd5ca));
    editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xfff4f7ff));
}

void applyTextEditorScrollBarColours (juce::TextEditor& editor, juce::Colour thumb)
{
    for (auto* child : editor.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            for (auto* bar : { &viewport->getVerticalScrollBar(), &viewport->getHorizontalScrollBar() })
                bar->setColour (juce::ScrollBar::thumbColourId, thumb);
}
} // namespace KadroUiColours
