#include "editor/detail/UserPatternList.h"

#include <algorithm>

namespace EditorDetail
{
namespace
{
// Drops the usable patterns marked for removal. A skipped entry stood after
// `position` usable patterns; afterwards it stands after those of them that
// remain, so it keeps its surviving neighbours.
void removeMarked (Kadro::UserPatternsFile& file, const std::vector<bool>& removed)
{
    for (auto& kept : file.skippedEntries)
    {
        const auto end = (size_t) juce::jlimit (0, (int) removed.size(), kept.position);
        kept.position = (int) std::count (removed.begin(), removed.begin() + (std::ptrdiff_t) end, false);
    }

    std::vector<Kadro::PatternData> remaining;
    std::vector<juce::var> remainingAsRead;
    remaining.reserve (file.patterns.size());
    for (size_t i = 0; i < file.patterns.size(); ++i)
        if (! removed[i])
        {
            remaining.push_back (std::move (file.patterns[i]));
            remainingAsRead.push_back (i < file.entriesAsRead.size() ? file.entriesAsRead[i] : juce::var());
        }
    file.patterns = std::move (remaining);
    file.entriesAsRead = std::move (remainingAsRead);
}

// The entry as read of pattern i: its JSON object, or null when there is none.
juce::DynamicObject* entryAsRead (Kadro::UserPatternsFile& file, size_t i)
{
    return i < file.entriesAsRead.size() ? file.entriesAsRead[i].getDynamicObject() : nullptr;
}
} // namespace

void saveIntoUserPatterns (Kadro::UserPatternsFile& file, const Kadro::PatternData& pattern)
{
    const auto name = Kadro::toJuceString (pattern.name).trim();
    const auto category = Kadro::toJuceString (pattern.section).trim();
    auto& list = file.patterns;

    const auto same = std::find_if (list.begin(), list.end(), [&] (const Kadro::PatternData& p)
                                    { return userPatternKeyMatches (p, name, category); });
    if (same != list.end())
    {
        // The saved pattern is written from what it is now.
        const auto index = (size_t) std::distance (list.begin(), same);
        *same = pattern;
        if (index < file.entriesAsRead.size())
            file.entriesAsRead[index] = juce::var();
    }
    else
        list.push_back (pattern); // after every skipped entry too: the end of the file
}

int removeUserPatterns (Kadro::UserPatternsFile& file, const juce::String& name, const juce::String& category)
{
    const auto n = name.trim();
    std::vector<bool> removed;
    removed.reserve (file.patterns.size());
    for (const auto& p : file.patterns)
        removed.push_back (userPatternKeyMatches (p, n, category));

    const auto count = (int) std::count (removed.begin(), removed.end(), true);
    if (count > 0)
        removeMarked (file, removed);
    return count;
}

bool renameUserPattern (Kadro::UserPatternsFile& file, const juce::String& oldName, const juce::String& oldCategory,
                        const juce::String& newName, const juce::String& newCategory)
{
    const auto on = oldName.trim(), nn = newName.trim();
    auto& list = file.patterns;
    const auto first = std::find_if (list.begin(), list.end(), [&] (const Kadro::PatternData& p)
                                     { return userPatternKeyMatches (p, on, oldCategory); });
    if (first == list.end())
        return false;

    const auto j = (size_t) std::distance (list.begin(), first);
    std::vector<bool> removed (list.size(), false);
    for (size_t i = 0; i < list.size(); ++i)
        removed[i] = i != j && userPatternKeyMatches (list[i], nn, newCategory);

    list[j].name = nn.toStdString();
    list[j].section = newCategory.trim().toStdString();

    // Everything else of the entry stays as it was read (keys the reader does
    // not know included); only its name and category change.
    if (auto* asRead = entryAsRead (file, j))
    {
        auto renamed = asRead->clone();
        renamed->setProperty ("name", Kadro::toJuceString (list[j].name));
        renamed->setProperty ("section", Kadro::toJuceString (list[j].section));
        file.entriesAsRead[j] = juce::var (renamed.get());
    }

    removeMarked (file, removed);
    return true;
}
} // namespace EditorDetail
