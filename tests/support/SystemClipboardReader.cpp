#include "support/SystemClipboardReader.h"

#include <juce_events/juce_events.h>

namespace KadroTest
{
std::optional<juce::String> readClipboardWithXclip (const juce::String& selection, int limitMs)
{
    juce::ChildProcess xclip;

    if (! xclip.start (juce::StringArray { "xclip", "-selection", selection, "-o" }, juce::ChildProcess::wantStdOut))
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

    const auto text = xclip.readAllProcessOutput();

    if (xclip.getExitCode() != 0)
        return std::nullopt;

    return text;
}
} // namespace KadroTest
