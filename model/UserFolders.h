#pragma once

#include <juce_core/juce_core.h>

namespace Kadro::UserFolders
{
// The user configuration folder: JUCE's user application data folder
// (normally ~/.config). Everything the system keeps for the user lies in it.
juce::File getConfigFolder();

// Whether anything may be created in the configuration folder: its parent
// (normally the home folder) must exist as a folder. The system never creates
// a home folder; without one it keeps its settings, kits, patterns and the
// assistant bridge off, and says so once in the log.
bool isHomeUsable();

// Creates the folder and its missing parents. Inside the configuration folder
// this happens only while the home is usable, so nothing is ever created
// above the configuration folder's parent; elsewhere (a folder a caller chose
// itself) the folder is simply created. Ok when the folder exists afterwards.
juce::Result createFolder (const juce::File& folder);
} // namespace Kadro::UserFolders
