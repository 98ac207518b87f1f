#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace KadroTest
{
// Reads the X clipboard ("clipboard" or "primary" selection) the way another
// application does, through xclip, while this process's message loop runs so
// that its own selection owner can answer. Nothing when xclip is missing,
// fails or does not finish within the limit (only a hang reaches it).
std::optional<juce::String> readClipboardWithXclip (const juce::String& selection = "clipboard", int limitMs = 60000);

// Puts text on the X clipboard the way another application does: xclip
// takes the selection and serves it from the background until some other
// client (this process copying, for instance) takes it over, or the X server
// ends. Returns once the text can be read back; false when xclip is missing
// or fails, or the text cannot be read back within the limit.
bool writeClipboardWithXclip (const juce::String& text, const juce::String& selection = "clipboard",
                              int limitMs = 60000);
} // namespace KadroTest
