#pragma once

#include "components/LongWordTextEditor.h"
#include "model/PatternData.h"
#include "model/SongMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The JSON overlay: a full-window panel in which the user sees the project as
// JSON text, edits it or pastes JSON that an outside AI assistant wrote, and
// applies it. Applied text is a whole project ("sections"), a chain of
// patterns ("sequence") or a single pattern (anything else); it is read with
// the model's readers and handed to the owner through one of three callbacks,
// and the overlay hides. Two icon buttons open the assistants' web pages; a
// paste button takes JSON from the system clipboard, but only JSON that Kadro
// recognises. The owner builds it hidden, assigns the callbacks and opens it
// filled with the project's JSON. Message thread only.
//
// Files: SongJsonOverlay.cpp (reading, applying, pasting, geometry and
// painting), SongJsonOverlayIcons.cpp (the three icons).
class SongJsonOverlay : public juce::Component
{
public:
    SongJsonOverlay();
    ~SongJsonOverlay() override;

    // Raised after the overlay has hidden itself, so a call may reopen it.
    std::function<void (const Kadro::PatternData&, const juce::String& sectionName)> onApplyPattern;
    std::function<void (const SongMode::SongChain&, const juce::String& sectionName)> onApplySequence;
    std::function<void (const SongMode::SectionedProject&)> onApplyProject;

    LongWordTextEditor jsonEditor; // pasted JSON may be one long word
    juce::TextButton applyButton, closeButton;
    juce::DrawableButton chatGptButton { "ChatGPT", juce::DrawableButton::ImageAboveTextLabel };
    juce::DrawableButton geminiButton { "Gemini", juce::DrawableButton::ImageAboveTextLabel };
    juce::DrawableButton pasteButton { "Paste", juce::DrawableButton::ImageAboveTextLabel };
    juce::Label pasteHintLabel;
    juce::Label errorLabel;

    // The title: 2 "JSON Project", 1 "JSON Patterns", anything else "JSON Pattern".
    int mode = 1;

    // Reads the text in jsonEditor and applies it (see the .cpp).
    void applyJson();

    // The paste button's click: takes the clipboard's text into the editor
    // when it is recognised, otherwise reports that it is not.
    void pasteFromClipboard();

    // Shows an error under the text and outlines the text in red.
    void showError (const juce::String& message);

    // Whether the text is JSON that Kadro can apply: a project with at least
    // one section, a chain with at least one pattern, or a pattern with an
    // "instruments" object, valid chances and at least one row. Never throws.
    bool isRecognizedKadroJson (const juce::String& text) const;

    // The title for the current mode.
    juce::String getModeTitle() const;

    // Where everything goes in an overlay of the given size. Pure.
    struct Layout
    {
        juce::Rectangle<int> dialog, header, title;
        juce::Rectangle<int> closeButton, applyButton, geminiButton, chatGptButton;
        juce::Rectangle<int> jsonEditor, bottomBar, pasteButton, errorLabel, pasteHintLabel;
    };
    static Layout getLayout (int width, int height);

    // The assistants' pages that the two icon buttons open.
    static constexpr const char* chatGptPage = "https://chatgpt.com/";
    static constexpr const char* geminiPage = "https://gemini.google.com/app";

    // Texts and colours.
    static constexpr const char* notRecognizedText = "Clipboard JSON is not recognized by Kadro.";
    static constexpr juce::uint32 errorColour = 0xffed8796;
    static constexpr juce::uint32 outlineColour = 0xff5b6078;

    // The icons' SVG texts.
    static const char* getChatGptIconSvg();
    static const char* getGeminiIconSvg();
    static const char* getPasteIconSvg();

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    // The model's readers, called through these so that tests can stand in
    // a reader that fails in ways the real ones do not. Any of them may
    // throw; every caller catches.
    virtual bool readProject (const juce::String& text, SongMode::SectionedProject& project, juce::String& error) const;
    virtual bool readChain (const juce::String& text, SongMode::SongChain& chain, juce::String& error) const;
    virtual Kadro::PatternData readPattern (const juce::var& patternObject) const;

private:
    void setupAssistantButton (juce::DrawableButton& button, const char* svgText, const juce::String& tooltip);
    void updatePasteHint();
    void setOutline (juce::uint32 colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongJsonOverlay)
};
