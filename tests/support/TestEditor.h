#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginkit/ui/EditorScaling.h"
#include "pluginkit/ui/PopupMenuPlacement.h"
#include "ui/KeyboardFocusMouseListener.h"

#include <functional>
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
// the editor's look-and-feel carries the popup-menu colours and opens
// combo-box lists inside the editor. Components under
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
    // follows in resized. (Without the scaling control.)
    void setUiScale (double scale);

    // Wires the scaling control as the plug-in editor does: the button in the
    // top bar of the content, the control's constrainer attached to the
    // editor and given to the reset corner, the editor's background as the
    // window's fill, then activate, which sizes the editor from the stored
    // scale. Needs a private HOME: the scale is stored in the settings
    // file of the given path. A clock given is the control's millisecond
    // clock from the start.
    void enableScaling (const juce::String& settingsPath = "MIRALE/Kadro", std::function<juce::uint32()> clock = {});

    // Destroys the scaling control as closing the editor would (its
    // destructor writes a pending scale).
    void destroyScaling();

    void paint (juce::Graphics&) override;
    void resized() override;

    // Keys that reach the editor itself go here first, as the plug-in
    // editor hands every key to a visible full-window overlay; a key this
    // returns true for is consumed.
    bool keyPressed (const juce::KeyPress& key) override { return onKeyPressed != nullptr && onKeyPressed (key); }
    std::function<bool (const juce::KeyPress&)> onKeyPressed;

    // Where the editor puts the scale button in its top bar.
    static juce::Rectangle<int> scaleButtonBounds() { return { 860, 8, 78, 24 }; }
    static constexpr int resetCornerSize = 18;

    // The bottom-right corner of the editor: drags resize it within the
    // constrainer's limits and aspect ratio, a double-click resets the scale.
    struct ScaleResetCorner : public juce::ResizableCornerComponent
    {
        ScaleResetCorner (TestEditor& owner, juce::ComponentBoundsConstrainer* editorConstrainer)
            : juce::ResizableCornerComponent (&owner, editorConstrainer), editor (owner) {}

        void mouseDoubleClick (const juce::MouseEvent&) override
        {
            if (editor.scaling != nullptr)
                editor.scaling->resetToDefault();
        }

        TestEditor& editor;
    };

    juce::Component content;
    mirale::PopupMenuPlacement::Host host;
    std::unique_ptr<mirale::EditorScaling> scaling;
    std::unique_ptr<ScaleResetCorner> resetCorner;

private:
    // As the plug-in editor's: combo-box lists open inside the editor too.
    struct EditorLookAndFeel : public juce::LookAndFeel_V4
    {
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override
        {
            return mirale::PopupMenuPlacement::placeWithinEditor (juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label));
        }
    };

    EditorLookAndFeel lookAndFeel;
    std::unique_ptr<KeyboardFocusMouseListener> focusListener;
};
} // namespace KadroTest
