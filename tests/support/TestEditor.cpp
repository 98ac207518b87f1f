#include "support/TestEditor.h"

#include "ui/KadroUi.h"

namespace KadroTest
{
TestEditor::TestEditor()
    : juce::AudioProcessorEditor (nullProcessor)
{
    setWantsKeyboardFocus (true);
    focusListener = std::make_unique<KeyboardFocusMouseListener> (this);
    addMouseListener (focusListener.get(), true);

    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, KadroUi::bgMain);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, KadroUi::textPrimary);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff215b63));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff4f7ff));
    setLookAndFeel (&lookAndFeel);

    host.setInterceptsMouseClicks (false, true);
    host.setAlwaysOnTop (true);
    addAndMakeVisible (content);
    content.addAndMakeVisible (host);

    setSize (logicalWidth, logicalHeight);
}

TestEditor::~TestEditor()
{
    removeMouseListener (focusListener.get());
    setLookAndFeel (nullptr);
}

void TestEditor::setUiScale (double scale)
{
    setSize (juce::roundToInt (logicalWidth * scale), juce::roundToInt (logicalHeight * scale));
}

void TestEditor::paint (juce::Graphics& g)
{
    g.fillAll (KadroUi::bgMain);
}

void TestEditor::resized()
{
    const auto scale = (float) getWidth() / (float) logicalWidth;
    content.setBounds (0, 0, logicalWidth, logicalHeight);
    content.setTransform (juce::AffineTransform::scale (scale));
}
} // namespace KadroTest
