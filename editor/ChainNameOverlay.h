#pragma once

#include "editor/PluginEditor.h"

#include <functional>
#include <vector>

// The editor's one text prompt: a dimmed layer over the whole content with a
// centred panel asking for a name, or for a name and a category. It only
// collects, trims and checks the texts; the opener assigns onSubmit or
// onSubmitWithCategory before each opening and does the change.
//
// A successful submit hides the prompt before it calls out, so the callback
// may open it again; a callback whose change could not be made shows it
// again as it was left, with the reason (reopenWithError), so that nothing
// typed is lost. Escape and Cancel report nothing.
class KadroAudioProcessorEditor::ChainNameOverlay : public juce::Component
{
public:
    ChainNameOverlay();
    ~ChainNameOverlay() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The plain prompt: a name.
    void open (const juce::String& title, const juce::String& fieldLabel, const juce::String& confirmText,
               const juce::String& initialName);
    // The name-and-category prompt; the category box offers the choices
    // (trimmed, blank ones left out) and takes typed text as well.
    void openWithCategory (const juce::String& title, const juce::String& confirmText, const juce::String& initialName,
                           const juce::String& initialCategory, const std::vector<juce::String>& categoryChoices);

    // Shows the prompt again as its last submit left it (title, texts,
    // category choices and callbacks) with the message in its error row,
    // for a change that failed after the submit: what was typed can be sent
    // again as it is, or changed.
    void reopenWithError (const juce::String& message);

    std::function<void (const juce::String& name)> onSubmit;
    std::function<void (const juce::String& name, const juce::String& category)> onSubmitWithCategory;

    // Where everything goes for a prompt of the given size.
    struct Layout
    {
        juce::Rectangle<int> panel, confirm, cancel, categoryLabel, categoryBox, nameLabel, nameEditor, error;
    };
    static Layout computeLayout (int width, int height, bool categoryMode, bool hasCaption, bool hasError);

    juce::String title { "Add Pattern" };
    juce::String caption { "PATTERN" };
    bool categoryMode = false;
    juce::Label categoryLabel;
    juce::ComboBox categoryBox;
    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::Label errorLabel;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;

private:
    void showPrompt();
    void submit();
    void showError (const juce::String& message);
    Layout currentLayout() const;
};
