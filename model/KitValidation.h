#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One problem found by the strict kit check: where it is (a JSON path from
// "$", e.g. "$.instruments.BD.notes[3]") and a fixed sentence.
struct OutputProfileValidationError
{
    juce::String path;
    juce::String message;
};

// Strict check of a kit object submitted from outside (without its "id").
// Collects every problem in the order the checks run; an empty list means the
// kit is valid. Pure: changes nothing.
std::vector<OutputProfileValidationError> validateOutputProfileJson (const juce::var& profile);

// Appends one record with copies of both texts.
void addOutputProfileValidationError (std::vector<OutputProfileValidationError>& errors,
                                      const juce::String& path,
                                      const juce::String& message);
