#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The shared look of the editor's in-window prompts (the confirmation box,
// the name prompt, the unsaved-project prompt): a dark scrim over the whole
// content, a rounded panel with a header band and a soft border.
namespace EditorDetail
{
inline const juce::Colour promptScrim { 0xd8070911 };
inline const juce::Colour promptPanelFill { 0xff11111b };

// A prompt button: text, face and on face (the face brightened by 0.06),
// one text colour on and off, the pointing hand.
void setUpPromptButton (juce::Button& button, const juce::String& text, juce::Colour background, juce::Colour textColour);

// Scrim over `area`, then the panel: its fill, the header band (rounded top
// corners only), and the border.
void paintPromptPanel (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> panel, int headerHeight);

// The title in the header band: bold, left; a smaller font (down to three
// quarters) when too long, and an ellipsis when even that does not fit.
void paintPromptTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area, float height);
} // namespace EditorDetail
