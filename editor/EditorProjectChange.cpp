// The one order of a project change. Every action that changes the sectioned
// project goes through it, so a pending view edit is never lost, the baseline
// is taken before anything changes, and the undo step is recorded last, from
// the state the views show.

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

bool KadroAudioProcessorEditor::changeProject (const ProjectChange& change,
                                               const std::function<bool (SongMode::SectionedProject&)>& edit)
{
    auto& engine = audioProcessor.liveEngine;

    // Stage: the grid's pattern and the control values go into the
    //    project before the copy is taken.
    if (change.stage)
        stagePatternBufferToActiveSection();

    if (change.beginWhenVoid)
        beginProjectEdit();

    auto project = engine.getSectionedProjectSnapshot();
    if (change.normalise)
        project.normalize();

    if (edit == nullptr || ! edit (project))
        return false;

    // Begin: the project as it was becomes the baseline of the edit.
    if (! change.beginWhenVoid)
        beginProjectEdit();

    if (change.clearStaged)
        stagedSlotPatterns.clear();

    // Store: the whole copy goes back (normalised by the engine, which
    //    tells the host when the sections' number or names changed).
    engine.setSectionedProject (project);
    noteUserChange();

    if (change.views == ProjectChange::Views::strip)
    {
        if (change.reloadPlayback)
            forcePlaybackReload();
        updateSectionStripFromEngine();
        refreshProjectDirtyStateFromCurrentView();
    }
    else
    {
        // Select, rebuild, load slot 0, check.
        tellProcessorSectionChanged();
        syncSongRowFromEngine();
        loadChainSlotIntoView (0, true, true, change.views == ProjectChange::Views::slotZeroFreshHistory, false);
        updateSectionStripFromEngine();
        refreshProjectDirtyStateFromCurrentView();
    }

    // Record.
    if (change.record && change.views != ProjectChange::Views::slotZeroFreshHistory)
        commitPatternHistoryIfChanged();

    return true;
}

void KadroAudioProcessorEditor::tellProcessorSectionChanged()
{
    auto& engine = audioProcessor.liveEngine;
    setSelectedPatternIndex (-1);
    setSelectedSlot (0);
    setSelectedSection (engine.getProjectSectionName (engine.getActiveProjectSectionIndex()));
    forcePlaybackReload();
}
