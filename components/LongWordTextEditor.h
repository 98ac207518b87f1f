#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A multi-line, word-wrapped text field that shows very long words (minified
// JSON, a description without spaces) as quickly as ordinary text.
//
// JUCE 7's TextEditor wraps a word wider than the field by laying out the
// rest of the word again for every line it fills, so a long word takes time
// that grows with the square of its length (seconds for 30 KB, minutes for
// 1 MB), at every layout and paint; it also counts the characters of a word
// of 65,536 or more wrong, so that the caret, the selection and copying stop
// short of its end. This field gives the layout a break where each line of
// such a word ends: a mark character that the layout takes for white space
// (a vertical tab, or a form feed when the text holds vertical tabs), placed
// at the end of the line, where white space is not drawn. The word looks as
// the toolkit would wrap it, and every line costs one measurement. Only
// words longer than longWord characters get marks; every other text is shown
// exactly as it stands.
//
// The marks are for display only. setText and text typed or pasted get them;
// getText, copying and cutting give the text without them. The field marks
// its text anew when its width changes (which forgets the undo steps of such
// a text), with room for the vertical scroll bar whether or not it shows. A
// text with long words set before the field has its size waits for the
// size. setText, getText and clear are hidden members, not overrides:
// reached through a juce::TextEditor reference, getText and
// getHighlightedText still hold the marks (only in texts with long words).
// A mark character typed or pasted in by the user is dropped from getText
// while the field shows marks. Message thread only.
class LongWordTextEditor : public juce::TextEditor
{
public:
    LongWordTextEditor();
    ~LongWordTextEditor() override;

    // Shows the text (with marks where it needs them); as TextEditor::setText.
    void setText (const juce::String& newText, bool sendTextChangeMessage = true);

    // The text without the marks.
    juce::String getText() const;

    // Empties the field; as TextEditor::clear.
    void clear();

    // Words up to this many characters are left to the toolkit.
    static constexpr int longWord = 256;

    // The text with `mark` after every full line of each word longer than
    // longWord characters, for lines of lineWidth pixels in the font (the
    // word breaks where the toolkit would break it). Pure.
    static juce::String markLongWords (const juce::String& text, const juce::Font& font, float lineWidth,
                                       juce::juce_wchar mark);

    // The text without any `mark` character. Pure.
    static juce::String removeMarks (const juce::String& text, juce::juce_wchar mark);

    // The mark character for a text: one it does not hold. Pure.
    static juce::juce_wchar chooseMark (const juce::String& text);

    // The mark in use (0 while the text has had none).
    juce::juce_wchar getMark() const noexcept { return mark; }

    bool keyPressed (const juce::KeyPress&) override;
    void performPopupMenuAction (int menuItemID) override;
    void resized() override;

private:
    struct MarkingFilter;

    // The width of a line of text in a field this wide.
    float getLineWidth (int componentWidth) const;
    void showMarked (const juce::String& text, bool sendTextChangeMessage);
    void remarkForWidth();
    juce::String getHighlightedTextWithoutMarks() const;

    std::unique_ptr<MarkingFilter> filter;
    juce::juce_wchar mark = 0;
    float markedLineWidth = 0.0f;
    std::optional<juce::String> deferredText; // set before the field had a size

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LongWordTextEditor)
};
