// JSON applied through the JSON overlay, as a user does it: the JSON button,
// the text pasted into the overlay with the keyboard, "Apply". Each import
// lands where it belongs, counts as written but not as saved, and is one undo
// step.

#include "editor/EditorTestSupport.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "model/Limits.h"
#include "support/HangGuard.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

Kadro::PatternData pattern (const std::string& name, const std::string& kick = "x...x...x...x...")
{
    return makePattern (name, { { Instrument::BD, kick } }).category ("Tests").build();
}

juce::String patternJson (const Kadro::PatternData& p, bool withSection)
{
    auto json = p.toJson (false);
    if (! withSection)
        json.getDynamicObject()->removeProperty ("section");
    return juce::JSON::toString (json, true);
}

juce::String chainJson (std::vector<Kadro::PatternData> patterns, const juce::String& section)
{
    SongMode::SongChain chain;
    chain.sequence = std::move (patterns);
    auto json = juce::JSON::parse (chain.toJsonString (false));
    if (section.isNotEmpty())
        json.getDynamicObject()->setProperty ("section", section);
    return juce::JSON::toString (json, true);
}

class EditorJsonImport : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (IsSkipped())
            return;

        auto chorus = makeSection ("Chorus", { pattern ("C") });
        chorus.speed = 3;
        chorus.humanize = 0.25f;
        loadProject (makeProject ({ makeSection ("Verse", { pattern ("A"), pattern ("B"), pattern ("X") }), chorus }));
        openEditor();
    }

    SongJsonOverlay& overlay() { return EditorTestAccess::jsonOverlay (ed()); }

    void openOverlay()
    {
        auto& button = EditorTestAccess::jsonButton (ed());
        user->click (button, button.getLocalBounds().getCentre());
        pump (20);
    }

    // Replaces the overlay's text the way a user pastes: select all, paste.
    void pasteIntoOverlay (const juce::String& text)
    {
        juce::SystemClipboard::copyTextToClipboard (text);
        user->click (overlay().jsonEditor, { 40, 40 });
        user->press ('a', juce::ModifierKeys::ctrlModifier);
        user->press ('v', juce::ModifierKeys::ctrlModifier);
        pump (20);
    }

    // "Apply" from the keyboard (Return on the focused button): a click
    // would leave the pointer over the control beneath the button, whose
    // hover hint takes the status line at once.
    void apply()
    {
        user->leaveWindow(); // the pointer rests on nothing with a hover hint
        overlay().applyButton.grabKeyboardFocus();
        user->press (juce::KeyPress (juce::KeyPress::returnKey));
        pump (20);
    }

    void clickApply()
    {
        user->click (overlay().applyButton, overlay().applyButton.getLocalBounds().getCentre());
        pump (20);
    }

    // Written (nothing left to Write or Revert) but saved only when the
    // project is still the one last saved or loaded.
    void expectAppliedAsWritten (bool stillAsSaved = false)
    {
        EXPECT_FALSE (overlay().isVisible());
        EXPECT_EQ (statusText(), "Status: JSON applied");
        EXPECT_EQ (statusColour(), KadroUi::accentMain);
        EXPECT_FALSE (writeEnabled());
        EXPECT_FALSE (revertEnabled());
        EXPECT_FALSE (bufferDirty());
        EXPECT_EQ (EditorTestAccess::projectDiffersFromClean (ed()), ! stillAsSaved) << "an import is no save";
    }

    // The project plays as the given one (undo writes the view's notes into
    // its slot, so stored texts may differ in note lists).
    bool playsLike (const SongMode::SectionedProject& other)
    {
        return EditorDetail::projectsMatchForDirtyCompare (project(), other, EditorDetail::getKitDefaultNotes (processor.liveEngine))
            && project().activeSectionIndex == other.activeSectionIndex;
    }

    juce::String viewName() { return Kadro::toJuceString (processor.liveEngine.getCurrentPatternSnapshot().name); }
};

TEST_F (EditorJsonImport, TheButtonShowsTheProjectAndApplyingItUnchangedKeepsIt)
{
    const auto before = project();
    openOverlay();

    ASSERT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().mode, 2);
    EXPECT_EQ (overlay().getModeTitle(), "JSON Project");
    EXPECT_EQ (overlay().getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
    EXPECT_EQ (overlay().jsonEditor.getText(), before.toJsonString (false));
    EXPECT_FALSE (overlay().jsonEditor.getText().contains ("note_layers"));
    EXPECT_TRUE (overlay().jsonEditor.hasKeyboardFocus (true));
    saveSnapshot (ed(), "editor-json-project");

    const auto undoDepth = EditorTestAccess::history (ed()).undoStack.size();
    apply();

    expectAppliedAsWritten (true);
    EXPECT_EQ (project(), before);
    EXPECT_EQ (EditorTestAccess::history (ed()).undoStack.size(), undoDepth) << "nothing changed, nothing to undo";
    saveSnapshot (ed(), "editor-json-applied");
}

TEST_F (EditorJsonImport, EachKindOfTextLandsWhereItBelongs)
{
    auto emptySection = makeSection ("Empty");
    auto bridge = makeSection ("Bridge", { pattern ("P"), pattern ("Q") });
    bridge.speed = 0;
    bridge.chaos = 0.5f;
    auto pasted = makeProject ({ makeSection ("Intro", { pattern ("I") }), emptySection, bridge }, 2);
    pasted.playbackMode = SongMode::advanceSectionsMode;

    struct Case
    {
        const char* name;
        juce::String text;
        const char* expected; // describe() afterwards
        int activeSection;
        const char* view;     // the pattern in the grid (slot 0)
    };
    const Case cases[] = {
        { "a pattern replaces the chain", patternJson (pattern ("Solo"), false), "Verse:Solo|Chorus:C", 0, "Solo" },
        { "a pattern's section names the section", patternJson (pattern ("Solo"), true), "Tests:Solo|Chorus:C", 0, "Solo" },
        { "a chain replaces the chain", chainJson ({ pattern ("M"), pattern ("N") }, {}), "Verse:M,N|Chorus:C", 0, "M" },
        { "a chain with a section renames it", chainJson ({ pattern ("M") }, "Hook"), "Hook:M|Chorus:C", 0, "M" },
        { "an empty chain leaves Init", "{\"sequence\": []}", "Verse:Init|Chorus:C", 0, "Init" },
        { "a project replaces everything", pasted.toJsonString (false), "Intro:I|Empty:Init|Bridge:P,Q", 2, "P" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = project();
        const auto undoDepth = EditorTestAccess::history (ed()).undoStack.size();

        openOverlay();
        pasteIntoOverlay (c.text);
        ASSERT_EQ (overlay().jsonEditor.getText().replace ("\r\n", "\n"), c.text.replace ("\r\n", "\n"));
        apply();
        ASSERT_TRUE (overlay().errorLabel.getText().isEmpty()) << overlay().errorLabel.getText();

        expectAppliedAsWritten();
        EXPECT_EQ (describe (project()), c.expected);
        EXPECT_EQ (project().activeSectionIndex, c.activeSection);
        EXPECT_EQ (selectedSlot(), 0);
        EXPECT_EQ (viewName(), c.view);
        EXPECT_EQ (EditorTestAccess::songRow (ed()).chain, project().sections[(size_t) c.activeSection].sequence);
        EXPECT_EQ (EditorTestAccess::songRow (ed()).activeSlot, 0);
        EXPECT_EQ (describe (EditorTestAccess::sectionStrip (ed()).project), c.expected);

        // One undo brings the project back as it was before the import.
        EXPECT_EQ (EditorTestAccess::history (ed()).undoStack.size(), undoDepth + 1);
        EditorTestAccess::undo (ed());
        EXPECT_EQ (describe (project()), describe (before));
        EXPECT_TRUE (playsLike (before));
    }
}

TEST_F (EditorJsonImport, AProjectBringsItsControlsAndPlaybackMode)
{
    auto bridge = makeSection ("Bridge", { pattern ("P") });
    bridge.speed = 0;
    bridge.chaos = 0.5f;
    auto pasted = makeProject ({ makeSection ("Intro", { pattern ("I") }), bridge }, 1);
    pasted.playbackMode = SongMode::advanceSectionsMode;

    openOverlay();
    pasteIntoOverlay (pasted.toJsonString (false));
    apply();

    expectAppliedAsWritten();
    EXPECT_EQ (project().playbackMode, SongMode::advanceSectionsMode);
    EXPECT_EQ (processor.parameterState.getRawParameterValue ("speed")->load(), 0.0f);
    EXPECT_NEAR (processor.parameterState.getRawParameterValue ("chaos")->load(), 0.5f, 0.001f);
    EXPECT_EQ (processor.playingSlotIndex.load(), -1) << "playback reloads its slot";
}

TEST_F (EditorJsonImport, UnwrittenEditsAreStagedFirstAndUndoReturnsToThem)
{
    // A snare at step 4 of slot 0, not written.
    clickCell (1, 4);
    ASSERT_TRUE (bufferDirty());
    const auto edited = project();
    ASSERT_EQ (Kadro::PatternData::parseRow (edited.sections[0].sequence[0].instruments.at (Instrument::SN)).velocities[4], 110);

    openOverlay();
    pasteIntoOverlay (patternJson (pattern ("Solo"), false));
    apply();
    expectAppliedAsWritten();
    EXPECT_EQ (describe (project()), "Verse:Solo|Chorus:C");

    EditorTestAccess::undo (ed());
    EXPECT_TRUE (playsLike (edited)) << "the state before the import holds the staged edit";
}

// A project beyond what the project files and the assistant bridge take (more
// sections than a project holds, a text over the size limit) is refused with
// the overlay's error text before any heavy work: nothing is applied, the
// overlay stays open, and the window goes on as before.
TEST_F (EditorJsonImport, AProjectBeyondTheLimitsIsRefused)
{
    const auto sections = [] (int count)
    {
        juce::String text ("{\"sections\": [\n");
        for (int i = 0; i < count; ++i)
            text << (i == 0 ? "" : ",\n") << "{\"name\": \"S" << i << "\", \"sequence\": []}";
        return text + "\n]}";
    };
    // Over the size limit in short lines, a valid project all the same.
    const auto oversized = [&sections]
    {
        const auto filler = "\n" + juce::String::repeatedString (" ", 99);
        const auto lines = (int) (Kadro::Limits::maxProjectTextBytes / 100) + 1;
        return sections (1).replace ("[\n", "[" + juce::String::repeatedString (filler, lines) + "\n");
    };

    const auto before = project();
    const std::vector<std::tuple<const char*, juce::String, juce::String>> cases {
        { "33 sections", sections (33), "Project Error: A project holds at most 32 sections." },
        { "10,000 sections", sections (10000), "Project Error: A project holds at most 32 sections." },
        { "over 4 MB", oversized(), "JSON text exceeds the 4 MB limit." },
    };
    for (const auto& [what, text, message] : cases)
    {
        SCOPED_TRACE (what);
        const ScopedHangWatch watch (what);
        openOverlay();
        overlay().jsonEditor.setText (text, false); // what a paste puts there
        apply();
        EXPECT_TRUE (overlay().isVisible());
        EXPECT_EQ (overlay().errorLabel.getText(), message);
        EXPECT_EQ (project(), before);
        EXPECT_NE (statusText(), "Status: JSON applied");
        if (text.length() < 10000)
            saveSnapshot (ed(), "editor-json-too-many-sections");
        user->click (overlay().closeButton, overlay().closeButton.getLocalBounds().getCentre());
        pump (20);
    }

    // The most sections a project holds apply.
    openOverlay();
    overlay().jsonEditor.setText (sections (Kadro::Limits::maxSections), false);
    apply();
    expectAppliedAsWritten();
    EXPECT_EQ (project().sections.size(), (size_t) Kadro::Limits::maxSections);
}

TEST_F (EditorJsonImport, BadTextKeepsTheOverlayOpenAndChangesNothing)
{
    const auto before = project();
    const std::pair<const char*, const char*> cases[] = {
        { "{ not json", "Invalid JSON syntax." },
        { "[1, 2]", "Root JSON must be an object." },
    };
    for (const auto& [text, message] : cases)
    {
        openOverlay();
        pasteIntoOverlay (text);
        clickApply();
        EXPECT_TRUE (overlay().isVisible()) << text;
        EXPECT_EQ (overlay().errorLabel.getText(), message);
        EXPECT_EQ (project(), before);
        EXPECT_NE (statusText(), "Status: JSON applied");
    }
    saveSnapshot (ed(), "editor-json-error");

    // Opening again starts clean: the project's text, no message, the
    // plain outline.
    user->click (overlay().closeButton, overlay().closeButton.getLocalBounds().getCentre());
    pump (20);
    ASSERT_FALSE (overlay().isVisible());
    openOverlay();
    EXPECT_TRUE (overlay().errorLabel.getText().isEmpty());
    EXPECT_EQ (overlay().jsonEditor.findColour (juce::TextEditor::outlineColourId), juce::Colour (SongJsonOverlay::outlineColour));
}
} // namespace
