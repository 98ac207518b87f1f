/*
 * Turns section-knob values into label texts and colours. The speed label goes through
 * speedStepForValue, which rounds and clamps before indexing SpeedSettings, so no knob value can
 * index outside it.
 */
#include "editor/detail/ControlText.h"

#include "engine/PluginProcessor.h"
#include "model/SongMode.h"
#include "ui/KadroUi.h"

#include <cmath>

namespace EditorDetail
{
juce::String humanizeWord (float value)
{
    if (value < 0.15f) return "Robot";
    if (value < 0.4f)  return "Tight";
    if (value < 0.6f)  return "Human";
    if (value < 0.85f) return "Loose";
    return "Drunk";
}

juce::String percentText (float value)
{
    return juce::String (SongMode::sectionUnitValueToPercent (value)) + "%";
}

int speedStepForValue (float value)
{
    // NaN or infinity would give lround no meaningful result, so they map to the default step.
    if (! std::isfinite (value))
        return SongMode::defaultSpeedIndex;
    // For example 2.6 gives 3 and -1 gives 0.
    return juce::jlimit (0, (int) KadroAudioProcessor::SpeedSettings.size() - 1, (int) std::lround (value));
}

juce::String speedLabel (float value)
{
    return KadroAudioProcessor::SpeedSettings[(size_t) speedStepForValue (value)].label;
}

juce::Colour driftColour (float value)
{
    const auto c = juce::jlimit (0.0f, 1.0f, value);
    return KadroUi::accentMain.interpolatedWith (KadroUi::accentWarning, c);
}

juce::Colour chaosColour (float value)
{
    const auto c = juce::jlimit (0.0f, 1.0f, value);
    if (c < 0.65f)
        return KadroUi::accentLavender.interpolatedWith (KadroUi::accentWarning, c / 0.65f);
    // For example 0.825 gives (0.825-0.65)/0.35 = 0.5, halfway from warning to danger.
    return KadroUi::accentWarning.interpolatedWith (KadroUi::accentDanger, (c - 0.65f) / 0.35f);
}
} // namespace EditorDetail
