/*
 * Returns the first regular, executable file called `name` found in the PATH folders, taken in
 * order. Names containing '/' are refused, and empty or relative PATH entries are skipped, so the
 * current folder is never searched.
 */
#include "ProgramLookup.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale
{
juce::String findProgramOnPath (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};

    const auto* pathVariable = std::getenv ("PATH");
    const juce::String path = pathVariable != nullptr ? juce::String::fromUTF8 (pathVariable)
                                                      : juce::String ("/usr/local/bin:/usr/bin:/bin");

    for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
    {
        if (folder.isEmpty() || ! folder.startsWithChar ('/'))
            continue;

        // Trailing slashes are trimmed, so "/usr/bin/" and "xdg-open" give "/usr/bin/xdg-open".
        const auto candidate = folder.trimCharactersAtEnd ("/") + "/" + name;
        struct stat info {};

        if (::stat (candidate.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
            && ::access (candidate.toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}
} // namespace mirale
