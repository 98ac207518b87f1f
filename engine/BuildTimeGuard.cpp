#include "engine/BuildTimeGuard.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace Kadro
{
bool isDescriptionDumpRun()
{
    static const bool dumping = []
    {
        // The program that loaded us (JUCE's "current executable" would name
        // the plug-in library itself).
        const auto exe = juce::File ("/proc/self/exe").getLinkedTarget();
        const bool isHelper = exe.getFileName().startsWith ("juce_lv2_helper");

        if (isHelper)
        {
            // The helper builds the editor, and the first font lookup makes
            // fontconfig write its cache below ~/.cache. Send that to a
            // scratch folder so a build never writes into the builder's home.
            const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getNonexistentChildFile ("kadro-lv2-description", "", false);
            scratch.createDirectory();
            ::setenv ("XDG_CACHE_HOME", scratch.getFullPathName().toRawUTF8(), 1);
        }

        return isHelper;
    }();

    return dumping;
}
} // namespace Kadro
