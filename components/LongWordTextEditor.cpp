#include "LongWordTextEditor.h"

#include <cmath>

namespace
{
// The toolkit's layout keeps this much room at the right of each line.
constexpr int rightEdgeSpace = 2;

// Lines narrower than this: the field has not been laid out yet. A text
// with long words waits for its size, rather than being laid out a
// character a line.
constexpr float smallestLineWidth = 64.0f;

// A glyph that reaches this close to the line's end starts the next line,
// so that the toolkit's own measure of the line (which sums the glyphs in
// another order) never finds it too long.
constexpr float lineEndSlack = 0.01f;

bool isSpace (juce::juce_wchar c)
{
    // The toolkit's own test when it splits text into words.
    return juce::CharacterFunctions::isWhitespace (c);
}

bool hasLongWord (const juce::String& text)
{
    int length = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if ((length = isSpace (*p) ? 0 : length + 1) > LongWordTextEditor::longWord)
            return true;

    return false;
}

// Appends the bytes from start to end (UTF-8) to out.
void appendRange (juce::MemoryOutputStream& out, juce::CharPointer_UTF8 start, juce::CharPointer_UTF8 end)
{
    out.write (start.getAddress(), (size_t) (end.getAddress() - start.getAddress()));
}

// Appends the word (from start, `length` characters) with `mark` after each
// full line. The word is measured a piece at a time: positions along a whole
// long word would grow too large for a float to keep their fractions.
void appendMarkedWord (juce::MemoryOutputStream& out, juce::CharPointer_UTF8 start, int length, const juce::Font& font,
                       float lineWidth, const juce::String& mark)
{
    constexpr int pieceLength = 1024;
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    auto position = start;
    auto lineStart = start;
    int charactersInLine = 0;
    float widthBeforePiece = 0.0f; // of the line's part in earlier pieces

    for (int pieceStart = 0; pieceStart < length; pieceStart += pieceLength)
    {
        const int count = juce::jmin (pieceLength, length - pieceStart);
        glyphs.clearQuick();
        xOffsets.clearQuick();
        font.getGlyphPositions (juce::String (position, (size_t) count), glyphs, xOffsets);

        // One glyph per character, as the toolkit's layout counts them; a
        // font that gives another count breaks the word by characters.
        const bool glyphPerCharacter = xOffsets.size() == count + 1;
        int lineStartInPiece = 0;

        for (int i = 0; i < count; ++i, ++position)
        {
            const bool full = glyphPerCharacter
                                  ? widthBeforePiece + xOffsets.getUnchecked (i + 1) - xOffsets.getUnchecked (lineStartInPiece)
                                        >= lineWidth - lineEndSlack
                                  : charactersInLine >= LongWordTextEditor::longWord;

            if (full && charactersInLine > 0)
            {
                appendRange (out, lineStart, position);
                out << mark;
                lineStart = position;
                lineStartInPiece = i;
                charactersInLine = 0;
                widthBeforePiece = 0.0f;
            }

            ++charactersInLine;
        }

        if (glyphPerCharacter)
            widthBeforePiece += xOffsets.getUnchecked (count) - xOffsets.getUnchecked (lineStartInPiece);
    }

    appendRange (out, lineStart, position);
}

// The number of characters of `text` before `index` that are not `mark`.
int toPlainIndex (const juce::String& text, int index, juce::juce_wchar mark)
{
    int plain = 0;
    auto p = text.getCharPointer();

    for (int i = 0; i < index && ! p.isEmpty(); ++i, ++p)
        if (*p != mark)
            ++plain;

    return plain;
}

// The index in `text` (which holds marks) of the character that has
// `plainIndex` characters other than marks before it.
int toMarkedIndex (const juce::String& text, int plainIndex, juce::juce_wchar mark)
{
    int index = 0;
    auto p = text.getCharPointer();

    for (int plain = 0; ! p.isEmpty(); ++p, ++index)
    {
        if (*p == mark)
            continue;

        if (plain++ == plainIndex)
            break;
    }

    return index;
}
} // namespace

//==============================================================================
// Marks long words in typed and pasted text (a single typed character is
// let through as it is).
struct LongWordTextEditor::MarkingFilter : public juce::TextEditor::InputFilter
{
    explicit MarkingFilter (LongWordTextEditor& e) : owner (e) {}

    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override
    {
        if (newInput.length() <= longWord)
            return newInput;

        const auto candidate = owner.mark != 0 ? owner.mark : chooseMark (owner.TextEditor::getText() + newInput);
        const auto width = juce::jmax (owner.getLineWidth (owner.getWidth()), smallestLineWidth);
        auto marked = markLongWords (newInput, owner.getFont(), width, candidate);

        if (marked.length() != newInput.length())
        {
            owner.mark = candidate;
            owner.markedLineWidth = width;
        }

        return marked;
    }

    LongWordTextEditor& owner;
};

//==============================================================================
LongWordTextEditor::LongWordTextEditor()
    : filter (std::make_unique<MarkingFilter> (*this))
{
    setInputFilter (filter.get(), false);
}

LongWordTextEditor::~LongWordTextEditor()
{
    setInputFilter (nullptr, false);
}

void LongWordTextEditor::setText (const juce::String& newText, bool sendTextChangeMessage)
{
    showMarked (newText, sendTextChangeMessage);
}

juce::String LongWordTextEditor::getText() const
{
    if (deferredText.has_value())
        return *deferredText;

    const auto shown = juce::TextEditor::getText();
    return mark != 0 ? removeMarks (shown, mark) : shown;
}

void LongWordTextEditor::clear()
{
    deferredText.reset();
    mark = 0;
    juce::TextEditor::clear();
}

juce::String LongWordTextEditor::markLongWords (const juce::String& text, const juce::Font& font, float lineWidth,
                                                juce::juce_wchar mark)
{
    juce::MemoryOutputStream out;
    const auto markText = juce::String::charToString (mark);
    auto p = text.getCharPointer();
    auto copiedUpTo = p;
    bool marked = false;

    while (! p.isEmpty())
    {
        if (isSpace (*p))
        {
            ++p;
            continue;
        }

        const auto wordStart = p;
        int length = 0;

        for (; ! p.isEmpty() && ! isSpace (*p); ++p)
            ++length;

        if (length <= longWord)
            continue;

        if (! marked)
        {
            out.preallocate (text.getNumBytesAsUTF8() + text.getNumBytesAsUTF8() / 16 + 16);
            marked = true;
        }

        appendRange (out, copiedUpTo, wordStart);
        appendMarkedWord (out, wordStart, length, font, lineWidth, markText);
        copiedUpTo = p;
    }

    if (! marked)
        return text;

    appendRange (out, copiedUpTo, p);
    return out.toUTF8();
}

juce::String LongWordTextEditor::removeMarks (const juce::String& text, juce::juce_wchar mark)
{
    return text.containsChar (mark) ? text.removeCharacters (juce::String::charToString (mark)) : text;
}

juce::juce_wchar LongWordTextEditor::chooseMark (const juce::String& text)
{
    // A text that holds both (none that a person writes does) loses its
    // vertical tabs if it is taken back from the field.
    return text.containsChar ('\v') && ! text.containsChar ('\f') ? juce::juce_wchar ('\f') : juce::juce_wchar ('\v');
}

//==============================================================================
float LongWordTextEditor::getLineWidth (int componentWidth) const
{
    // As the toolkit's layout computes it, always with room for the
    // vertical scroll bar: a text with long words mostly needs it, and lines
    // that do not change when it comes or goes are laid out once.
    int scrollBar = 0;

    if (areScrollbarsShown())
        for (auto* child : getChildren())
            if (auto* textViewport = dynamic_cast<juce::Viewport*> (child))
                scrollBar = textViewport->getScrollBarThickness();

    return (float) (componentWidth - getBorder().getLeftAndRight() - scrollBar - getLeftIndent() - rightEdgeSpace);
}

void LongWordTextEditor::showMarked (const juce::String& text, bool sendTextChangeMessage)
{
    const auto width = getLineWidth (getWidth());
    deferredText.reset();

    // A field without its size yet would lay each character of a long word
    // out on a line of its own: the text waits for the size.
    if (width < smallestLineWidth && hasLongWord (text))
    {
        deferredText = text;
        mark = 0;
        juce::TextEditor::setText ({}, sendTextChangeMessage);
        return;
    }

    const auto candidate = chooseMark (text);
    const auto shown = markLongWords (text, getFont(), juce::jmax (width, smallestLineWidth), candidate);
    mark = shown.length() != text.length() ? candidate : 0;
    markedLineWidth = width;
    juce::TextEditor::setText (shown, sendTextChangeMessage);
}

void LongWordTextEditor::resized()
{
    const auto width = getLineWidth (getWidth());

    if (deferredText.has_value())
    {
        juce::TextEditor::resized();

        if (width >= smallestLineWidth)
        {
            const auto text = *deferredText;
            showMarked (text, false);
        }

        return;
    }

    if (mark == 0 || std::abs (width - markedLineWidth) < 0.5f)
    {
        juce::TextEditor::resized();
        return;
    }

    // Lines marked for the narrower of the two widths fit both, so the
    // toolkit never meets a line too long for it in between.
    if (width < markedLineWidth)
    {
        remarkForWidth();
        juce::TextEditor::resized();
    }
    else
    {
        juce::TextEditor::resized();
        remarkForWidth();
    }
}

// Marks the text again for the field's width, keeping the caret and the
// selection where they were in the text. (The toolkit's setText forgets
// the undo steps; only texts with long words come here.)
void LongWordTextEditor::remarkForWidth()
{
    const auto shown = juce::TextEditor::getText();
    const auto oldMark = mark;
    const auto selected = getHighlightedRegion();
    const auto plainStart = toPlainIndex (shown, selected.getStart(), oldMark);
    const auto plainEnd = toPlainIndex (shown, selected.getEnd(), oldMark);
    const auto plainCaret = toPlainIndex (shown, getCaretPosition(), oldMark);

    showMarked (removeMarks (shown, oldMark), false);

    const auto marked = juce::TextEditor::getText();
    const auto newMark = mark != 0 ? mark : oldMark;

    if (selected.isEmpty())
        setCaretPosition (toMarkedIndex (marked, plainCaret, newMark));
    else
        setHighlightedRegion ({ toMarkedIndex (marked, plainStart, newMark), toMarkedIndex (marked, plainEnd, newMark) });
}

juce::String LongWordTextEditor::getHighlightedTextWithoutMarks() const
{
    const auto selected = getHighlightedText();
    return mark != 0 ? removeMarks (selected, mark) : selected;
}

bool LongWordTextEditor::keyPressed (const juce::KeyPress& key)
{
    using juce::KeyPress;
    using juce::ModifierKeys;

    if (mark != 0)
    {
        const bool copyKey = key == KeyPress ('c', ModifierKeys::commandModifier, 0)
                             || key == KeyPress (KeyPress::insertKey, ModifierKeys::ctrlModifier, 0);
        const bool cutKey = key == KeyPress ('x', ModifierKeys::commandModifier, 0)
                            || key == KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0);

        if (copyKey || (cutKey && ! isReadOnly()))
        {
            performPopupMenuAction (copyKey ? juce::StandardApplicationCommandIDs::copy
                                            : juce::StandardApplicationCommandIDs::cut);
            return true;
        }
    }

    return juce::TextEditor::keyPressed (key);
}

void LongWordTextEditor::performPopupMenuAction (int menuItemID)
{
    const bool copying = menuItemID == juce::StandardApplicationCommandIDs::copy;
    const bool cutting = menuItemID == juce::StandardApplicationCommandIDs::cut;

    if (mark == 0 || ! (copying || cutting))
    {
        juce::TextEditor::performPopupMenuAction (menuItemID);
        return;
    }

    // The toolkit copies the selection as shown; the clipboard gets it
    // without the marks.
    const auto text = getHighlightedTextWithoutMarks();

    if (cutting)
        cutToClipboard();
    else
        newTransaction();

    if (text.isNotEmpty())
        juce::SystemClipboard::copyTextToClipboard (text);
}
