#include "PatternLibrary.h"
#include "UserFolders.h"

#include "JsonText.h"

#include "pluginkit/services/SafeFileWriter.h"

#include "BinaryData.h"

namespace Kadro
{
std::vector<PatternData> parsePatternLibrary (const juce::String& jsonText)
{
    std::vector<PatternData> patterns;
    juce::var root;

    if (! JsonText::parse (jsonText, root))
        return patterns;

    if (const auto* elements = root.getArray())
    {
        patterns.reserve ((size_t) elements->size());

        for (const auto& element : *elements)
            patterns.push_back (PatternData::fromJson (element));
    }

    return patterns;
}

std::vector<PatternData> loadFactoryPatterns()
{
    return parsePatternLibrary (juce::String::fromUTF8 (BinaryData::patterns_json, BinaryData::patterns_jsonSize));
}

UserPatternsFile readUserPatternsFile (const juce::File& file)
{
    UserPatternsFile result;

    if (! file.exists())
        return result;

    result.state = UserPatternsFile::State::unusable;
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return result;

    // JUCE's text loading: UTF-8, or UTF-16 when a byte-order mark says so.
    const auto text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));

    if (text.trim().isEmpty())
    {
        // A blank file holds nothing that a save could lose.
        result.state = UserPatternsFile::State::loaded;
        return result;
    }

    juce::var root;

    if (! JsonText::parse (text, root) || ! root.isArray())
        return result;

    result.state = UserPatternsFile::State::loaded;

    for (const auto& element : *root.getArray())
    {
        const auto skip = [&result, &element]
        {
            result.skippedEntries.push_back ({ static_cast<int> (result.patterns.size()), element });
        };

        if (! element.isObject() || element.getDynamicObject() == nullptr
            || PatternData::validateProbabilities (element).failed())
        {
            skip();
            continue;
        }

        auto pattern = PatternData::fromJson (element);

        if (toJuceString (pattern.name).trim().isEmpty())
        {
            skip();
            continue;
        }

        if (toJuceString (pattern.section).trim().isEmpty())
            pattern.section = "User";

        result.patterns.push_back (std::move (pattern));
    }

    return result;
}

juce::String userPatternsToText (const std::vector<PatternData>& patterns,
                                 const std::vector<UserPatternsFile::SkippedEntry>& keptEntries)
{
    juce::Array<juce::var> list;
    size_t kept = 0;

    const auto addKeptUpTo = [&] (int position)
    {
        while (kept < keptEntries.size() && keptEntries[kept].position <= position)
            list.add (keptEntries[kept++].entry);
    };

    for (size_t i = 0; i < patterns.size(); ++i)
    {
        addKeptUpTo (static_cast<int> (i));
        list.add (patterns[i].toJson (true));
    }

    while (kept < keptEntries.size())
        list.add (keptEntries[kept++].entry);

    return JsonText::toSingleLine (juce::var (list));
}

bool writeUserPatternsFile (const juce::File& file,
                            const std::vector<PatternData>& patterns,
                            const std::vector<UserPatternsFile::SkippedEntry>& keptEntries)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && UserFolders::createFolder (folder).failed())
        return false;

    // A failed or cut write leaves the previous file as it was.
    const auto options = mirale::SafeFileWriter::Options::document();
    return mirale::SafeFileWriter::writeText (file, userPatternsToText (patterns, keptEntries), options).ok();
}

UserPatternsFile readUserPatternsFromDisk()
{
    return readUserPatternsFile (getUserPatternsFile());
}
} // namespace Kadro

juce::File getUserPatternsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("MIRALE")
        .getChildFile ("Kadro")
        .getChildFile ("user_patterns.json");
}

std::vector<Kadro::PatternData> loadUserPatternsFromDisk()
{
    return Kadro::readUserPatternsFromDisk().patterns;
}

bool saveUserPatternsToDisk (const std::vector<Kadro::PatternData>& patterns)
{
    const auto file = getUserPatternsFile();
    const auto current = Kadro::readUserPatternsFile (file);

    if (current.state == Kadro::UserPatternsFile::State::unusable)
        return false;

    return Kadro::writeUserPatternsFile (file, patterns, current.skippedEntries);
}

bool userPatternKeyMatches (const Kadro::PatternData& pattern, const juce::String& name, const juce::String& category)
{
    return Kadro::toJuceString (pattern.name).trim().equalsIgnoreCase (name)
        && Kadro::toJuceString (pattern.section).trim().equalsIgnoreCase (category.trim());
}
