#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PatternEngine;

// The host parameter "activeChainSlot" ("Section") that chooses the playing
// section: one step per section of the song, then a last "Auto-Advance" step
// that follows the host position through the whole song. Its steps follow the
// live engine's sections, so the value is a normalised 0..1 index.
class SectionParameter : public juce::RangedAudioParameter
{
public:
    explicit SectionParameter (PatternEngine& liveEngine);
    ~SectionParameter() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // The step index of a value: round(value × (steps − 1)), ties to even,
    // clamped to the steps; 0 with fewer than two steps.
    static int indexForValue (float value, int steps) noexcept;
    // The value of a step index: min(index, steps − 1) / (steps − 1).
    static float valueForIndex (int index, int steps) noexcept;

    int getSelectedIndex() const;
    float getValueForIndex (int index) const;

private:
    juce::String sectionLabel (int index) const;

    PatternEngine& engine;
    std::atomic<float> value { 0.0f };
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 0.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionParameter)
};
