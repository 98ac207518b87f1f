// Kadro's editor window in a real host: jalv.gtk3 on a private X server and a
// JACK server with the dummy driver. The window draws the editor (compared
// with the editor's own rendering by size and a few flat pixels), survives
// being closed and opened again five times, and a click on a grid cell sent
// with xdotool changes the notes the plug-in sends. Scales chosen from the
// scale menu hold although jalv never shrinks its window, Ctrl+Z pressed in
// the help dialog leaves the grid alone, a key the window does not use
// reaches jalv's own window, and a state saved with Auto-Advance on opens
// with the button on. Under a window manager, the text field clicked takes
// the keys typed at once.

#include "components/MenuTestSupport.h"
#include "components/ProjectLibraryOverlay.h"
#include "editor/PluginEditor.h"
#include "editor/detail/EditorGeometry.h"
#include "engine/PluginProcessor.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/ui/HelpDialog.h"
#include "realhost/ChildProcess.h"
#include "realhost/RealHostSupport.h"
#include "realhost/XWindowProbe.h"
#include "support/EditorFit.h"
#include "support/GuiTestSupport.h"
#include "support/PrivateXServer.h"
#include "support/TempHome.h"
#include "ui/KadroUi.h"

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

template <typename Wanted>
Wanted* findFirst (juce::Component& root)
{
    if (auto* found = dynamic_cast<Wanted*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findFirst<Wanted> (*child))
            return found;
    return nullptr;
}

// Where things are in the plug-in's window at a scale, measured on an editor
// of the test's own (the same code draws both): the scale button, the rows
// of its open menu (75 % to 200 %), the help button and a point on the help
// dialog's text.
struct WindowPoints
{
    juce::Rectangle<int> scaleButton;
    std::vector<juce::Point<int>> presetRows;
    juce::Point<int> menuProbe;      // a point of the open menu's plain background
    juce::Colour menuColour, closedColour; // there with the menu open, and closed
    juce::Point<int> helpButton;
    juce::Point<int> helpText;
};

WindowPoints measureWindow (double scale)
{
    KadroTest::ScopedTempHome home;
    acknowledgeWelcome (home.getHome());
    mirale::SettingsStore ("MIRALE/Kadro").setProperty ("ui", "scale", scale);
    KadroAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    KadroTest::TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    KadroTest::UserInput user (window);
    KadroTest::pump (50);

    WindowPoints points;
    const auto centreOf = [&] (juce::Component& c) { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()); };

    auto* scaling = findFirst<mirale::EditorScaling> (*editor);
    auto* menuHost = findFirst<mirale::PopupMenuPlacement::Host> (*editor);
    if (scaling == nullptr || menuHost == nullptr)
        return points;
    points.scaleButton = editor->getLocalArea (scaling, scaling->getLocalBounds());
    const auto closed = KadroTest::render (*editor, 1.0f);
    user.click (*scaling, scaling->getLocalBounds().getCentre());
    KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (*menuHost) == nullptr; });
    if (auto* menu = KadroTest::findOpenMenu (*menuHost))
    {
        const auto rows = KadroTest::menuRows (*menu);
        for (auto* row : rows)
            points.presetRows.push_back (centreOf (*row));
        // The right end of the first row, which its text never reaches.
        if (! rows.isEmpty())
        {
            const auto area = editor->getLocalArea (rows[0], rows[0]->getLocalBounds());
            points.menuProbe = { area.getRight() - 6, area.getCentreY() };
            points.menuColour = KadroTest::render (*editor, 1.0f).getPixelAt (points.menuProbe.x, points.menuProbe.y);
            points.closedColour = closed.getPixelAt (points.menuProbe.x, points.menuProbe.y);
        }
    }
    juce::PopupMenu::dismissAllActiveMenus();
    KadroTest::pump (50);

    juce::TextButton* helpButton = nullptr;
    std::function<void (juce::Component&)> findHelpButton = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == "?")
            helpButton = b;
        for (auto* child : c.getChildren())
            findHelpButton (*child);
    };
    findHelpButton (*editor);
    auto* help = findFirst<mirale::HelpDialog> (*editor);
    if (helpButton == nullptr || help == nullptr)
        return points;
    points.helpButton = centreOf (*helpButton);
    user.click (*helpButton, helpButton->getLocalBounds().getCentre());
    KadroTest::pumpWhile ([&] { return ! help->isVisible() || help->content.blocks.empty(); });
    if (! help->content.blocks.empty())
        points.helpText = editor->getLocalPoint (&help->content, help->content.blocks.front().area.getCentre().toInt());
    return points;
}

// The kick row's fifth step (beat 2) in the window, and a point of it that
// only its fill covers: clear of the pointer's outline and step number and of
// the unsaved-change dot.
const juce::Point<int> kickCell (181 + (int) (4.5 * 733 / 16.0), 138 + (int) (0.5 * 254 / 6.0));
const juce::Point<int> kickCellFill = kickCell + juce::Point<int> (-14, 12);

// That point's colour once a click made the step a hit, as an editor of the
// test's own draws it.
juce::Colour renderedKickHit()
{
    KadroTest::ScopedTempHome home;
    acknowledgeWelcome (home.getHome());
    KadroAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    KadroTest::TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    KadroTest::UserInput user (window);
    KadroTest::pump (50);
    user.click (*editor, kickCell);
    KadroTest::pumpWhile ([&] { return processor.liveEngine.getRow (Kadro::Instrument::BD).velocities[4] == 0; });
    return KadroTest::render (*editor, 1.0f).getPixelAt (kickCellFill.x, kickCellFill.y);
}

// The Auto-Advance button as an editor of the test's own draws it, holding
// the song with the Section parameter on its Auto-Advance step (on) or on the
// first section (off): where it is, and the colour of the middle of its
// status dot (lit when on, the body's colour when off).
struct DrawnButton
{
    juce::Rectangle<int> bounds;
    juce::Point<int> dot; // in the editor
    juce::Colour dotColour;
};

DrawnButton renderAutoAdvanceButton (const juce::MemoryBlock& state, bool on)
{
    KadroTest::ScopedTempHome home;
    acknowledgeWelcome (home.getHome());
    KadroAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    if (processor.sectionParameter != nullptr)
        processor.sectionParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    KadroTest::TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    juce::TextButton* button = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == "Auto-Advance")
            button = b;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*editor);
    if (button == nullptr)
        return {};

    // The editor's tick sets the button from the parameter.
    KadroTest::pumpWhile ([&] { return button->getToggleState() != on; });
    DrawnButton drawn;
    drawn.bounds = editor->getLocalArea (button, button->getLocalBounds());
    drawn.dot = drawn.bounds.getPosition() + juce::Point<int> (14, drawn.bounds.getHeight() / 2);
    drawn.dotColour = KadroTest::render (*editor, 1.0f).getPixelAt (drawn.dot.x, drawn.dot.y);
    return drawn;
}

// The "ui" scale in the settings file, or -1 when it holds none.
double storedScale (const juce::File& home)
{
    const auto parsed = juce::JSON::parse (home.getChildFile (".config/MIRALE/Kadro/settings.json"));
    const auto scale = parsed.getProperty ("ui", {}).getProperty ("scale", {});
    return scale.isDouble() || scale.isInt() ? (double) scale : -1.0;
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

        ASSERT_TRUE (isOnPath ("jackd")) << "jackd not found: install the Debian package jackd2";
        ASSERT_TRUE (isOnPath ("jalv.gtk3")) << "jalv.gtk3 not found: install the Debian package jalv";
        ASSERT_TRUE (isOnPath ("xdotool")) << "xdotool not found: install the Debian package xdotool";
        ASSERT_TRUE (jackd.start ({ "jackd", "--no-realtime", "--sync", "--timeout", "5000", "--name", server, "-d", "dummy",
                                    "-r", "48000", "-p", "256" },
                                  environment, scratch.path ("jackd.log")));
        ASSERT_EQ (runProgram ({ KADRO_JACK_RIG, "--wait-server", "60" }, environment, scratch.path ("wait.log"), 70), 0)
            << readFile (scratch.path ("jackd.log"));
    }

    void TearDown() override { jackd.stop (5.0); }

    // Starts jalv.gtk3, with a fresh instance or from a saved state's
    // folder, and waits for the plug-in's window to be drawn.
    std::optional<ScreenArea> openWindow (ChildProcess& jalv, int round, const juce::File& savedState = {})
    {
        const auto log = scratch.path ("jalv-" + juce::String (round) + ".log");
        std::vector<std::string> args { "jalv.gtk3", "-n", jackName, "-x" };
        if (savedState == juce::File())
            args.push_back ("urn:mirale:kadro");
        else
            args.insert (args.end(), { "-l", savedState.getFullPathName().toStdString() });
        if (! jalv.start (args, environment, log))
            return std::nullopt;

        // Embedded and painted.
        std::optional<ScreenArea> area;
        eventually ([&]
        {
            area = probe->findEmbeddedWindow (windowTitle);
            return area && area->width >= 100 && area->height >= 100
                   && probe->capture ({ area->x + 4, area->y + 4, 1, 1 }) == std::vector<uint32_t> { KadroUi::bgMain.getARGB() & 0xffffffu };
        });
        return area;
    }

    // Closes the window as a window manager does; jalv then ends.
    int closeWindow (ChildProcess& jalv)
    {
        probe->requestClose (windowTitle);
        return jalv.wait (60.0);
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
                           environment, scratch.path ("xdotool.log"), 60)
            == 0;
    }

    bool click (const ScreenArea& area, juce::Point<int> p) { return click (area.x + p.x, area.y + p.y); }

    bool moveTo (const ScreenArea& area, juce::Point<int> p)
    {
        return runProgram ({ "xdotool", "mousemove", "--sync", std::to_string (area.x + p.x), std::to_string (area.y + p.y) },
                           environment, scratch.path ("xdotool.log"), 60)
            == 0;
    }

    // A key (xdotool's name, "ctrl+z") pressed and released on the window
    // that has the keyboard focus.
    bool pressKey (const std::string& key)
    {
        return runProgram ({ "xdotool", "key", key }, environment, scratch.path ("xdotool.log"), 60) == 0;
    }

    // Chooses a preset of the scale menu and waits until the editor stored
    // it: opens the menu with a click on its button and clicks the row once,
    // as a user does. False when the menu did not open or the scale was not
    // stored.
    bool choosePreset (const ScreenArea& area, const WindowPoints& points, int row, double scale)
    {
        if (points.presetRows.size() != 8 || KadroTest::closeTo (points.menuColour, points.closedColour, 4))
            return false;
        if (! click (area, points.scaleButton.getCentre()) || ! waitForPixel (area, points.menuProbe, points.menuColour))
            return false;

        // The toolkit ignores a click that ends in a menu's first 250 ms,
        // counted from when the menu was made; it was made before it showed,
        // so a click from 300 ms after the menu was seen is always taken.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        return click (area, points.presetRows[(size_t) row]) && waitForStoredScale (scale) == scale;
    }

    // The plug-in's window once it has this size (the last one seen when
    // it never gets it).
    std::optional<ScreenArea> windowOfSize (int width, int height)
    {
        std::optional<ScreenArea> area;
        eventually ([&]
        {
            area = probe->findEmbeddedWindow (windowTitle);
            return area && area->width == width && area->height == height;
        });
        return area;
    }

    // Waits until the stored scale is this one (the editor writes it 250 to
    // 500 ms after the last change); the last one read.
    double waitForStoredScale (double expected)
    {
        const auto home = scratch.root().getChildFile ("home");
        eventually ([&] { return storedScale (home) == expected; });
        return storedScale (home);
    }

    juce::Colour pixel (const ScreenArea& area, juce::Point<int> p)
    {
        const auto shot = probe->capture ({ area.x + p.x, area.y + p.y, 1, 1 });
        return shot.size() == 1 ? juce::Colour ((juce::uint32) (0xff000000u | shot[0])) : juce::Colour();
    }

    // True once the pixel of the window at p has (or, with equal false, no
    // longer has) the colour, give or take the rounding of a blend.
    bool waitForPixel (const ScreenArea& area, juce::Point<int> p, juce::Colour colour, bool equal = true)
    {
        return eventually ([&] { return KadroTest::closeTo (pixel (area, p), colour, 4) == equal; });
    }

    // Two bars of rolling transport at 120 BPM; the note-ons the plug-in sent.
    size_t recordTwoBars (const std::string& name)
    {
        const auto log = scratch.path (name);
        const int rig = runProgram ({ KADRO_JACK_RIG, "--connect", std::string (jackName) + ":out", "--log", log,
                                      "--bpm", "120", "--stop", "192000", "--timeout", hangLimit },
                                    environment, scratch.path (name + ".out"), hangLimitSeconds + 20);
        EXPECT_EQ (rig, 0) << readFile (scratch.path (name + ".out"));
        return noteOnsInRigLog (readFile (log));
    }

    // Starts openbox and then jalv.gtk3 under it, and listens for the keys
    // that reach jalv's window; the plug-in's window once drawn.
    std::optional<ScreenArea> openUnderAWindowManager (ChildProcess& openbox, ChildProcess& jalv)
    {
        if (! probe->isConnected() || ! isOnPath ("openbox"))
        {
            ADD_FAILURE() << "no display, or openbox not found: install the Debian package openbox";
            return std::nullopt;
        }
        if (! openbox.start (windowManagerStartup.command(), environment, scratch.path ("openbox.log"))
            || ! eventually ([&] { return windowManagerStartup.hasStarted(); }))
        {
            ADD_FAILURE() << readFile (scratch.path ("openbox.log"));
            return std::nullopt;
        }

        const auto area = openWindow (jalv, 0);
        if (! area.has_value() || ! probe->listenForKeys (windowTitle))
        {
            ADD_FAILURE() << readFile (scratch.path ("jalv-0.log"));
            return std::nullopt;
        }
        return area;
    }

    // xdotool's words for a click at a point of the plug-in's window.
    static std::vector<std::string> clickAt (const ScreenArea& area, juce::Point<int> p)
    {
        return { "mousemove", "--sync", std::to_string (area.x + p.x), std::to_string (area.y + p.y), "click", "1" };
    }

    // Runs the steps as one xdotool run and returns the project the
    // library saved (empty when none came).
    juce::String runAndReadSavedProject (const std::vector<std::vector<std::string>>& steps)
    {
        std::vector<std::string> words { "xdotool" };
        for (const auto& step : steps)
            words.insert (words.end(), step.begin(), step.end());
        EXPECT_EQ (runProgram (words, environment, scratch.path ("xdotool.log"), 60), 0) << readFile (scratch.path ("xdotool.log"));

        const auto projects = scratch.root().getChildFile ("home/.config/MIRALE/Kadro/projects");
        juce::String saved;
        eventually ([&]
        {
            const auto files = projects.findChildFiles (juce::File::findFiles, false, "*.json");
            saved = files.isEmpty() ? juce::String() : files[0].loadFileAsString();
            return saved.isNotEmpty();
        });
        return saved;
    }

    // The editor at 100 % and its project library.
    const EditorDetail::EditorGeometry libraryGeometry = EditorDetail::computeEditorGeometry (1.0, true);
    const ProjectLibraryOverlay::Layout libraryLayout = ProjectLibraryOverlay::getLayout (960, 518, false);

    Scratch scratch { "jalv-editor" };
    std::string server = "kadro-ui-test-" + std::to_string (::getpid());
    std::vector<std::string> environment;
    ChildProcess jackd;
    std::unique_ptr<XWindowProbe> probe;
    KadroTest::WindowManagerStartup windowManagerStartup;
};

TEST_F (JalvEditorWindow, DrawsTheEditorSurvivesReopeningAndAGridClickChangesTheNotes)
{
    ASSERT_TRUE (probe->isConnected());
    const auto expected = renderFreshEditor();
    const auto kickHit = renderedKickHit();
    ASSERT_FALSE (KadroTest::closeTo (kickHit, expected.getPixelAt (kickCellFill.x, kickCellFill.y), 4));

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
        // the probes are looked at again until they all match.)
        const juce::Point<int> probes[] = { { 4, 4 }, { 955, 260 }, { 13, 300 }, { 600, 70 }, { 500, 488 }, { 646, 420 } };
        const auto seenAt = [&] (const std::vector<uint32_t>& shot, juce::Point<int> p)
        { return juce::Colour ((juce::uint32) (0xff000000u | shot[(size_t) (p.y * area->width + p.x)])); };
        const auto allPainted = [&] (const std::vector<uint32_t>& shot)
        {
            return shot.size() == (size_t) (area->width * area->height)
                   && std::all_of (std::begin (probes), std::end (probes), [&] (juce::Point<int> p)
                                { return KadroTest::closeTo (seenAt (shot, p), expected.getPixelAt (p.x, p.y), 4); });
        };
        std::vector<uint32_t> shot;
        eventually ([&] { return allPainted (shot = probe->capture (*area)); });
        ASSERT_EQ (shot.size(), (size_t) (area->width * area->height))
            << "round " << round << ": the window at " << area->x << "," << area->y << " cannot be captured";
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
            // The window shows the hit once the plug-in has it.
            EXPECT_EQ (recordTwoBars ("before.log"), 0u);
            ASSERT_TRUE (click (*area, kickCell)) << readFile (scratch.path ("xdotool.log"));
            ASSERT_TRUE (waitForPixel (*area, kickCellFill, kickHit)) << "the click made no hit";
            EXPECT_GE (recordTwoBars ("after.log"), 2u);
        }

        EXPECT_EQ (closeWindow (jalv), 0) << "round " << round << "\n"
                                          << readFile (scratch.path ("jalv-" + juce::String (round) + ".log"));
    }
}

// The scale menu's 125 % and then 100 %: jalv grows its window for 125 % but
// never shrinks it again. The editor ends at 960 x 518 with the label reading
// "UI 100%" and exactly 1.25, then 1.0, stored, and the plug-in's window
// keeps covering jalv's 1200 x 648, its background beyond the editor (not
// jalv's colour); 115 % afterwards holds as well.
TEST_F (JalvEditorWindow, ChosenScalesHoldAndAreStoredExactly)
{
    ASSERT_TRUE (probe->isConnected());
    const auto at100 = measureWindow (1.0);
    const auto at125 = measureWindow (1.25);
    ASSERT_EQ (at100.presetRows.size(), 8u);
    ASSERT_EQ (at125.presetRows.size(), 8u);
    const auto expected = renderFreshEditor();

    ChildProcess jalv;
    const auto area = openWindow (jalv, 0);
    ASSERT_TRUE (area.has_value()) << readFile (scratch.path ("jalv-0.log"));
    ASSERT_EQ (area->width, 960);

    ASSERT_TRUE (choosePreset (*area, at100, 4, 1.25)) << readFile (scratch.path ("xdotool.log"));
    EXPECT_EQ (waitForStoredScale (1.25), 1.25);
    auto grown = windowOfSize (1200, 648);
    ASSERT_TRUE (grown.has_value());
    EXPECT_EQ (grown->width, 1200);
    EXPECT_EQ (grown->height, 648);

    ASSERT_TRUE (choosePreset (*grown, at125, 2, 1.0)) << readFile (scratch.path ("xdotool.log"));
    EXPECT_EQ (waitForStoredScale (1.0), 1.0);
    const auto shrunk = windowOfSize (1200, 648);
    ASSERT_TRUE (shrunk.has_value());
    EXPECT_EQ (shrunk->width, 1200);
    EXPECT_EQ (shrunk->height, 648);
    const auto background = KadroUi::bgMain;
    EXPECT_TRUE (waitForPixel (*shrunk, { 1080, 300 }, background)) << pixel (*shrunk, { 1080, 300 }).toString();
    EXPECT_TRUE (waitForPixel (*shrunk, { 480, 600 }, background)) << pixel (*shrunk, { 480, 600 }).toString();

    // The label drawn as the editor of the test's own draws it at 100 %
    // (the same code and fonts on both sides).
    const auto& label = at100.scaleButton;
    const auto shot = probe->capture ({ shrunk->x + label.getX(), shrunk->y + label.getY(), label.getWidth(), label.getHeight() });
    ASSERT_EQ (shot.size(), (size_t) (label.getWidth() * label.getHeight()));
    int differing = 0;
    for (int y = 0; y < label.getHeight(); ++y)
        for (int x = 0; x < label.getWidth(); ++x)
            if (! KadroTest::closeTo (juce::Colour ((juce::uint32) (0xff000000u | shot[(size_t) (y * label.getWidth() + x)])),
                                      expected.getPixelAt (label.getX() + x, label.getY() + y), 8))
                ++differing;
    EXPECT_LE (differing, label.getWidth() * label.getHeight() / 50) << "the scale button does not read \"UI 100%\"";

    // 115 % within jalv's window, which stays as large as it grew.
    ASSERT_TRUE (choosePreset (*shrunk, at100, 3, 1.15)) << readFile (scratch.path ("xdotool.log"));
    EXPECT_EQ (waitForStoredScale (1.15), 1.15);
    const auto between = windowOfSize (1200, 648);
    ASSERT_TRUE (between.has_value());
    EXPECT_TRUE (waitForPixel (*between, { 1150, 300 }, background)) << pixel (*between, { 1150, 300 }).toString();
    EXPECT_TRUE (waitForPixel (*between, { 550, 620 }, background)) << pixel (*between, { 550, 620 }).toString();

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}

// A grid hit, then Help & Privacy: a click on its text and Ctrl+Z undo
// nothing behind it, and Escape closes it.
TEST_F (JalvEditorWindow, CtrlZInTheHelpDialogLeavesTheGridAlone)
{
    ASSERT_TRUE (probe->isConnected());
    const auto points = measureWindow (1.0);
    ASSERT_NE (points.helpText, juce::Point<int>());

    const auto kickHit = renderedKickHit();
    const auto kickEmpty = renderFreshEditor().getPixelAt (kickCellFill.x, kickCellFill.y);
    ASSERT_FALSE (KadroTest::closeTo (kickHit, kickEmpty, 4));

    ChildProcess jalv;
    const auto area = openWindow (jalv, 0);
    ASSERT_TRUE (area.has_value()) << readFile (scratch.path ("jalv-0.log"));

    // The kick row's fifth step becomes a hit.
    ASSERT_TRUE (click (*area, kickCell));
    ASSERT_TRUE (waitForPixel (*area, kickCellFill, kickHit)) << "the click made no hit";

    // The dialog dims the window while it shows. Keys reach the plug-in in
    // the order they were pressed, so once Escape has closed the dialog,
    // Ctrl+Z has been handled.
    const auto background = KadroUi::bgMain;
    ASSERT_TRUE (click (*area, points.helpButton));
    ASSERT_TRUE (waitForPixel (*area, { 4, 4 }, background, false)) << "no help dialog";
    ASSERT_TRUE (click (*area, points.helpText));
    ASSERT_TRUE (pressKey ("ctrl+z"));
    ASSERT_TRUE (pressKey ("Escape"));
    EXPECT_TRUE (waitForPixel (*area, { 4, 4 }, background)) << "Escape did not close the help dialog";

    // The step, no longer dimmed, still holds the hit.
    eventually ([&]
    {
        const auto now = pixel (*area, kickCellFill);
        return KadroTest::closeTo (now, kickHit, 4) || KadroTest::closeTo (now, kickEmpty, 4);
    });
    EXPECT_TRUE (KadroTest::closeTo (pixel (*area, kickCellFill), kickHit, 4)) << "the grid hit was undone behind the dialog";

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}

// A state saved with Auto-Advance on (two sections, the project's playback
// mode "advanceSections"): jalv.gtk3 restarted from it shows the button on.
TEST_F (JalvEditorWindow, RestartedFromAStateSavedWithAutoAdvanceShowsTheButtonOn)
{
    ASSERT_TRUE (probe->isConnected());
    const auto saved = writeSong (scratch.root().getChildFile ("saved-state"), twoSectionSong(), true);
    ASSERT_FALSE (saved.chunk.isEmpty());
    const auto on = renderAutoAdvanceButton (saved.chunk, true);
    const auto off = renderAutoAdvanceButton (saved.chunk, false);
    ASSERT_FALSE (on.bounds.isEmpty());
    ASSERT_EQ (on.bounds, off.bounds);
    ASSERT_FALSE (KadroTest::closeTo (on.dotColour, off.dotColour, 4));

    ChildProcess jalv;
    const auto area = openWindow (jalv, 0, saved.bundle);
    ASSERT_TRUE (area.has_value()) << readFile (scratch.path ("jalv-0.log"));

    EXPECT_TRUE (waitForPixel (*area, on.dot, on.dotColour)) << "the Auto-Advance button is not drawn on";
    const ScreenArea button { area->x + on.bounds.getX(), area->y + on.bounds.getY(), on.bounds.getWidth(), on.bounds.getHeight() };
    saveScreenshot (probe->capture (button), button, "auto-advance-button.png");

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}

// After a click on the grid the plug-in's window has the keyboard; the space
// bar, which it does not use, reaches jalv's own top-level window.
TEST_F (JalvEditorWindow, ASpaceTheWindowDoesNotUseReachesTheHostWindow)
{
    ASSERT_TRUE (probe->isConnected());

    ChildProcess jalv;
    const auto area = openWindow (jalv, 0);
    ASSERT_TRUE (area.has_value()) << readFile (scratch.path ("jalv-0.log"));
    ASSERT_TRUE (probe->listenForKeys (windowTitle));

    ASSERT_TRUE (click (*area, { 181 + (int) (8.5 * 733 / 16.0), 138 + (int) (1.5 * 254 / 6.0) }));
    ASSERT_TRUE (pressKey ("space"));
    EXPECT_TRUE (probe->waitForKeyPress (0x20, 60000)) << "no space key reached jalv's window";

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}

// Under a window manager (openbox), which moves the X keyboard focus away from
// the plug-in's window and back around clicks: the project library's Name
// field, clicked right after the header and Projects, takes the keys typed
// at once (clicks and keys as fast as xdotool sends them), and none of them
// reaches jalv's window, where the space bar would roll the transport.
TEST_F (JalvEditorWindow, UnderAWindowManagerTheClickedNameFieldTakesTheKeys)
{
    ChildProcess openbox, jalv;
    const auto area = openUnderAWindowManager (openbox, jalv);
    ASSERT_TRUE (area.has_value());

    const auto saved = runAndReadSavedProject ({ clickAt (*area, { 500, libraryGeometry.projectsButton.getCentreY() }),
                                                 clickAt (*area, libraryGeometry.projectsButton.getCentre()),
                                                 clickAt (*area, libraryLayout.nameEditor.getCentre()),
                                                 { "key", "n", "o", "b", "space", "x" },
                                                 clickAt (*area, libraryLayout.saveButton.getCentre()) });
    EXPECT_TRUE (saved.contains (R"("name": "nob x")")) << saved;

    // Keys handed on were sent before the save's click was read.
    EXPECT_TRUE (probe->keyPresses().empty()) << probe->keyPresses().size() << " keys reached jalv's window";

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}

// The same with Name typed into and then Description clicked: the window
// manager holds that click while the keys typed after it come on, and they
// still go to the description.
TEST_F (JalvEditorWindow, UnderAWindowManagerTheDescriptionClickedAfterTheNameTakesTheKeys)
{
    ChildProcess openbox, jalv;
    const auto area = openUnderAWindowManager (openbox, jalv);
    ASSERT_TRUE (area.has_value());

    const auto saved = runAndReadSavedProject ({ clickAt (*area, { 500, libraryGeometry.projectsButton.getCentreY() }),
                                                 clickAt (*area, libraryGeometry.projectsButton.getCentre()),
                                                 clickAt (*area, libraryLayout.nameEditor.getCentre()),
                                                 { "key", "a", "b" },
                                                 clickAt (*area, libraryLayout.descriptionEditor.getCentre()),
                                                 { "key", "c", "d" },
                                                 clickAt (*area, libraryLayout.saveButton.getCentre()) });
    EXPECT_TRUE (saved.contains (R"("name": "ab", "description": "cd")")) << saved;

    EXPECT_TRUE (probe->keyPresses().empty()) << probe->keyPresses().size() << " keys reached jalv's window";

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}

// Under a window manager, with no press inside the plug-in's window: jalv's
// window resized once the plug-in's window has shown (as the user drags its
// frame) gives the plug-in's window jalv's frame and the editor the largest
// scale that fits it, stored, the editor's background beyond the editor.
// (jalv keeps its window at least as large as the size the plug-in asked
// for when it opened.)
TEST_F (JalvEditorWindow, UnderAWindowManagerAResizedFrameIsFollowedWithoutAPress)
{
    ChildProcess openbox, jalv;
    ASSERT_TRUE (openUnderAWindowManager (openbox, jalv).has_value());

    // The window's first moments end once the host has given it no size for
    // half a second; the user starts a second after the window showed.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    // The largest width within 50-200 % at which the editor fits the area.
    const auto fittingWidth = [] (const ScreenArea& a) { return KadroTest::EditorFit::largestFittingWidth (a.width, a.height); };

    const std::pair<int, int> frames[] = { { 1200, 700 }, { 1600, 600 }, { 1000, 900 }, { 1900, 560 } };
    for (const auto& frame : frames)
    {
        const auto frameWidth = frame.first, frameHeight = frame.second;
        SCOPED_TRACE (std::to_string (frameWidth) + " x " + std::to_string (frameHeight));
        ASSERT_TRUE (probe->resizeTopLevel (windowTitle, frameWidth, frameHeight));

        // jalv gives its frame, below its own menu, to the plug-in's window.
        std::optional<ScreenArea> area;
        ASSERT_TRUE (eventually ([&]
        {
            area = probe->findEmbeddedWindow (windowTitle);
            return area && area->width == frameWidth && area->height > frameHeight - 60 && area->height <= frameHeight
                   && std::abs (storedScale (scratch.root().getChildFile ("home")) - fittingWidth (*area) / 960.0) < 1e-9;
        })) << (area ? std::to_string (area->width) + " x " + std::to_string (area->height) : std::string ("no window"))
            << ", stored " << storedScale (scratch.root().getChildFile ("home"));

        // Beyond the editor, the editor's background.
        const auto width = fittingWidth (*area);
        const auto height = KadroTest::EditorFit::sizeAtWidth (width).second;
        const auto background = KadroUi::bgMain;
        if (width + 4 < area->width)
        {
            EXPECT_TRUE (waitForPixel (*area, { (width + area->width) / 2, height / 2 }, background))
                << pixel (*area, { (width + area->width) / 2, height / 2 }).toString();
        }
        if (height + 4 < area->height)
        {
            EXPECT_TRUE (waitForPixel (*area, { width / 2, (height + area->height) / 2 }, background))
                << pixel (*area, { width / 2, (height + area->height) / 2 }).toString();
        }
    }

    EXPECT_EQ (closeWindow (jalv), 0) << readFile (scratch.path ("jalv-0.log"));
}
} // namespace
