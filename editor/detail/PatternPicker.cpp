/*
 * Maps patterns to pattern-browser indices and builds the category list for saving. The empty
 * chain pattern made here is the one isInitPattern recognises, which findPatternPickerIndex checks
 * before scanning the library.
 */
#include "editor/detail/PatternPicker.h"

#include "editor/detail/PatternCompare.h"

namespace EditorDetail
{
Kadro::PatternData makeEmptyChainPattern()
{
    Kadro::PatternData pattern;
    pattern.name = "Init";
    pattern.section = "Basic Patterns";
    return pattern;
}

int findPatternPickerIndex (const std::vector<Kadro::PatternData>& library, const Kadro::PatternData& pattern)
{
    // Checked before the library scan, so a library entry named Init in Basic Patterns is never
    // returned for the empty pattern.
    if (isInitPattern (pattern))
        return initEmptyPickerIndex;

    const auto name = Kadro::toJuceString (pattern.name).trim();
    const auto category = Kadro::toJuceString (pattern.section).trim();
    if (name.isEmpty() || category.isEmpty())
        return noPickerIndex;

    for (size_t i = 0; i < library.size(); ++i)
        if (Kadro::toJuceString (library[i].name).trim() == name
            && Kadro::toJuceString (library[i].section).trim() == category)
            return (int) i;

    return noPickerIndex;
}

std::vector<juce::String> buildPatternCategoryChoices (const std::vector<std::string>& librarySections,
                                                       const juce::String& preferred)
{
    std::vector<juce::String> choices;
    const auto add = [&choices] (const juce::String& text)
    {
        // The first spelling wins: a preferred "user" is kept and the later "User" dropped.
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return;
        for (const auto& choice : choices)
            if (choice.equalsIgnoreCase (trimmed))
                return;
        choices.push_back (trimmed);
    };

    add (preferred);
    add ("User");
    for (const auto& section : librarySections)
        add (Kadro::toJuceString (section));
    return choices;
}
} // namespace EditorDetail
