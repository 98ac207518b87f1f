#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>

// Reading a plug-in state chunk the host hands back: the chunk is JUCE's
// binary wrapping of an XML text ("VC2!", a 32-bit little-endian length, the
// UTF-8 text and a zero byte), whose patterns, chains and projects are JSON
// texts in attributes named payloadAttribute. Nothing here knows what the
// state means; PluginProcessorState.cpp does.
namespace Kadro::StateChunk
{
inline constexpr const char* payloadAttribute = "jsonPayload";

// The parsed document of a chunk, or null for anything that is not a state
// chunk or that JUCE's parser cannot be given safely.
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes);

// True unless a payload anywhere in the document holds chance lists that are
// not valid.
bool payloadsPassChanceCheck (const juce::XmlElement& root);

// Element names are compared without regard to case.
bool hasTag (const juce::XmlElement& element, const char* name);
const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name);

template <typename Visit>
void forEachChildNamed (const juce::XmlElement* parent, const char* name, Visit&& visit)
{
    if (parent == nullptr)
        return;
    for (auto* child = parent->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTag (*child, name))
            visit (*child);
}

// An integer as JUCE reads one, but in 64 bits and saturating.
juce::int64 readWideInteger (const juce::String& text);

// An integer attribute read wide and clamped into [low, high]; the default
// when the element does not have it.
int readIntAttribute (const juce::XmlElement& element, const char* name, int defaultValue,
                      int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max());

// True when the first character after leading white space is 1, t, T, y or Y.
bool readFlag (const juce::String& text);
} // namespace Kadro::StateChunk
