// The host hears of every change the user makes in the window to what the
// plug-in's saved state holds, once per change, at the editor's next tick;
// and of nothing the window does on its own: opening and closing, a new
// scale, following playback, taking over a state the host restored. A knob
// reaches the host as its parameter only.
//
// The editor's own timer is stopped: the test runs every tick itself, so a
// notice can be told from the tick that carried it.

#include "support/HostNoticeListener.h"
#include "editor/EditorActionSupport.h"
#include "model/DeviceProfileManager.h"
#include "model/JsonText.h"

#include <utility>

namespace
{
using namespace KadroTest;


// Fixture for the host-notice tests. SetUp installs a test kit and loads a two-section project
// before the window opens, and the listener is attached only after that, so the counted notices
// begin with the open window.
class EditorHostNotice : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The base fixture can skip the test; returning here leaves the kit, project and listener
        // unset.
        if (IsSkipped())
            return;

        // Row channels the test can change with the keys: a kit whose rows
        // each offer two notes on channel 5.
        const auto kit = makeTwoNoteKit ("user_two", "Two Notes", 5);
        // activateDeviceProfile looks the kit up by id among the user profiles. The directory is
        // created first, then the JSON is written as `<id>.json`, so the activation can find it.
        const auto folder = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (kit.id + ".json").replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
        ASSERT_TRUE (processor.activateDeviceProfile (kit.id, false, false));

        // Verse (index 0) holds A and B, and Chorus (index 1) holds C. These indices are the ones
        // stripPlace(0) and stripPlace(1) aim at. A,B is also the chain order that the drag step
        // reverses into B,A.
        loadProject (makeProject ({ makeSection ("Verse", { named ("A"), named ("B", "x.x.x.x.x.x.x.x.") }),
                                    makeSection ("Chorus", { named ("C", "xxxxxxxxxxxxxxxx") }) }));
        // Any change pending from the load is flushed before the listener is added. Otherwise it
        // could reach the host in the first step, which expects 0 notices.
        processor.flushStateChange();
        processor.addListener (&host);
        open();
    }

    void TearDown() override
    {
        closeEditor();
        processor.removeListener (&host);
    }

    void open()
    {
        openEditor();
        // With the timer stopped, the editor's per-tick work runs only on explicit tick() calls.
        // This lets a step check the count before and after the tick that carries its notice.
        ed().stopTimer();
    }

    void clickOn (juce::Component& c)
    {
        user->click (c, c.getLocalBounds().getCentre());
        // pump lets the messages the click queued run before the caller checks any state.
        pump (20);
    }

    void clickId (const juce::String& id)
    {
        auto* target = findById (EditorTestAccess::content (ed()), id);
        ASSERT_NE (target, nullptr) << id;
        clickOn (*target);
    }

    // The centre of a section chip (or, for the place after the last, the
    // "+" chip) in the strip's coordinates.
    juce::Point<int> stripPlace (int place)
    {
        auto& strip = EditorTestAccess::sectionStrip (ed());
        const auto layout = strip.getLayout();
        // Any place at or past the number of shown sections maps to the "+" chip. For example,
        // with two sections place 2 gives the add chip's centre, which the "a section added" step
        // clicks.
        if (place >= (int) layout.shownSections.size())
            return { (int) (layout.addChipX() + SectionStripComponent::addChipWidth / 2), strip.getHeight() / 2 };
        return { (int) (layout.chipX (place) + layout.chipWidth / 2), strip.getHeight() / 2 };
    }

    std::vector<std::string> chainNames()
    {
        std::vector<std::string> names;
        for (const auto& pattern : processor.liveEngine.getSongChainSnapshot().sequence)
            names.push_back (pattern.name);
        return names;
    }

    bool menuOpen() { return findOpenMenuIn (EditorTestAccess::popupHost (ed())); }

    // The first visible child of the popup host counts as an open menu.
    static bool findOpenMenuIn (juce::Component& host)
    {
        for (auto* child : host.getChildren())
            if (child->isVisible())
                return true;
        return false;
    }

    // Collects the processor's notices in `notices`. Each step reads and zeroes the count with
    // std::exchange.
    HostListener host;
};

//==============================================================================
TEST_F (EditorHostNotice, EachEditReachesTheHostOnceAtTheNextTick)
{
    auto& library = EditorTestAccess::projectLibrary (ed());
    auto& strip = EditorTestAccess::sectionStrip (ed());
    auto& songRow = EditorTestAccess::songRow (ed());

    // Steps on one window, each starting where the one before ended.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int notices;
    };

    // The steps run in order on one open window, and each starts from the state the previous one
    // left. A step's count is what the two ticks after its action deliver. For example, three
    // clicks between ticks still expect 1.
    const Step steps[] = {
        { "the window opened", [] {}, 0 },
        { "a grid step clicked", [&] { clickCell (5, 0); ASSERT_TRUE (bufferDirty()); }, 1 },
        { "three grid steps clicked between two ticks",
          [&]
          {
              for (int step = 1; step <= 3; ++step)
                  clickCell (5, step);
              // This runs before the loop's tick, so any nonzero count here would mean a notice
              // was sent without waiting for the tick.
              EXPECT_EQ (host.notices, 0) << "nothing reaches the host before the tick";
          },
          1 },
        { "Write", [&] { clickOn (EditorTestAccess::writeButton (ed())); ASSERT_FALSE (bufferDirty()); }, 1 },
        { "a grid step clicked again", [&] { clickCell (4, 0); }, 1 },
        { "Ctrl+Z", [&] { user->press ('z', juce::ModifierKeys::ctrlModifier); pump (10); }, 1 },
        { "another grid step clicked", [&] { clickCell (3, 0); ASSERT_TRUE (bufferDirty()); }, 1 },
        { "Revert", [&] { clickOn (EditorTestAccess::revertButton (ed())); ASSERT_FALSE (bufferDirty()); }, 1 },
        { "Auto-Advance switched on",
          [&]
          {
              clickOn (EditorTestAccess::autoAdvanceButton (ed()));
              ASSERT_EQ (project().playbackMode, SongMode::advanceSectionsMode);
          },
          1 },
        { "the second section chosen", [&] { user->click (strip, stripPlace (1)); pump (20); ASSERT_EQ (project().activeSectionIndex, 1); }, 1 },
        { "the first section chosen again", [&] { user->click (strip, stripPlace (0)); pump (20); ASSERT_EQ (project().activeSectionIndex, 0); }, 1 },
        { "the second chain slot chosen", [&] { user->click (songRow, { 128 + 40, 15 }); pump (20); ASSERT_EQ (selectedSlot(), 1); }, 1 },
        { "the first chip dragged behind the second",
          [&]
          {
              // The drag starts on the first chip and ends past the second, which turns Verse's
              // chain from A,B into B,A.
              user->drag (songRow, { 40, 15 }, { 128 + 110, 15 });
              pump (20);
              ASSERT_EQ (chainNames(), (std::vector<std::string> { "B", "A" }));
          },
          1 },
        { "a section added with the + chip",
          [&]
          {
              user->click (strip, stripPlace (2));
              pump (20);
              ASSERT_EQ (project().sections.size(), 3u);
          },
          1 },
        { "the pattern browser it opened closed with Escape",
          [&]
          {
              // The "+" chip step left the pattern browser open. Closing it changes no saved
              // state, so this step expects 0.
              ASSERT_TRUE (EditorTestAccess::patternBrowser (ed()).isVisible());
              user->press (juce::KeyPress::escapeKey);
              pump (20);
              ASSERT_FALSE (EditorTestAccess::patternBrowser (ed()).isVisible());
          },
          0 },
        { "a row's MIDI channel chosen with the keys",
          [&]
          {
              auto& selector = EditorTestAccess::row (ed(), 0).getSelector();
              clickOn (selector);
              // Waits for the selector's menu to appear; the assertion fails if it never shows.
              ASSERT_TRUE (pumpWhile ([&] { return ! menuOpen(); }));
              // Up reaches the channel submenu (the last item), Right opens
              // it on Channel 1, Return takes it.
              user->press (juce::KeyPress::upKey);
              user->press (juce::KeyPress::rightKey);
              user->press (juce::KeyPress::returnKey);
              // The keys act through the menu asynchronously, so the test pumps until the live
              // engine's channel map gives BD channel 1.
              ASSERT_TRUE (pumpWhile ([&] { return processor.liveEngine.getMidiChannelMapSnapshot()[Kadro::Instrument::BD] != 1; }));
          },
          1 },
        { "a kit loaded from the kit library",
          [&]
          {
              clickOn (EditorTestAccess::kitButton (ed()));
              ASSERT_TRUE (EditorTestAccess::kitEditor (ed()).isVisible());
              clickId ("kit-choice-multi_channel");
              clickId ("profile-open-kit");
              ASSERT_EQ (processor.liveEngine.getActiveDeviceProfileId(), "multi_channel");
          },
          1 },
        { "the JSON dialog applied",
          [&]
          {
              clickOn (EditorTestAccess::jsonButton (ed()));
              auto& overlay = EditorTestAccess::jsonOverlay (ed());
              ASSERT_TRUE (overlay.isVisible());
              clickOn (overlay.applyButton);
              ASSERT_FALSE (overlay.isVisible());
          },
          1 },
        { "the project saved in the project library",
          [&]
          {
              clickOn (EditorTestAccess::projectsButton (ed()));
              ASSERT_TRUE (library.isVisible());
              clickOn (library.nameEditor);
              user->press ('a', juce::ModifierKeys::ctrlModifier);
              user->press (juce::KeyPress::deleteKey);
              user->type ("Kept");
              clickOn (library.saveButton);
              ASSERT_EQ (EditorTestAccess::currentProjectName (ed()), "Kept");
          },
          1 },
        { "the project loaded from the project library",
          [&]
          {
              ASSERT_FALSE (library.projectButtons.isEmpty());
              clickOn (*library.projectButtons[0]);
              clickOn (library.loadButton);
              ASSERT_FALSE (library.isVisible());
              ASSERT_EQ (EditorTestAccess::currentProjectName (ed()), "Kept");
          },
          1 },
        { "a knob turned", [&]
          {
              auto& knob = EditorTestAccess::knob (ed(), "humanize");
              const auto centre = knob.getLocalBounds().getCentre();
              user->drag (knob, centre, centre - juce::Point<int> (0, 40), 8);
              pump (20);
              // The knob's change is checked on the parameter value, while the step expects 0 on
              // the listener's count.
              ASSERT_GT (processor.parameterState.getRawParameterValue ("humanize")->load(), 0.0f);
          },
          0 },
        { "the window made smaller with its corner",
          [&]
          {
              juce::Component* corner = nullptr;
              for (auto* child : ed().getChildren())
                  if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                      corner = child;
              ASSERT_NE (corner, nullptr);
              // Drags the corner 192 pixels left and 104 up in 8 moves. The width must then fall
              // below 960 without any notice.
              user->drag (*corner, { 9, 9 }, { 9 - 192, 9 - 104 }, 8);
              pump (50);
              ASSERT_LT (ed().getWidth(), 960);
          },
          0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        // Two ticks follow each action. A notice counted once across both shows it is sent at one
        // tick and not repeated at the next.
        tick();
        tick();
        EXPECT_EQ (std::exchange (host.notices, 0), step.notices);
    }
}

TEST_F (EditorHostNotice, NothingReachesTheHostWhileTheWindowFollowsPlaybackOrARestore)
{
    // Auto-Advance is a user change, so it yields one notice. It is consumed here so the playback
    // check starts from zero.
    clickOn (EditorTestAccess::autoAdvanceButton (ed()));
    tick();
    ASSERT_EQ (std::exchange (host.notices, 0), 1);

    // The host plays both sections with Auto-Advance; the window follows the
    // playing section at every tick.
    harness.playing = true;
    bool followed = false;
    // The loop runs up to 300 blocks of 1024 samples, each followed by a tick, until both the
    // window's active section and the processor's playing section are 1.
    for (int block = 0; block < 300 && ! followed; ++block)
    {
        harness.run (1, 1024);
        tick();
        followed = project().activeSectionIndex == 1 && processor.playingSectionIndex.load() == 1;
    }
    ASSERT_TRUE (followed) << "the window follows the second section";
    tick();
    // The window followed playback at every tick of the loop, yet the count must still be 0.
    EXPECT_EQ (host.notices, 0) << "playback";

    // The host saves and restores the state (an edit pending in it).
    harness.playing = false;
    // The edit stays unwritten in the buffer. Its notice arrives at the next tick, and
    // getStateInformation then captures it pending.
    clickCell (5, 7);
    tick();
    ASSERT_EQ (std::exchange (host.notices, 0), 1);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();
    tick();
    // After the restore the window holds the edit as unwritten again, but taking it over sends
    // nothing.
    EXPECT_TRUE (bufferDirty()) << "the window took the restored edit over";
    EXPECT_EQ (host.notices, 0) << "a restore";

    // A change marked just before the host restores is forgotten with it.
    clickCell (5, 8);
    // No tick runs between the click and the restore. The change marked by the click is dropped
    // with the state it belonged to, so the following tick sends nothing.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();
    EXPECT_EQ (host.notices, 0) << "a change the restore replaced";

    closeEditor();
    // Reopening goes through open(), so the new editor's timer is stopped too.
    open();
    tick();
    closeEditor();
    EXPECT_EQ (host.notices, 0) << "the window closed and opened again";
}
} // namespace
