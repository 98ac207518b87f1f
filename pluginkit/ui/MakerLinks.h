#pragma once

#include <juce_core/juce_core.h>

// Addresses of the maker's public web pages that the dialogs link to. They
// are opened through DesktopOpener only.
namespace mirale::MakerLinks
{
inline constexpr const char* webSite = "https://mirale.audio";

// The web site's page at the given path ("/terms/").
inline juce::String page (const char* path)
{
    return juce::String (webSite) + path;
}

inline juce::String homePage()        { return page ("/"); }
inline juce::String contactPage()     { return page ("/contact/"); }
inline juce::String mcpSetupPage()    { return page ("/mcp/"); }
inline juce::String termsPage()       { return page ("/terms/"); }
inline juce::String noticesPage()     { return page ("/terms/#third-party-notices"); }
inline juce::String communityInvite() { return "https://discord.gg/mirale"; }
} // namespace mirale::MakerLinks
