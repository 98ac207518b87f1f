// The dirty check: does the live project still differ from the pending
// edit's baseline, and which chain slots of the active section differ? Both
// compare what plays (EditorDetail's pattern comparison), not stored text.

#include "editor/PluginEditor.h"

#include "editor/detail/PatternCompare.h"
#include "engine/PluginProcessor.h"

#include <cmath>

void KadroAudioProcessorEditor::refreshProjectDirtyStateFromCurrentView()
{
    if (! pendingEditBaseline.has_value())
    {
        pendingEditBaseline = getProcessorBaseline();
        if (! pendingEditBaseline.has_value())
        {
            refreshPatternBufferControls();
            return;
        }
    }

    auto& engine = audioProcessor.liveEngine;
    auto current = engine.getSectionedProjectSnapshot();

    // The active section as the knobs would store it.
    const int active = EditorDetail::clampedActiveSection (current);
    if (active >= 0)
    {
        auto& section = current.sections[(size_t) active];
        const float speed = parameterValue ("speed", (float) SongMode::defaultSpeedIndex);
        section.speed = juce::jlimit (0, 4, (int) std::lround (speed));
        section.humanize = parameterValue ("humanize", 0.0f);
        section.drift = parameterValue ("drift", 0.0f);
        section.chaos = parameterValue ("chaos", 0.0f);
    }

    const auto kitDefaults = EditorDetail::getKitDefaultNotes (engine);
    if (EditorDetail::projectsMatchForDirtyCompare (current, *pendingEditBaseline, kitDefaults))
    {
        // Back at the baseline: the pending edit ends by itself.
        pendingEditBaseline.reset();
        setBufferDirtyFlag (false);
        stagedSlotPatterns.clear();
    }
    else
    {
        setBufferDirtyFlag (true);
    }

    mirrorBaselineToProcessor();
    refreshPatternBufferControls();
}

std::vector<int> KadroAudioProcessorEditor::getDirtyChainSlotsForDisplay() const
{
    if (! isBufferDirty() || ! pendingEditBaseline.has_value())
        return {};

    const auto& engine = audioProcessor.liveEngine;
    return EditorDetail::getChangedChainSlots (engine.getSectionedProjectSnapshot(), *pendingEditBaseline,
                                               getSelectedSlot(), EditorDetail::getKitDefaultNotes (engine));
}
