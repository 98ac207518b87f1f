/*
 * Prepends a temporary folder holding a shell script named xdg-open to PATH, so each run of it
 * leaves one file of arguments in a calls folder. recordedCalls lists the finished files oldest
 * first. waitForArguments and noCallWithin poll that list while the message loop runs. The
 * destructor restores PATH and deletes the folder.
 */
#include "support/FakeOpener.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <sys/stat.h>

namespace KadroTest
{
FakeOpener::FakeOpener()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("kadro-fake-opener-" + juce::Uuid().toString());
    calls = folder.getChildFile ("calls");
    calls.createDirectory();

    const auto bin = folder.getChildFile ("bin");
    bin.createDirectory();

    // One file per call, named by the time of the call so that they sort in
    // call order; written aside and moved in, so a reader never sees half.
    const auto script = bin.getChildFile ("xdg-open");
    // The shell's pid ends each name, so two calls in the same nanosecond still get different
    // files.
    script.replaceWithText ("#!/bin/sh\n"
                            "f=\"" + calls.getFullPathName() + "/$(date +%s%N)-$$\"\n"
                            "printf '%s\\n' \"$#\" \"$@\" > \"$f.part\" && mv \"$f.part\" \"$f.call\"\n",
                            false, false, "\n");
    ::chmod (script.getFullPathName().toRawUTF8(), 0755);

    const auto* path = std::getenv ("PATH");
    // Remembers whether PATH was unset, not merely empty, so the destructor can unset it again.
    hadPath = path != nullptr;
    previousPath = hadPath ? path : "";
    ::setenv ("PATH", (bin.getFullPathName() + (hadPath ? ":" + previousPath : juce::String())).toRawUTF8(), 1);
}

FakeOpener::~FakeOpener()
{
    if (hadPath)
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
    else
        ::unsetenv ("PATH");

    folder.deleteRecursively (false);
}

juce::Array<juce::File> FakeOpener::recordedCalls() const
{
    // Only finished calls count; a ".part" file still being written is skipped.
    auto files = calls.findChildFiles (juce::File::findFiles, false, "*.call");
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return files;
}

juce::StringArray FakeOpener::waitForArguments (int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    for (;;)
    {
        const auto files = recordedCalls();

        if (! files.isEmpty())
        {
            auto lines = juce::StringArray::fromLines (files.getFirst().loadFileAsString());
            lines.removeEmptyStrings (false);
            // Deleting the file consumes the call, so the next wait returns the following one.
            files.getFirst().deleteFile();
            return lines;
        }

        if (juce::Time::getMillisecondCounter() >= end)
            return {};

        // Lets the code under test keep running between polls, 10 ms at a time.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

bool FakeOpener::noCallWithin (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    // Any call still recorded and not yet taken also makes this false.
    return recordedCalls().isEmpty();
}
} // namespace KadroTest
