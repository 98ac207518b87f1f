// The section strip's actions: repeat counts, moving, adding, renaming,
// duplicating, choosing one pattern for and deleting sections, and the section
// operations other flows call. Selecting a section is in EditorViewSync.cpp.
//
// Each change goes through changeProject (the one order of a project change);
// a stale index from a menu opened before the project changed leaves the
// project unchanged.

#include "editor/PluginEditor.h"

#include "editor/ChainNameOverlay.h"
#include "editor/ConfirmationOverlay.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

namespace
{
// The size is cast to int so that a negative index fails the test instead of wrapping to a huge
// unsigned value; a stale index from a menu opened before the project changed fails it too.
bool isSectionIndex (const SongMode::SectionedProject& project, int index)
{
    return index >= 0 && index < (int) project.sections.size();
}

// The browser index of a section's first pattern: "Init / Empty" when it has
// none.
int firstPatternPickerIndex (const std::vector<Kadro::PatternData>& library, const SongMode::ProjectSection& section)
{
    if (section.sequence.empty())
        return EditorDetail::initEmptyPickerIndex;
    // Only the section's first pattern is looked up, since that is the one the browser opens on.
    return EditorDetail::findPatternPickerIndex (library, section.sequence.front());
}
} // namespace

void KadroAudioProcessorEditor::wireSectionStripActions()
{
    // The strip is dereferenced without a check, so it must exist before this wiring runs.
    auto& strip = *sectionStrip;
    strip.onRepeatCountChanged = [this] (int sectionIndex, int repeatCount) { setSectionRepeatCount (sectionIndex, repeatCount); };
    strip.onSectionSelected = [this] (int sectionIndex) { selectSection (sectionIndex); };
    strip.onSectionMoved = [this] (int fromIndex, int toIndex) { moveSection (fromIndex, toIndex); };
    strip.onAddSection = [this] { addSection(); };
    strip.onRenameSection = [this] (int sectionIndex) { promptRenameSection (sectionIndex); };
    strip.onDuplicateSection = [this] (int sectionIndex) { duplicateSection (sectionIndex); };
    // The strip's clear action does not empty the section; it opens the browser to pick the single
    // pattern that replaces the section's whole sequence.
    strip.onClearSection = [this] (int sectionIndex) { chooseOnePatternForSection (sectionIndex); };
    strip.onDeleteSection = [this] (int sectionIndex) { deleteSection (sectionIndex); };
}

//==============================================================================
void KadroAudioProcessorEditor::renameActiveProjectSection (const juce::String& name)
{
    const auto trimmed = name.trim();
    // A blank name is ignored, so a section never gets an empty name from here.
    if (trimmed.isEmpty())
        return;

    auto& engine = audioProcessor.liveEngine;
    auto project = engine.getSectionedProjectSnapshot();
    const int active = EditorDetail::clampedActiveSection (project);
    // A negative result means there is no active section to rename, and the project is left as it
    // is.
    if (active < 0)
        return;

    // Its callers begin the edit and record the step.
    project.sections[(size_t) active].name = trimmed;
    engine.setSectionedProject (project);
    noteUserChange();
    setSelectedSection (trimmed);
    updateSectionStripFromEngine();
}

void KadroAudioProcessorEditor::setSectionRepeatCount (int sectionIndex, int repeatCount)
{
    ProjectChange change;
    // With beginWhenVoid the baseline is taken before the snapshot, so it is taken even when the
    // index turns out to be stale and nothing changes.
    change.beginWhenVoid = true;
    // Only the strip is refreshed, because a repeat count does not change what the pattern view
    // shows.
    change.views = ProjectChange::Views::strip;

    changeProject (change, [sectionIndex, repeatCount] (SongMode::SectionedProject& project)
    {
        if (! isSectionIndex (project, sectionIndex))
            return false;
        project.sections[(size_t) sectionIndex].repeatCount = repeatCount; // the engine clamps to 1-8
        return true;
    });
}

void KadroAudioProcessorEditor::moveSection (int fromIndex, int toIndex)
{
    ProjectChange change;
    change.normalise = true;
    change.clearStaged = true;
    change.views = ProjectChange::Views::strip;
    change.reloadPlayback = true;
    change.record = false; // the new order becomes part of the next recorded step

    const bool moved = changeProject (change, [fromIndex, toIndex] (SongMode::SectionedProject& project)
    {
        const int n = (int) project.sections.size();
        if (! isSectionIndex (project, fromIndex) || n < 2)
            return false;

        // toIndex is an insertion position 0 ... n; t is where the section ends.
        int t = 0;
        if (toIndex >= 0)
        {
            t = juce::jmin (toIndex, n);
            if (fromIndex < t)
                --t;
        }
        t = juce::jmin (t, n - 1);

        // Dropping a section back where it was is no change, so no baseline is taken and nothing
        // is stored.
        if (t == fromIndex)
            return false;

        const int a = EditorDetail::clampedActiveSection (project);
        auto section = std::move (project.sections[(size_t) fromIndex]);
        project.sections.erase (project.sections.begin() + fromIndex);
        project.sections.insert (project.sections.begin() + t, std::move (section));

        // The section that was active stays active at its new place.
        if (a == fromIndex)
            project.activeSectionIndex = t;
        else if (fromIndex < a && a <= t)
            project.activeSectionIndex = a - 1;
        else if (t <= a && a < fromIndex)
            project.activeSectionIndex = a + 1;
        else
            project.activeSectionIndex = a;
        return true;
    });

    if (! moved)
        updateSectionStripFromEngine();
}

void KadroAudioProcessorEditor::addSection()
{
    ProjectChange change;
    change.normalise = true;

    int newIndex = -1;
    changeProject (change, [&newIndex] (SongMode::SectionedProject& project)
    {
        // The new section takes its speed, humanize, drift and chaos from the section active
        // before the add.
        const auto& active = project.sections[(size_t) EditorDetail::clampedActiveSection (project)];

        SongMode::ProjectSection section;
        // The name counts the sections before the push: with three sections the new one is
        // "Section 4".
        section.name = "Section " + juce::String ((int) project.sections.size() + 1);
        section.speed = active.speed;
        section.humanize = active.humanize;
        section.drift = active.drift;
        section.chaos = active.chaos;
        section.repeatCount = 1;
        section.sequence = { EditorDetail::makeEmptyChainPattern() };

        project.sections.push_back (std::move (section));
        // newIndex stays -1 if the change is refused, which the check below turns into no browser
        // selection.
        newIndex = (int) project.sections.size() - 1;
        project.activeSectionIndex = newIndex;
        return true;
    });

    // The step just recorded is merged with the first pattern chosen for the
    // new section.
    addedSectionSnapshot = capturePatternHistorySnapshot();
    // sectionChoiceIndex tells the browser's choice which section to fill.
    sectionChoiceIndex = newIndex;

    auto& engine = audioProcessor.liveEngine;
    const auto project = engine.getSectionedProjectSnapshot();
    const int current = isSectionIndex (project, newIndex)
                            ? firstPatternPickerIndex (engine.patternLibrary, project.sections[(size_t) newIndex])
                            : EditorDetail::noPickerIndex;
    showPresetDialog (-4, current, "Choose One Pattern");
}

void KadroAudioProcessorEditor::promptRenameSection (int sectionIndex)
{
    if (chainNameOverlay == nullptr)
        return;

    const auto project = audioProcessor.liveEngine.getSectionedProjectSnapshot();
    if (! isSectionIndex (project, sectionIndex))
        return;

    auto current = project.sections[(size_t) sectionIndex].name.trim();
    // A section stored without a name is offered under its place number, as "Section 3" for index
    // 2.
    if (current.isEmpty())
        current = "Section " + juce::String (sectionIndex + 1);

    chainNameOverlay->onSubmit = [this, sectionIndex] (const juce::String& name)
    {
        const auto trimmed = name.trim();
        // The overlay can stay open while the project changes, so the index is checked again on
        // submit.
        if (trimmed.isEmpty() || ! isSectionIndex (audioProcessor.liveEngine.getSectionedProjectSnapshot(), sectionIndex))
            return;

        ProjectChange change;
        change.beginWhenVoid = true;
        change.views = ProjectChange::Views::strip;
        change.record = false;

        changeProject (change, [sectionIndex, trimmed] (SongMode::SectionedProject& project)
        {
            if (! isSectionIndex (project, sectionIndex))
                return false;
            project.sections[(size_t) sectionIndex].name = trimmed;
            return true;
        });
    };
    chainNameOverlay->open ("Rename Section", "SECTION NAME", "Rename", current);
}

void KadroAudioProcessorEditor::duplicateSection (int sectionIndex)
{
    ProjectChange change;
    change.clearStaged = true;
    // This view mode reloads slot 0 with a fresh history, and changeProject records no step for
    // it.
    change.views = ProjectChange::Views::slotZeroFreshHistory;

    changeProject (change, [sectionIndex] (SongMode::SectionedProject& project)
    {
        if (! isSectionIndex (project, sectionIndex))
            return false;

        // An exact copy, name included, right after its original.
        auto copy = project.sections[(size_t) sectionIndex];
        if (copy.sequence.empty())
            copy.sequence = { EditorDetail::makeEmptyChainPattern() };

        project.sections.insert (project.sections.begin() + sectionIndex + 1, std::move (copy));
        // The copy becomes the active section.
        project.activeSectionIndex = sectionIndex + 1;
        return true;
    });
}

void KadroAudioProcessorEditor::chooseOnePatternForSection (int sectionIndex)
{
    // The pending view edit is staged before the browser opens, because the replacing call does
    // not stage it again.
    stagePatternBufferToActiveSection();

    auto& engine = audioProcessor.liveEngine;
    const auto project = engine.getSectionedProjectSnapshot();
    if (! isSectionIndex (project, sectionIndex))
        return;

    sectionChoiceIndex = sectionIndex;
    // Clearing the snapshot keeps this choice from being merged with an earlier add step.
    addedSectionSnapshot.reset();

    showPresetDialog (-4, firstPatternPickerIndex (engine.patternLibrary, project.sections[(size_t) sectionIndex]),
                      "Choose One Pattern");
}

void KadroAudioProcessorEditor::deleteSection (int sectionIndex)
{
    stagePatternBufferToActiveSection();

    const auto project = audioProcessor.liveEngine.getSectionedProjectSnapshot();
    if (! isSectionIndex (project, sectionIndex))
        return;

    // A project always keeps at least one section, so the last one is refused before any question
    // is asked.
    if (project.sections.size() == 1)
    {
        showStatus ("Status: Cannot delete the last section", KadroUi::accentWarning);
        return;
    }

    confirmDeleteSection (sectionIndex);
}

void KadroAudioProcessorEditor::confirmDeleteSection (int sectionIndex)
{
    if (confirmationOverlay == nullptr)
        return;

    // The snapshot is read again because the project may have changed since the delete was
    // requested.
    const auto project = audioProcessor.liveEngine.getSectionedProjectSnapshot();
    if (! isSectionIndex (project, sectionIndex))
        return;

    const auto& name = project.sections[(size_t) sectionIndex].name;
    confirmationOverlay->open ("Delete Section", "Delete \"" + name + "\" and its patterns?", "Delete Section",
                               [this, sectionIndex] { deleteSectionConfirmed (sectionIndex); });
}

void KadroAudioProcessorEditor::deleteSectionConfirmed (int sectionIndex)
{
    ProjectChange change;
    change.clearStaged = true;

    changeProject (change, [sectionIndex] (SongMode::SectionedProject& project)
    {
        // The confirm can arrive after other edits, so both the index and the at-least-two rule
        // are checked again.
        if (! isSectionIndex (project, sectionIndex) || project.sections.size() < 2)
            return false;

        // The section now at the deleted place, or the new last one, is active.
        project.sections.erase (project.sections.begin() + sectionIndex);
        // Example: deleting index 3 of four sections leaves three, so min(3, 2) makes index 2
        // active.
        project.activeSectionIndex = juce::jmin (sectionIndex, (int) project.sections.size() - 1);
        return true;
    });
}

void KadroAudioProcessorEditor::removeActiveSectionAfterChainEmptied()
{
    ProjectChange change;
    // Staging now would write the view's emptied chain into the project again before this change.
    change.stage = false; // the song row has already changed the chain
    change.beginWhenVoid = true;
    change.normalise = true;
    change.clearStaged = true;

    changeProject (change, [] (SongMode::SectionedProject& project)
    {
        const int i = EditorDetail::clampedActiveSection (project);
        // The only section is emptied to one blank pattern instead of being erased, so a project
        // never has zero sections.
        if (project.sections.size() == 1)
        {
            project.sections.front().sequence = { EditorDetail::makeEmptyChainPattern() };
            project.activeSectionIndex = 0;
            return true;
        }

        project.sections.erase (project.sections.begin() + i);
        project.activeSectionIndex = juce::jmin (i, (int) project.sections.size() - 1);
        return true;
    });
}

bool KadroAudioProcessorEditor::replaceSectionWithSinglePatternAndSelect (int sectionIndex, const Kadro::PatternData& pattern,
                                                                          int patternIndex)
{
    // An early check on the live project returns before changeProject, so a stale index takes no
    // baseline.
    if (! isSectionIndex (audioProcessor.liveEngine.getSectionedProjectSnapshot(), sectionIndex))
        return false;

    // The request that opened the browser staged the view already.
    ProjectChange change;
    change.stage = false;
    change.beginWhenVoid = true;
    change.record = false; // recorded below, once the browser index is set

    const bool replaced = changeProject (change, [this, sectionIndex, &pattern] (SongMode::SectionedProject& project)
    {
        if (! isSectionIndex (project, sectionIndex))
            return false;

        // The whole sequence becomes just this pattern, and the section it belongs to becomes
        // active.
        project.sections[(size_t) sectionIndex].sequence = { pattern };
        project.activeSectionIndex = sectionIndex;

        // Staged patterns are keyed by section and slot; every slot staged for this section is
        // dropped, because its old patterns no longer exist.
        for (auto it = stagedSlotPatterns.begin(); it != stagedSlotPatterns.end();)
            it = it->first.first == sectionIndex ? stagedSlotPatterns.erase (it) : std::next (it);
        // The chosen pattern is staged as slot 0 so the view and the staged state match the new
        // one-pattern sequence.
        stagedSlotPatterns[{ sectionIndex, 0 }] = pattern;
        return true;
    });

    if (! replaced)
        return false;

    // The load resets the browser index; the choice sets it again.
    setSelectedPatternIndex (patternIndex);
    refreshPatternBufferControls();
    // The dirty state is checked again here because the browser index set above is part of the
    // view it compares.
    refreshProjectDirtyStateFromCurrentView();
    // Recording last means the undo step holds the restored browser index.
    commitPatternHistoryIfChanged();
    return true;
}
