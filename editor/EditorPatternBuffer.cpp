// The pattern buffer. The live pattern the grid and the rows show (the view)
// is the buffer of the selected chain slot of the active section: every edit
// is stored into that slot at once, and the project as it was before the
// first edit is kept as the baseline that Write accepts and Revert restores.

#include "editor/PluginEditor.h"

#include "editor/detail/EditorGeometry.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "editor/detail/StatusLine.h"
#include "engine/PluginProcessor.h"
#include "model/PortableProject.h"
#include "ui/KadroUi.h"

#include <algorithm>

namespace
{
// The project as the status reference compares it.
juce::String projectStatusText (const PatternEngine& engine)
{
    return Kadro::ProjectCleanPoint::comparisonTextOf (engine.getSectionedProjectSnapshot());
}

constexpr juce::uint32 projectStatusCheckIntervalMs = 500;
} // namespace

void KadroAudioProcessorEditor::beginProjectEdit()
{
    if (! pendingEditBaseline.has_value())
    {
        auto baseline = audioProcessor.liveEngine.getSectionedProjectSnapshot();
        baseline.normalize();
        pendingEditBaseline = std::move (baseline);
    }

    setBufferDirtyFlag (true);
    mirrorBaselineToProcessor();
    refreshPatternBufferControls();
}

void KadroAudioProcessorEditor::setPatternBufferDirty (bool dirty, bool resetHistory)
{
    if (dirty)
    {
        beginProjectEdit();
        refreshProjectDirtyStateFromCurrentView();
        refreshProjectStatusDisplay (true);
        return;
    }

    pendingEditBaseline.reset();
    stagedSlotPatterns.clear();
    setBufferDirtyFlag (false);
    mirrorBaselineToProcessor();
    refreshPatternBufferControls();
    refreshProjectStatusDisplay (true);

    if (resetHistory)
        resetPatternHistory();
}

void KadroAudioProcessorEditor::giveSongRowChain (std::vector<Kadro::PatternData> chain)
{
    if (songRow == nullptr)
        return;

    const int length = (int) chain.size();
    songRow->chain = std::move (chain);

    // A drag in progress ends; indices that no longer exist are dropped.
    songRow->isDraggingChip = false;
    songRow->dragShownElsewhere = false;
    songRow->pressedSlot = -1;
    songRow->dropTargetSlot = -1;
    if (songRow->activeSlot >= length)
        songRow->activeSlot = -1;
    if (songRow->playingSlot >= length)
        songRow->playingSlot = -1;
    songRow->dirtySlots.erase (std::remove_if (songRow->dirtySlots.begin(), songRow->dirtySlots.end(),
                                               [length] (int slot) { return slot < 0 || slot >= length; }),
                               songRow->dirtySlots.end());

    songRow->syncRepeatButtons();
    songRow->setSize (EditorDetail::songRowWidth (length), SongRowComponent::rowHeight);
    songRow->repaint();
}

void KadroAudioProcessorEditor::persistSelectedChainSlotFromView()
{
    if (songRow == nullptr)
        return;

    auto chain = songRow->chain;
    const int slot = getSelectedSlot();
    if (slot < 0 || slot >= (int) chain.size())
        return;

    auto& engine = audioProcessor.liveEngine;
    chain[(size_t) slot] = engine.getCurrentPatternSnapshot();

    SongMode::SongChain songChain;
    songChain.sequence = chain;
    engine.setSongChain (songChain);

    stageActiveSectionControlsFromParameters();

    giveSongRowChain (std::move (chain));
    songRow->setActiveView (slot);
    updateSectionStripFromEngine();
    forcePlaybackReload();
}

void KadroAudioProcessorEditor::commitViewEdit()
{
    // Loading a slot and building the editor change the view without being
    // edits.
    if (isLoadingChainSlot || writeButton == nullptr)
        return;

    beginProjectEdit();
    persistSelectedChainSlotFromView();
    refreshProjectDirtyStateFromCurrentView();
    commitPatternHistoryIfChanged();
    noteUserChange();
}

void KadroAudioProcessorEditor::stagePatternBufferToActiveSection()
{
    if (! isBufferDirty())
        return;

    beginProjectEdit();
    persistSelectedChainSlotFromView();
    stageActiveSectionControlsFromParameters();
    refreshProjectDirtyStateFromCurrentView();
}

void KadroAudioProcessorEditor::loadChainSlotIntoView (int slot, bool selectSectionParameter, bool keepProjectEdit,
                                                       bool resetHistory, bool followPlayback)
{
    const ScopedFlag loading (isLoadingChainSlot);
    auto& engine = audioProcessor.liveEngine;
    const int activeSection = engine.getActiveProjectSectionIndex();

    // Point the Section parameter at the active section while sections loop.
    if (selectSectionParameter && audioProcessor.sectionParameter != nullptr
        && engine.getSectionedProjectSnapshot().playbackMode != SongMode::advanceSectionsMode)
    {
        auto* parameter = audioProcessor.sectionParameter;
        const int steps = parameter->getNumSteps();
        const float value = steps > 1 ? (float) juce::jlimit (0, steps - 1, activeSection) / (float) (steps - 1) : 0.0f;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }

    Kadro::PatternData pattern;
    if (! engine.getSongChainSlotCopy (slot, pattern))
        return;

    const auto keptNoteLayers = engine.getNoteLayerMapSnapshot();

    if (! followPlayback)
    {
        engine.setFillModeEnabled (false);
        setParameterNotifyingHost ("fillMode", 0.0f);
    }

    // The slot's reference pattern while an edit goes on.
    std::optional<Kadro::PatternData> baseline;
    if (keepProjectEdit && slot >= 0)
    {
        const auto staged = stagedSlotPatterns.find ({ activeSection, slot });
        if (staged != stagedSlotPatterns.end())
            baseline = staged->second;
        else if (pendingEditBaseline.has_value() && activeSection >= 0
                 && activeSection < (int) pendingEditBaseline->sections.size())
        {
            const auto& chain = pendingEditBaseline->sections[(size_t) activeSection].sequence;
            if (slot < (int) chain.size())
                baseline = chain[(size_t) slot];
        }
    }

    if (baseline.has_value())
        engine.restoreLivePattern (pattern, baseline, EditorDetail::findPatternPickerIndex (engine.patternLibrary, *baseline));
    else
        engine.loadPatternData (pattern);

    // A pattern without its own notes keeps the rows' note choices.
    if (pattern.noteMappings.empty() && pattern.noteLayers.empty())
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.noteLayerMap = keptNoteLayers;
        engine.baselineNoteLayerMap = keptNoteLayers;
    }
    if (pattern.clockDivisions.empty())
        engine.setClockDivisionMap ({});

    setSelectedPatternIndex (-1);
    setSelectedSection (engine.getProjectSectionName (activeSection));
    setSelectedSlot (slot);
    if (songRow != nullptr)
        songRow->setActiveView (slot);

    if (! followPlayback)
        applySectionControlsToParameters (engine.getActiveProjectSection());

    for (auto* row : rowComponents)
    {
        row->rebuildNoteSelector();
        row->repaint();
    }
    refreshFillModeButtonVisuals();
    drumGrid.repaint();

    if (! followPlayback)
        forcePlaybackReload();

    if (keepProjectEdit)
        refreshPatternBufferControls();
    else
        setPatternBufferDirty (false, resetHistory);

    if (resetHistory)
        resetPatternHistory();
}

void KadroAudioProcessorEditor::writePatternBufferToChainSlot()
{
    if (isBufferDirty())
    {
        beginProjectEdit();
        persistSelectedChainSlotFromView();
        stageActiveSectionControlsFromParameters();
        refreshProjectDirtyStateFromCurrentView();
    }
    else
    {
        persistSelectedChainSlotFromView();
        stageActiveSectionControlsFromParameters();
    }

    commitPatternHistoryIfChanged();
    endPendingEditAsWritten (false);
    noteUserChange();
    showStatus ("Status: Project changes written", KadroUi::accentMain);
}

void KadroAudioProcessorEditor::endPendingEditAsWritten (bool resetHistory)
{
    // Ended first, so that the edit also ends when no slot is selected and
    // nothing is loaded. The load then clears the grid's marks: until now the
    // live pattern kept the slot's pattern from before the edit as its
    // baseline, and the grid marks every step that differs from it.
    setPatternBufferDirty (false, resetHistory);

    // The host's Section parameter is left as it is (no section changed); no
    // edit is kept (it has just ended); the history restarts only when the
    // caller asks; and, as for a slot the user picks rather than one that
    // playback reached, the fill goes off, the section's controls are
    // applied and the audio thread reloads the slot.
    constexpr bool selectSectionParameter = false;
    constexpr bool keepProjectEdit = false;
    constexpr bool followPlayback = false;
    loadChainSlotIntoView (getSelectedSlot(), selectSectionParameter, keepProjectEdit, resetHistory, followPlayback);
}

void KadroAudioProcessorEditor::revertPatternBufferToChainSlot()
{
    const int slot = getSelectedSlot();

    if (! pendingEditBaseline.has_value())
        pendingEditBaseline = getProcessorBaseline();

    if (pendingEditBaseline.has_value())
    {
        auto& engine = audioProcessor.liveEngine;
        auto restored = *pendingEditBaseline;
        restored.normalize();
        engine.setSectionedProject (restored);

        const int active = EditorDetail::clampedActiveSection (restored);
        if (active >= 0)
        {
            const auto& section = restored.sections[(size_t) active];
            const int length = (int) section.sequence.size();
            setSelectedSlot (length == 0 || slot < 0 ? 0 : juce::jmin (slot, length - 1));
            setSelectedSection (section.name);
        }
        else
        {
            setSelectedSlot (0);
            setSelectedSection ({});
        }
        setSelectedPatternIndex (-1);

        forcePlaybackReload();
        syncSongRowFromEngine();
        loadChainSlotIntoView (getSelectedSlot(), false, false, true, false);
    }
    else if (slot >= 0)
    {
        loadChainSlotIntoView (slot, false, false, true, false);
    }

    setPatternBufferDirty (false, true);
    noteUserChange();
    showStatus ("Status: Project changes reverted", KadroUi::accentWarning);
}

void KadroAudioProcessorEditor::refreshPatternBufferControls()
{
    const bool dirty = isBufferDirty();
    for (auto* button : { writeButton.get(), revertButton.get() })
        if (button != nullptr)
        {
            button->setEnabled (dirty);
            button->setAlpha (dirty ? 1.0f : 0.45f);
        }

    if (songRow == nullptr)
        return;

    const int length = (int) songRow->chain.size();
    auto slots = getDirtyChainSlotsForDisplay();
    slots.erase (std::remove_if (slots.begin(), slots.end(), [length] (int s) { return s < 0 || s >= length; }), slots.end());
    std::sort (slots.begin(), slots.end());
    slots.erase (std::unique (slots.begin(), slots.end()), slots.end());

    if (slots != songRow->dirtySlots)
    {
        songRow->dirtySlots = std::move (slots);
        songRow->repaint();
    }
}

void KadroAudioProcessorEditor::refreshProjectStatusDisplay (bool force)
{
    const auto now = nowMs();

    if (force || lastProjectDirtyCheckMs == 0 || (juce::uint32) (now - lastProjectDirtyCheckMs) >= projectStatusCheckIntervalMs)
    {
        if (isBufferDirty())
            projectDiffersFromClean = true;
        else
            projectDiffersFromClean = ! cleanProject.isEmpty()
                                   && ! cleanProject.matches (projectStatusText (audioProcessor.liveEngine));
        lastProjectDirtyCheckMs = now;
    }

    if (projectLibraryOverlay != nullptr)
        projectLibraryOverlay->setCurrentProject (currentProjectFile, projectDiffersFromClean);
}

void KadroAudioProcessorEditor::markCurrentProjectClean()
{
    recordCleanProjectReference();

    // A project saved, loaded or closed: the instance refers to another
    // project file from now on.
    noteUserChange();

    refreshProjectStatusDisplay (false);
}

void KadroAudioProcessorEditor::recordCleanProjectReference()
{
    cleanProject = Kadro::ProjectCleanPoint::ofText (projectStatusText (audioProcessor.liveEngine));
    projectDiffersFromClean = false;
    lastProjectDirtyCheckMs = nowMs();

    // The reference belongs to the instance: the next window compares with
    // it too, and the host's state saves it.
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    audioProcessor.savedProjectReference = KadroAudioProcessor::SavedProjectReference {
        cleanProject, currentProjectFile, currentProjectFileHash, currentProjectName, currentProjectDescription
    };
}

void KadroAudioProcessorEditor::startOrTakeOverSavedProjectReference()
{
    // The first window of an instance starts the reference at the project
    // as it is now; a later window, or a window after a restored state,
    // goes on comparing with the project file last saved or loaded, whatever
    // changed while no window was open.
    std::optional<KadroAudioProcessor::SavedProjectReference> taken;
    {
        const juce::ScopedLock lock (audioProcessor.editorStateLock);
        taken = audioProcessor.savedProjectReference;
    }

    // Starting the reference is no change of the user's: the host is not
    // told.
    if (! taken.has_value())
    {
        recordCleanProjectReference();
        refreshProjectStatusDisplay (false);
        return;
    }

    const auto& reference = *taken;
    cleanProject = reference.clean;
    currentProjectFile = reference.file;
    currentProjectFileHash = reference.fileHash;
    currentProjectName = reference.name;
    currentProjectDescription = reference.description;
    refreshProjectStatusDisplay (true);
}
