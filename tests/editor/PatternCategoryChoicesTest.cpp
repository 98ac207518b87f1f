// The categories the name prompt offers when a user pattern is saved or given
// a new name.

#include "editor/detail/PatternPicker.h"

#include <gtest/gtest.h>

namespace
{
TEST (PatternCategoryChoices, PreferredFirstThenUserThenTheLibrary)
{
    const struct
    {
        const char* preferred;
        std::vector<std::string> library;
        std::vector<juce::String> expected;
    } cases[] = {
        { "User", { "Basic Patterns", "House" }, { "User", "Basic Patterns", "House" } },
        { "  Grooves ", { "Basic Patterns", "grooves", "House" }, { "Grooves", "User", "Basic Patterns", "House" } },
        { "", { "user", " ", "Techno" }, { "User", "Techno" } },
        { "house", { "House", "HOUSE", "User" }, { "house", "User" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EditorDetail::buildPatternCategoryChoices (c.library, c.preferred), c.expected) << c.preferred;
}
} // namespace
