#pragma once

#include "components/LongWordTextEditor.h"
#include "editor/PluginEditor.h"

// Asked before a project load would replace unsaved work: "Save & Load" (save
// the open project over its file, then load), "Save As..." (a form with
// "Name" and "Description" and "Save Copy & Load"), "Discard & Load" and
// "Cancel". It covers the whole editor, takes every click and wants the
// keyboard focus. It reaches the editor only through its three actions, which
// the editor sets each time it opens the prompt. Message thread only.
class KadroAudioProcessorEditor::ProjectDirtyOverlay : public juce::Component
{
public:
    ProjectDirtyOverlay();
    ~ProjectDirtyOverlay() override;

    int mode = 0; // 0: the choice, 1: the save-as form
    bool hasCurrentProject = false;
    juce::String title { "Unsaved Project" };
    juce::String suggestedName { "Untitled Project" };
    juce::String suggestedDescription;
    juce::Label messageLabel;
    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::Label descriptionLabel;
    LongWordTextEditor descriptionEditor;
    juce::Label errorLabel;
    juce::TextButton saveAndLoadButton;
    juce::TextButton saveAsButton;
    juce::TextButton saveCopyAndLoadButton;
    juce::TextButton discardAndLoadButton;
    juce::TextButton cancelButton;

    // Saves the open project over its file; empty on success, else the
    // failure sentence.
    std::function<juce::String()> onSaveCurrent;
    // Saves the live project under a new name and description; likewise.
    std::function<juce::String (const juce::String&, const juce::String&)> onSaveAs;
    // Loads the chosen project.
    std::function<void()> onContinue;

    static void setupButton (juce::TextButton&, const juce::String& text, juce::Colour background, juce::Colour textColour);

    // Where everything goes for a prompt of the given size in a mode. Pure;
    // "Save & Load" is empty without an open project.
    struct Layout
    {
        juce::Rectangle<int> panel, header, title;
        juce::Rectangle<int> message, nameLabel, nameEditor, descriptionLabel, descriptionEditor, error;
        juce::Rectangle<int> saveAndLoad, saveAs, saveCopyAndLoad, discardAndLoad, cancel;
    };
    static Layout getLayout (int width, int height, int mode, bool hasCurrentProject);

    // The reactions of the buttons, the fields and the keys.
    void dismiss();
    void saveAndLoad();
    void enterSaveAsForm();
    void submitSaveAsForm();
    void discardAndLoad();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void releaseActions();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectDirtyOverlay)
};
