// The plug-in's editor window hosted through LV2 as a host embeds it: a
// click on the drum grid changes what the plug-in plays, the pending edit
// outlives the window and a state save and restore through the host, and the
// next window offers Write and Revert at once.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/Lv2UiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
using namespace KadroTest;

constexpr const char* pluginUri = "urn:mirale:kadro";

// The window at scale 1.0: the drum grid's place and the two buttons'.
constexpr int gridX = 181, gridY = 138, gridWidth = 733, gridHeight = 254;
constexpr int writeX = 872, writeY = 55, reverY = 89, buttonWidth = 72, buttonHeight = 22;

int cellX (int step) { return gridX + (int) ((step + 0.5) * gridWidth / 16.0); }
int cellY (int row) { return gridY + (int) ((row + 0.5) * gridHeight / 6.0); }

size_t noteOnsOf (const std::vector<MidiEvent>& events)
{
    size_t count = 0;
    for (const auto& e : events)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0)
            ++count;
    return count;
}

// The XML of the state the plug-in stores.
std::string stateXml (Lv2TestHost& host)
{
    const auto properties = host.savedProperties();
    const auto found = properties.find (stateStringProperty);
    return found != properties.end() ? fromJuceBase64 (found->second) : std::string();
}

class EditorInLv2Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (! usePrivateXServer (error))
            GTEST_SKIP() << error;

        acknowledgeWelcome (home.path());
        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host->instantiate (pluginUri));
    }

    // One bar at 120 BPM from the start of the song.
    std::vector<MidiEvent> playOneBar()
    {
        host->locate (0);
        return host->run (93, 1024, Transport::beatEveryBlock());
    }

    // The Write button looks enabled: its text shows in full colour.
    bool writeLooksEnabled (Lv2UiHost& ui) { return ui.brightest (writeX, writeY, buttonWidth, buttonHeight, 1) > 170; }

    ScopedHome home { "kadro-lv2-ui-home" };
    std::unique_ptr<Lv2TestHost> host;
};

TEST_F (EditorInLv2Host, AGridClickPlaysAndItsPendingEditSurvivesTheWindowAndTheState)
{
    EXPECT_EQ (noteOnsOf (playOneBar()), 0u) << "a fresh instance plays its empty pattern";

    Lv2UiHost ui (*host);
    ASSERT_TRUE (ui.open()) << ui.error();
    EXPECT_EQ (ui.width(), 960);
    EXPECT_EQ (ui.height(), 518);
    EXPECT_FALSE (writeLooksEnabled (ui));

    // Open hi-hat at the first step.
    ASSERT_TRUE (ui.click (cellX (0), cellY (5))) << "xdotool: install the Debian package xdotool";
    EXPECT_TRUE (writeLooksEnabled (ui));
    ui.close();

    const auto edited = noteOnsOf (playOneBar());
    EXPECT_EQ (edited, 1u) << "the click is heard";

    // The next window takes the pending edit over.
    ASSERT_TRUE (ui.open()) << ui.error();
    EXPECT_TRUE (writeLooksEnabled (ui)) << "Write and Revert enabled at once";
    ui.close();

    // Saved by the host, then restored into a new instance.
    const auto saved = host->saveState();
    ASSERT_FALSE (saved.empty());
    EXPECT_NE (stateXml (*host).find ("patternBufferDirty=\"1\""), std::string::npos);
    EXPECT_NE (stateXml (*host).find ("<DirtyProjectBaseline"), std::string::npos);

    host->release();
    ASSERT_TRUE (host->instantiate (pluginUri));
    ASSERT_TRUE (host->restoreState (saved));
    EXPECT_EQ (noteOnsOf (playOneBar()), edited) << "the edit is part of the restored song";

    ASSERT_TRUE (ui.open()) << ui.error();
    EXPECT_TRUE (writeLooksEnabled (ui)) << "the restored pending edit";

    // Revert brings back the baseline the state carried.
    ASSERT_TRUE (ui.click (writeX + buttonWidth / 2, reverY + buttonHeight / 2));
    EXPECT_FALSE (writeLooksEnabled (ui));
    ui.close();
    EXPECT_EQ (noteOnsOf (playOneBar()), 0u);
}

TEST_F (EditorInLv2Host, OpensAndClosesRepeatedlyWhileTheHostRunsBlocks)
{
    Lv2UiHost ui (*host);
    for (int round = 0; round < 10; ++round)
    {
        ASSERT_TRUE (ui.open()) << ui.error();
        host->run (4, 512, Transport::beatEveryBlock());
        ui.idle (30);
        ui.close();
        host->run (4, 512, Transport::beatEveryBlock());
    }
}
} // namespace
