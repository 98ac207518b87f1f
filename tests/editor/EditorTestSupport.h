/*
 * Gives the editor tests two layers. EditorTestAccess reaches the editor's private controls, state
 * and methods by name. EditorFixture owns a processor harness and builds the editor, a window and
 * simulated user input over it. A test that needs a project calls loadProject first, then
 * openEditor, then drives clicks, pump and tick and reads the results through the accessors.
 * describe flattens a project into one string for comparisons, and the fixture tears everything
 * down after each test, input first and editor last.
 */
#pragma once

#include "editor/ChainNameOverlay.h"
#include "editor/ConfirmationOverlay.h"
#include "editor/ProjectDirtyOverlay.h"
#include "editor/PluginEditor.h"
#include "editor/detail/StatusLine.h"
#include "engine/ProcessorHarness.h"
#include "support/GuiTestSupport.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <memory>

// Reaches the editor's members for tests: its controls to click, its state to
// check and its tick to run.
struct EditorTestAccess
{
    using Editor = KadroAudioProcessorEditor;

    // Each accessor returns the member itself rather than a copy, so tests can both read and
    // change the editor's state. The accessors that dereference a pointer member need that control
    // to exist.
    static DrumGridComponent& grid (Editor& e) { return e.drumGrid; }
    static juce::TextButton& writeButton (Editor& e) { return *e.writeButton; }
    static juce::TextButton& revertButton (Editor& e) { return *e.revertButton; }
    static SongRowComponent& songRow (Editor& e) { return *e.songRow; }
    static SectionStripComponent& sectionStrip (Editor& e) { return *e.sectionStrip; }
    static juce::Label& statusLabel (Editor& e) { return e.statusLabel; }
    static juce::Rectangle<int> statusBounds (Editor& e) { return e.statusBounds; }
    static juce::TextButton& autoAdvanceButton (Editor& e) { return e.autoAdvanceButton; }
    static juce::TextButton& kitButton (Editor& e) { return e.deviceProfileButton; }
    static juce::DrawableButton& muteButton (Editor& e, int row) { return *e.muteButtons[row]; }
    // Reads the mute image state at the given row index, with no range check here.
    static int muteImageState (Editor& e, int row) { return e.muteButtonImageStates[(size_t) row]; }
    static RowExportButton& rowExportButton (Editor& e, int row) { return *e.rowExportButtons[row]; }
    static juce::DrawableButton& exportToggle (Editor& e) { return *e.individualExportToggle; }
    static juce::Component& content (Editor& e) { return e.contentWrapper; }
    static mirale::EditorScaling& scaling (Editor& e) { return *e.editorScaling; }
    static DeviceProfileOverlay& kitEditor (Editor& e) { return *e.deviceProfileOverlay; }
    static mirale::WelcomeDialog& welcome (Editor& e) { return *e.welcomeDialog; }
    static HelpComponent& help (Editor& e) { return *e.helpDialog; }
    static InstrumentRowComponent& row (Editor& e, int row) { return *e.rowComponents[row]; }

    // Any id other than humanize, drift or speed gives the chaos slider, so any other string also
    // yields it.
    static juce::Slider& knob (Editor& e, const juce::String& id)
    {
        return id == "humanize" ? e.humanizeSlider : id == "drift" ? e.driftSlider : id == "speed" ? e.speedSlider : e.chaosSlider;
    }
    static juce::Label& knobValue (Editor& e, const juce::String& id)
    {
        return id == "humanize" ? e.humanizeValueLabel : id == "drift" ? e.driftValueLabel
             : id == "speed" ? e.speedValueLabel : e.chaosValueLabel;
    }

    static const std::optional<SongMode::SectionedProject>& pendingBaseline (Editor& e) { return e.pendingEditBaseline; }
    static PatternUndoRedoHistory& history (Editor& e) { return e.patternHistory; }
    static juce::String& hoverHint (Editor& e) { return e.hoverHintText; }
    static bool projectDiffersFromClean (Editor& e) { return e.projectDiffersFromClean; }

    // A chain chip dragged onto the sections.
    static KadroAudioProcessorEditor::PatternDragGhost& dragGhost (Editor& e) { return *e.patternDragGhost; }

    // Calls timerCallback directly, the same code the editor's own timer runs, so a test can step
    // it at a clock of its choosing.
    static void tick (Editor& e) { e.timerCallback(); }
    static void undo (Editor& e) { e.undoPatternEdit(); }
    static void redo (Editor& e) { e.redoPatternEdit(); }
    static void showStatus (Editor& e, const juce::String& text, juce::Colour colour) { e.showStatus (text, colour); }

    // The in-window prompts.
    static Editor::ConfirmationOverlay& confirmation (Editor& e) { return *e.confirmationOverlay; }
    static Editor::ChainNameOverlay& namePrompt (Editor& e) { return *e.chainNameOverlay; }
    // Resets the overlay's owning pointer, so confirmation() must not be used again until the
    // editor makes a new overlay.
    static void dropConfirmation (Editor& e) { e.confirmationOverlay.reset(); }
    static PresetSelectOverlay& patternBrowser (Editor& e) { return *e.presetSelectOverlay; }
    static int sectionChoiceIndex (Editor& e) { return e.sectionChoiceIndex; }
    // Uses the same helper as the editor, with the editor's nowMs, so a clock set through setClock
    // decides the answer.
    static bool statusMessagePending (Editor& e) { return EditorDetail::isStatusMessagePending (e.nowMs(), e.statusExpiryMs); }
    static bool hasAddedSectionSnapshot (Editor& e) { return e.addedSectionSnapshot.has_value(); }

    // From now on the editor's millisecond counter is the given function.
    static void setClock (Editor& e, std::function<juce::uint32()> clock) { e.millisecondClock = std::move (clock); }
    // How long the editor's changes of the user patterns file wait for its lock.
    static void setUserPatternsLockWait (Editor& e, int ms) { e.userPatternsLockWaitMs = ms; }

    // Project files, the project library and the unsaved-project prompt.
    static juce::TextButton& projectsButton (Editor& e) { return *e.projectsButton; }
    static ProjectLibraryOverlay& projectLibrary (Editor& e) { return *e.projectLibraryOverlay; }
    static Editor::ProjectDirtyOverlay& dirtyPrompt (Editor& e) { return *e.projectDirtyOverlay; }
    static const juce::File& currentProjectFile (Editor& e) { return e.currentProjectFile; }
    static const juce::String& currentProjectName (Editor& e) { return e.currentProjectName; }
    static size_t stagedSlotCount (Editor& e) { return e.stagedSlotPatterns.size(); }

    // Keys, hints and dialogs.
    static juce::TextButton& helpButton (Editor& e) { return *e.helpButton; }
    static juce::TextButton& jsonButton (Editor& e) { return *e.jsonButton; }
    static SongJsonOverlay& jsonOverlay (Editor& e) { return *e.songJsonOverlay; }
    static juce::Label& patternsLabel (Editor& e) { return e.patternsLabel; }
    static RowExportButton& allRowsExportButton (Editor& e) { return *e.allRowsExportButton; }
    static mirale::SupportDialog& support (Editor& e) { return *e.supportDialog; }
    // Captures the project through the support dialog directly, without showing the dialog.
    static juce::String supportSnapshot (Editor& e) { return e.supportDialog->captureProjectJson(); }
    static void saveMidiExport (Editor& e, const juce::File& file, const juce::String& label) { e.saveMidiExport (file, label); }
    static mirale::PopupMenuPlacement::Host& popupHost (Editor& e) { return e.popupMenuHost; }
};

namespace KadroTest
{
// "Verse:A,B|Chorus:C": each section's name and its chain's pattern names.
inline juce::String describe (const SongMode::SectionedProject& project)
{
    // For Intro with A, B and Verse with C this gives "Intro:A,B|Verse:C"; a section whose chain
    // is empty gives just "Intro:".
    juce::StringArray sections;
    for (const auto& section : project.sections)
    {
        juce::StringArray names;
        for (const auto& p : section.sequence)
            names.add (Kadro::toJuceString (p.name));
        sections.add (section.name + ":" + names.joinIntoString (","));
    }
    return sections.joinIntoString ("|");
}

// A real processor (with a private HOME and a transport the test drives) and
// its editor in a window of its own. The welcome was acknowledged, so the
// editor opens without it.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp ends SetUp and the test body does not run; derived SetUps must check
        // IsSkipped themselves.
        if (! hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
        // Done before any editor exists, because the editor reads it when it is built.
        processor.telemetry.acknowledgeWelcome();
        // The transport starts stopped; tests that follow the playhead set playing themselves.
        harness.playing = false;
    }

    // Does nothing when openEditor never ran, because resetting empty pointers is a no-op.
    void TearDown() override { closeEditor(); }

    // Puts a project into the live engine (first slot of the active section
    // in the view), as a restored state would, before the editor opens.
    void loadProject (const SongMode::SectionedProject& project, int slot = 0)
    {
        auto& engine = processor.liveEngine;
        engine.setSectionedProject (project);
        Kadro::PatternData pattern;
        // Copies the slot's pattern from the active section's chain into the view. If the slot
        // does not exist, the view keeps its old pattern, but the selection below is still set.
        if (engine.getSongChainSlotCopy (slot, pattern))
            engine.loadPatternData (pattern);
        // The selected slot and section name are written under the same lock that the getters
        // below take.
        const juce::ScopedLock lock (processor.editorStateLock);
        processor.selectedSongSlotIndex = slot;
        processor.selectedSectionName = engine.getProjectSectionName (engine.getActiveProjectSectionIndex());
    }

    void openEditor()
    {
        // Builds the editor on the existing processor, so anything loaded before this shows at
        // once.
        editor = std::make_unique<KadroAudioProcessorEditor> (processor);
        window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
        window->followContentSize();
        user = std::make_unique<UserInput> (*window);
        // The pointer starts outside the window, wherever an earlier test
        // left it, so that no hover hint takes the status line.
        user->leaveWindow();
        // Lets queued messages run before the test acts.
        pump (50);
    }

    // Destroys in reverse order of creation: the input goes before the window it acts on, and the
    // window before the editor it shows.
    void closeEditor()
    {
        user.reset();
        window.reset();
        editor.reset();
    }

    KadroAudioProcessorEditor& ed() { return *editor; }

    // The centre of a grid cell, in grid coordinates (16 columns).
    juce::Point<int> cell (int row, int step)
    {
        auto& grid = EditorTestAccess::grid (*editor);
        // Assumes 16 steps and six rows. For example, an 800 by 300 grid gives 50-by-50 cells, so
        // cell (2, 6) is (325, 125).
        const float w = (float) grid.getWidth() / 16.0f, h = (float) grid.getHeight() / 6.0f;
        return { (int) ((float) step * w + w / 2), (int) ((float) row * h + h / 2) };
    }

    // right selects a right-click; the pump lets the editor handle the click before the caller
    // checks anything.
    void clickCell (int row, int step, bool right = false)
    {
        user->click (EditorTestAccess::grid (*editor), cell (row, step), right);
        pump (20);
    }

    juce::String statusText() { return EditorTestAccess::statusLabel (*editor).getText(); }
    juce::Colour statusColour() { return EditorTestAccess::statusLabel (*editor).findColour (juce::Label::textColourId); }
    bool writeEnabled() { return EditorTestAccess::writeButton (*editor).isEnabled(); }
    bool revertEnabled() { return EditorTestAccess::revertButton (*editor).isEnabled(); }
    bool bufferDirty()
    {
        // Reads under editorStateLock, the same lock loadProject takes to write these fields.
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.patternBufferDirty;
    }
    int selectedSlot()
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.selectedSongSlotIndex;
    }
    // Returns a copy of the engine's current project, so changes to it do not reach the engine.
    SongMode::SectionedProject project() { return processor.liveEngine.getSectionedProjectSnapshot(); }

    // Runs the tick now (besides the editor's own timer).
    void tick() { EditorTestAccess::tick (*editor); }

    // harness is declared before processor, which binds to the harness's processor, and before
    // editor. Members are destroyed in reverse order, so the editor always goes before the
    // processor it refers to.
    ProcessorHarness harness;
    KadroAudioProcessor& processor = *harness.processor;
    std::unique_ptr<KadroAudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<UserInput> user;
};
} // namespace KadroTest
