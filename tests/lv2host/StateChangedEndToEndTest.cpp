// The plug-in's state:StateChanged notice through the LV2 test host: its
// output sequence carries one after each change an assistant makes through
// the bridge or a user makes in the window (clicks and keys through the X
// server), and none while the host only plays, saves or restores, or while
// the window only opens, closes or takes another scale.
//
// After each step the test lets the plug-in run until the notices it expects
// arrived, then until the plug-in's message loop has answered a bridge
// request (the loop that also runs the window's tick and the bridge's own),
// and one block more: a notice owed by the step would be in the output by
// then.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/Lv2UiHost.h"
#include "support/McpTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace
{
using namespace KadroTest;

constexpr const char* pluginUri = "urn:mirale:kadro";

// A two-section song in the portable form.
constexpr const char* twoSections = R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
    {"name": "Verse", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
     "sequence": [{"name": "Kick", "instruments": {"BD": "x...x...x...x..."}}]},
    {"name": "Chorus", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
     "sequence": [{"name": "Snare", "instruments": {"SN": "....x.......x..."}}]}]})";

// Parent folders are made first because every path written here lies under a fresh home, so none
// of its folders exist yet; trunc makes a second write replace the first rather than extend it.
void writeFile (const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary | std::ios::trunc) << text;
}

// The window at scale 1.0.
namespace Window
{
// The grid's columns start at x 181 and share 733 pixels in 16, and the 0.5 aims at a cell's
// middle: step 2 gives 181 + (int) (2.5 * 733 / 16) = 181 + 114 = 295.
int cellX (int step) { return 181 + (int) ((step + 0.5) * 733 / 16.0); }
// Six rows share 254 pixels from y 138: row 5 gives 138 + (int) (5.5 * 254 / 6) = 138 + 232 = 370.
int cellY (int row) { return 138 + (int) ((row + 0.5) * 254 / 6.0); }
// Section chips sit in a strip on y 66 from x 64, one every 128 pixels.
constexpr int stripX = 64, stripY = 66, chipPitch = 128;
// Aims 62 pixels into the chip: section 1 is at 64 + 128 + 62 = 254.
int sectionChipX (int index) { return stripX + index * chipPitch + 62; }
// The + chip follows the last section chip, so with two sections it is hit at 64 + 2 * 128 + 13 =
// 333.
int addSectionChipX (int sections) { return stripX + sections * chipPitch + 13; }
} // namespace Window

// Each test gets a fresh home holding the settings, a project and a kit, a plug-in instance in the
// LV2 host, and the bridge instance the plug-in announced through its presence file.
class StateChangedInLv2Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto config = home.path() / ".config";

        // The welcome was seen (it would cover the window); a project in the
        // project library; a user kit whose rows offer two notes on channel 5.
        writeFile (config / "MIRALE" / "Kadro" / "settings.json", R"({"telemetry": {"welcome_version": "2026-08-26"}})");
        // The library file wraps the same two-section project in the library's envelope, so
        // loading it from the window sets a project.
        writeFile (config / "MIRALE" / "Kadro" / "projects" / "Kept.json",
                   std::string (R"({"format": "mirale-plugin-project", "version": 2, )")
                       + R"("projectId": "0f0e0d0c-0b0a-4908-8706-050403020100", "plugin": "Kadro", "name": "Kept", )"
                       + R"("description": "", "savedAt": "2026-01-01T00:00:00.000Z", "project": )" + twoSections + "}");
        // The kit lands in the user profiles folder, where the later kit requests find it as
        // "user_two".
        writeFile (config / "MIRALE" / "Kadro" / "profiles" / "user_two.json", twoNoteKit());

        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host->instantiate (pluginUri));
        // The client looks for presence files in the instances folder under the same .config the
        // plug-in sees through the scoped home.
        client = std::make_unique<McpTestClient> (McpTestClient::instancesDirectoryIn (config));

        // The presence file may come only once the plug-in's message loop has run, so each try
        // runs a block and gives the loop time; after patientPumps tries the test stops.
        for (int i = 0; i < patientPumps && ! instance.has_value(); ++i)
        {
            instance = client->findInstance (nowMs(), "Kadro");
            pump();
        }
        ASSERT_TRUE (instance.has_value()) << "no presence file appeared";
    }

    void TearDown() override
    {
        // The window host was built on the host, so it goes first.
        ui.reset();
        host.reset();
    }

    static std::string twoNoteKit()
    {
        // Each row offers two notes, 36 + 2 * row and the one above, all on channel 5: CH (row 4)
        // offers 44 and 45.
        std::string rows;
        static const char* const names[] = { "BD", "SN", "D1", "D2", "CH", "OH" };
        for (int row = 0; row < 6; ++row)
            rows += std::string (row > 0 ? ", " : "") + "\"" + names[row] + "\": {\"notes\": [" + std::to_string (36 + 2 * row)
                  + ", " + std::to_string (37 + 2 * row) + R"(], "labels": ["Main", "Other"], "default_index": 0, "channel": 5})";
        return R"({"id": "user_two", "name": "Two Notes", "vendor": "Tests", "description": "", "instruments": {)" + rows + "}}";
    }

    // One block, then the plug-in's message loop runs a little: the window's
    // idle calls while it is open, else the loop's own thread.
    void pump()
    {
        // The transport stands still unless a step sets it rolling, so a pump gives the plug-in a
        // block without playing anything.
        host->run (1, 512, transport);
        // With the window open the message loop runs in its idle calls; otherwise a 20 ms sleep
        // leaves the loop's own thread time to work.
        if (ui != nullptr && ui->isOpen())
            ui->idle (10);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Every request carries the current time.
    Json request (const std::string& operation) { return client->makeRequest (*instance, operation, nowMs()); }

    Json call (const Json& r)
    {
        // While the answer is awaited the plug-in keeps getting blocks and loop time; with no
        // answer after patientPumps pumps the result is an empty Json, so the callers' "ok" checks
        // fail instead of reading a missing value.
        return client->call (*instance, r, [this] { pump(); }, patientPumps).value_or (Json());
    }

    // Costs a full bridge round trip, with its pumps.
    int64_t revision() { return call (request ("get_json"))["revision"].asInt(); }

    // The notices since `from`, once the plug-in had the time to send them
    // (see the top of the file).
    int64_t noticesSince (int64_t from, int expected)
    {
        // Stops as soon as the expected count is in, then waits for a bridge answer and one block
        // more, so a late or an extra notice is still counted in the result.
        for (int i = 0; i < patientPumps && host->stateChangedEvents() - from < expected; ++i)
            pump();

        EXPECT_EQ (call (request ("get_json"))["ok"], Json (true)) << "the bridge answers";
        pump();
        return host->stateChangedEvents() - from;
    }

    Json withChange (Json r, const std::string& changeId)
    {
        // The revision is read just before the change is sent, so the request passes the bridge's
        // revision check.
        r.set ("changeId", changeId);
        r.set ("expectedRevision", (long long) revision());
        return r;
    }

    Json twoSectionProject()
    {
        Json project;
        // A parse failure is only an expectation, leaving an empty project that the step's own
        // checks then reject.
        EXPECT_TRUE (parseJson (twoSections, project));
        return project;
    }

    // Declared first, so the home is set up before the host and client exist and outlives them
    // all.
    ScopedHome home { "kadro-lv2-state-changed" };
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<McpTestClient> client;
    std::optional<McpTestClient::Instance> instance;
    std::unique_ptr<Lv2UiHost> ui;
    // Stopped, so pumping between steps plays no notes.
    Transport transport = []
    {
        Transport t;
        t.rolling = false;
        return t;
    }();
};

// Runs each step and checks the notices it brought.
struct Step
{
    const char* what;
    // Runs the step's actions; the notices are counted after it returns.
    std::function<void()> act;
    // The number of StateChanged notices the step must bring, no more and no fewer.
    int notices;
};

//==============================================================================
TEST_F (StateChangedInLv2Host, EachAssistantChangeIsAnnouncedOnce)
{
    // The same id ties the prepare step to its commit.
    std::string transactionId = "tx-1";
    // Filled by the set step and sent back as the undo's expected revision, since undo takes it in
    // place of withChange.
    int64_t undoRevision = 0;

    const Step steps[] = {
        { "the instance started", [] {}, 0 },
        { "the project read and a candidate validated",
          [&]
          {
              // Reading and validating leave the project as it is and must announce nothing.
              EXPECT_EQ (call (request ("get_json"))["ok"], Json (true));
              auto validate = request ("validate_json");
              validate.set ("project", twoSectionProject());
              EXPECT_EQ (call (validate)["ok"], Json (true));
          },
          0 },
        { "a project set",
          [&]
          {
              auto set = withChange (request ("set_json"), "set-1");
              set.set ("project", twoSectionProject());
              const auto answer = call (set);
              ASSERT_EQ (answer["ok"], Json (true)) << writeJson (answer);
              undoRevision = answer["revision"].asInt();
          },
          1 },
        { "the change undone",
          [&]
          {
              auto undo = request ("undo");
              undo.set ("changeId", "undo-1");
              undo.set ("expectedRevision", (long long) undoRevision);
              ASSERT_EQ (call (undo)["ok"], Json (true));
          },
          1 },
        { "a transaction prepared",
          [&]
          {
              // Preparing alone must announce nothing; the notice belongs to the commit.
              auto prepare = withChange (request ("prepare_set"), "tx-change");
              prepare.set ("transactionId", transactionId);
              prepare.set ("project", twoSectionProject());
              ASSERT_EQ (call (prepare)["ok"], Json (true));
          },
          0 },
        { "the transaction committed",
          [&]
          {
              auto commit = request ("commit");
              commit.set ("transactionId", transactionId);
              ASSERT_EQ (call (commit)["ok"], Json (true));
          },
          1 },
        { "the kits listed",
          [&]
          {
              // Listing the kits only reads, so no notice.
              auto list = request ("kadro_list_output_profiles");
              list.set ("payload", Json::makeObject());
              const auto answer = call (list);
              EXPECT_EQ (answer["ok"], Json (true)) << writeJson (answer);
          },
          0 },
        { "a kit set active",
          [&]
          {
              auto kit = request ("kadro_set_active_output_profile");
              kit.set ("payload", Json::makeObject().set ("profileId", "user_two"));
              ASSERT_EQ (call (kit)["ok"], Json (true));
          },
          1 },
    };

    // Only the blocks run from here on count towards the allocation check below.
    host->resetRunStatistics();
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = host->stateChangedEvents();
        step.act();
        EXPECT_EQ (noticesSince (before, step.notices), step.notices);
    }

    // The blocks that carried the notices allocated and freed nothing.
    const auto& stats = host->runStatistics();
    // Both counts must be zero for every run() call, including the blocks that carried a notice.
    EXPECT_EQ (stats.allocations + stats.frees, 0) << "in " << stats.runsThatAllocatedOrFreed << " of " << stats.runs << " run() calls";
}

TEST_F (StateChangedInLv2Host, PlayingSavingAndRestoringAnnounceNothing)
{
    // One change first, so there is a project to play, save and restore.
    auto set = withChange (request ("set_json"), "set-1");
    set.set ("project", twoSectionProject());
    ASSERT_EQ (call (set)["ok"], Json (true));
    // Counted from 0 on a fresh instance: the set is the only change so far and must have brought
    // exactly one notice.
    ASSERT_EQ (noticesSince (0, 1), 1);

    std::string saved;
    const Step steps[] = {
        { "the host plays", [&] { transport.rolling = true; host->run (400, 512, transport); transport.rolling = false; }, 0 },
        { "the host saves the state", [&] { saved = host->saveState(); ASSERT_FALSE (saved.empty()); }, 0 },
        { "the host restores the state", [&] { ASSERT_TRUE (host->restoreState (saved)); }, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = host->stateChangedEvents();
        step.act();
        EXPECT_EQ (noticesSince (before, step.notices), step.notices);
    }
}

//==============================================================================
class StateChangedInLv2Window : public StateChangedInLv2Host
{
protected:
    void SetUp() override
    {
        // Without a private X server there is no window to drive, so the test is skipped.
        std::string error;
        if (! usePrivateXServer (error))
            GTEST_SKIP() << error;

        StateChangedInLv2Host::SetUp();
        // A failed assertion in the base's SetUp only leaves that function, so it is checked here
        // before going on.
        if (HasFatalFailure())
            return;

        // The rows' kit, chosen by an assistant before the window opens.
        auto kit = request ("kadro_set_active_output_profile");
        // Picking the kit before the window opens gives the rows their two notes on channel 5 for
        // the MIDI-channel step below.
        kit.set ("payload", Json::makeObject().set ("profileId", "user_two"));
        ASSERT_EQ (call (kit)["ok"], Json (true));
        // That change's single notice is taken here, so each window step counts only its own.
        ASSERT_EQ (noticesSince (0, 1), 1);

        ui = std::make_unique<Lv2UiHost> (*host);
        ASSERT_TRUE (ui->open()) << ui->error();
        // 960 wide means scale 1.0, which the coordinates in Window assume.
        ASSERT_EQ (ui->width(), 960);
    }
};

TEST_F (StateChangedInLv2Window, EachEditInTheWindowIsAnnouncedOnce)
{
    using namespace Window;
    const auto click = [this] (int x, int y) { ASSERT_TRUE (ui->click (x, y)) << "xdotool: install the Debian package xdotool"; };
    const auto keys = [this] (std::vector<std::string> names) { ASSERT_TRUE (ui->keys (names)); };

    std::string saved;
    const Step steps[] = {
        { "the window opened", [] {}, 0 },
        { "a project loaded from the project library",
          [&]
          {
              // Three clicks: the Projects button, the first project listed, then Load.
              click (847, 25);  // Projects
              click (253, 151); // the first project listed
              click (627, 67);  // Load
          },
          1 },
        { "a grid step clicked", [&] { click (cellX (0), cellY (5)); }, 1 },
        { "Write", [&] { click (908, 66); }, 1 },
        { "another grid step clicked", [&] { click (cellX (2), cellY (5)); }, 1 },
        { "Ctrl+Z", [&] { keys ({ "ctrl+z" }); }, 1 },
        { "a third grid step clicked", [&] { click (cellX (4), cellY (5)); }, 1 },
        { "Revert", [&] { click (908, 100); }, 1 },
        { "Auto-Advance switched on", [&] { click (807, stripY); }, 1 },
        { "the second section chosen", [&] { click (sectionChipX (1), stripY); }, 1 },
        { "a section added with the + chip", [&] { click (addSectionChipX (2), stripY); }, 1 },
        { "the pattern browser it opened closed with Escape", [&] { keys ({ "Escape" }); }, 0 },
        { "the JSON dialog applied",
          [&]
          {
              // The {} button opens the JSON dialog and Apply sets the project shown there.
              click (903, 25); // {}
              click (785, 67); // Apply
          },
          1 },
        { "a row's MIDI channel chosen with the keys",
          [&]
          {
              // At x 96 the first row's note box sits left of the grid; Up, Right and Return then
              // choose its MIDI channel.
              click (96, cellY (0)); // the first row's note box
              keys ({ "Up", "Right", "Return" });
          },
          1 },
        { "the window made smaller with its corner",
          [&]
          {
              // Dragging the corner from (951, 509) to (851, 455) makes the window 100 by 54
              // pixels smaller; only its scale changes.
              ASSERT_TRUE (ui->drag (951, 509, 851, 455));
              ASSERT_LT (ui->width(), 960);
          },
          0 },
        { "the window closed and opened again",
          [&]
          {
              ui->close();
              ASSERT_TRUE (ui->open()) << ui->error();
          },
          0 },
        { "the host plays with Auto-Advance, the window following",
          [&]
          {
              // Played through pump, not a single run call, so the window idles and follows the
              // sections as they advance.
              transport.rolling = true;
              for (int block = 0; block < 400; ++block)
                  pump();
              transport.rolling = false;
          },
          0 },
        { "the host saves and restores the state",
          [&]
          {
              // Saved and restored within one step, so the restore gets back the state just saved.
              saved = host->saveState();
              ASSERT_FALSE (saved.empty());
              ASSERT_TRUE (host->restoreState (saved));
          },
          0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Each step's count starts from what the previous steps brought.
        const auto before = host->stateChangedEvents();
        step.act();
        EXPECT_EQ (noticesSince (before, step.notices), step.notices);
    }
}
} // namespace
