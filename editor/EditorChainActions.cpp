// The song row's actions on the active section's chain. The row changes its
// own copy of the chain (moving, copying, deleting a chip, a pass count, a
// rename) between two callbacks: before it, the view is staged and the project
// edit begun; after it, the row's chain is written back into the engine and
// one undo step recorded. Everything else the row only asks for; the engine's
// chain is the truth and the row is rebuilt from it.

#include "editor/PluginEditor.h"

#include "editor/ChainNameOverlay.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"

void KadroAudioProcessorEditor::wireSongRowActions()
{
    auto& row = *songRow;
    row.onSlotClicked = [this] (int slot) { slotClicked (slot); };
    row.onBeforeChainChange = [this] { beforeSongRowChange(); };
    row.onChainChanged = [this] { afterSongRowChange(); };
    row.onAddPattern = [this] { addPatternToChain(); };
    row.onRenameSlot = [this] (int slot) { promptRenameSlot (slot); };
    row.onSaveSlotAsUserPattern = [this] (int slot) { promptSaveSlotAsUserPattern (slot); };
    row.onReplaceSlot = [this] (int slot) { replaceSlot (slot); };
    row.onClearChain = [this] { replaceWholeChain(); };
}

//==============================================================================
void KadroAudioProcessorEditor::syncActiveSectionChainFromRow()
{
    if (songRow == nullptr)
        return;

    SongMode::SongChain chain;
    chain.sequence = songRow->chain;
    if (chain.sequence.empty())
        chain.sequence.push_back (EditorDetail::makeEmptyChainPattern());

    auto& engine = audioProcessor.liveEngine;
    engine.setSongChain (chain);
    noteUserChange();
    setSelectedSection (engine.getProjectSectionName (engine.getActiveProjectSectionIndex()));
    updateSectionStripFromEngine();
    refreshProjectDirtyStateFromCurrentView();
}

void KadroAudioProcessorEditor::beforeSongRowChange()
{
    stagePatternBufferToActiveSection();
    beginProjectEdit();
}

void KadroAudioProcessorEditor::afterSongRowChange()
{
    if (songRow == nullptr)
        return;

    // The last chip went: the section goes with it (or, the only one, gets
    // its "Init" pattern back).
    if (songRow->chain.empty())
    {
        removeActiveSectionAfterChainEmptied();
        return;
    }

    syncActiveSectionChainFromRow();
    loadChainSlotIntoView (juce::jmax (0, songRow->activeSlot), true, isBufferDirty(), false, false);
    forcePlaybackReload();
    commitPatternHistoryIfChanged();
}

void KadroAudioProcessorEditor::addPatternToChain()
{
    stagePatternBufferToActiveSection();
    showPresetDialog (-1, getCurrentPatternPickerIndex(), "Select Pattern");
}

void KadroAudioProcessorEditor::replaceSlot (int slot)
{
    const bool wasDirty = isBufferDirty();
    stagePatternBufferToActiveSection();
    loadChainSlotIntoView (slot, true, wasDirty, true, false);
    showPresetDialog (slot, -1, "Select Pattern");
}

void KadroAudioProcessorEditor::replaceWholeChain()
{
    stagePatternBufferToActiveSection();
    showPresetDialog (-3, getCurrentPatternPickerIndex(), "Choose One Pattern");
}

void KadroAudioProcessorEditor::promptRenameSlot (int slot)
{
    if (songRow == nullptr || chainNameOverlay == nullptr || slot < 0 || slot >= (int) songRow->chain.size())
        return;

    auto current = juce::String (songRow->chain[(size_t) slot].name).trim();
    if (current.isEmpty())
        current = "Slot " + juce::String (slot + 1);

    chainNameOverlay->onSubmit = [this, slot] (const juce::String& name)
    {
        // The row may have changed while the prompt was open.
        if (songRow == nullptr || slot < 0 || slot >= (int) songRow->chain.size())
            return;

        const auto trimmed = name.trim();
        if (trimmed.isNotEmpty())
            songRow->renamePattern (slot, trimmed);
    };
    chainNameOverlay->open ("Rename Pattern", "PATTERN NAME", "Rename", current);
}

//==============================================================================
bool KadroAudioProcessorEditor::replacePatternInChainAndSelect (const Kadro::PatternData& pattern, int patternIndex, int slot)
{
    stagePatternBufferToActiveSection();

    auto& engine = audioProcessor.liveEngine;
    auto chain = engine.getSongChainSnapshot();
    if (slot < 0 || slot >= (int) chain.sequence.size())
        return false;

    beginProjectEdit();
    chain.sequence[(size_t) slot] = pattern;
    stagedSlotPatterns[{ engine.getActiveProjectSectionIndex(), slot }] = pattern;

    engine.setSongChain (chain);
    noteUserChange();
    syncSongRowFromEngine();
    loadChainSlotIntoView (slot, true, true, false, false);
    setSelectedPatternIndex (patternIndex);
    refreshProjectDirtyStateFromCurrentView();
    commitPatternHistoryIfChanged();
    return true;
}

bool KadroAudioProcessorEditor::replaceChainWithSinglePatternAndSelect (const Kadro::PatternData& pattern, int patternIndex)
{
    // Slot 0 is selected before the row is rebuilt: a selection past the new
    // one-pattern chain would otherwise make the rebuild load slot 0 as a
    // clean buffer and end the pending edit this replacement belongs to.
    ProjectChange change;
    change.beginWhenVoid = true;
    change.views = ProjectChange::Views::slotZeroFreshHistory; // the history starts again from the one-pattern chain

    changeProject (change, [this, &pattern] (SongMode::SectionedProject& project)
    {
        const int active = EditorDetail::clampedActiveSection (project);
        if (active < 0)
            return false;

        project.sections[(size_t) active].sequence = { pattern };
        for (auto it = stagedSlotPatterns.begin(); it != stagedSlotPatterns.end();)
            it = it->first.first == active ? stagedSlotPatterns.erase (it) : std::next (it);
        stagedSlotPatterns[{ active, 0 }] = pattern;
        return true;
    });

    // The load resets the browser index; the choice sets it again.
    setSelectedPatternIndex (patternIndex);
    refreshPatternBufferControls();
    return true;
}
