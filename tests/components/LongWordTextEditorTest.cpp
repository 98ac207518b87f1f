// The text field for long words: marks only where the lines of a long word
// end, never in the text it gives back; the word laid out as the toolkit
// lays it out; copying, cutting, pasting and typing as in any text field.

#include "components/LongWordTextEditor.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::Font monospacedFont() { return juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain); }

// Digits in turn, so that every position of the word can be told apart.
juce::String countingWord (int length)
{
    std::string word ((size_t) length, '0');

    for (size_t i = 0; i < word.size(); ++i)
        word[i] = (char) ('0' + i % 10);

    return word;
}

juce::String trailingWord (const juce::String& text)
{
    int start = text.length();

    while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
        --start;

    return text.substring (start);
}

// Checks that every mark in `marked` ends a full line of a word: the line
// before it fits the width, and would not with the next character.
void expectMarksEndFullLines (const juce::String& marked, juce::juce_wchar mark, const juce::Font& font, float lineWidth)
{
    const auto pieces = juce::StringArray::fromTokens (marked, juce::String::charToString (mark), "");

    for (int i = 0; i + 1 < pieces.size(); ++i)
    {
        const auto line = trailingWord (pieces[i]);
        const auto next = pieces[i + 1].substring (0, 1);
        ASSERT_FALSE (line.isEmpty()) << "a mark after white space, piece " << i;
        ASSERT_FALSE (next.isEmpty() || juce::CharacterFunctions::isWhitespace (next[0])) << "a mark before white space, piece " << i;
        EXPECT_LT (font.getStringWidthFloat (line), lineWidth) << "piece " << i;
        EXPECT_GE (font.getStringWidthFloat (line + next), lineWidth - 0.02f) << "piece " << i;
    }
}

// The width of the field's lines, as its layout has them with the scroll
// bar shown.
float lineWidthOf (const juce::TextEditor& field)
{
    return (float) (field.getTextWidth() - field.getLeftIndent() - 2);
}

// A field in a window of its own, with a scroll bar as the overlays have.
struct FieldInWindow
{
    explicit FieldInWindow (int width = 500, int height = 200)
    {
        field.setMultiLine (true, true);
        field.setReturnKeyStartsNewLine (true);
        field.setScrollbarsShown (true);
        field.setFont (monospacedFont());
        window = std::make_unique<KadroTest::TestWindow> (field, width, height);
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    ~FieldInWindow()
    {
        user.reset();
        window.reset();
    }

    void key (int code, juce::ModifierKeys modifiers = {}) { user->press (code, modifiers); }
    void ctrl (char letter) { user->press (juce::KeyPress (letter, juce::ModifierKeys::commandModifier, 0)); }
    juce::String shown() const { return field.juce::TextEditor::getText(); }

    LongWordTextEditor field;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};
} // namespace

TEST (LongWordTextEditor, MarksEndTheFullLinesOfLongWordsOnly)
{
    struct Case
    {
        const char* name;
        juce::String text;
        juce::Font font;
        bool marked;
    };

    const auto minified = juce::String ("{\"sections\":[") + juce::String::repeatedString ("{\"name\":\"Verse\"},", 300) + "{}]}";

    const std::vector<Case> cases {
        { "prose", "Slow and dark.\n  Brushes on the snare,\tthe ride carries the second verse.", juce::Font (15.0f), false },
        { "a word of 256 characters", juce::String::repeatedString ("x", LongWordTextEditor::longWord), monospacedFont(), false },
        { "a word of 257 characters", juce::String::repeatedString ("x", LongWordTextEditor::longWord + 1), monospacedFont(), true },
        { "minified JSON between words", "intro " + minified + " outro\n", monospacedFont(), true },
        { "two long words on two lines", countingWord (3000) + "\r\n" + countingWord (5000), juce::Font (15.0f), true },
        { "letters of two and three bytes",
          juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac"), 2000), juce::Font (15.0f), true },
        { "200,000 brackets", juce::String::repeatedString ("[", 200000), monospacedFont(), true },
        { "a word of 1,000,000 characters", countingWord (1000000), juce::Font (15.0f), true },
    };

    const float lineWidth = 400.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto marked = LongWordTextEditor::markLongWords (c.text, c.font, lineWidth, '\v');
        EXPECT_EQ (LongWordTextEditor::removeMarks (marked, '\v'), c.text);

        if (! c.marked)
        {
            EXPECT_EQ (marked, c.text);
            continue;
        }

        EXPECT_GT (marked.length(), c.text.length());
        expectMarksEndFullLines (marked, '\v', c.font, lineWidth);
    }

    // The mark is a character the text does not hold.
    EXPECT_EQ (LongWordTextEditor::chooseMark ("plain"), '\v');
    EXPECT_EQ (LongWordTextEditor::chooseMark ("a\vb"), '\f');
    EXPECT_EQ (LongWordTextEditor::chooseMark ("a\fb"), '\v');
}

// The same long word in the toolkit's own field and in this one: the same
// number of lines, the text given back as it was.
TEST (LongWordTextEditor, LaysOutALongWordAsTheToolkitDoes)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        const char* name;
        juce::String text;
        juce::Font font;
    };

    const std::vector<Case> cases {
        { "brackets", juce::String::repeatedString ("[", 3000), monospacedFont() },
        { "digits between words", "intro " + countingWord (2500) + " outro", juce::Font (15.0f) },
        { "two words", countingWord (1200) + "\n\n" + countingWord (900), monospacedFont() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextEditor toolkit;
        LongWordTextEditor field;

        for (auto* editor : { &toolkit, static_cast<juce::TextEditor*> (&field) })
        {
            editor->setMultiLine (true, true);
            editor->setScrollbarsShown (true);
            editor->setFont (c.font);
            editor->setSize (420, 120);
        }

        toolkit.setText (c.text, false);
        field.setText (c.text, false);

        EXPECT_NE (field.getMark(), 0);
        EXPECT_EQ (field.getText(), c.text);
        EXPECT_GT (field.getTotalNumChars(), c.text.length());
        EXPECT_EQ (field.getTextHeight(), toolkit.getTextHeight());
    }
}

// A word of 200,000 characters: shown whole (the toolkit alone counts such
// a word wrong and stops short), to its last line.
TEST (LongWordTextEditor, ShowsAVeryLongWordToItsEnd)
{
    KADRO_REQUIRE_DISPLAY();
    FieldInWindow f (600, 300);
    const auto text = countingWord (200000);
    f.field.setText (text, false);

    const auto shown = f.shown();
    const auto marks = shown.length() - text.length();
    ASSERT_GT (marks, 0);
    EXPECT_EQ (f.field.getText(), text);
    expectMarksEndFullLines (shown, f.field.getMark(), f.field.getFont(), lineWidthOf (f.field));

    // One line per mark and one more; the end of the text on the last.
    const auto lineHeight = f.field.getFont().getHeight();
    EXPECT_NEAR ((float) f.field.getTextHeight(), (float) (marks + 1) * lineHeight + (float) f.field.getTopIndent(), 1.0f);
    f.ctrl ('a');
    EXPECT_EQ (f.field.getHighlightedRegion(), juce::Range<int> (0, shown.length()));
    f.key (juce::KeyPress::endKey, juce::ModifierKeys::commandModifier);
    const auto caret = f.field.getCaretRectangleForCharIndex (f.field.getTotalNumChars());
    EXPECT_NEAR ((float) caret.getY(), (float) f.field.getHeight() - lineHeight, 2.0f * lineHeight);
}

// Keys as a user presses them: select all and copy, type, cut, paste,
// undo; the clipboard and the text never hold a mark.
TEST (LongWordTextEditor, CopyCutPasteAndTypingWorkOnTheTextAsItIs)
{
    KADRO_REQUIRE_DISPLAY();
    FieldInWindow f;
    const auto text = "start " + countingWord (5000) + " end";
    f.field.setText (text, false);
    ASSERT_NE (f.field.getMark(), 0);

    f.user->click (f.field, { 40, 20 });
    f.ctrl ('a');
    f.ctrl ('c');
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), text);

    // Typing in the middle of the word, at its end, and the keys that copy
    // and cut on other keyboards.
    f.key (juce::KeyPress::endKey, juce::ModifierKeys::commandModifier);
    for (int i = 0; i < 9; ++i)
        f.key (juce::KeyPress::leftKey);
    f.user->type ("!");
    const auto typed = text.substring (0, text.length() - 9) + "!" + text.substring (text.length() - 9);
    EXPECT_EQ (f.field.getText(), typed);

    f.ctrl ('a');
    f.key (juce::KeyPress::insertKey, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), typed);

    f.ctrl ('a');
    f.key (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), typed);
    EXPECT_EQ (f.field.getText(), "");

    // A long word pasted in is marked too, and undone in one step.
    juce::SystemClipboard::copyTextToClipboard (countingWord (20000));
    f.ctrl ('v');
    EXPECT_EQ (f.field.getText(), countingWord (20000));
    EXPECT_GT (f.field.getTotalNumChars(), 20000);
    expectMarksEndFullLines (f.shown(), f.field.getMark(), f.field.getFont(), lineWidthOf (f.field));
    f.ctrl ('z');
    EXPECT_EQ (f.field.getText(), "");
    f.ctrl ('z');
    EXPECT_EQ (f.field.getText(), typed);

    // The context menu's Copy and Cut take the same way.
    f.ctrl ('a');
    f.field.performPopupMenuAction (juce::StandardApplicationCommandIDs::cut);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), typed);
    EXPECT_EQ (f.field.getText(), "");
    f.ctrl ('v');
    f.ctrl ('a');
    juce::SystemClipboard::copyTextToClipboard ({});
    f.field.performPopupMenuAction (juce::StandardApplicationCommandIDs::copy);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), typed);
    juce::SystemClipboard::copyTextToClipboard ({});
}

// A new width marks the text again for its lines; the caret stays at its
// place in the text.
TEST (LongWordTextEditor, ANewWidthMarksTheTextAgainAndKeepsTheCaret)
{
    KADRO_REQUIRE_DISPLAY();
    FieldInWindow f (600, 200);
    const auto text = "intro " + countingWord (30000);
    f.field.setText (text, false);
    f.user->click (f.field, { 40, 20 });
    f.key (juce::KeyPress::endKey, juce::ModifierKeys::commandModifier);

    juce::String expected = text;

    for (const int width : { 300, 800, 450 })
    {
        SCOPED_TRACE (width);
        const auto before = f.shown();
        f.window->setSize (width, 200);
        EXPECT_NE (f.shown(), before);
        EXPECT_EQ (f.field.getText(), expected);
        expectMarksEndFullLines (f.shown(), f.field.getMark(), f.field.getFont(), lineWidthOf (f.field));

        f.user->type ("#");
        expected += "#";
        EXPECT_EQ (f.field.getText(), expected);
    }
}

// Set before the field has its size (as an overlay fills its fields before
// it is laid out): the text waits for the size and is given back meanwhile.
TEST (LongWordTextEditor, TextSetBeforeTheFieldHasItsSizeWaitsForIt)
{
    KADRO_REQUIRE_DISPLAY();
    LongWordTextEditor field;
    field.setMultiLine (true, true);
    const auto text = countingWord (100000);

    field.setText (text, false);
    EXPECT_EQ (field.getText(), text);

    field.setSize (500, 300);
    EXPECT_EQ (field.getText(), text);
    EXPECT_GT (field.getTotalNumChars(), text.length());

    field.clear();
    EXPECT_EQ (field.getText(), "");

    LongWordTextEditor cleared;
    cleared.setText (text, false);
    cleared.clear();
    cleared.setSize (500, 300);
    EXPECT_EQ (cleared.getText(), "");
    EXPECT_EQ (cleared.getTotalNumChars(), 0);
}
