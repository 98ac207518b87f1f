/*
 * Shows a dialog over its parent where JSON is typed or pasted and then applied as a whole
 * project, a section sequence or a single pattern. applyJson checks the text's size, parses it
 * with the guarded JsonText parser, and picks the kind by the root object's keys: "sections" means
 * a project, otherwise "sequence" means a chain, otherwise a pattern. The chosen document is read
 * in full before the overlay hides and one of onApplyProject, onApplySequence or onApplyPattern is
 * called. The paste button loads clipboard text only when isRecognizedKadroJson accepts it, using
 * the same key order with extra non-empty checks. getLayout computes every rectangle from width
 * and height alone, and both resized and paint use it.
 */
#include "SongJsonOverlay.h"

#include "model/JsonText.h"
#include "pluginkit/services/DesktopOpener.h"
#include "ui/KadroUi.h"

#include <memory>
#include <optional>

namespace
{
constexpr juce::uint32 backdropColour = 0xd8070911;
constexpr juce::uint32 dialogColour = 0xff11111b;
constexpr juce::uint32 headerColour = 0xff181926;
constexpr juce::uint32 barColour = 0xff24273a;
constexpr juce::uint32 titleColour = 0xffcad3f5;

const juce::Identifier sectionsKey ("sections");
const juce::Identifier sequenceKey ("sequence");
const juce::Identifier instrumentsKey ("instruments");
const juce::Identifier sectionKey ("section");

// Keeps derived sizes from going negative when the overlay is smaller than its fixed margins.
int nonNegative (int value)
{
    return juce::jmax (0, value);
}

// A JSON object (JUCE counts arrays as objects too).
juce::DynamicObject* asObject (const juce::var& value)
{
    return value.getDynamicObject();
}

// Texts for readers that fail by throwing rather than with a sentence.
const char* const projectReadFailure = "The project could not be read.";
const char* const sequenceReadFailure = "The sequence could not be read.";
} // namespace

SongJsonOverlay::SongJsonOverlay()
{
    jsonEditor.setMultiLine (true, true);
    jsonEditor.setReturnKeyStartsNewLine (true);
    jsonEditor.setScrollbarsShown (true);
    jsonEditor.setCaretVisible (true);
    jsonEditor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    KadroUiColours::applyTextEditorColours (jsonEditor);
    KadroUiColours::applyTextEditorScrollBarColours (jsonEditor, juce::Colour (outlineColour));
    // Escape in the editor hides the overlay, the same as the Close button.
    jsonEditor.onEscapeKey = [this] { setVisible (false); };
    addAndMakeVisible (jsonEditor);

    applyButton.setButtonText ("Apply");
    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff24273a));
    applyButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff30364a));
    applyButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff8bd5ca));
    applyButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff8bd5ca));

    closeButton.setButtonText ("Close");
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff24273a));
    closeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff343a50));
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffa5adcb));
    closeButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffa5adcb));

    for (auto* button : { &applyButton, &closeButton })
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
    }

    setupAssistantButton (chatGptButton, getChatGptIconSvg(), "Get drum pattern ideas from ChatGPT");
    setupAssistantButton (geminiButton, getGeminiIconSvg(), "Get drum pattern ideas from Gemini");
    setupAssistantButton (pasteButton, getPasteIconSvg(), "Paste recognized Kadro JSON from clipboard");

    errorLabel.setColour (juce::Label::textColourId, juce::Colour (errorColour));
    errorLabel.setFont (juce::Font (14.0f));
    addAndMakeVisible (errorLabel);

    pasteHintLabel.setText ("Paste from clipboard", juce::dontSendNotification);
    pasteHintLabel.setJustificationType (juce::Justification::centred);
    pasteHintLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff24273a));
    pasteHintLabel.setColour (juce::Label::outlineColourId, juce::Colour (0xff5b6078));
    pasteHintLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcad3f5));
    pasteHintLabel.setFont (juce::Font (12.0f));
    // The hint ignores the mouse so it never takes the hover away from the paste button.
    // addChildComponent leaves it hidden until updatePasteHint shows it.
    pasteHintLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (pasteHintLabel);

    applyButton.onClick = [this] { applyJson(); };
    closeButton.onClick = [this] { setVisible (false); };
    chatGptButton.onClick = [] { mirale::DesktopOpener::open (chatGptPage); };
    geminiButton.onClick = [] { mirale::DesktopOpener::open (geminiPage); };
    pasteButton.onClick = [this] { pasteFromClipboard(); };
    // Every state change of the paste button re-evaluates the hint, so it appears on hover or
    // press and disappears on leave.
    pasteButton.onStateChange = [this] { updatePasteHint(); };
}

SongJsonOverlay::~SongJsonOverlay() = default;

void SongJsonOverlay::setupAssistantButton (juce::DrawableButton& button, const char* svgText, const juce::String& tooltip)
{
    button.setTooltip (tooltip);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setColour (juce::DrawableButton::textColourId, juce::Colour (0xffa5adcb));
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    // If the SVG text does not parse, the button is still added and clickable but has no image.
    if (auto svg = juce::XmlDocument::parse (svgText))
        if (auto drawable = juce::Drawable::createFromSVG (*svg))
            button.setImages (drawable.get());

    addAndMakeVisible (button);
}

void SongJsonOverlay::updatePasteHint()
{
    const auto state = pasteButton.getState();
    const bool show = state == juce::Button::buttonOver || state == juce::Button::buttonDown;

    pasteHintLabel.setVisible (show);
    // toFront (false) raises the hint above its siblings without taking keyboard focus.
    if (show)
        pasteHintLabel.toFront (false);
}

juce::String SongJsonOverlay::getModeTitle() const
{
    // Title per mode value: 2 gives "JSON Project", 1 gives "JSON Patterns", and any other value
    // gives "JSON Pattern".
    if (mode == 2)
        return "JSON Project";
    if (mode == 1)
        return "JSON Patterns";
    return "JSON Pattern";
}

//==============================================================================
bool SongJsonOverlay::readProject (const juce::String& text, SongMode::SectionedProject& project,
                                   juce::String& error) const
{
    // Thin wrappers over the model readers. Every caller runs them inside try/catch.
    return project.fromJsonString (text, error);
}

bool SongJsonOverlay::readChain (const juce::String& text, SongMode::SongChain& chain, juce::String& error) const
{
    return chain.fromJsonString (text, error);
}

Kadro::PatternData SongJsonOverlay::readPattern (const juce::var& patternObject) const
{
    return Kadro::PatternData::fromJson (patternObject);
}

bool SongJsonOverlay::isRecognizedKadroJson (const juce::String& text) const
{
    // The clipboard may hold anything: every reader's exception is caught
    // here, and too-deep nesting is refused by the guarded parser before
    // JUCE's recursive parser sees it.
    try
    {
        // Nothing beyond what the system takes in is put into the text box.
        juce::var root;
        // The size check comes first so that oversized text never reaches the parser. Any size
        // message rejects the text.
        if (SongMode::checkProjectTextSize (text).isNotEmpty() || ! Kadro::JsonText::parse (text, root))
            return false;

        auto* object = asObject (root);
        // A root that is not an object, such as a number, string or null, is rejected.
        if (object == nullptr)
            return false;

        juce::String error;

        if (object->hasProperty (sectionsKey))
        {
            // The reader fills an empty project with a default section, so
            // "at least one section" is asked of the text itself.
            const auto* sectionArray = object->getProperty (sectionsKey).getArray();
            SongMode::SectionedProject project;
            // Checks run cheapest first: the array must exist and be non-empty, then the section
            // count limit is checked on the parsed root, then the full read, and finally the read
            // project must still hold sections.
            return sectionArray != nullptr && ! sectionArray->isEmpty()
                   && SongMode::checkProjectSectionCount (root).isEmpty() && readProject (text, project, error)
                   && ! project.sections.empty();
        }

        if (object->hasProperty (sequenceKey))
        {
            SongMode::SongChain chain;
            // A chain counts only if it reads without error and has at least one sequence entry.
            return readChain (text, chain, error) && ! chain.sequence.empty();
        }

        const auto instruments = object->getProperty (instrumentsKey);
        // A pattern needs an "instruments" object. A missing key yields a void var, which has no
        // DynamicObject.
        if (asObject (instruments) == nullptr)
            return false;

        // The same probability check that applyJson runs before reading a pattern.
        if (Kadro::PatternData::validateProbabilities (root).failed())
            return false;

        // Accepted only if reading yields at least one instrument.
        return ! readPattern (root).instruments.empty();
    }
    catch (...)
    {
        return false;
    }
}

void SongJsonOverlay::applyJson()
{
    // The document is read completely before anything is handed out; every
    // reader's exception becomes that document's error text.
    enum class Kind
    {
        project,
        sequence,
        pattern
    };

    const auto text = jsonEditor.getText();

    // Beyond what the project files and the assistant bridge take: refused
    // before any parsing.
    if (const auto tooLarge = SongMode::checkProjectTextSize (text); tooLarge.isNotEmpty())
    {
        showError (tooLarge);
        return;
    }

    juce::var root;
    bool parsed = false;

    try
    {
        parsed = Kadro::JsonText::parse (text, root);
    }
    catch (...)
    {
        parsed = false;
    }

    // A parse that reports success but yields no value is also shown as a syntax error.
    if (! parsed || root.isVoid())
    {
        showError ("Invalid JSON syntax.");
        return;
    }

    auto* object = asObject (root);
    if (object == nullptr)
    {
        showError ("Root JSON must be an object.");
        return;
    }

    // Kind starts as pattern, so an object with neither "sections" nor "sequence" is read as a
    // pattern.
    Kind kind = Kind::pattern;
    juce::String sectionName;
    SongMode::SectionedProject project;
    SongMode::SongChain chain;
    Kadro::PatternData pattern;

    // "sections" wins: an object with both keys is read as a project, and its "section" name is
    // not used.
    if (object->hasProperty (sectionsKey))
    {
        kind = Kind::project;
        // When the count check returns a message, short-circuit evaluation skips readProject and
        // that message is shown after "Project Error: ".
        juce::String error = SongMode::checkProjectSectionCount (root);
        bool ok = false;

        try
        {
            // More sections than a project holds are refused before any is read.
            ok = error.isEmpty() && readProject (text, project, error);
        }
        catch (...)
        {
            ok = false;
            error = projectReadFailure;
        }

        if (! ok)
        {
            showError ("Project Error: " + error);
            return;
        }
    }
    else
    {
        // The trimmed "section" value goes to both the sequence and the pattern callback. A
        // missing key converts to an empty string.
        sectionName = object->getProperty (sectionKey).toString().trim();

        if (object->hasProperty (sequenceKey))
        {
            kind = Kind::sequence;
            juce::String error;
            bool ok = false;

            try
            {
                ok = readChain (text, chain, error);
            }
            catch (...)
            {
                ok = false;
                error = sequenceReadFailure;
            }

            if (! ok)
            {
                showError ("Sequence Error: " + error);
                return;
            }
        }
        else
        {
            // An optional rather than a string, so that a failed check with an empty message still
            // counts as a failure.
            std::optional<juce::String> error;

            try
            {
                const auto check = Kadro::PatternData::validateProbabilities (root);
                // A failed probability check shows its own message with no prefix, and the pattern
                // is then never read.
                if (check.failed())
                    error = check.getErrorMessage();
                else
                    pattern = readPattern (root);
            }
            catch (...)
            {
                error = juce::String ("Failed to parse pattern schema.");
            }

            if (error.has_value())
            {
                showError (*error);
                return;
            }
        }
    }

    // Hidden first, then the callback: the owner may open the overlay again
    // from inside it (or rebuild it), so nothing of the overlay is touched
    // after the call, and the callback runs from a copy.
    setVisible (false);

    switch (kind)
    {
        case Kind::project:
            // Testing the copied function skips an unset callback without error.
            if (const auto callback = onApplyProject)
                callback (project);
            break;

        case Kind::sequence:
            if (const auto callback = onApplySequence)
                callback (chain, sectionName);
            break;

        case Kind::pattern:
            if (const auto callback = onApplyPattern)
                callback (pattern, sectionName);
            break;
    }
}

void SongJsonOverlay::pasteFromClipboard()
{
    const auto text = juce::SystemClipboard::getTextFromClipboard();

    // Accepted text replaces the editor's whole content without a change notification, clears the
    // error and restores the normal outline.
    if (isRecognizedKadroJson (text))
    {
        errorLabel.setText ({}, juce::dontSendNotification);
        setOutline (outlineColour);
        jsonEditor.setText (text, false);
        jsonEditor.grabKeyboardFocus();
        resized();
        repaint();
        return;
    }

    // Rejected clipboard text leaves the editor's content as it was. It shows notRecognizedText
    // with the error outline and returns focus to the editor.
    errorLabel.setText (notRecognizedText, juce::dontSendNotification);
    setOutline (errorColour);
    resized();
    repaint();
    jsonEditor.grabKeyboardFocus();
}

void SongJsonOverlay::showError (const juce::String& message)
{
    // The editor text is kept so the user can correct it in place.
    errorLabel.setText (message, juce::dontSendNotification);
    setOutline (errorColour);
    resized();
    repaint();
}

void SongJsonOverlay::setOutline (juce::uint32 colour)
{
    jsonEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (colour));
    jsonEditor.repaint();
}

//==============================================================================
SongJsonOverlay::Layout SongJsonOverlay::getLayout (int width, int height)
{
    Layout layout;

    // A 40 px margin on every side. For an 800×600 overlay, the dialog is 720×520 at (40, 40).
    const int dialogWidth = nonNegative (width - 80);
    const int dialogHeight = nonNegative (height - 80);
    const int headerHeight = juce::jmin (55, dialogHeight);
    const int contentX = 65;
    // Content starts at x 65, 25 px inside the dialog, and keeps 25 px on the right. A 720 dialog
    // gives contentWidth 670, ending at 735.
    const int contentWidth = nonNegative (dialogWidth - 50);

    layout.dialog = { 40, 40, dialogWidth, dialogHeight };
    // The header rectangle is always 55 high even when headerHeight is cut smaller.
    layout.header = { 40, 40, dialogWidth, 55 };
    layout.title = { contentX, 40, nonNegative (dialogWidth - 50), 55 };

    // Header row from the right, each width cut to what is left.
    int right = contentX + contentWidth;
    int rest = contentWidth;

    // take carves boxes leftwards from the right edge, first a gap and then a width, each cut to
    // the space left. In a narrow dialog, later boxes shrink to zero instead of running past the
    // content's left side.
    auto take = [&] (int gap, int wanted, int y, int h)
    {
        const int g = juce::jmin (gap, rest);
        right -= g;
        rest -= g;
        const int w = juce::jmin (wanted, rest);
        right -= w;
        rest -= w;
        return juce::Rectangle<int> (right, y, w, nonNegative (h));
    };

    // With contentWidth 670, the close button gets x 671 and width 64, apply gets x 589 and width
    // 72, Gemini gets x 549 and ChatGPT gets x 513, each 28 wide. The text buttons are 23 high and
    // the icons 27 high.
    layout.closeButton = take (0, 64, 56, headerHeight - 32);
    layout.applyButton = take (10, 72, 56, headerHeight - 32);
    layout.geminiButton = take (12, 28, 54, headerHeight - 28);
    layout.chatGptButton = take (8, 28, 54, headerHeight - 28);

    // The text and the bottom bar.
    const int below = nonNegative (dialogHeight - headerHeight - 32);
    const int barHeight = juce::jmin (32, below);
    const int editorTop = headerHeight + 56;
    layout.jsonEditor = { contentX, editorTop, contentWidth, nonNegative (below - barHeight - 8) };
    layout.bottomBar = { contentX, editorTop + below - barHeight, contentWidth, barHeight };

    // The paste button centred in a cell at the bar's right end, the error
    // text to the left of it.
    const int cell = juce::jmin (28, contentWidth);
    const int pasteWidth = juce::jmin (22, cell);
    const int pasteHeight = juce::jmin (22, barHeight);
    const int cellX = layout.bottomBar.getRight() - cell;
    layout.pasteButton = { cellX + (cell - pasteWidth) / 2, layout.bottomBar.getY() + (barHeight - pasteHeight) / 2,
                           pasteWidth, pasteHeight };

    const int errorGap = juce::jmin (8, contentWidth - cell);
    // The error text starts 8 px inside the bar and stops 8 px before the paste cell less 16 px:
    // 670 − 28 − 8 − 16 = 618 wide.
    layout.errorLabel = { 73, layout.bottomBar.getY(), nonNegative (contentWidth - cell - errorGap - 16), barHeight };

    // A 112×22 hint box, 6 px to the left of the paste button and centred on it vertically, for
    // example x 592.
    layout.pasteHintLabel = { layout.pasteButton.getX() - 118,
                              layout.pasteButton.getY() + layout.pasteButton.getHeight() / 2 - 11, 112, 22 };
    return layout;
}

void SongJsonOverlay::resized()
{
    // resized and paint both derive their rectangles from getLayout with the same size, so the
    // children line up with the painted boxes.
    const auto layout = getLayout (getWidth(), getHeight());

    closeButton.setBounds (layout.closeButton);
    applyButton.setBounds (layout.applyButton);
    geminiButton.setBounds (layout.geminiButton);
    chatGptButton.setBounds (layout.chatGptButton);
    jsonEditor.setBounds (layout.jsonEditor);
    pasteButton.setBounds (layout.pasteButton);
    errorLabel.setBounds (layout.errorLabel);
    pasteHintLabel.setBounds (layout.pasteHintLabel);
}

void SongJsonOverlay::paint (juce::Graphics& g)
{
    const auto layout = getLayout (getWidth(), getHeight());
    const auto dialog = layout.dialog.toFloat();

    g.fillAll (juce::Colour (backdropColour));

    g.setColour (juce::Colour (dialogColour));
    g.fillRoundedRectangle (dialog, 6.0f);

    g.setColour (juce::Colour (headerColour));
    g.fillRoundedRectangle (layout.header.toFloat(), 6.0f);
    // Squares off the header's lower corners: from y 46 for 49 px ends at 95, the header's bottom,
    // so only the top corners stay round.
    g.fillRect (juce::Rectangle<int> (40, 46, layout.dialog.getWidth(), 49));

    const auto bar = layout.bottomBar.toFloat();
    g.setColour (juce::Colour (barColour));
    g.fillRoundedRectangle (bar, 6.0f);
    g.setColour (juce::Colour (outlineColour));
    // Reduced by half a pixel so the 1 px line lies inside the bar.
    g.drawRoundedRectangle (bar.reduced (0.5f), 6.0f, 1.0f);

    g.setColour (juce::Colour (titleColour));
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    g.drawText (getModeTitle(), layout.title, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (outlineColour));
    // The outer outline is drawn last, on top of the header and bar, and reduced by 1 px so the 2
    // px stroke stays inside the dialog.
    g.drawRoundedRectangle (dialog.reduced (1.0f), 6.0f, 2.0f);
}
