// Opening the pattern browser for a purpose, as the section and chain actions
// ask for it. This plain opening shows the browser with its title and the
// current pattern; filling it with the library, the recent list and what a
// choice does belongs to the browser flows, which replace this file.

#include "editor/PluginEditor.h"

#include "editor/detail/EditorGeometry.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"

void KadroAudioProcessorEditor::showPresetDialog (int target, int selectedIndex, juce::String title)
{
    juce::ignoreUnused (target);
    if (presetSelectOverlay == nullptr)
        return;

    if (selectedIndex != EditorDetail::initEmptyPickerIndex && selectedIndex < 0)
        selectedIndex = getCurrentPatternPickerIndex();

    presetSelectOverlay->setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
    presetSelectOverlay->open ({}, {}, selectedIndex, title);
}

int KadroAudioProcessorEditor::getCurrentPatternPickerIndex() const
{
    {
        const juce::ScopedLock lock (audioProcessor.editorStateLock);
        if (audioProcessor.selectedPatternIndex >= 0)
            return audioProcessor.selectedPatternIndex;
    }

    auto& engine = audioProcessor.liveEngine;
    Kadro::PatternData pattern;
    if (! engine.getSongChainSlotCopy (getSelectedSlot(), pattern))
        return EditorDetail::noPickerIndex;
    return EditorDetail::findPatternPickerIndex (engine.patternLibrary, pattern);
}
