// Every host parameter set through the LV2 host (patch:Set on the control
// port) reaches the plug-in and comes back in its saved state.

#include "lv2host/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";
constexpr const char* stateProperty = "urn:mirale:kadro:StateString";

// JUCE's base-64 text form: the byte count, a full stop, then six bits per
// character, least significant first, from JUCE's own table.
std::string fromJuceBase64 (const std::string& text)
{
    static constexpr const char* table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    size_t position = 0;
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const char* found = std::strchr (table, text[i]);
        if (found == nullptr || text[i] == 0)
            continue;
        const int value = (int) (found - table);
        for (int bit = 0; bit < 6; ++bit, ++position)
            if (((value >> bit) & 1) && position / 8 < bytes.size())
                bytes[position / 8] = (char) ((uint8_t) bytes[position / 8] | (1 << (position % 8)));
    }
    return bytes;
}

// The value of <PARAM id="…" value="…"/> in the state's XML.
std::optional<double> savedParameter (const std::string& xml, const std::string& id)
{
    const std::regex pattern ("<PARAM id=\"" + id + "\" value=\"([^\"]*)\"");
    std::smatch match;
    if (! std::regex_search (xml, match, pattern))
        return std::nullopt;
    return std::stod (match[1].str());
}

TEST (Lv2Parameters, EveryHostParameterCanBeSetAndReadBack)
{
    const auto home = std::filesystem::temp_directory_path() / ("kadro-lv2-params-" + std::to_string (::getpid()));
    std::filesystem::create_directories (home);
    std::string previousHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::setenv ("HOME", home.c_str(), 1);

    {
        KadroTest::Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host.instantiate (kadroUri));

        const std::pair<const char*, float> values[] {
            { "humanize", 0.25f }, { "drift", 0.5f },  { "chaos", 0.75f },  { "speed", 4.0f },
            { "fillMode", 1.0f },  { "muteBD", 1.0f }, { "muteSN", 1.0f },  { "muteD1", 1.0f },
            { "muteD2", 1.0f },    { "muteCH", 1.0f }, { "muteOH", 1.0f },
        };

        KadroTest::Transport stopped;
        stopped.rolling = false;
        const auto before = fromJuceBase64 (host.savedProperties()[stateProperty]);
        for (const auto& [id, value] : values)
            EXPECT_NE (savedParameter (before, id), std::optional<double> (value)) << id;

        for (const auto& [id, value] : values)
            host.setParameter (id, value);
        host.run (2, 256, stopped);

        const auto after = fromJuceBase64 (host.savedProperties()[stateProperty]);
        for (const auto& [id, value] : values)
        {
            const auto saved = savedParameter (after, id);
            ASSERT_TRUE (saved.has_value()) << id;
            EXPECT_NEAR (*saved, value, 1e-6) << id;
        }
    }

    ::setenv ("HOME", previousHome.c_str(), 1);
    std::filesystem::remove_all (home);
}
} // namespace
