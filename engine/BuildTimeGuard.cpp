#include "engine/BuildTimeGuard.h"

#include <juce_core/juce_core.h>

namespace Kadro
{
bool isDescriptionDumpRun()
{
    static const bool dumping = []
    {
        const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        return exe.getFileName().startsWith ("juce_lv2_helper");
    }();

    return dumping;
}
} // namespace Kadro
