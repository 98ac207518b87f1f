// A song whose user kit is not installed, seen from the host: the built
// plug-in restores the state on General MIDI, saves the song's kit again, and
// plays the kit once its file appears in the kit folder.

#include "lv2host/BridgeHostFixture.h"

namespace
{
namespace fs = std::filesystem;

std::string stateNamingKit (const std::string& kitId)
{
    const std::string project = R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [)"
                                R"({"name": "Verse", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,)"
                                R"( "sequence": [{"name": "Kick", "instruments": {"BD": "x...x...x...x..."}}]}]})";
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState selectedSection=\"Verse\" deviceProfileId=\""
                     + kitId + "\"><SectionedProject jsonPayload=\"" + KadroTest::escapeXmlAttribute (project)
                     + "\"/></KadroState>";
    return KadroTest::toJuceBase64 (KadroTest::wrapXml (xml));
}

class MissingKitEndToEnd : public KadroTest::BridgeHostFixture
{
protected:
    std::string savedXml()
    {
        const auto chunk = KadroTest::fromJuceBase64 (host->savedProperties()[KadroTest::stateStringProperty]);
        return chunk.size() > 9 ? chunk.substr (8, chunk.size() - 9) : std::string();
    }

    // The channels of the kick notes heard in the next blocks.
    std::vector<int> kickChannels (int blocks)
    {
        std::vector<int> channels;
        for (int i = 0; i < blocks; ++i)
            for (const auto& e : host->run (1, 512, transport))
                if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0 && e.bytes[1] == 36)
                    channels.push_back ((e.bytes[0] & 0x0F) + 1);
        return channels;
    }
};

TEST_F (MissingKitEndToEnd, TheSongKeepsItsKitAndPlaysItOnceItsFileAppears)
{
    ASSERT_EQ (host->restoreStateProperty (KadroTest::stateStringProperty, stateNamingKit ("user_later")), 0);

    // Meanwhile General MIDI plays (channel 10), and the state keeps the kit.
    const auto before = kickChannels (100);
    ASSERT_FALSE (before.empty());
    EXPECT_EQ (before.front(), 10);
    EXPECT_NE (savedXml().find ("deviceProfileId=\"user_later\""), std::string::npos) << savedXml().substr (0, 300);

    // The kit is installed: its channel (7) is heard once the plug-in has
    // looked at its kit folder again.
    writeFile (kitFolderIn (home / ".config") / "user_later.json", kitFileText ("user_later", "Later", {}, 7));

    bool heard = false;
    for (int i = 0; i < 400 && ! heard; ++i)
    {
        const auto channels = kickChannels (50);
        heard = ! channels.empty() && channels.back() == 7;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_TRUE (heard);
    EXPECT_NE (savedXml().find ("deviceProfileId=\"user_later\""), std::string::npos);
}
} // namespace
