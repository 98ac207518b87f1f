#include "engine/SectionParameter.h"

#include "engine/BuildTimeGuard.h"
#include "engine/PatternEngine.h"

#include <cmath>

namespace
{
constexpr const char* autoAdvanceText = "Auto-Advance";
} // namespace

SectionParameter::SectionParameter (PatternEngine& liveEngine)
    : juce::RangedAudioParameter (juce::ParameterID { "activeChainSlot", 1 }, "Section"), engine (liveEngine)
{
}

SectionParameter::~SectionParameter() = default;

float SectionParameter::getValue() const { return value.load (std::memory_order_relaxed); }

void SectionParameter::setValue (float newValue) { value.store (newValue, std::memory_order_relaxed); }

float SectionParameter::getDefaultValue() const { return 0.0f; }

int SectionParameter::getNumSteps() const
{
    return juce::jmax (1, engine.getProjectSectionCount() + 1);
}

// JUCE writes the plug-in's LV2 description once, at build time, from a fresh
// instance with one section; a discrete parameter would be published as an
// enumeration of that instance's two steps, and hosts that honour it could
// never reach a third section. The description therefore shows a plain 0..1
// range, while the running plug-in keeps its discrete steps.
bool SectionParameter::isDiscrete() const { return ! Kadro::isDescriptionDumpRun(); }

bool SectionParameter::isBoolean() const { return false; }

int SectionParameter::indexForValue (float v, int steps) noexcept
{
    if (steps < 2 || ! std::isfinite (v))
        return 0;
    const auto index = (int) std::nearbyint ((double) v * (double) (steps - 1));
    return juce::jlimit (0, steps - 1, index);
}

float SectionParameter::valueForIndex (int index, int steps) noexcept
{
    if (steps < 2)
        return 0.0f;
    return (float) juce::jlimit (0, steps - 1, index) / (float) (steps - 1);
}

int SectionParameter::getSelectedIndex() const { return indexForValue (getValue(), getNumSteps()); }

float SectionParameter::getValueForIndex (int index) const { return valueForIndex (index, getNumSteps()); }

juce::String SectionParameter::sectionLabel (int index) const
{
    const auto name = engine.getProjectSectionName (index);
    return name.isEmpty() ? "Section " + juce::String (index + 1) : name;
}

juce::String SectionParameter::getText (float v, int) const
{
    const auto sections = engine.getProjectSectionCount();
    const auto index = indexForValue (v, getNumSteps());
    return index == sections ? juce::String (autoAdvanceText) : sectionLabel (index);
}

float SectionParameter::getValueForText (const juce::String& text) const
{
    const auto trimmed = text.trim();
    const auto sections = engine.getProjectSectionCount();
    const auto steps = getNumSteps();

    if (trimmed.equalsIgnoreCase (autoAdvanceText))
        return valueForIndex (sections, steps);

    for (int i = 0; i < sections; ++i)
        if (engine.getProjectSectionName (i).toUpperCase() == trimmed.toUpperCase())
            return valueForIndex (i, steps);

    // Leading decimal digits; anything unreadable counts as 0.
    const auto number = trimmed.getLargeIntValue();
    if (number >= 1)
        return valueForIndex ((int) juce::jmin<juce::int64> (number - 1, steps), steps);

    return 0.0f;
}

juce::StringArray SectionParameter::getAllValueStrings() const
{
    juce::StringArray strings;
    const auto sections = engine.getProjectSectionCount();
    for (int i = 0; i < sections; ++i)
        strings.add (sectionLabel (i));
    strings.add (autoAdvanceText);
    return strings;
}

// The parameter's own member, not a function's static: the host may ask for
// it first from its audio thread, where setting up a static would allocate.
const juce::NormalisableRange<float>& SectionParameter::getNormalisableRange() const { return range; }
