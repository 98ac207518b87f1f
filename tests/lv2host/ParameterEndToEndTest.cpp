// Every host parameter set through the LV2 host (patch:Set on the control
// port) reaches the plug-in and comes back in its saved state.

#include "lv2host/HostTestSupport.h"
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
constexpr const char* stateProperty = KadroTest::stateStringProperty;

using KadroTest::fromJuceBase64;

// The value of <PARAM id="…" value="…"/> in the state's XML.
std::optional<double> savedParameter (const std::string& xml, const std::string& id)
{
    // The id goes into the pattern unescaped, which works because every id used here is plain
    // letters; the group captures the value text up to its closing quote.
    const std::regex pattern ("<PARAM id=\"" + id + "\" value=\"([^\"]*)\"");
    std::smatch match;
    if (! std::regex_search (xml, match, pattern))
        return std::nullopt;
    // std::stod throws on text that is not a number rather than giving nullopt.
    return std::stod (match[1].str());
}

TEST (Lv2Parameters, EveryHostParameterCanBeSetAndReadBack)
{
    const KadroTest::ScopedHome home ("kadro-lv2-params");
    {
        // The host lives in an inner scope so that it is destroyed before the scoped home ends.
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
        // Every chosen value must differ from the freshly saved one; otherwise an ignored
        // setParameter would still pass the later check.
        for (const auto& [id, value] : values)
            EXPECT_NE (savedParameter (before, id), std::optional<double> (value)) << id;

        for (const auto& [id, value] : values)
            host.setParameter (id, value);
        // Two stopped 256-frame blocks let the plug-in take in the patch:Set messages without
        // playing anything before the state is read back.
        host.run (2, 256, stopped);

        const auto after = fromJuceBase64 (host.savedProperties()[stateProperty]);
        for (const auto& [id, value] : values)
        {
            const auto saved = savedParameter (after, id);
            ASSERT_TRUE (saved.has_value()) << id;
            EXPECT_NEAR (*saved, value, 1e-6) << id;
        }
    }
}
} // namespace
