#pragma once

#include "model/PatternLibrary.h"

#include <juce_core/juce_core.h>

// Changes to the user patterns file's list as the editor's save, delete and
// rename make them. Each works on the file as read (its usable patterns and
// the entries the reader skipped) and leaves it ready to be written back:
// a skipped entry keeps its place between the same usable neighbours, and
// one that stood after a removed pattern moves up with the rest. Every
// pattern a change leaves alone keeps its entry as read, so it is written
// back exactly as it was; a renamed one keeps everything but its name and
// category.
//
// A user pattern is found by its key (name and category, trimmed, ignoring
// case; userPatternKeyMatches).
namespace EditorDetail
{
// Puts the pattern in place of the first pattern with its key; without one
// it goes to the end of the file.
void saveIntoUserPatterns (Kadro::UserPatternsFile& file, const Kadro::PatternData& pattern);

// Removes every pattern with the key; returns how many went.
int removeUserPatterns (Kadro::UserPatternsFile& file, const juce::String& name, const juce::String& category);

// Gives the first pattern with the old key the new name and category, in its
// place, and removes every other pattern that has the new key. False, and
// the file as it was, when no pattern has the old key.
bool renameUserPattern (Kadro::UserPatternsFile& file, const juce::String& oldName, const juce::String& oldCategory,
                        const juce::String& newName, const juce::String& newCategory);
} // namespace EditorDetail
