#pragma once

#include <juce_graphics/juce_graphics.h>

// The texts and colours of the section knobs' value labels. Pure functions of
// the knob value (taken as a single-precision float).
namespace EditorDetail
{
// "Robot" below 0.15, "Tight" below 0.4, "Human" below 0.6, "Loose" below
// 0.85, else "Drunk".
juce::String humanizeWord (float value);

// The value as the whole percent the project file stores (rounded, clamped
// to 0-100) followed by "%", so the knob and the file agree.
juce::String percentText (float value);

// The label of the speed step round(value), clamped to the five steps.
juce::String speedLabel (float value);
int speedStepForValue (float value);

// Drift: accentMain towards accentWarning as the value goes from 0 to 1.
juce::Colour driftColour (float value);

// Chaos: accentLavender towards accentWarning up to 0.65, then towards
// accentDanger up to 1.
juce::Colour chaosColour (float value);
} // namespace EditorDetail
