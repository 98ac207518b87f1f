#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

KadroAudioProcessorEditor::KadroAudioProcessorEditor (KadroAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    titleLabel.setText ("Kadro", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    // Resizable so the generated description offers host resizing.
    setResizable (true, false);
    setSize (960, 600);
}

KadroAudioProcessorEditor::~KadroAudioProcessorEditor() = default;

void KadroAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d22));
}

void KadroAudioProcessorEditor::resized()
{
    titleLabel.setBounds (getLocalBounds());
}
