#pragma once

#include <juce_core/juce_core.h>

namespace mirale
{
// True for a JSON object. juce::var::isObject() is also true for arrays (its
// array type derives from the object type), so the services test for a
// DynamicObject instead.
inline bool isJsonObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}
} // namespace mirale
