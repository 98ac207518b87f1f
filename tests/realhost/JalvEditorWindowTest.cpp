// Kadro's editor window in a real host: jalv.gtk3 on a private X server and a
// JACK server with the dummy driver. The window draws the editor (compared
// with the editor's own rendering by size and a few flat pixels), survives
// being closed and opened again five times, and a click on a grid cell sent
// with xdotool changes the notes the plug-in sends.

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "realhost/ChildProcess.h"
#include "realhost/RealHostSupport.h"
#include "realhost/XWindowProbe.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
using namespace KadroRealHost;

constexpr const char* windowTitle = "Kadro";
constexpr const char* jackName = "kadro-ui";

// The welcome was seen: the first-run dialog would cover the window.
void acknowledgeWelcome (const juce::File& home)
{
    home.getChildFile (".config/MIRALE/Kadro/settings.json")
        .create()
        .wasOk();
    home.getChildFile (".config/MIRALE/Kadro/settings.json")
        .replaceWithText (R"({"telemetry": {"welcome_version": "2026-08-26"}})");
}

// The editor as it draws itself for a fresh instance, at scale 1.0.
juce::Image renderFreshEditor()
{
    KadroTest::ScopedTempHome home;
    acknowledgeWelcome (home.getHome());
    KadroAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    return KadroTest::render (*editor, 1.0f);
}

size_t noteOnsInRigLog (const std::string& text)
{
    size_t count = 0;
    std::istringstream lines (text);
    std::string kind;
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream fields (line);
        int64_t frame, cycleFrame, offset;
        int rolling, size, status, data1, data2;
        if ((fields >> kind) && kind == "E" && (fields >> frame >> cycleFrame >> offset >> rolling >> size >> status >> data1 >> data2)
            && (status & 0xf0) == 0x90 && data2 > 0)
            ++count;
    }
    return count;
}

class JalvEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! KadroTest::hasDisplay())
            GTEST_SKIP() << "needs Xvfb";
        probe = std::make_unique<XWindowProbe>(); // on the test's own X server

        acknowledgeWelcome (scratch.root().getChildFile ("home"));
        environment = environmentWith ({
            { "HOME", scratch.path ("home") },
            { "LV2_PATH", KADRO_LV2_PATH },
            { "JACK_DEFAULT_SERVER", server },
            { "JACK_NO_START_SERVER", "1" },
            { "JACK_NO_AUDIO_RESERVATION", "1" },
            { "WAYLAND_DISPLAY", "" },
        });

        ASSERT_TRUE (jackd.start ({ "jackd", "--no-realtime", "--sync", "--timeout", "5000", "--name", server, "-d", "dummy",
                                    "-r", "48000", "-p", "256" },
                                  environment, scratch.path ("jackd.log")));
        ASSERT_NE (jackd.wait (0.2), 127) << "jackd not found: install the Debian package jackd2";
        ASSERT_EQ (runProgram ({ KADRO_JACK_RIG, "--wait-server", "10" }, environment, scratch.path ("wait.log"), 15), 0)
            << readFile (scratch.path ("jackd.log"));
    }

    void TearDown() override { jackd.stop (5.0); }

    // Starts jalv.gtk3 and waits for the plug-in's window to be drawn.
    std::optional<ScreenArea> openWindow (ChildProcess& jalv, int round)
    {
        const auto log = scratch.path ("jalv-" + juce::String (round) + ".log");
        if (! jalv.start ({ "jalv.gtk3", "-n", jackName, "-x", "urn:mirale:kadro" }, environment, log))
            return std::nullopt;

        std::optional<ScreenArea> area;
        for (int i = 0; i < 200 && ! area; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            area = probe->findEmbeddedWindow (windowTitle);
            if (area && (area->width < 100 || area->height < 100
                         || probe->capture ({ area->x + 4, area->y + 4, 1, 1 }) != std::vector<uint32_t> { 0x181926 }))
                area.reset(); // not embedded or not painted yet
        }
        return area;
    }

    // Closes the window as a window manager does; jalv then ends.
    int closeWindow (ChildProcess& jalv)
    {
        probe->requestClose (windowTitle);
        return jalv.wait (10.0);
    }

    // Kept with the hosts' logs (KADRO_KEEP_REALHOST_FILES), to look at.
    void saveScreenshot (const std::vector<uint32_t>& pixels, const ScreenArea& area, const juce::String& name)
    {
        juce::Image image (juce::Image::RGB, area.width, area.height, false);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * area.width + x)])));
        juce::FileOutputStream out (scratch.root().getChildFile (name));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    bool click (int x, int y)
    {
        return runProgram ({ "xdotool", "mousemove", "--sync", std::to_string (x), std::to_string (y), "click", "1" },
                           environment, scratch.path ("xdotool.log"), 10)
            == 0;
    }

    // Two bars of rolling transport at 120 BPM; the note-ons the plug-in sent.
    size_t recordTwoBars (const std::string& name)
    {
        const auto log = scratch.path (name);
        const int rig = runProgram ({ KADRO_JACK_RIG, "--connect", std::string (jackName) + ":out", "--log", log,
                                      "--bpm", "120", "--stop", "192000", "--timeout", "30" },
                                    environment, scratch.path (name + ".out"), 40);
        EXPECT_EQ (rig, 0) << readFile (scratch.path (name + ".out"));
        return noteOnsInRigLog (readFile (log));
    }

    Scratch scratch { "jalv-editor" };
    std::string server = "kadro-ui-test-" + std::to_string (::getpid());
    std::vector<std::string> environment;
    ChildProcess jackd;
    std::unique_ptr<XWindowProbe> probe;
};

TEST_F (JalvEditorWindow, DrawsTheEditorSurvivesReopeningAndAGridClickChangesTheNotes)
{
    ASSERT_TRUE (probe->isConnected());
    const auto expected = renderFreshEditor();

    for (int round = 0; round < 5; ++round)
    {
        ChildProcess jalv;
        const auto area = openWindow (jalv, round);
        ASSERT_TRUE (area.has_value()) << "round " << round << ": no window\n"
                                       << readFile (scratch.path ("jalv-" + juce::String (round) + ".log"));

        // The editor's own size and a few flat fills: the margin, the panels,
        // the grid's background and the footer.
        ASSERT_EQ (area->width, expected.getWidth()) << "round " << round;
        ASSERT_EQ (area->height, expected.getHeight()) << "round " << round;
        // (A loaded machine may show the window before all of it is painted:
        // the probes are looked at again for up to 5 s until they all match.)
        const juce::Point<int> probes[] = { { 4, 4 }, { 955, 260 }, { 13, 300 }, { 600, 70 }, { 500, 488 }, { 646, 420 } };
        const auto seenAt = [&] (const std::vector<uint32_t>& shot, juce::Point<int> p)
        { return juce::Colour ((juce::uint32) (0xff000000u | shot[(size_t) (p.y * area->width + p.x)])); };
        const auto allPainted = [&] (const std::vector<uint32_t>& shot)
        {
            return shot.size() == (size_t) (area->width * area->height)
                   && std::all_of (std::begin (probes), std::end (probes), [&] (juce::Point<int> p)
                                { return KadroTest::closeTo (seenAt (shot, p), expected.getPixelAt (p.x, p.y), 4); });
        };
        auto shot = probe->capture (*area);
        for (int i = 0; i < 100 && ! allPainted (shot); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            shot = probe->capture (*area);
        }
        ASSERT_EQ (shot.size(), (size_t) (area->width * area->height));
        saveScreenshot (shot, *area, "window-" + juce::String (round) + ".png");
        for (const auto p : probes)
        {
            const auto seen = seenAt (shot, p);
            const auto drawn = expected.getPixelAt (p.x, p.y);
            EXPECT_TRUE (KadroTest::closeTo (seen, drawn, 4))
                << "round " << round << " at " << p.x << "," << p.y << ": " << seen.toDisplayString (false) << " vs "
                << drawn.toDisplayString (false);
        }

        if (round == 2)
        {
            // A fresh instance plays its empty pattern; one click on the kick
            // row's fifth step (beat 2) and every bar has a kick.
            EXPECT_EQ (recordTwoBars ("before.log"), 0u);
            const int x = area->x + 181 + (int) (4.5 * 733 / 16.0);
            const int y = area->y + 138 + (int) (0.5 * 254 / 6.0);
            ASSERT_TRUE (click (x, y)) << readFile (scratch.path ("xdotool.log"));
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            EXPECT_GE (recordTwoBars ("after.log"), 2u);
        }

        EXPECT_EQ (closeWindow (jalv), 0) << "round " << round << "\n"
                                          << readFile (scratch.path ("jalv-" + juce::String (round) + ".log"));
    }
}
} // namespace
