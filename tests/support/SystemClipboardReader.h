#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace KadroTest
{
// Reads the X clipboard ("clipboard" or "primary" selection) the way another
// application does, through xclip, while this process's message loop runs so
// that its own selection owner can answer. Nothing when xclip is missing,
// fails or does not finish within the limit.
std::optional<juce::String> readClipboardWithXclip (const juce::String& selection = "clipboard", int limitMs = 5000);
} // namespace KadroTest
