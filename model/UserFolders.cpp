/*
 * Locates the user configuration folder and only allows folders to be created inside it when the
 * home folder exists, so a missing home is never created.
 */
#include "UserFolders.h"

#include <atomic>

namespace Kadro::UserFolders
{
juce::File getConfigFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

bool isHomeUsable()
{
    const auto home = getConfigFolder().getParentDirectory();

    if (home.isDirectory())
        return true;

    // Once per process: a missing home stays missing for the whole session,
    // and every store asks.
    static std::atomic<bool> reported { false };

    // The exchange lets only the first failing call write to the log, even when threads race.
    if (! reported.exchange (true))
        juce::Logger::writeToLog ("Mirale: the home folder " + home.getFullPathName()
                                  + " does not exist; settings, user kits, user patterns and the assistant bridge stay off");

    return false;
}

juce::Result createFolder (const juce::File& folder)
{
    const auto config = getConfigFolder();

    // Folders outside the configuration folder skip the home check and are created directly.
    if ((folder == config || folder.isAChildOf (config)) && ! isHomeUsable())
        return juce::Result::fail ("No usable home folder: " + config.getParentDirectory().getFullPathName());

    return folder.createDirectory();
}
} // namespace Kadro::UserFolders
