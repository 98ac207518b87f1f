// The JSON button and what the editor does with JSON applied in the JSON
// overlay. The overlay reads and checks the text itself; the editor puts the
// pattern, chain or project it hands over into the live engine, rebuilds the
// views and treats the import as written: nothing is left to Write or
// Revert, the project counts as unsaved until it is saved, and one undo step
// covers the import.

#include "editor/PluginEditor.h"

#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

void KadroAudioProcessorEditor::buildJsonImport()
{
    if (songJsonOverlay != nullptr)
    {
        songJsonOverlay->onApplyPattern = [this] (const Kadro::PatternData& pattern, const juce::String& sectionName)
        {
            applyJsonPattern (pattern, sectionName);
        };
        songJsonOverlay->onApplySequence = [this] (const SongMode::SongChain& chain, const juce::String& sectionName)
        {
            applyJsonChain (chain, sectionName);
        };
        songJsonOverlay->onApplyProject = [this] (const SongMode::SectionedProject& project) { applyJsonProject (project); };
    }

    if (jsonButton != nullptr)
        jsonButton->onClick = [this] { openJsonOverlay(); };
}

void KadroAudioProcessorEditor::openJsonOverlay()
{
    if (songJsonOverlay == nullptr)
        return;

    // The whole project, without the rows' note layers.
    const auto text = audioProcessor.liveEngine.getSectionedProjectSnapshot().toJsonString (false);

    auto& overlay = *songJsonOverlay;
    overlay.mode = 2;
    overlay.jsonEditor.setText (text, false);
    overlay.errorLabel.setText ({}, juce::dontSendNotification);
    overlay.jsonEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (SongJsonOverlay::outlineColour));

    if (auto* parent = overlay.getParentComponent())
        overlay.setBounds (parent->getLocalBounds());
    overlay.setVisible (true);
    overlay.toFront (true);
    overlay.jsonEditor.grabKeyboardFocus();
}

namespace
{
// The active section's chain becomes the given patterns (never empty).
std::function<bool (SongMode::SectionedProject&)> replaceActiveChain (std::vector<Kadro::PatternData> patterns)
{
    if (patterns.empty())
        patterns.push_back (EditorDetail::makeEmptyChainPattern());

    return [patterns = std::move (patterns)] (SongMode::SectionedProject& project)
    {
        const int active = EditorDetail::clampedActiveSection (project);
        if (active < 0)
            return false;
        project.sections[(size_t) active].sequence = patterns;
        return true;
    };
}
} // namespace

void KadroAudioProcessorEditor::applyJsonPattern (const Kadro::PatternData& pattern, const juce::String& sectionName)
{
    const ScopedFlag loading (isLoadingChainSlot);

    stagePatternBufferToActiveSection();
    beginProjectEdit();
    renameActiveProjectSection (sectionName);

    // The pattern becomes the view (its own note choices with it) and the
    // active section's whole chain; slot 0 is loaded.
    audioProcessor.liveEngine.loadPatternData (pattern);

    ProjectChange change;
    change.stage = false;  // staged above, before the rename
    change.record = false; // the finish records the one step
    changeProject (change, replaceActiveChain ({ pattern }));

    finishJsonApplyAsWritten();
}

void KadroAudioProcessorEditor::applyJsonChain (const SongMode::SongChain& chain, const juce::String& sectionName)
{
    const ScopedFlag loading (isLoadingChainSlot);

    stagePatternBufferToActiveSection();
    beginProjectEdit();
    renameActiveProjectSection (sectionName);

    ProjectChange change;
    change.stage = false;
    change.record = false;
    changeProject (change, replaceActiveChain (chain.sequence));

    finishJsonApplyAsWritten();
}

void KadroAudioProcessorEditor::applyJsonProject (const SongMode::SectionedProject& project)
{
    const ScopedFlag loading (isLoadingChainSlot);

    // Sections, their controls, the active section and the playback mode all
    // come from the text; an empty section gets the empty chain pattern.
    auto copy = project;
    copy.normalize();
    for (auto& section : copy.sections)
        if (section.sequence.empty())
            section.sequence.push_back (EditorDetail::makeEmptyChainPattern());

    ProjectChange change;
    change.record = false;
    changeProject (change, [&copy] (SongMode::SectionedProject& live)
    {
        live = copy;
        return true;
    });

    finishJsonApplyAsWritten();
}

void KadroAudioProcessorEditor::finishJsonApplyAsWritten()
{
    // The import is written at once: the buffer is clean, the section's
    // controls go to the host parameters and Fill is off.
    endPendingEditAsWritten (false);

    commitPatternHistoryIfChanged();

    // An import is no save: the project counts as unsaved while it differs
    // from the project file last saved or loaded.
    refreshProjectStatusDisplay (true);
    showStatus ("Status: JSON applied", KadroUi::accentMain);
}
