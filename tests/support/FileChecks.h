#pragma once

#include <juce_core/juce_core.h>

#include <string>

#include <sys/stat.h>

namespace KadroTest
{
// The file's bytes exactly as on disk ("<unreadable>" when it cannot be read).
inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return "<unreadable>";
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// The permission bits of the path itself (a link is not followed); -1 when missing.
inline int modeOf (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<int> (info.st_mode & 07777);
}

inline bool isLink (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

// Every name in the folder, hidden ones included, sorted: what a test checks
// to see that no temporary file was left behind.
inline juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
        names.add (entry.getFileName());
    names.sort (false);
    return names;
}
} // namespace KadroTest
