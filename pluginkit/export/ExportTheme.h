#pragma once

#include "MidiFileSaveController.h"

namespace mirale
{
// The look of the plug-in's own save window, from a Presentation's colours:
// every button, text field, menu and panel is a flat rectangle with corners
// of radius 6, inset by 1 pixel, with a 1-pixel outline that becomes 2 pixels
// in the accent colour while the control has the keyboard focus.
//
// Two marks tie it to the save browser: a Label whose component ID is
// "prompt" is drawn as an empty rounded panel, and a button whose component
// property "primary" is true is drawn as a primary button.
//
// Part of the save window (LinuxMidiSaveDialog); message thread only.
class ExportTheme : public juce::LookAndFeel_V4
{
public:
    explicit ExportTheme (MidiFileSaveController::Presentation presentation);
    ~ExportTheme() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawResizableFrame (juce::Graphics&, int width, int height, const juce::BorderSize<int>&) override;

    // The rectangle every control is drawn in: 1 pixel in from each edge,
    // never of negative size.
    static juce::Rectangle<float> insetArea (juce::Rectangle<int> area);

    static constexpr float cornerRadius = 6.0f;

    // The component ID and the property that mark the prompt panel and the
    // primary buttons.
    static constexpr const char* promptPanelId = "prompt";
    static constexpr const char* primaryProperty = "primary";

private:
    MidiFileSaveController::Presentation presentation;
};
} // namespace mirale
