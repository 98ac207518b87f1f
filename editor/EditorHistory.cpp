// The pattern undo history: after every change the editor captures the whole
// state and records the previous one when they differ; undo and redo put a
// stored state back into the engine, the processor and the views.

#include "editor/PluginEditor.h"

#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

// Captures everything undo needs. It takes the project and live pattern, plus a baseline pattern
// built from the engine's baseline rows, note layer map and clock division map under the lock. It
// also records the picker index matching that baseline, the selected slot, and, only while the
// fill is on, the fill's base pattern and base baseline.
PatternUndoRedoSnapshot KadroAudioProcessorEditor::capturePatternHistorySnapshot() const
{
    auto& engine = audioProcessor.liveEngine;
    PatternUndoRedoSnapshot snapshot;
    snapshot.project = engine.getSectionedProjectSnapshot();
    snapshot.livePattern = engine.getCurrentPatternSnapshot();

    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        snapshot.baselinePattern = engine.makePatternSnapshotFromStateLocked (engine.currentPatternName, engine.currentPatternCategory,
                                                                             engine.baselineRows, engine.baselineNoteLayerMap,
                                                                             engine.baselineClockDivisionMap);
    }

    snapshot.patternPickerIndex = EditorDetail::findPatternPickerIndex (engine.patternLibrary, snapshot.baselinePattern);
    snapshot.selectedSongSlotIndex = getSelectedSlot();

    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        snapshot.fillModeEnabled = engine.fillModeEnabled;
    }

    if (snapshot.fillModeEnabled)
    {
        {
            const juce::SpinLock::ScopedLockType lock (engine.engineLock);
            snapshot.fillBasePattern = engine.fillBasePattern;
        }
        {
            const juce::SpinLock::ScopedLockType lock (engine.engineLock);
            snapshot.fillBaseBaseline = engine.fillBaseBaseline;
        }
    }

    return snapshot;
}

void KadroAudioProcessorEditor::resetPatternHistory()
{
    // The history restarts with the present state as its only entry.
    patternHistory.reset (capturePatternHistorySnapshot());
}

void KadroAudioProcessorEditor::commitPatternHistoryIfChanged()
{
    // While a snapshot is being applied, the many changes it makes record nothing; undo and redo
    // place the history with arrivedAt instead.
    if (isApplyingPatternHistory)
        return;

    patternHistory.commit (capturePatternHistorySnapshot());
}

void KadroAudioProcessorEditor::undoPatternEdit()
{
    const auto present = capturePatternHistorySnapshot();
    // The present state goes in with the request; no target means nothing to undo, and the state
    // is left as it is.
    auto target = patternHistory.takeUndoTarget (present);
    if (! target.has_value())
        return;

    if (applyPatternHistorySnapshot (*target))
    {
        // The history moves only after the target has been applied.
        patternHistory.arrivedAt (std::move (*target));
        showStatus ("Status: Pattern undone", KadroUi::accentMain);
    }
}

void KadroAudioProcessorEditor::redoPatternEdit()
{
    const auto present = capturePatternHistorySnapshot();
    auto target = patternHistory.takeRedoTarget (present);
    if (! target.has_value())
        return;

    if (applyPatternHistorySnapshot (*target))
    {
        patternHistory.arrivedAt (std::move (*target));
        showStatus ("Status: Pattern redone", KadroUi::accentMain);
    }
}

bool KadroAudioProcessorEditor::applyPatternHistorySnapshot (const PatternUndoRedoSnapshot& snapshot)
{
    // Held for the whole apply, so any commitPatternHistoryIfChanged reached from inside it is
    // skipped.
    const ScopedFlag applying (isApplyingPatternHistory);
    auto& engine = audioProcessor.liveEngine;

    // Undoing or redoing is itself an edit, measured against the state just
    // before it.
    if (! pendingEditBaseline.has_value())
    {
        auto before = engine.getSectionedProjectSnapshot();
        before.normalize();
        pendingEditBaseline = std::move (before);
    }

    auto restored = snapshot.project;
    restored.normalize();
    engine.setSectionedProject (restored);
    noteUserChange();

    // The selection, clamped into the restored project.
    int slot = 0;
    const int active = EditorDetail::clampedActiveSection (restored);
    if (active >= 0)
    {
        const auto& section = restored.sections[(size_t) active];
        const int length = (int) section.sequence.size();
        // The stored slot is clamped into the restored chain: with 3 patterns a stored 5 becomes
        // 2, and an empty chain gives 0.
        slot = length == 0 ? 0 : juce::jlimit (0, length - 1, snapshot.selectedSongSlotIndex);
        setSelectedSlot (slot);
        setSelectedSection (section.name);
    }
    else
    {
        setSelectedSlot (0);
        setSelectedSection ({});
    }

    forcePlaybackReload();
    syncSongRowFromEngine();
    if (songRow != nullptr)
        songRow->setActiveView (slot);
    updateSectionStripFromEngine();
    // The host parameters follow the restored active section, so the knobs show its controls.
    applySectionControlsToParameters (engine.getActiveProjectSection());

    // The view: the fill made again from its base when the state had one,
    // else the stored pattern with its baseline.
    engine.setFillModeEnabled (false);
    bool fillOn = false;
    if (snapshot.fillModeEnabled && snapshot.fillBasePattern.has_value())
    {
        engine.restoreLivePattern (*snapshot.fillBasePattern, snapshot.fillBaseBaseline, snapshot.patternPickerIndex);
        fillOn = engine.setFillModeEnabled (true);
    }
    if (! fillOn)
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.applyPatternStateLocked (snapshot.livePattern, snapshot.baselinePattern, snapshot.patternPickerIndex, true);
    }

    setSelectedPatternIndex (snapshot.patternPickerIndex >= 0 ? snapshot.patternPickerIndex : -1);

    // Reloading the slot during the pending edit keeps this baseline.
    const int activeIndex = engine.getActiveProjectSectionIndex();
    if (activeIndex >= 0)
        stagedSlotPatterns[{ activeIndex, slot }] = snapshot.baselinePattern;

    // The parameter is set to the fill state the engine actually ended with, including a fill that
    // could not be rebuilt.
    setParameterNotifyingHost ("fillMode", fillOn ? 1.0f : 0.0f);

    for (auto* row : rowComponents)
    {
        row->rebuildNoteSelector();
        row->repaint();
    }
    refreshFillModeButtonVisuals();
    drumGrid.repaint();

    commitViewEdit();
    refreshProjectStatusDisplay (true);
    return true;
}
