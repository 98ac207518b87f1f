#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>

namespace KadroTest
{
// Points HOME at a fresh temporary folder for the lifetime of the object, so
// the user configuration folder (resolved by JUCE from ~/.config) is the
// test's own. Restores HOME and deletes the folder afterwards.
class ScopedTempHome
{
public:
    ScopedTempHome()
    {
        const char* old = std::getenv ("HOME");
        hadHome = old != nullptr;
        if (hadHome)
            previousHome = old;

        // A unique name: test processes run side by side.
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kadro-test-home-" + juce::Uuid().toString());
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempHome()
    {
        if (hadHome)
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
        home.deleteRecursively (false);
    }

    ScopedTempHome (const ScopedTempHome&) = delete;
    ScopedTempHome& operator= (const ScopedTempHome&) = delete;

    const juce::File& getHome() const noexcept { return home; }

    // The configuration folder JUCE resolves for this HOME.
    static juce::File configFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

private:
    juce::File home;
    juce::String previousHome;
    bool hadHome = false;
};
} // namespace KadroTest
