#pragma once

#include <juce_core/juce_core.h>

namespace KadroTest
{
// Collects the lines written to JUCE's logger (from any thread) while it
// lives, and puts the previous logger back afterwards.
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    LogCapture (const LogCapture&) = delete;
    LogCapture& operator= (const LogCapture&) = delete;

    juce::StringArray lines() const
    {
        const juce::ScopedLock sl (lock);
        return captured;
    }

    bool contains (const juce::String& line) const { return lines().contains (line); }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        captured.clear();
    }

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        captured.add (message);
    }

private:
    juce::Logger* previous = nullptr;
    juce::CriticalSection lock;
    juce::StringArray captured;
};
} // namespace KadroTest
