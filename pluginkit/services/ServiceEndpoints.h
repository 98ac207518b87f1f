#pragma once

#include <juce_core/juce_core.h>

// The build gives the base address of the maker's web service; a build without
// it still has a sane default.
#ifndef KADRO_SERVICE_BASE_URL
 #define KADRO_SERVICE_BASE_URL "https://services.mirale.audio"
#endif

namespace mirale::ServiceEndpoints
{
inline constexpr const char* heartbeatPath = "/api/telemetry/heartbeat";
inline constexpr const char* updateFeedPath = "/api/updates/kadro.json";
inline constexpr const char* supportPath = "/api/plugin-support";

// The base address this build talks to (no trailing slash).
inline juce::String defaultBaseUrl()
{
    return juce::String (KADRO_SERVICE_BASE_URL).trimCharactersAtEnd ("/");
}

// base + path, with exactly one slash between them.
inline juce::String join (const juce::String& baseUrl, const char* path)
{
    return baseUrl.trimCharactersAtEnd ("/") + "/" + juce::String (path).trimCharactersAtStart ("/");
}

inline juce::String heartbeatUrl (const juce::String& baseUrl = defaultBaseUrl())  { return join (baseUrl, heartbeatPath); }
inline juce::String updateFeedUrl (const juce::String& baseUrl = defaultBaseUrl()) { return join (baseUrl, updateFeedPath); }
inline juce::String supportUrl (const juce::String& baseUrl = defaultBaseUrl())    { return join (baseUrl, supportPath); }
} // namespace mirale::ServiceEndpoints
