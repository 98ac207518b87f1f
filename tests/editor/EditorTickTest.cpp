// The editor tick: following the playhead in Auto-Advance, outside changes
// from the assistant bridge, the status line's priorities and the playing
// markers.

#include "editor/EditorTestSupport.h"
#include "support/McpTestClient.h"
#include "support/TempHome.h"
#include "ui/KadroUi.h"

#include <juce_core/juce_core.h>

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Each test starts with a two-section project, Intro with A, B and Verse with C, A, B, in an open
// editor.
class EditorTick : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // When the base SetUp skipped for lack of a display, nothing more may be built.
        if (IsSkipped())
            return;

        const auto a = makePattern ("A", { { Instrument::BD, "x...x...x...x..." } }).build();
        const auto b = makePattern ("B", { { Instrument::SN, "....x.......x..." } }).build();
        const auto c = makePattern ("C", { { Instrument::CH, "x.x.x.x.x.x.x.x." } }).build();
        loadProject (makeProject ({ makeSection ("Intro", { a, b }), makeSection ("Verse", { c, a, b }) }));
        openEditor();
    }

    // Auto-Advance chosen through the host's Section parameter.
    void chooseAutoAdvance()
    {
        // 1.0 is the top of the Section parameter's range, which selects Auto-Advance; the ASSERT
        // returns only from this helper.
        processor.sectionParameter->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (processor.isAutoAdvanceParameterSelected());
    }
};

TEST_F (EditorTick, FollowsEachNewChainSlotOnceWhileRollingInAutoAdvance)
{
    chooseAutoAdvance();
    harness.playing = true;

    // The song is Intro (2 passes) then Verse (3 passes), 4 beats a pass;
    // 24000 samples a beat at 120 BPM and 48 kHz.
    std::vector<std::pair<int, int>> followed;
    int loads = 0;
    // Each pass runs 1000 samples, so 5 * 4 * 24000 / 1000 - 10 = 470 passes stop 10000 samples
    // short of the 480000-sample song.
    for (int block = 0; block < 5 * 4 * 24000 / 1000 - 10; ++block)
    {
        harness.run (1, 1000);
        // Reading the position before and after the tick counts only the loads the tick itself
        // makes, not changes made during the audio run.
        const auto before = std::make_pair (processor.liveEngine.getActiveProjectSectionIndex(), selectedSlot());
        tick();
        const auto after = std::make_pair (processor.liveEngine.getActiveProjectSectionIndex(), selectedSlot());
        if (after != before)
            ++loads;
        // followed records each new position once, so repeats of the same slot across ticks
        // collapse into one entry.
        if (followed.empty() || followed.back() != after)
            followed.push_back (after);
    }

    // Intro's two slots, then Verse's three: four changes after the first, as loads expects.
    const std::vector<std::pair<int, int>> expected { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 1, 2 } };
    EXPECT_EQ (followed, expected);
    EXPECT_EQ (loads, 4) << "each new slot loaded once";
    EXPECT_EQ (EditorTestAccess::sectionStrip (ed()).playingSection, 1);
    EXPECT_EQ (EditorTestAccess::songRow (ed()).playingSlot, 2);
    EXPECT_EQ (processor.liveEngine.getCurrentPatternSnapshot().name, "B") << "the view shows the playing slot";
}

TEST_F (EditorTick, FollowingKeepsAPendingEditInTheSectionItLeaves)
{
    // Row 4, step 6 is the cell found later in the CH row of Intro's first slot.
    clickCell (4, 6);
    ASSERT_TRUE (bufferDirty());
    chooseAutoAdvance();
    harness.playing = true;
    // Intro is 2 passes of 4 beats, so beat 8 is the first beat of Verse.
    harness.locateToBeat (8.0); // Verse, slot 0

    harness.run (2, 512);
    tick();
    EXPECT_EQ (processor.liveEngine.getActiveProjectSectionIndex(), 1);
    EXPECT_TRUE (bufferDirty()) << "following keeps the pending edit";
    // project() returns a copy of the engine's project, so this reads what was staged into Intro
    // rather than the view.
    const auto intro = project().sections[0].sequence[0];
    EXPECT_EQ (Kadro::PatternData::parseRow (intro.instruments.at (Instrument::CH)).velocities[6], 110)
        << "the edit was staged into the section that was left";
    // Following a slot must leave fillMode in its lower half.
    EXPECT_LT (processor.parameterState.getRawParameterValue ("fillMode")->load(), 0.5f);
}

TEST_F (EditorTick, AnAssistantChangeShowsItsNoticeAndTheNewProjectEverywhere)
{
    McpTestClient assistant (McpTestClient::instancesDirectoryIn (ScopedTempHome::configFolder().getFullPathName().toStdString()));
    const auto now = [] { return juce::Time::currentTimeMillis(); };
    std::optional<McpTestClient::Instance> instance;
    // Polls with pump until the editor's bridge instance appears in the temporary home's instances
    // folder.
    pumpWhile ([&] { instance = assistant.findInstance (now()); return ! instance.has_value(); });
    ASSERT_TRUE (instance.has_value());

    const auto pumpOnce = [] { pump (20); };
    const auto current = assistant.call (*instance, assistant.makeRequest (*instance, "get_json", now()), pumpOnce, 250);
    ASSERT_TRUE (current.has_value());

    auto project = (*current)["project"];
    auto sections = project["sections"];
    // auto makes copies here, so each changed section and the sections array are written back up
    // the tree before the request is built.
    auto renamed = sections.array.at (1);
    renamed.set ("name", "Chorus");
    auto pattern = Json::makeObject();
    pattern.set ("name", "Outside");
    auto rows = Json::makeObject();
    rows.set ("OH", "x.x.x.x.x.x.x.x.");
    pattern.set ("instruments", rows);
    auto first = sections.array.at (0);
    first.set ("sequence", Json::makeArray ({ pattern }));
    sections.array[0] = first;
    sections.array[1] = renamed;
    project.set ("sections", sections);

    auto set = assistant.makeRequest (*instance, "set_json", now());
    // The request carries the revision read by get_json and a change id of its own.
    set.set ("expectedRevision", (*current)["revision"]);
    set.set ("changeId", "editor-tick");
    set.set ("project", project);

    // A fake clock from here: the editor's counter against the stamp.
    juce::uint32 clock = juce::Time::getMillisecondCounter();
    EditorTestAccess::setClock (ed(), [&clock] { return clock; });

    const auto applied = assistant.call (*instance, set, pumpOnce, 250);
    ASSERT_TRUE (applied.has_value());
    ASSERT_EQ ((*applied)["ok"], Json (true)) << writeJson (*applied);
    // Setting the pinned clock to the change's stamp makes the tick see zero elapsed time, so the
    // steps of 2499 and 1 below are measured from the change itself.
    clock = processor.lastOutsideUpdateMs.load();

    tick();
    EXPECT_EQ (statusText(), "Status: Updated by Mirale MCP");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);

    // Every view shows the new project.
    EXPECT_EQ (EditorTestAccess::sectionStrip (ed()).project.sections[1].name, "Chorus");
    ASSERT_EQ (EditorTestAccess::songRow (ed()).chain.size(), 1u);
    EXPECT_EQ (EditorTestAccess::songRow (ed()).chain[0].name, "Outside");
    EXPECT_EQ (processor.liveEngine.getCurrentPatternSnapshot().name, "Outside");
    EXPECT_EQ (processor.liveEngine.getRow (Instrument::OH).velocities[2], 110);
    EXPECT_TRUE (EditorTestAccess::history (ed()).undoStack.empty()) << "the loaded state is the new undo base";

    clock += 2499;
    tick();
    EXPECT_EQ (statusText(), "Status: Updated by Mirale MCP");
    clock += 1;
    tick();
    EXPECT_EQ (statusText(), "") << "shown for 2500 ms";
}

// Checks this order: an unexpired message (2000 ms) comes first, then the bridge notice until 2500
// ms after its stamp, then a hover hint, then the song row's hover text, then the section strip's
// hover text, and last the pending-edit warning.
TEST_F (EditorTick, StatusLinePriorities)
{
    juce::uint32 clock = 100000;
    EditorTestAccess::setClock (ed(), [&clock] { return clock; });

    // Nothing to show: the line takes no room.
    tick();
    EXPECT_TRUE (EditorTestAccess::statusLabel (ed()).getBounds().isEmpty());

    // A pending message holds the line against a hint and the edit warning.
    clickCell (2, 2);
    EditorTestAccess::showStatus (ed(), "Status: Message", KadroUi::accentMain);
    EditorTestAccess::hoverHint (ed()) = "A hint";
    // The notice is stamped at the same moment as the message, so it appears the instant the
    // message expires.
    processor.lastOutsideUpdateMs.store (clock);
    clock += 1999;
    tick();
    EXPECT_EQ (statusText(), "Status: Message");
    EXPECT_EQ (EditorTestAccess::statusLabel (ed()).getBounds(), EditorTestAccess::statusBounds (ed()));

    // At 2000 ms the message has expired, and the notice, now 2000 ms old, still has 500 ms left.
    clock += 1;
    tick();
    EXPECT_EQ (statusText(), "Status: Updated by Mirale MCP");

    // At 2500 ms the notice has expired too, so the hint shows.
    clock += 500;
    tick();
    EXPECT_EQ (statusText(), "A hint");
    EXPECT_EQ (statusColour(), KadroUi::textSecondary);

    EditorTestAccess::hoverHint (ed()).clear();
    // Intro's chain has two slots, so hovered slot 2 is the one past its end.
    EditorTestAccess::songRow (ed()).hoveredSlot = 2;
    tick();
    EXPECT_EQ (statusText(), "Add a pattern to this section's chain");

    EditorTestAccess::sectionStrip (ed()).hoveredItem = 1;
    tick();
    EXPECT_EQ (statusText(), "Section: Verse | 3 bars | 3 patterns");

    EditorTestAccess::sectionStrip (ed()).hoveredItem = -1;
    EditorTestAccess::songRow (ed()).hoveredSlot = SongRowComponent::noHover;
    tick();
    EXPECT_EQ (statusText(), "Status: Project edited - Write or Revert");

    // An overlay over the window clears the hints and hover marks.
    EditorTestAccess::songRow (ed()).hoveredSlot = 0;
    EditorTestAccess::help (ed()).setVisible (true);
    EditorTestAccess::hoverHint (ed()) = "Hidden hint";
    tick();
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), "");
    EXPECT_EQ (EditorTestAccess::songRow (ed()).hoveredSlot, SongRowComponent::noHover);
    EXPECT_EQ (statusText(), "Status: Project edited - Write or Revert");
}

TEST_F (EditorTick, AMessageSetJustBeforeTheCounterWrapsLastsItsTime)
{
    // 0xffffffffu is the largest uint32. After 1500 ms the counter reads 499, and the unsigned
    // subtraction 499 - (0xffffffffu - 1000) still gives 1500, which is within the 2000 ms a
    // message lasts.
    juce::uint32 clock = 0xffffffffu - 1000;
    EditorTestAccess::setClock (ed(), [&clock] { return clock; });

    EditorTestAccess::showStatus (ed(), "Status: Across the wrap", KadroUi::accentMain);
    clock += 1500; // wrapped
    tick();
    EXPECT_EQ (statusText(), "Status: Across the wrap");
    // Now 2000 ms have passed, the same limit as without a wrap.
    clock += 500;
    tick();
    EXPECT_EQ (statusText(), "");
}

// The assistant notice is for changes that came through the assistant bridge:
// a kit the user loads from the kit library is seen (the kit button follows)
// but not announced; an assistant's project or kit change is.
TEST_F (EditorTick, OnlyAssistantChangesShowTheAssistantNotice)
{
    McpTestClient assistant (McpTestClient::instancesDirectoryIn (ScopedTempHome::configFolder().getFullPathName().toStdString()));
    const auto now = [] { return juce::Time::currentTimeMillis(); };
    std::optional<McpTestClient::Instance> instance;
    pumpWhile ([&] { instance = assistant.findInstance (now()); return ! instance.has_value(); }, 5000);
    ASSERT_TRUE (instance.has_value());

    const auto pumpOnce = [] { pump (20); };
    // The ASSERTs inside this lambda return from the lambda only, which ends that case's action
    // but not the test.
    const auto callAssistant = [&] (const std::string& operation, const std::function<void (Json&)>& fill)
    {
        auto request = assistant.makeRequest (*instance, operation, now());
        fill (request);
        const auto response = assistant.call (*instance, request, pumpOnce, 250);
        ASSERT_TRUE (response.has_value()) << operation;
        ASSERT_EQ ((*response)["ok"], Json (true)) << writeJson (*response);
    };

    const auto clickId = [this] (const juce::String& id)
    {
        auto* target = findById (EditorTestAccess::content (ed()), id);
        ASSERT_NE (target, nullptr) << id;
        user->click (*target, target->getLocalBounds().getCentre());
        pump (20);
    };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* kitAfter; // the active kit afterwards, named on the kit button
        // Whether the assistant notice must appear after act runs.
        bool notice;
    };
    // The cases share one editor and run in order: the second case expects multi_channel because
    // the first one loaded it.
    const Case cases[] = {
        { "a kit loaded from the kit library", [&]
          {
              // Clicks inside the kit button to open the kit editor; the two ids then choose a kit
              // and open it, which closes the kit editor.
              user->click (EditorTestAccess::kitButton (ed()), { 100, 13 });
              pump (50);
              ASSERT_TRUE (EditorTestAccess::kitEditor (ed()).isVisible());
              clickId ("kit-choice-multi_channel");
              clickId ("profile-open-kit");
              EXPECT_FALSE (EditorTestAccess::kitEditor (ed()).isVisible());
          },
          "multi_channel", false },
        { "an assistant sets the project", [&]
          {
              callAssistant ("set_json", [&] (Json& request)
              {
                  auto current = assistant.call (*instance, assistant.makeRequest (*instance, "get_json", now()), pumpOnce, 250);
                  ASSERT_TRUE (current.has_value());
                  auto project = (*current)["project"];
                  auto sections = project["sections"];
                  auto renamed = sections.array.at (0);
                  renamed.set ("name", "Renamed");
                  sections.array[0] = renamed;
                  project.set ("sections", sections);
                  request.set ("expectedRevision", (*current)["revision"]);
                  request.set ("changeId", "notice-test");
                  request.set ("project", project);
              });
          },
          "multi_channel", true },
        { "an assistant loads a kit", [&]
          {
              callAssistant ("kadro_set_active_output_profile", [] (Json& request)
                             { request.set ("payload", Json::makeObject().set ("profileId", "gm_standard")); });
          },
          "gm_standard", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing the stamp first means a nonzero stamp after act can only come from this case.
        processor.lastOutsideUpdateMs.store (0);
        c.act();

        // The tick runs at once after the change (a pinned clock: a slow
        // machine cannot let the notice run out first).
        const juce::uint32 clock = juce::Time::getMillisecondCounter();
        EditorTestAccess::setClock (ed(), [clock] { return clock; });
        tick();
        EXPECT_EQ (processor.lastOutsideUpdateMs.load() != 0, c.notice);
        EXPECT_EQ (statusText() == "Status: Updated by Mirale MCP", c.notice) << statusText();
        EXPECT_EQ (processor.liveEngine.getActiveDeviceProfileId(), c.kitAfter);
        const auto kit = processor.liveEngine.getDeviceProfileSnapshot (c.kitAfter);
        ASSERT_TRUE (kit.has_value());
        // The kit button must name the active kit.
        EXPECT_EQ (EditorTestAccess::kitButton (ed()).getButtonText(), kit->name);
        // Drops the pinned clock, so the next case pins a new one after its own action.
        EditorTestAccess::setClock (ed(), {});
    }
}

TEST_F (EditorTick, KitChangesRenameTheKitButton)
{
    const auto before = EditorTestAccess::kitButton (ed()).getButtonText();
    EXPECT_NE (before, "Choose a MIDI kit");

    // An active kit id that no kit has.
    {
        // Changes the active id under engineLock, the lock that guards the engine's profile state.
        const juce::SpinLock::ScopedLockType lock (processor.liveEngine.engineLock);
        processor.liveEngine.profileManager.activeProfileId = "missing";
    }
    // Bumps kitGeneration with the change, as a kit change does. The button is then expected to
    // show the prompt text, because no kit has that id.
    processor.kitGeneration.fetch_add (1);
    tick();
    EXPECT_EQ (EditorTestAccess::kitButton (ed()).getButtonText(), "Choose a MIDI kit");
}
} // namespace
