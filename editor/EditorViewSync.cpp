// The song row and the section strip rebuilt from the live engine (which
// holds the truth), the views re-read after a project load or an outside
// change, and choosing a section or a chain slot.

#include "editor/PluginEditor.h"

#include "editor/detail/ControlText.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

void KadroAudioProcessorEditor::syncSongRowFromEngine()
{
    if (songRow == nullptr)
        return;

    auto& engine = audioProcessor.liveEngine;
    auto chain = engine.getSongChainSnapshot();

    // A chain is never left empty: it gets the empty starting pattern.
    if (chain.sequence.empty())
    {
        chain.sequence.push_back (EditorDetail::makeEmptyChainPattern());
        engine.loadPatternData (chain.sequence.front());
        engine.setSongChain (chain);
        setSelectedSlot (0);
    }

    const int length = (int) chain.sequence.size();
    giveSongRowChain (std::move (chain.sequence));

    const int selected = getSelectedSlot();
    if (selected < 0 || selected >= length)
        loadChainSlotIntoView (0, true, false, true, false);
    else
        songRow->setActiveView (selected);

    updateSectionStripFromEngine();
    refreshPatternBufferControls();
}

void KadroAudioProcessorEditor::updateSectionStripFromEngine()
{
    auto& engine = audioProcessor.liveEngine;
    auto name = engine.getProjectSectionName (engine.getActiveProjectSectionIndex()).trim();
    if (name.isEmpty())
        name = "Section 1";
    setSelectedSection (name);

    if (sectionStrip == nullptr)
        return;

    auto project = engine.getSectionedProjectSnapshot();
    project.normalize();
    sectionStrip->project = std::move (project);

    sectionStrip->isDraggingSection = false;
    sectionStrip->pressedSection = -1;
    sectionStrip->dragInsertionIndex = -1;
    sectionStrip->hoveredItem = SectionStripComponent::noItem;
    sectionStrip->dropMode = SectionStripComponent::noDrop;
    sectionStrip->dropTargetSection = -1;
    sectionStrip->dropInsertionIndex = -1;
    if (sectionStrip->playingSection >= (int) sectionStrip->project.sections.size())
        sectionStrip->playingSection = -1;

    sectionStrip->repaint();
}

void KadroAudioProcessorEditor::syncUiAfterProjectLoad()
{
    // A pending edit the processor holds with its baseline (a state restored
    // while the window is open, saved during an edit) is taken over as a new
    // window takes it over: Write and Revert offer it, and the grid marks its
    // steps against the baseline the restore gave the live pattern. Staged
    // slot references stay only while the baseline is still the editor's.
    auto processorBaseline = getProcessorBaseline();
    const bool takeOverPendingEdit = isBufferDirty() && processorBaseline.has_value();
    if (takeOverPendingEdit)
    {
        if (pendingEditBaseline != processorBaseline)
            stagedSlotPatterns.clear();
        pendingEditBaseline = std::move (processorBaseline);
    }

    // A project applied from outside the view without a pending edit (a
    // loaded project file, an assistant's change, a restored state) ends the
    // editor's own: its baseline and staged slots belong to the project that
    // was replaced, and a later edit or Revert must not bring that back.
    if (! isBufferDirty())
    {
        pendingEditBaseline.reset();
        stagedSlotPatterns.clear();
    }

    syncSongRowFromEngine();

    if (takeOverPendingEdit)
    {
        refreshProjectDirtyStateFromCurrentView();
    }
    else if (isBufferDirty())
    {
        // A pending edit the processor holds without a baseline is folded
        // into the project and ends; the undo history restarts below.
        beginProjectEdit();
        persistSelectedChainSlotFromView();
        stageActiveSectionControlsFromParameters();
        refreshProjectDirtyStateFromCurrentView();
        endPendingEditAsWritten (true);
        syncSongRowFromEngine();
    }

    refreshPatternBufferControls();

    // The knobs show the parameters without running their reactions.
    const std::pair<juce::Slider*, float> knobs[] = {
        { &speedSlider, parameterValue ("speed", (float) SongMode::defaultSpeedIndex) },
        { &humanizeSlider, parameterValue ("humanize", 0.0f) },
        { &driftSlider, parameterValue ("drift", 0.0f) },
        { &chaosSlider, parameterValue ("chaos", 0.0f) },
    };
    for (const auto& [slider, value] : knobs)
    {
        slider->setValue (value, juce::dontSendNotification);
        refreshKnobLabel (*slider);
    }

    refreshDeviceProfileButton();
    refreshMuteButtonVisuals();
    refreshFillModeButtonVisuals();

    for (auto* row : rowComponents)
    {
        row->rebuildNoteSelector();
        row->repaint();
    }

    drumGrid.repaint();
    layoutChildren();
    resetPatternHistory();
}

void KadroAudioProcessorEditor::selectSection (int sectionIndex)
{
    auto& engine = audioProcessor.liveEngine;
    const bool autoAdvance = audioProcessor.isAutoAdvanceParameterSelected();

    if (sectionIndex == engine.getActiveProjectSectionIndex())
    {
        updateSectionStripFromEngine();
        return;
    }

    stagePatternBufferToActiveSection();

    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.sectionedProject.normalize();
        if (sectionIndex < 0 || sectionIndex >= (int) engine.sectionedProject.sections.size())
            return;
        engine.sectionedProject.activeSectionIndex = sectionIndex;
    }
    noteUserChange();

    if (! autoAdvance)
        audioProcessor.queuedSectionRequest.store (sectionIndex);

    const auto name = engine.getProjectSectionName (sectionIndex);
    if (audioProcessor.hostIsPlaying.load())
        showStatus (autoAdvance ? "Status: Editing Section: " + name + "; playback follows the DAW"
                                : "Status: Queued: " + name + " after the current section",
                    KadroUi::accentMain);

    setSelectedPatternIndex (-1);
    setSelectedSlot (0);
    setSelectedSection (name);
    if (! autoAdvance)
        forcePlaybackReload();

    syncSongRowFromEngine();
    loadChainSlotIntoView (0, true, isBufferDirty(), true, autoAdvance);
    updateSectionStripFromEngine();
    refreshPatternBufferControls();
}

void KadroAudioProcessorEditor::slotClicked (int slot)
{
    const bool wasSelected = slot == getSelectedSlot();
    const bool wasDirty = isBufferDirty();

    stagePatternBufferToActiveSection();
    loadChainSlotIntoView (slot, true, wasDirty, true, false);

    // A second click on the selected chip offers a pattern for it.
    if (wasSelected)
        showPresetDialog (slot, -1, "Select Pattern");
}
