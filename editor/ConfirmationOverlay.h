#pragma once

#include "editor/PluginEditor.h"

#include <functional>

// The editor's one in-window question box. It covers the whole content with a
// dark scrim and shows a panel with a title, a message and two or three
// buttons; it opens no window of its own.
//
// Two kinds of question:
//  - open: a plain confirmation of a destructive step. It is not modal: it
//    blocks the editor only by covering it and taking its clicks.
//  - openMessage: a message box for the kit editor, adapted from
//    juce::MessageBoxOptions; modal while shown; reports 1 for the first
//    button and 0 for the second, Escape or Return on the second.
//
// A button's action runs after the overlay has closed, so an action may open
// the overlay again. Opening while open replaces the texts and drops the old
// actions unrun.
class KadroAudioProcessorEditor::ConfirmationOverlay : public juce::Component
{
public:
    using Action = std::function<void()>;

    ConfirmationOverlay();
    ~ConfirmationOverlay() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void open (const juce::String& title, const juce::String& message, const juce::String& primaryText, Action primary,
               const juce::String& secondaryText = {}, Action secondary = {});
    void openMessage (const juce::MessageBoxOptions& options, std::function<void (int)> resultCallback);

    // Closes without running any action.
    void dismiss();

    // Where everything goes for an overlay of the given size.
    struct Layout
    {
        juce::Rectangle<int> panel, primary, secondary, cancel, message;
        int headerHeight = 0;
    };
    static Layout computeLayout (int width, int height, bool messageMode, bool secondaryVisible, int primaryTextLength);

    juce::String title { "Confirm" };
    juce::Label messageLabel;
    juce::TextButton primaryButton;
    juce::TextButton secondaryButton;
    juce::TextButton cancelButton;
    Action primaryAction, secondaryAction, cancelAction;
    juce::WeakReference<juce::Component> focusReturnTarget;
    bool messageMode = false;

private:
    Layout currentLayout() const;
    void close();
    // Takes the action out of its member, closes, then runs it.
    void closeAndRun (Action& member);
};
