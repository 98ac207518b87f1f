#include "support/SystemClipboardReader.h"

#include <juce_events/juce_events.h>

namespace KadroTest
{
std::optional<juce::String> readClipboardWithXclip (const juce::String& selection, int limitMs)
{
    // xclip writes into a file rather than a pipe: a pipe that nobody reads
    // while the message loop runs would stop xclip at its first 64 KB.
    juce::TemporaryFile output;
    juce::ChildProcess xclip;

    if (! xclip.start (juce::StringArray { "sh", "-c", "exec xclip -selection \"$1\" -o > \"$2\"", "sh", selection,
                                           output.getFile().getFullPathName() },
                       0))
        return std::nullopt;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (xclip.isRunning())
    {
        if (juce::Time::getMillisecondCounter() >= end)
        {
            xclip.kill();
            return std::nullopt;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    if (xclip.getExitCode() != 0)
        return std::nullopt;

    return output.getFile().loadFileAsString();
}

bool writeClipboardWithXclip (const juce::String& text, const juce::String& selection, int limitMs)
{
    juce::TemporaryFile input;

    if (! input.getFile().replaceWithText (text, false, false, nullptr))
        return false;

    // The first xclip process forks its selection server into the
    // background and ends.
    juce::ChildProcess xclip;

    if (! xclip.start (juce::StringArray { "xclip", "-selection", selection, "-i", input.getFile().getFullPathName() }, 0))
        return false;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (xclip.isRunning())
    {
        if (juce::Time::getMillisecondCounter() >= end)
        {
            xclip.kill();
            return false;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    if (xclip.getExitCode() != 0)
        return false;

    // The background process takes the selection after the first one ended,
    // later on a loaded machine: until then a read gets what was there before.
    for (;;)
    {
        const auto readBack = readClipboardWithXclip (selection, limitMs);

        if (readBack.has_value() && *readBack == text)
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}
} // namespace KadroTest
