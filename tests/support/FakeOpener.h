#pragma once

#include <juce_core/juce_core.h>

namespace KadroTest
{
// Puts a stand-in "xdg-open" first on PATH for the object's lifetime. Each
// run records its argument count and arguments, one per line, as a call of
// its own, so tests see exactly what a link click or a folder reveal would
// have handed to the desktop. Restores PATH and removes its folder afterwards.
class FakeOpener
{
public:
    FakeOpener();
    ~FakeOpener();

    FakeOpener (const FakeOpener&) = delete;
    FakeOpener& operator= (const FakeOpener&) = delete;

    // The next recorded call ({ count, arguments... }), oldest first, or an
    // empty array when none arrives within the limit. The message loop runs
    // while waiting.
    juce::StringArray waitForArguments (int limitMs = 10000);

    // True when no call is recorded within the wait (for clicks that must
    // open nothing).
    bool noCallWithin (int ms = 300);

    // A folder of the fake's own that exists (a target the opener accepts).
    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::Array<juce::File> recordedCalls() const;

    juce::File folder, calls;
    juce::String previousPath;
    bool hadPath = false;
};
} // namespace KadroTest
