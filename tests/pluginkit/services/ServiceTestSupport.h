#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace KadroTest
{
// Runs the message loop until the condition holds or the limit passes;
// returns the condition's last value. Worker threads deliver their results as
// messages, so tests wait here instead of sleeping.
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

// Runs the message loop for a while (lets queued messages and timers run).
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Catches JUCE's log line for a thread that had to be killed because it did
// not end within its owner's stop wait.
class ForcedThreadKillWatcher : public juce::Logger
{
public:
    ForcedThreadKillWatcher()  { previous = juce::Logger::getCurrentLogger(); juce::Logger::setCurrentLogger (this); }
    ~ForcedThreadKillWatcher() override { juce::Logger::setCurrentLogger (previous); }

    bool sawForcedKill() const { const juce::ScopedLock sl (lock); return forcedKill; }

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);

        if (message.contains ("killing thread by force"))
            forcedKill = true;
    }

private:
    juce::Logger* previous = nullptr;
    juce::CriticalSection lock;
    bool forcedKill = false;
};

// The key names of a JSON object in their order.
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}
} // namespace KadroTest
