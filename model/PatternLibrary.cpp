#include "PatternLibrary.h"
#include "UserFolders.h"

#include "JsonText.h"
#include "Limits.h"

#include "pluginkit/services/SafeFileReader.h"
#include "pluginkit/services/SafeFileWriter.h"
#include "pluginkit/services/ScopedUserLock.h"

#include "BinaryData.h"

namespace Kadro
{
namespace
{
std::vector<PatternData> patternsOf (const juce::var& root)
{
    std::vector<PatternData> patterns;

    if (const auto* elements = root.getArray())
    {
        patterns.reserve ((size_t) elements->size());

        for (const auto& element : *elements)
            patterns.push_back (PatternData::fromJson (element));
    }

    return patterns;
}
} // namespace

std::vector<PatternData> parsePatternLibrary (const juce::String& jsonText)
{
    juce::var root;
    return JsonText::parse (jsonText, root) ? patternsOf (root) : std::vector<PatternData>();
}

const std::vector<PatternData>& factoryPatterns()
{
    // Parsed once per process, when first needed (thread-safe), and then
    // only read: every engine of every instance starts from the same
    // embedded library.
    static const std::vector<PatternData> patterns = []
    {
        juce::var root;
        return JsonText::parseEmbedded (BinaryData::patterns_json, (size_t) BinaryData::patterns_jsonSize, root)
                   ? patternsOf (root)
                   : std::vector<PatternData>();
    }();
    return patterns;
}

std::vector<PatternData> loadFactoryPatterns()
{
    return factoryPatterns();
}

UserPatternsFile readUserPatternsFile (const juce::File& file)
{
    UserPatternsFile result;
    juce::MemoryBlock bytes;
    const auto read = mirale::SafeFileReader::read (file, Limits::maxUserPatternsFileBytes, bytes,
                                                    mirale::SafeFileReader::Links::follow);

    if (read.failure == mirale::SafeFileReader::Failure::missing)
        return result;

    result.state = UserPatternsFile::State::unusable;

    if (! read.ok())
    {
        juce::Logger::writeToLog ("Kadro: user patterns are off: " + file.getFullPathName()
                                  + " is not a readable regular file of at most 4 MiB; it is left untouched");
        return result;
    }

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
        result.entriesAsRead.push_back (element);
    }

    return result;
}

namespace
{
juce::String listToText (const std::vector<PatternData>& patterns,
                         const std::vector<UserPatternsFile::SkippedEntry>& keptEntries,
                         const std::vector<juce::var>& entriesAsRead)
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
        const bool asRead = i < entriesAsRead.size() && ! entriesAsRead[i].isVoid();
        list.add (asRead ? entriesAsRead[i] : patterns[i].toJson (true));
    }

    while (kept < keptEntries.size())
        list.add (keptEntries[kept++].entry);

    return JsonText::toSingleLine (juce::var (list));
}

// The threads of this process take turns at the file before they take the
// per-user lock, which keeps out only other processes.
mirale::ProcessTurn& userPatternsTurn()
{
    static mirale::ProcessTurn turn;
    return turn;
}

// Once a wait ran out with the lock kept by another process, the next takers
// only try it once until it is had again (see changeUserPatternsFile).
mirale::ScopedUserLock lockUserPatterns (int timeoutMs)
{
    return mirale::ScopedUserLock (userPatternsTurn(), userPatternsLockName, timeoutMs,
                                   mirale::ScopedUserLock::Wait::onceWhileKept);
}

// Writes the file while `lock`, the file's lock, is held: every write of the
// file holds it, so the temporary files of writes that were killed midway
// are removed on the way.
bool writeText (const juce::File& file, const juce::String& text, const mirale::ScopedUserLock& lock)
{
    // The next read must take what is written here.
    if (static_cast<long long> (text.getNumBytesAsUTF8()) > Limits::maxUserPatternsFileBytes)
        return false;

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && UserFolders::createFolder (folder).failed())
        return false;

    // A failed or cut write leaves the previous file as it was.
    auto options = mirale::SafeFileWriter::Options::document();
    options.lockOfEveryWriter = &lock;
    return mirale::SafeFileWriter::writeText (file, text, options).ok();
}

bool writeTextUnderLock (const juce::File& file, const juce::String& text)
{
    const auto lock = lockUserPatterns (userPatternsLockTimeoutMs);
    return lock.isHeld() && writeText (file, text, lock);
}
} // namespace

juce::String userPatternsToText (const std::vector<PatternData>& patterns,
                                 const std::vector<UserPatternsFile::SkippedEntry>& keptEntries)
{
    return listToText (patterns, keptEntries, {});
}

juce::String userPatternsToText (const UserPatternsFile& contents)
{
    return listToText (contents.patterns, contents.skippedEntries, contents.entriesAsRead);
}

bool writeUserPatternsFile (const juce::File& file,
                            const std::vector<PatternData>& patterns,
                            const std::vector<UserPatternsFile::SkippedEntry>& keptEntries)
{
    return writeTextUnderLock (file, userPatternsToText (patterns, keptEntries));
}

bool writeUserPatternsFile (const juce::File& file, const UserPatternsFile& contents)
{
    return writeTextUnderLock (file, userPatternsToText (contents));
}

UserPatternsFile readUserPatternsFromDisk()
{
    return readUserPatternsFile (getUserPatternsFile());
}

UserPatternsChange changeUserPatternsFile (const std::function<bool (UserPatternsFile&)>& change, int lockTimeoutMs)
{
    const auto locks = lockUserPatterns (lockTimeoutMs);

    if (! locks.isHeld())
        return locks.timedOut() ? UserPatternsChange::busy : UserPatternsChange::failed;

    const auto file = getUserPatternsFile();
    auto contents = readUserPatternsFile (file);

    if (contents.state == UserPatternsFile::State::unusable)
        return UserPatternsChange::unusable;

    if (! change (contents))
        return UserPatternsChange::unchanged;

    return writeText (file, userPatternsToText (contents), locks) ? UserPatternsChange::done : UserPatternsChange::failed;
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
    // Every pattern is written from the list given; only the skipped entries
    // of the file stay as they were read.
    const auto replaceList = [&patterns] (Kadro::UserPatternsFile& contents)
    {
        contents.patterns = patterns;
        contents.entriesAsRead.clear();
        return true;
    };

    return Kadro::changeUserPatternsFile (replaceList) == Kadro::UserPatternsChange::done;
}

bool userPatternKeyMatches (const Kadro::PatternData& pattern, const juce::String& name, const juce::String& category)
{
    return Kadro::toJuceString (pattern.name).trim().equalsIgnoreCase (name)
        && Kadro::toJuceString (pattern.section).trim().equalsIgnoreCase (category.trim());
}
