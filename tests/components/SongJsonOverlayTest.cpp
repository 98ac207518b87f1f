/*
 * Exercises the song-mode JSON overlay: its layout, its Apply and paste buttons, its recognition
 * check and how it handles readers that throw. A real window is driven with simulated user input.
 * Helpers build the JSON texts: patterns with two instrument rows, a two-section project, a
 * two-pattern chain, deep bracket nests and minified copies. OverlayInEditor hosts a
 * ThrowingOverlay in a test editor, opens it the way the editor does and records each apply
 * callback as an Applied entry. Tests then check which callback fired, the error label, the
 * outline colour and whether the overlay stayed visible.
 */
#include "components/SongJsonOverlay.h"
#include "model/Limits.h"
#include "model/PatternLibrary.h"
#include "support/FakeOpener.h"
#include "support/GuiTestSupport.h"
#include "support/ReentryProbe.h"
#include "support/SystemClipboardReader.h"
#include "support/TestBuilders.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace
{
// The error outline colour: a failed Apply and an unrecognised paste are both expected to leave
// the text field outlined in it.
const juce::Colour red (0xffed8796);
// The resting outline colour: open sets it, and a successful Apply or recognised paste is expected
// to leave it in place.
const juce::Colour grey (0xff5b6078);

// Sixteen steps, the same length as the SN row in patternJson, so both rows of every helper
// pattern have 16 steps.
const juce::String row16 = "x...x...x...x...";

// extra is spliced in just before the closing brace, so it must begin with a comma, e.g. ",
// \"section\": \"Groove\"" adds a section key to the pattern object.
juce::String patternJson (const juce::String& name, const juce::String& extra = {})
{
    return "{\"name\": \"" + name + "\", \"instruments\": {\"BD\": \"" + row16 + "\", \"SN\": \"....a.......a...\"}"
           + extra + "}";
}

// Verse holds patterns A and B and Chorus holds C, so a successful Apply is expected to report the
// section names Verse and Chorus.
juce::String projectJson()
{
    return "{\"sections\": [{\"name\": \"Verse\", \"sequence\": [" + patternJson ("A") + ", " + patternJson ("B")
           + "]}, {\"name\": \"Chorus\", \"sequence\": [" + patternJson ("C") + "]}]}";
}

// Patterns One and Two in a bare sequence; there is no section key unless extra supplies one, e.g.
// ", \"section\": \"  Verse  \"".
juce::String chainJson (const juce::String& extra = {})
{
    return "{\"sequence\": [" + patternJson ("One") + ", " + patternJson ("Two") + "]" + extra + "}";
}

// Balanced but nested depth deep, all on one line with no break, e.g. 3 gives "[[[]]]"; the tests
// use 100,000 to probe deep nesting.
juce::String deepBrackets (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

// The same nesting one bracket a line, as a text field takes it in
// reasonable time: JUCE's text field lays out one long word character by
// character, which takes minutes for 200,000 characters.
juce::String deepBracketLines (int depth)
{
    // Every bracket is followed by a newline, so 2 gives "[\n[\n]\n]\n".
    return juce::String::repeatedString ("[\n", depth) + juce::String::repeatedString ("]\n", depth);
}

// The JSON without the white space between its tokens, as assistants and
// web tools hand it out: long runs without a space.
juce::String minified (const juce::String& json)
{
    juce::MemoryOutputStream out;
    // inString is true inside a string literal; escaped is true when the previous character was a
    // backslash that was not itself escaped.
    bool inString = false, escaped = false;

    for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            // Inside a string, only an unescaped quote ends it: for \" the escaped flag keeps
            // inString true.
            inString = escaped || c != '"';
            // For a doubled backslash, the second one clears escaped again, so a quote right after
            // the pair does end the string.
            escaped = ! escaped && c == '\\';
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (juce::CharacterFunctions::isWhitespace (c))
        {
            // Only white space outside strings is dropped, so names such as "Four on the Floor"
            // keep their spaces.
            continue;
        }

        // Every kept character is copied through, the quotes included.
        out << juce::String::charToString (c);
    }

    return out.toUTF8();
}

// A project of five sections of four factory patterns each.
SongMode::SectionedProject fiveSectionProject()
{
    const auto library = Kadro::loadFactoryPatterns();
    std::vector<SongMode::ProjectSection> sections;
    // next starts at 3 and steps by 11 per pattern, wrapped by the library size; with at least 37
    // patterns the first section takes indices 3, 14, 25 and 36.
    size_t next = 3;
    for (const auto& name : { "Intro", "Verse", "Chorus", "Bridge", "Outro" })
    {
        std::vector<Kadro::PatternData> chain;
        for (int i = 0; i < 4; ++i, next += 11)
            chain.push_back (library[next % library.size()]);
        sections.push_back (KadroTest::makeSection (name, chain, 2));
    }
    return KadroTest::makeProject (sections);
}

// A reader stand-in that throws where the model's readers only fail.
struct ThrowingOverlay : public SongJsonOverlay
{
    // Selects which reader override throws; none passes every call to the base readers.
    enum class Reader
    {
        none,
        project,
        chain,
        pattern
    };

    Reader throwing = Reader::none;
    // true throws a std::runtime_error, false throws a plain int, so the tests cover exceptions
    // both inside and outside the std::exception hierarchy.
    bool throwStandard = true;

    [[noreturn]] void raise() const
    {
        if (throwStandard)
            throw std::runtime_error ("reader broke");
        throw 42;
    }

    // Throws only when this reader is selected; otherwise it defers to SongJsonOverlay's reader
    // with the same arguments and returns its result.
    bool readProject (const juce::String& text, SongMode::SectionedProject& project, juce::String& error) const override
    {
        if (throwing == Reader::project)
            raise();
        return SongJsonOverlay::readProject (text, project, error);
    }

    bool readChain (const juce::String& text, SongMode::SongChain& chain, juce::String& error) const override
    {
        if (throwing == Reader::chain)
            raise();
        return SongJsonOverlay::readChain (text, chain, error);
    }

    Kadro::PatternData readPattern (const juce::var& object) const override
    {
        if (throwing == Reader::pattern)
            raise();
        return SongJsonOverlay::readPattern (object);
    }
};

// What the overlay handed out.
struct Applied
{
    juce::String kind; // "project", "sequence" or "pattern"
    juce::String sectionName;
    juce::StringArray names; // section names, or the chain's pattern names, or the pattern's name
    int rows = 0;            // the pattern's rows
};

// The overlay inside an editor-shaped window, opened as the editor opens it.
struct OverlayInEditor
{
    // The overlay starts as a hidden child of the editor's content; the window and the input
    // driver are built on top of that editor, and each callback appends one Applied entry.
    OverlayInEditor()
    {
        editor.content.addChildComponent (overlay);
        // 960 by 518 is the editor size whose layout the first test checks.
        window = std::make_unique<KadroTest::TestWindow> (editor, 960, 518);
        user = std::make_unique<KadroTest::UserInput> (*window);

        overlay.onApplyProject = [this] (const SongMode::SectionedProject& project)
        {
            // A project records only its section names; the section name stays empty and rows
            // stays 0.
            Applied a { "project", {}, {}, 0 };
            for (const auto& section : project.sections)
                a.names.add (section.name);
            applied.push_back (a);
        };
        overlay.onApplySequence = [this] (const SongMode::SongChain& chain, const juce::String& section)
        {
            // A chain records the section it names and the name of each of its patterns, in order.
            Applied a { "sequence", section, {}, 0 };
            for (const auto& pattern : chain.sequence)
                a.names.add (Kadro::toJuceString (pattern.name));
            applied.push_back (a);
        };
        overlay.onApplyPattern = [this] (const Kadro::PatternData& pattern, const juce::String& section)
        {
            // rows counts the pattern's instrument entries, e.g. 2 for the BD and SN rows of
            // patternJson.
            applied.push_back ({ "pattern", section, { Kadro::toJuceString (pattern.name) }, (int) pattern.instruments.size() });
        };
    }

    ~OverlayInEditor()
    {
        // The input driver goes before the window it was built on, and both go before the members
        // they refer to are destroyed.
        user.reset();
        window.reset();
    }

    // The editor's opening: project mode, the text, no error, grey outline,
    // the whole window, in front, focus in the text.
    void open (const juce::String& text)
    {
        // Mode 2 is the "JSON Project" title, as the layout test shows.
        overlay.mode = 2;
        // false: the text is set without sending a change message.
        overlay.jsonEditor.setText (text, false);
        overlay.errorLabel.setText ({}, juce::dontSendNotification);
        overlay.jsonEditor.setColour (juce::TextEditor::outlineColourId, grey);
        overlay.setBounds (0, 0, 960, 518);
        overlay.setVisible (true);
        overlay.toFront (true);
        // The Escape and keyboard-paste tests depend on focus being in the text field.
        overlay.jsonEditor.grabKeyboardFocus();
    }

    // Reads back whichever outline colour the overlay set last.
    juce::Colour outline() const { return overlay.jsonEditor.findColour (juce::TextEditor::outlineColourId); }

    KadroTest::TestEditor editor;
    // With throwing left at none, it behaves as a plain SongJsonOverlay.
    ThrowingOverlay overlay;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
    // A successful Apply is expected to add exactly one entry; a failed one adds none.
    std::vector<Applied> applied;
};
} // namespace

TEST (SongJsonOverlay, LayoutAtTheEditorSize)
{
    KADRO_REQUIRE_DISPLAY(); // the overlay's widgets reach the window system
    // At the editor size the dialog is inset 40 px on every side (880 = 960 - 2 * 40, 438 = 518 -
    // 2 * 40), and the text field sits 25 px inside it on the left and right (65 to 895).
    const auto l = SongJsonOverlay::getLayout (960, 518);
    EXPECT_EQ (l.dialog, juce::Rectangle<int> (40, 40, 880, 438));
    EXPECT_EQ (l.closeButton, juce::Rectangle<int> (831, 56, 64, 23));
    EXPECT_EQ (l.applyButton, juce::Rectangle<int> (749, 56, 72, 23));
    EXPECT_EQ (l.geminiButton, juce::Rectangle<int> (709, 54, 28, 27));
    EXPECT_EQ (l.chatGptButton, juce::Rectangle<int> (673, 54, 28, 27));
    EXPECT_EQ (l.jsonEditor, juce::Rectangle<int> (65, 111, 830, 311));
    EXPECT_EQ (l.bottomBar, juce::Rectangle<int> (65, 430, 830, 32));
    EXPECT_EQ (l.pasteButton, juce::Rectangle<int> (870, 435, 22, 22));
    EXPECT_EQ (l.errorLabel, juce::Rectangle<int> (73, 430, 778, 32));
    EXPECT_EQ (l.pasteHintLabel, juce::Rectangle<int> (752, 435, 112, 22));

    // Sizes smaller than the dialog, down to zero, must still produce no negative widths or
    // heights; pasteHintLabel is not part of this check.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (120, 100), juce::Point<int> (200, 140) })
    {
        SCOPED_TRACE (size.toString());
        const auto s = SongJsonOverlay::getLayout (size.x, size.y);
        for (const auto& r : { s.dialog, s.closeButton, s.applyButton, s.geminiButton, s.chatGptButton, s.jsonEditor,
                               s.bottomBar, s.pasteButton, s.errorLabel })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }

    SongJsonOverlay overlay;
    // A fresh overlay starts in mode 1, "JSON Patterns".
    EXPECT_EQ (overlay.mode, 1);
    EXPECT_EQ (overlay.getModeTitle(), "JSON Patterns");
    overlay.mode = 2;
    EXPECT_EQ (overlay.getModeTitle(), "JSON Project");
    overlay.mode = 0;
    EXPECT_EQ (overlay.getModeTitle(), "JSON Pattern");
    // setBounds lays the children out at the same rectangles that getLayout returns for that size.
    overlay.setBounds (0, 0, 960, 518);
    EXPECT_EQ (overlay.pasteButton.getBounds(), juce::Rectangle<int> (870, 435, 22, 22));
    EXPECT_EQ (overlay.jsonEditor.getBounds(), juce::Rectangle<int> (65, 111, 830, 311));
    EXPECT_EQ (overlay.chatGptButton.getTooltip(), "Get drum pattern ideas from ChatGPT");
    EXPECT_EQ (overlay.geminiButton.getTooltip(), "Get drum pattern ideas from Gemini");
    EXPECT_EQ (overlay.pasteButton.getTooltip(), "Paste recognized Kadro JSON from clipboard");
    EXPECT_NE (overlay.chatGptButton.getNormalImage(), nullptr);
    EXPECT_NE (overlay.geminiButton.getNormalImage(), nullptr);
    EXPECT_NE (overlay.pasteButton.getNormalImage(), nullptr);
}

// Apply, clicked: each text either reaches its callback (and the overlay
// hides) or shows its exact error with the text outlined in red (and the
// overlay stays open with the text as it was).
TEST (SongJsonOverlay, ApplyHandsOutTheDocumentOrShowsItsError)
{
    KADRO_REQUIRE_DISPLAY();

    // error is checked only when applied is empty; when applied is set, error is expected to be
    // empty and the label blank.
    struct Case
    {
        const char* name;
        juce::String text;
        juce::String error;
        std::optional<Applied> applied;
    };

    // Routing follows the top-level key: a sections key goes to the project reader even when
    // sequence is also present, a sequence key goes to the chain reader, and any other object goes
    // to the pattern reader.
    const std::vector<Case> cases {
        { "empty text", "", "Invalid JSON syntax.", {} },
        { "blank text", "  \n ", "Invalid JSON syntax.", {} },
        { "broken", "{\"sections\": [", "Invalid JSON syntax.", {} },
        { "null", "null", "Invalid JSON syntax.", {} },
        { "array", "[1, 2]", "Root JSON must be an object.", {} },
        { "number", "42", "Root JSON must be an object.", {} },
        { "project", projectJson(), {}, Applied { "project", {}, { "Verse", "Chorus" }, 0 } },
        { "project, sections not an array", "{\"sections\": 5}", "Project Error: Missing or invalid 'sections' array.", {} },
        { "project, bad section", "{\"sections\": [{\"name\": \"V\", \"repeatCount\": 12}]}",
          "Project Error: Section repeatCount must be an integer from 1 to 8.", {} },
        // The project reader's verdict: an empty list becomes one section.
        { "project, no sections", "{\"sections\": [], \"sequence\": 3}", {}, Applied { "project", {}, { "Section 1" }, 0 } },
        { "chain with a trimmed section name", chainJson (", \"section\": \"  Verse  \""), {},
          Applied { "sequence", "Verse", { "One", "Two" }, 0 } },
        { "chain, not an array", "{\"sequence\": {}}", "Sequence Error: Missing or invalid 'sequence' array.", {} },
        { "chain, not patterns", "{\"sequence\": [1]}", "Sequence Error: Sequence array must contain full pattern objects.", {} },
        { "pattern", patternJson ("Mine", ", \"section\": \" Groove \""), {}, Applied { "pattern", "Groove", { "Mine" }, 2 } },
        { "pattern, chances of the wrong length", patternJson ("P", ", \"probabilities\": {\"BD\": [50]}"),
          "probabilities must contain one percentage per step.", {} },
        { "pattern, chance off the grid",
          patternJson ("P", ", \"probabilities\": {\"BD\": [50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 52]}"),
          "Chance must be an integer from 0 to 100 in steps of 5.", {} },
        // Apply hands over whatever the pattern reader makes of an object.
        { "object without rows", "{\"foo\": 1}", {}, Applied { "pattern", {}, { "" }, 0 } },
        { "100,000 brackets", deepBracketLines (100000), "Invalid JSON syntax.", {} },
        { "deep inside a project", "{\"sections\": " + deepBracketLines (100000) + "}", "Invalid JSON syntax.", {} },
        // One long word each: shown in the text field whole and applied as it is.
        { "100,000 brackets in one word", deepBrackets (100000), "Invalid JSON syntax.", {} },
        { "a minified project", minified (fiveSectionProject().toJsonString (false)), {},
          Applied { "project", {}, { "Intro", "Verse", "Chorus", "Bridge", "Outro" }, 0 } },
    };

    // A fresh fixture for each case keeps callbacks, the text and the error state from carrying
    // over.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OverlayInEditor f;
        f.open (c.text);
        // (30, 10) lies inside the 72 by 23 Apply button.
        f.user->click (f.overlay.applyButton, { 30, 10 });

        if (c.applied.has_value())
        {
            ASSERT_EQ (f.applied.size(), 1u);
            EXPECT_EQ (f.applied[0].kind, c.applied->kind);
            EXPECT_EQ (f.applied[0].sectionName, c.applied->sectionName);
            EXPECT_EQ (f.applied[0].names, c.applied->names);
            EXPECT_EQ (f.applied[0].rows, c.applied->rows);
            EXPECT_FALSE (f.overlay.isVisible());
            EXPECT_EQ (f.overlay.errorLabel.getText(), juce::String());
            EXPECT_EQ (f.outline(), grey);
        }
        else
        {
            EXPECT_TRUE (f.applied.empty());
            EXPECT_TRUE (f.overlay.isVisible());
            EXPECT_EQ (f.overlay.errorLabel.getText(), c.error);
            EXPECT_EQ (f.outline(), red);
        }
        // In both outcomes the field still holds the text exactly as given, including the
        // 100,000-bracket texts that fail to parse.
        EXPECT_EQ (f.overlay.jsonEditor.getText(), c.text);
    }
}

// A reader that throws (the pattern reader may, on malformed values) gives
// the document's error text; recognition says "not recognised". No exception
// leaves the click.
TEST (SongJsonOverlay, ThrownReadersBecomeErrorTexts)
{
    KADRO_REQUIRE_DISPLAY();
    using Reader = ThrowingOverlay::Reader;

    struct Case
    {
        Reader reader;
        juce::String text, error;
    };

    // The fixed error text each reader's failure is expected to produce, whatever was thrown.
    const std::vector<Case> cases {
        { Reader::project, projectJson(), "Project Error: The project could not be read." },
        { Reader::chain, chainJson(), "Sequence Error: The sequence could not be read." },
        { Reader::pattern, patternJson ("P"), "Failed to parse pattern schema." },
    };

    // Both throw kinds for each of the three readers: six runs in all.
    for (const auto standard : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.error + (standard ? " (std::exception)" : " (int)"));
            OverlayInEditor f;
            f.overlay.throwing = c.reader;
            f.overlay.throwStandard = standard;
            f.open (c.text);

            // Any exception must be caught inside the click's handling, not propagate to the
            // caller.
            EXPECT_NO_THROW (f.user->click (f.overlay.applyButton, { 30, 10 }));
            EXPECT_TRUE (f.applied.empty());
            EXPECT_TRUE (f.overlay.isVisible());
            EXPECT_EQ (f.overlay.errorLabel.getText(), c.error);
            EXPECT_EQ (f.outline(), red);

            // Starting at true means the check passes only if the call really returned false, not
            // if a throw skipped the assignment.
            bool recognised = true;
            EXPECT_NO_THROW (recognised = f.overlay.isRecognizedKadroJson (c.text));
            EXPECT_FALSE (recognised);
        }
}

// What the paste button accepts.
TEST (SongJsonOverlay, RecognitionByTopLevelKey)
{
    KADRO_REQUIRE_DISPLAY(); // the overlay's widgets reach the window system
    struct Case
    {
        const char* name;
        juce::String text;
        bool recognised;
    };

    // Limits as the cases show: 32 sections are accepted and 33 are not, and a one-section project
    // padded past maxProjectTextBytes with spaces is rejected even though it is valid JSON.
    const std::vector<Case> cases {
        { "project", projectJson(), true },
        { "project without sections", "{\"sections\": []}", false },
        { "project, sections not an array", "{\"sections\": {}}", false },
        { "project with a bad section", "{\"sections\": [{\"repeatCount\": 0}]}", false },
        { "sections decide before sequence", "{\"sections\": 1, \"sequence\": [" + patternJson ("A") + "]}", false },
        { "chain", chainJson(), true },
        { "empty chain", "{\"sequence\": []}", false },
        { "pattern", patternJson ("P"), true },
        { "pattern, instruments not an object", "{\"name\": \"P\", \"instruments\": \"x...\"}", false },
        { "pattern, instruments an array", "{\"name\": \"P\", \"instruments\": [\"x...\"]}", false },
        { "pattern without rows", "{\"name\": \"P\", \"instruments\": {}}", false },
        { "pattern with unknown rows only", "{\"name\": \"P\", \"instruments\": {\"XX\": \"x...\"}}", false },
        { "pattern, bad chances", patternJson ("P", ", \"probabilities\": {\"BD\": [50]}"), false },
        { "no instruments", "{\"name\": \"P\"}", false },
        { "array", "[" + patternJson ("P") + "]", false },
        { "plain text", "Here is your beat: kick on one", false },
        { "empty", "", false },
        { "project of 32 sections", "{\"sections\": [" + juce::String::repeatedString ("{\"sequence\": []}, ", 31)
                                          + "{\"sequence\": []}]}", true },
        { "project of 33 sections", "{\"sections\": [" + juce::String::repeatedString ("{\"sequence\": []}, ", 32)
                                          + "{\"sequence\": []}]}", false },
        { "project over 4 MB", "{\"sections\": [{\"sequence\": []}]}"
                                   + juce::String::repeatedString (" ", (int) Kadro::Limits::maxProjectTextBytes), false },
        { "100,000 brackets", deepBrackets (100000), false },
        { "100,000 braces in a pattern", "{\"instruments\": " + juce::String::repeatedString ("{\"a\": ", 100000) + "1"
                                             + juce::String::repeatedString ("}", 100001),
          false },
    };

    // One overlay answers every case: recognition is only queried here, and nothing is applied.
    SongJsonOverlay overlay;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (overlay.isRecognizedKadroJson (c.text), c.recognised);
    }
}

// Paste with text that another application put on the X clipboard: Kadro
// JSON replaces the text (nothing is applied yet), anything else leaves the
// text alone and says so.
TEST (SongJsonOverlay, PasteTakesOnlyRecognisedClipboardText)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        const char* name;
        juce::String clipboard;
        bool recognised;
    };

    const std::vector<Case> cases {
        { "a chain", chainJson(), true },
        { "a pattern", patternJson ("From the assistant"), true },
        { "prose", "Sure! Here is a funky beat for you.", false },
        { "a project without sections", "{\"sections\": []}", false },
        { "deep brackets", deepBrackets (100000), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OverlayInEditor f;
        // An unrecognised starting text with an earlier error shown, so a recognised paste must
        // visibly clear the error and restore the grey outline.
        f.open ("{\"sections\": []}");
        f.overlay.showError ("Earlier error.");
        // xclip is an external process, so the text arrives as another application's clipboard
        // content.
        ASSERT_TRUE (KadroTest::writeClipboardWithXclip (c.clipboard));

        // (11, 11) is the centre of the 22 by 22 paste button.
        f.user->click (f.overlay.pasteButton, { 11, 11 });

        EXPECT_TRUE (f.applied.empty());
        EXPECT_TRUE (f.overlay.isVisible());
        // In both outcomes keyboard focus ends up back in the text field.
        EXPECT_TRUE (f.overlay.jsonEditor.hasKeyboardFocus (false));
        if (c.recognised)
        {
            EXPECT_EQ (f.overlay.jsonEditor.getText(), c.clipboard);
            EXPECT_EQ (f.overlay.errorLabel.getText(), juce::String());
            EXPECT_EQ (f.outline(), grey);
        }
        else
        {
            EXPECT_EQ (f.overlay.jsonEditor.getText(), "{\"sections\": []}");
            EXPECT_EQ (f.overlay.errorLabel.getText(), "Clipboard JSON is not recognized by Kadro.");
            EXPECT_EQ (f.outline(), red);
        }
    }

    // Text this process copied itself, then Apply.
    OverlayInEditor f;
    f.open ({});
    // Copied through JUCE by this process itself; the paste fills the field, and Apply then reads
    // it as a pattern.
    juce::SystemClipboard::copyTextToClipboard (patternJson ("Copied"));
    f.user->click (f.overlay.pasteButton, { 11, 11 });
    f.user->click (f.overlay.applyButton, { 30, 10 });
    ASSERT_EQ (f.applied.size(), 1u);
    EXPECT_EQ (f.applied[0].names, juce::StringArray ({ "Copied" }));
    // Empties the clipboard so later tests do not pick up this pattern.
    juce::SystemClipboard::copyTextToClipboard ({});
}

// Minified JSON pasted and copied with the keys: the text field shows it
// (marking its long runs for the layout) and gives it back, and Apply reads
// it, exactly as pasted.
TEST (SongJsonOverlay, MinifiedJsonPastedWithTheKeysIsAppliedAsPasted)
{
    KADRO_REQUIRE_DISPLAY();
    const auto text = minified (fiveSectionProject().toJsonString (false));

    OverlayInEditor f;
    f.open ({});
    juce::SystemClipboard::copyTextToClipboard (text);
    f.user->press (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (f.overlay.jsonEditor.getText(), text);
    // The field counts more characters than the text has, yet getText above still returns the text
    // unchanged.
    EXPECT_GT (f.overlay.jsonEditor.getTotalNumChars(), text.length());

    // Emptying the clipboard first means the comparison below can only pass if the select-all and
    // copy put the text there.
    juce::SystemClipboard::copyTextToClipboard ({});
    f.user->press (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    f.user->press (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), text);

    f.user->click (f.overlay.applyButton, { 30, 10 });
    ASSERT_EQ (f.applied.size(), 1u);
    EXPECT_EQ (f.applied[0].names, juce::StringArray ({ "Intro", "Verse", "Chorus", "Bridge", "Outro" }));
    juce::SystemClipboard::copyTextToClipboard ({});
}

// The hint shows only while the pointer is over the paste button; Escape in
// the text closes without applying; the assistant buttons open their pages
// through the desktop opener.
TEST (SongJsonOverlay, HintEscapeAndAssistantPages)
{
    KADRO_REQUIRE_DISPLAY();

    OverlayInEditor f;
    f.open (projectJson());

    EXPECT_FALSE (f.overlay.pasteHintLabel.isVisible());
    f.user->moveTo (f.overlay.pasteButton, { 10, 10 });
    KadroTest::pump (30);
    EXPECT_TRUE (f.overlay.pasteHintLabel.isVisible());
    EXPECT_EQ (f.overlay.pasteHintLabel.getText(), "Paste from clipboard");
    EXPECT_EQ (f.overlay.pasteHintLabel.getBounds(), juce::Rectangle<int> (752, 435, 112, 22));
    KadroTest::saveSnapshot (f.editor, "json-overlay-paste-hint");
    f.user->moveTo (f.overlay.jsonEditor, { 100, 100 });
    KadroTest::pump (30);
    EXPECT_FALSE (f.overlay.pasteHintLabel.isVisible());

    {
        KadroTest::FakeOpener opener;
        f.user->click (f.overlay.chatGptButton, { 14, 13 });
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray ({ "1", "https://chatgpt.com/" }));
        f.user->click (f.overlay.geminiButton, { 14, 13 });
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray ({ "1", "https://gemini.google.com/app" }));
    }
    // Opening the assistant pages leaves the overlay open.
    EXPECT_TRUE (f.overlay.isVisible());

    // Focus returns to the text field first, because Escape is tested from there.
    f.overlay.jsonEditor.grabKeyboardFocus();
    f.user->press (juce::KeyPress (juce::KeyPress::escapeKey));
    KadroTest::pump (30);
    EXPECT_FALSE (f.overlay.isVisible());
    EXPECT_TRUE (f.applied.empty());

    // The same fixture reopened; Close hides the overlay and applies nothing.
    f.open (projectJson());
    f.user->click (f.overlay.closeButton, { 30, 10 });
    EXPECT_FALSE (f.overlay.isVisible());
    EXPECT_TRUE (f.applied.empty());
}

// A callback that reopens the overlay (and assigns its callbacks anew) from
// inside runs to its end on a copy; the reopened overlay stays open.
TEST (SongJsonOverlay, ReopeningFromInsideACallbackIsSafe)
{
    KADRO_REQUIRE_DISPLAY();
    namespace Probe = KadroTest::ReentryProbe;
    // Resets the probe's counters so the totals at the end count only this test's callbacks.
    Probe::reset();

    OverlayInEditor f;
    // Replaces all three callbacks with no-ops and reopens with "{}", so it replaces the very
    // callback that is running when called from inside one.
    auto reopen = [&f]
    {
        auto& fixture = f;
        fixture.overlay.onApplyPattern = [] (const Kadro::PatternData&, const juce::String&) {};
        fixture.overlay.onApplySequence = [] (const SongMode::SongChain&, const juce::String&) {};
        fixture.overlay.onApplyProject = [] (const SongMode::SectionedProject&) {};
        fixture.open ("{}");
    };

    // One round per reader, pattern then chain then project, each with newly assigned capturing
    // callbacks.
    for (const auto& text : { patternJson ("P"), chainJson(), projectJson() })
    {
        f.overlay.onApplyPattern = [&, sentinel = Probe::Sentinel()] (const Kadro::PatternData&, const juce::String&)
        {
            // The probe is entered with this lambda's own captured sentinel and finished after the
            // reopen has replaced the callback; survived at the end is expected to equal calls.
            const auto entry = Probe::enterCall (sentinel);
            auto again = reopen;
            again();
            Probe::finishCall (entry);
        };
        f.overlay.onApplySequence = [&, sentinel = Probe::Sentinel()] (const SongMode::SongChain&, const juce::String&)
        {
            const auto entry = Probe::enterCall (sentinel);
            auto again = reopen;
            again();
            Probe::finishCall (entry);
        };
        f.overlay.onApplyProject = [&, sentinel = Probe::Sentinel()] (const SongMode::SectionedProject&)
        {
            const auto entry = Probe::enterCall (sentinel);
            auto again = reopen;
            again();
            Probe::finishCall (entry);
        };

        f.open (text);
        f.user->click (f.overlay.applyButton, { 30, 10 });
        // Apply's own hiding must not undo the reopen done inside the callback: the overlay stays
        // visible and holds "{}".
        EXPECT_TRUE (f.overlay.isVisible());
        EXPECT_EQ (f.overlay.jsonEditor.getText(), "{}");
    }

    // One call per text, and all three bodies reached their end.
    EXPECT_EQ (Probe::calls(), 3);
    EXPECT_EQ (Probe::survived(), 3);
}

// The overlay with a long project as the editor opens it, and with an error.
TEST (SongJsonOverlay, SnapshotsWithALongProject)
{
    KADRO_REQUIRE_DISPLAY();
    // fiveSectionProject takes 20 patterns by stepping through the library with wrap-around; at
    // least 40 factory patterns are expected.
    ASSERT_GE (Kadro::loadFactoryPatterns().size(), 40u);
    const auto project = fiveSectionProject();

    OverlayInEditor f;
    f.open (project.toJsonString (false));
    KadroTest::saveSnapshot (f.editor, "json-overlay");

    // The text's scroll bar in the palette's grey.
    for (auto* child : f.overlay.jsonEditor.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            EXPECT_EQ (viewport->getVerticalScrollBar().findColour (juce::ScrollBar::thumbColourId), grey);

    f.user->click (f.overlay.applyButton, { 30, 10 });
    ASSERT_EQ (f.applied.size(), 1u);
    EXPECT_EQ (f.applied[0].names, juce::StringArray ({ "Intro", "Verse", "Chorus", "Bridge", "Outro" }));

    // repeatCount 12 fails the project reader, so the snapshot below shows the error state.
    f.open ("{\"sections\": [{\"name\": \"Verse\", \"repeatCount\": 12}]}");
    // Set after open, so the snapshot shows the "JSON Pattern" title.
    f.overlay.mode = 0;
    f.user->click (f.overlay.applyButton, { 30, 10 });
    KadroTest::saveSnapshot (f.editor, "json-overlay-error");

    // Long words: minified JSON, and 200,000 brackets scrolled to their end.
    f.open (minified (project.toJsonString (false)));
    KadroTest::saveSnapshot (f.editor, "json-overlay-minified");
    f.open (deepBrackets (100000));
    // Moving the caret to the end scrolls the single 200,000-character word to its end for the
    // snapshot.
    f.overlay.jsonEditor.moveCaretToEnd();
    KadroTest::saveSnapshot (f.editor, "json-overlay-long-word");
}
