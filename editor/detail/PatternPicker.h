#pragma once

#include "model/PatternData.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Browser indices of patterns: a pattern's index in the live engine's pattern
// library (factory patterns, then user patterns in file order); -2 stands for
// the browser's "Init / Empty" entry and -1 for no pattern.
namespace EditorDetail
{
constexpr int initEmptyPickerIndex = -2;
constexpr int noPickerIndex = -1;

// The empty chain pattern: "Init" in "Basic Patterns", no rows, one pass.
// Wherever a chain would be left empty the editor puts one there.
Kadro::PatternData makeEmptyChainPattern();

// The browser index of a pattern, found by its trimmed name and category
// (exact, case-sensitive; the first match wins); -2 for the empty starting
// pattern, -1 when either text is empty or nothing matches.
int findPatternPickerIndex (const std::vector<Kadro::PatternData>& library, const Kadro::PatternData& pattern);

// The categories a user pattern can be saved under, for the name prompt:
// the preferred one first, then "User", then the library's categories (in
// the order given); each trimmed, blank ones left out, and a text equal to
// an earlier one ignoring case left out.
std::vector<juce::String> buildPatternCategoryChoices (const std::vector<std::string>& librarySections,
                                                       const juce::String& preferred);
} // namespace EditorDetail
