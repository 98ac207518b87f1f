#pragma once

#include <juce_core/juce_core.h>

namespace mirale
{
// The full path of an outside program as the shell would find it: the first
// regular, executable file of that name in a folder of PATH (absolute folders
// only; "/usr/local/bin:/usr/bin:/bin" when PATH is not set). Empty when there
// is none. Looking the program up before starting it lets callers report a
// missing program: a fork followed by a failing exec looks like a started
// program that ended at once.
juce::String findProgramOnPath (const juce::String& name);
} // namespace mirale
