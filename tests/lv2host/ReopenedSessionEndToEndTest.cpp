// A host session saved and reopened: the plug-in's state is saved by the LV2
// host and restored into a new instance, whose window is then used as a
// musician uses it. Auto-Advance stays on, and loading a project asks first
// exactly when it would have asked before the session was saved.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/Lv2UiHost.h"
#include "lv2host/SongStateText.h"
#include "ui/KadroPalette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace
{
using namespace KadroTest;

constexpr const char* pluginUri = "urn:mirale:kadro";

// The window at scale 1.0 (960 × 518): the header's Projects button, the
// Auto-Advance button with its dot (filled while on), Write, the drum grid.
constexpr int projectsX = 847, projectsY = 25;
constexpr int autoAdvanceX = 807, autoAdvanceY = 66, autoAdvanceDotX = 766;
constexpr int writeX = 908, writeY = 66;
constexpr int gridX = 181, gridY = 138, gridWidth = 733, gridHeight = 254;

int cellX (int step) { return gridX + (int) ((step + 0.5) * gridWidth / 16.0); }
int cellY (int row) { return gridY + (int) ((row + 0.5) * gridHeight / 6.0); }

// The project library (a 700 × 438 dialog centred in the window): its list
// entries in name order, Load and Close.
constexpr int entryX = 253, firstEntryY = 151, entryPitch = 34;
constexpr int loadX = 627, closeX = 773, libraryButtonY = 67;

// The unsaved-project prompt (690 × 220, centred): "Save & Load" (shown only
// while the open project's file exists), "Discard & Load" and "Cancel", and
// a point inside each button clear of its text.
constexpr int promptButtonY = 300;
constexpr int saveAndLoadInsideX = 334, discardInsideX = 576, discardX = 640, cancelX = 759;

// A point left of the library's list: the library dialog's body while it
// shows, the window's background below the grid while it does not.
constexpr int bodyX = 140, bodyY = 400;

// Colours as the screen shows them (RGB): the editor's palette, and the
// library dialog's body.
constexpr uint32_t rgb (uint32_t argb) { return argb & 0xffffffu; }
constexpr uint32_t windowBackground = rgb (KadroPalette::bgMain), libraryBody = 0x11111b;
constexpr uint32_t accentMain = rgb (KadroPalette::accentMain), dangerFill = rgb (KadroPalette::accentDanger),
                   primaryButtonFill = rgb (KadroPalette::buttonPrimaryBg);

// General MIDI notes of the rows the songs use.
constexpr int kick = 36, snare = 38, openHat = 46;

std::filesystem::path kadroFolder (const ScopedHome& home) { return home.path() / ".config" / "MIRALE" / "Kadro"; }

// A project file in the projects folder holding one section of one pattern.
void writeProjectFile (const ScopedHome& home, const std::string& name, const std::string& id, const std::string& row,
                       const std::string& steps)
{
    const auto folder = kadroFolder (home) / "projects";
    std::filesystem::create_directories (folder);
    std::ofstream (folder / (name + ".json"))
        << "{\"format\": \"mirale-plugin-project\", \"version\": 2, \"projectId\": \"" << id
        << "\", \"plugin\": \"Kadro\", \"name\": \"" << name << "\", \"description\": \"\", \"savedAt\": \"2025-01-01T10:00:00.000Z\", "
        << "\"project\": {\"activeSectionIndex\": 0, \"sectionPlaybackMode\": \"loopSection\", \"sections\": [{\"name\": \"Main\", "
        << "\"repeatCount\": 1, \"speed\": 2, \"humanize\": 0, \"drift\": 0, \"chaos\": 0, \"sequence\": [{\"name\": \"" << name
        << "\", \"repeatCount\": 1, \"instruments\": {\"" << row << "\": \"" << steps << "\"}}]}]}}";
}

class ReopenedSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (! usePrivateXServer (error))
            GTEST_SKIP() << error;

        acknowledgeWelcome (home.path());
        // Listed in name order: Alpha first, Beta second.
        writeProjectFile (home, "Alpha", "6a1f3c9e-0d4b-4c3e-9f2a-1b2c3d4e5f60", "BD", "x...x...x...x...");
        writeProjectFile (home, "Beta", "7b2e4d8f-1e5c-4d4f-8a3b-2c3d4e5f6071", "SN", "....x.......x...");

        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host->instantiate (pluginUri));
        ui = std::make_unique<Lv2UiHost> (*host);
    }

    void TearDown() override
    {
        if (ui != nullptr)
            ui->close();
    }

    // The host saves its session (the window closed first)...
    std::string saveSession()
    {
        if (ui->isOpen())
            settle();
        ui->close();
        const auto saved = host->saveState();
        EXPECT_FALSE (saved.empty());
        return saved;
    }

    // ...and opens it: a new instance restores the state saved.
    void openSession (const std::string& saved)
    {
        ui->close();
        host->release();
        ASSERT_TRUE (host->instantiate (pluginUri));
        ASSERT_TRUE (host->restoreState (saved));
    }

    void reopenSession() { openSession (saveSession()); }

    // The window handles the gestures in the order they come, while the
    // host's UI loop idles; these wait for what a gesture shows.
    bool waitFor (const std::function<bool()>& shown)
    {
        for (int waited = 0; waited < 20000 && ! shown(); waited += 10)
            ui->idle (10);
        return shown();
    }

    bool libraryShown() { return ui->pixel (bodyX, bodyY) == libraryBody; }
    bool promptShown() { return ui->pixel (discardInsideX, promptButtonY) == dangerFill; }
    bool onlyTheWindowShown() { return ui->pixel (bodyX, bodyY) == windowBackground; }

    void openWindow()
    {
        ASSERT_TRUE (ui->open()) << ui->error();
        ASSERT_TRUE (waitFor ([this] { return onlyTheWindowShown(); }));
    }

    // Every gesture sent so far has been handled: the library, opened after
    // them, shows.
    void settle()
    {
        click (projectsX, projectsY);
        ASSERT_TRUE (waitFor ([this] { return libraryShown(); }));
        click (closeX, libraryButtonY);
        ASSERT_TRUE (waitFor ([this] { return onlyTheWindowShown(); }));
    }

    // The notes one bar from the song's start plays at 120 BPM.
    std::multiset<int> notesOfABar()
    {
        host->locate (0);
        std::multiset<int> notes;
        for (const auto& e : host->run (93, 1024, Transport::beatEveryBlock()))
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0)
                notes.insert (e.bytes[1]);
        return notes;
    }

    void click (int x, int y, bool right = false) { ASSERT_TRUE (ui->click (x, y, right)) << "xdotool: install the Debian package xdotool"; }

    // Written: a hit added on the grid, then Write.
    void writeAHit (int row, int step)
    {
        click (cellX (step), cellY (row));
        click (writeX, writeY);
    }

    // Asks the project library to load its entry at that place. True when
    // the unsaved-project prompt opened (it is left open); false when the
    // project loaded at once.
    bool loadAsks (int entry)
    {
        click (projectsX, projectsY);
        EXPECT_TRUE (waitFor ([this] { return libraryShown(); }));
        click (entryX, firstEntryY + entry * entryPitch);
        click (loadX, libraryButtonY);
        EXPECT_TRUE (waitFor ([this] { return promptShown() || onlyTheWindowShown(); }));
        return promptShown();
    }

    bool promptOffersSaveAndLoad() { return ui->pixel (saveAndLoadInsideX, promptButtonY) == primaryButtonFill; }

    // The prompt's "Cancel", and the library closed behind it.
    void cancelLoading()
    {
        click (cancelX, promptButtonY);
        click (closeX, libraryButtonY);
        ASSERT_TRUE (waitFor ([this] { return onlyTheWindowShown(); }));
    }

    bool autoAdvanceShownOn() { return ui->pixel (autoAdvanceDotX, autoAdvanceY) == accentMain; }

    void switchAutoAdvance (bool on)
    {
        click (autoAdvanceX, autoAdvanceY);
        ASSERT_TRUE (waitFor ([this, on] { return autoAdvanceShownOn() == on; }));
    }

    ScopedHome home { "kadro-lv2-reopen-home" };
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<Lv2UiHost> ui;
};

const std::multiset<int> alpha { kick, kick, kick, kick }, beta { snare, snare };

// Auto-Advance switched on in the window: after the session is reopened the
// button shows it on and the song walks through both sections; switched off,
// the section repeats after a reopen too.
TEST_F (ReopenedSession, AutoAdvanceStaysAsSwitched)
{
    using namespace Songs;
    const std::vector<Section> song { { "Verse", { { "V", { { "BD", "x...x...x...x..." } } } } },
                                      { "Chorus", { { "C", { { "SN", "....x.......x..." } } } } } };
    ASSERT_EQ (host->restoreStateProperty (stateStringProperty, stateText (song)), 0);

    const auto threeBars = [this]
    {
        host->locate (0);
        std::vector<std::multiset<int>> bars (3);
        for (const auto& e : host->run (3 * 93, 1024, Transport::beatEveryBlock()))
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0)
                bars[(size_t) std::min<int64_t> (2, e.frame / 96000)].insert (e.bytes[1]); // a bar is 96,000 frames
        return bars;
    };
    const std::vector<std::multiset<int>> verseChorusVerse { alpha, beta, alpha }, verseOnly { alpha, alpha, alpha };

    openWindow();
    EXPECT_FALSE (autoAdvanceShownOn());
    switchAutoAdvance (true);
    reopenSession();
    EXPECT_EQ (threeBars(), verseChorusVerse) << "every section in turn";

    openWindow();
    EXPECT_TRUE (autoAdvanceShownOn());
    switchAutoAdvance (false);
    reopenSession();
    EXPECT_EQ (threeBars(), verseOnly) << "the section stays";
    openWindow();
    EXPECT_FALSE (autoAdvanceShownOn());
}

// A song written but never saved as a project: a load asks before it
// replaces it, after a reopen as in the session it was made in.
TEST_F (ReopenedSession, AWrittenSongNeverSavedIsAskedFor)
{
    openWindow();
    writeAHit (5, 0);
    ASSERT_TRUE (loadAsks (0)) << "asked in the session the song was made in";
    cancelLoading();

    reopenSession();
    ASSERT_EQ (notesOfABar(), std::multiset<int> { openHat });

    openWindow();
    ASSERT_TRUE (loadAsks (0)) << "asked after the reopen";
    EXPECT_FALSE (promptOffersSaveAndLoad()) << "no project file to save over";
    EXPECT_EQ (notesOfABar(), std::multiset<int> { openHat }) << "nothing loaded while the prompt asks";

    click (discardX, promptButtonY);
    EXPECT_EQ (notesOfABar(), alpha) << "Discard & Load loads";
}

// A state without the reference (as older versions save it) loads as
// before; its song counts as never saved, so a load asks unless the song is
// the one a new instance starts with.
TEST_F (ReopenedSession, AnOlderStateCountsAsNeverSaved)
{
    using namespace Songs;
    struct Case
    {
        const char* what;
        std::string state;
        std::multiset<int> notes;
        bool asks;
    };
    const Case cases[] = {
        { "a written song", stateText (std::vector<Section> { { "Groove", { { "G", { { "OH", "x..............." } } } } } }),
          { openHat }, true },
        { "the song a new instance starts with", host->savedProperties()[stateStringProperty], {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (c.state.empty());
        ui->close();
        host->release();
        ASSERT_TRUE (host->instantiate (pluginUri));
        ASSERT_EQ (host->restoreStateProperty (stateStringProperty, c.state), 0);
        EXPECT_EQ (notesOfABar(), c.notes);

        openWindow();
        ASSERT_EQ (loadAsks (1), c.asks);
        if (c.asks)
        {
            EXPECT_FALSE (promptOffersSaveAndLoad());
            cancelLoading();
            EXPECT_EQ (notesOfABar(), c.notes);
        }
        else
        {
            EXPECT_EQ (notesOfABar(), beta);
        }
    }
}

// A project loaded (so saved as a file): after a reopen a load does not ask
// while the song is as saved, and asks once it was changed.
TEST_F (ReopenedSession, ASavedProjectIsAskedForOnlyWhenChanged)
{
    openWindow();
    ASSERT_FALSE (loadAsks (0)) << "a new instance's song is nothing to lose";
    ASSERT_EQ (notesOfABar(), alpha);
    const auto session = saveSession();

    openSession (session);
    ASSERT_EQ (notesOfABar(), alpha);
    openWindow();
    EXPECT_FALSE (loadAsks (1)) << "Alpha as saved";
    EXPECT_EQ (notesOfABar(), beta);

    openSession (session);
    openWindow();
    writeAHit (5, 0);
    ASSERT_TRUE (loadAsks (1)) << "a written change of Alpha";
    EXPECT_TRUE (promptOffersSaveAndLoad()) << "Alpha's file can be saved over";
    cancelLoading();
    EXPECT_EQ (notesOfABar(), (std::multiset<int> { kick, kick, kick, kick, openHat }));
}
} // namespace
