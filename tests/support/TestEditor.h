#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginkit/ui/PopupMenuPlacement.h"
#include "ui/KeyboardFocusMouseListener.h"

#include <memory>

namespace KadroTest
{
// A processor that does nothing, for editors under test.
class NullProcessor : public juce::AudioProcessor
{
public:
    NullProcessor() = default;

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// An editor shaped like the plug-in's: the whole surface is a content
// component of the logical size 960 x 518, drawn scaled by (editor width /
// 960); the popup-menu Host sits in it above everything else; a keyboard
// focus listener gives the editor the focus on presses outside text fields;
// the editor's look-and-feel carries the popup-menu colours. Components under
// test go into `content` at logical coordinates.
struct NullProcessorHolder
{
    NullProcessor nullProcessor;
};

class TestEditor : private NullProcessorHolder, public juce::AudioProcessorEditor
{
public:
    static constexpr int logicalWidth = 960;
    static constexpr int logicalHeight = 518;

    TestEditor();
    ~TestEditor() override;

    // Sizes the editor for a UI scale (width 960 x scale); the content
    // follows in resized.
    void setUiScale (double scale);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Component content;
    mirale::PopupMenuPlacement::Host host;

private:
    juce::LookAndFeel_V4 lookAndFeel;
    std::unique_ptr<KeyboardFocusMouseListener> focusListener;
};
} // namespace KadroTest
