#include <gtest/gtest.h>

#include "SaveWindowTestSupport.h"
#include "pluginkit/export/LinuxMidiSaveDialog.h"
#include "support/TempHome.h"

#include <xcb/xcb.h>

namespace
{
using mirale::MidiFileSaveController;
using mirale::SaveWindowPlacement;
using Status = MidiFileSaveController::Result::Status;
using R = juce::Rectangle<int>;

//==============================================================================
TEST (SaveWindowPlacement, LimitsAndPositionFollowTheDisplaysUserArea)
{
    const R workArea (0, 30, 1920, 1050);
    const auto onDisplay = SaveWindowPlacement::forUserArea (&workArea);
    EXPECT_EQ (onDisplay.left, 12);
    EXPECT_EQ (onDisplay.top, 42);
    EXPECT_EQ (onDisplay.minWidth, 560);
    EXPECT_EQ (onDisplay.minHeight, 440);
    EXPECT_EQ (onDisplay.maxWidth, 1896);
    EXPECT_EQ (onDisplay.maxHeight, 1026);

    struct Case
    {
        R centred, expected;
    };

    const Case cases[] = {
        { R (600, 300, 720, 520), R (600, 300, 720, 520) },       // already inside
        { R (1500, 300, 720, 520), R (1188, 300, 720, 520) },     // near the right edge: ends at x 1908
        { R (-100, 10, 720, 520), R (12, 42, 720, 520) },         // left of and above the area
        { R (600, 1000, 720, 520), R (600, 548, 720, 520) },      // below: ends at y 1068
        { R (-5, -5, 2500, 1400), R (12, 42, 1896, 1026) },       // larger than the area
    };

    for (const auto& c : cases)
        EXPECT_EQ (onDisplay.clamp (c.centred), c.expected) << c.centred.toString();

    // A small display: the minimum shrinks to the maximum.
    const R small (100, 0, 500, 400);
    const auto cramped = SaveWindowPlacement::forUserArea (&small);
    EXPECT_EQ (R (cramped.left, cramped.top, cramped.minWidth, cramped.minHeight), R (112, 12, 476, 376));
    EXPECT_EQ (cramped.maxWidth, 476);
    EXPECT_EQ (cramped.maxHeight, 376);
    EXPECT_EQ (cramped.clamp ({ 0, 0, 720, 520 }), R (112, 12, 476, 376));

    const R tiny (0, 0, 10, 10);
    EXPECT_EQ (SaveWindowPlacement::forUserArea (&tiny).maxWidth, 0);

    // No display: fixed limits from 0, 0.
    const auto none = SaveWindowPlacement::forUserArea (nullptr);
    EXPECT_EQ (R (none.left, none.top, none.minWidth, none.minHeight), R (0, 0, 560, 440));
    EXPECT_EQ (none.maxWidth, 1280);
    EXPECT_EQ (none.maxHeight, 800);
}

//==============================================================================
// Runs xprop on a window and returns its output.
juce::String xprop (juce::uint32 window, const juce::StringArray& properties)
{
    juce::StringArray args { "xprop", "-id", "0x" + juce::String::toHexString ((juce::int64) window) };
    args.addArray (properties);
    juce::ChildProcess process;

    if (! process.start (args))
        return {};

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (5000);
    return output;
}

juce::uint32 nativeWindowOf (juce::Component& c)
{
    return (juce::uint32) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle();
}

// The native title bar's close button: the window manager asks the window to
// close (WM_DELETE_WINDOW), which JUCE's peer hands on as here. (A bare Xvfb
// has no such atom when JUCE starts, so a real client message would not be
// recognised.)
void pressNativeCloseButton (juce::Component& window)
{
    window.getPeer()->handleUserClosingWindow();
}

// A plug-in window stand-in in a real top-level window, the controller with
// the plug-in's own save window (the backend over a history in the test's
// own configuration folder), and the outcomes of its saves.
class SaveWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! KadroTest::hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        exports.createDirectory();
        exports.getChildFile ("Drums").createDirectory();
        exports.getChildFile ("Groove.mid").replaceWithText ("MThd");
        exports.getChildFile ("Verse.mid").replaceWithText ("MThd");
        history.recordSave (exports.getChildFile ("x.mid"));

        parent.setOpaque (true);
        host = std::make_unique<KadroTest::TestWindow> (parent, 960, 518);
        controller = std::make_unique<MidiFileSaveController> (mirale::createLinuxMidiSaveBackend (history));
    }

    void TearDown() override
    {
        controller.reset();
        KadroTest::pump (30);
        host.reset();
    }

    // Starts a save and returns the window it opened.
    juce::DialogWindow& open (juce::MemoryBlock data = { "MThd new", 8 })
    {
        controller->save (parent, std::move (data), "Kadro-Verse A.mid", "Pattern", KadroTest::editorSavePresentation(),
                          [this] (MidiFileSaveController::Result r) { results.push_back (r); });
        KadroTest::pump (50);
        auto* window = KadroTest::findOpenSaveWindow();

        if (window == nullptr)
            throw std::runtime_error ("no save window");

        // As a user would, wait until the window is up with the name field
        // taking the keys and the folder listed.
        input = std::make_unique<KadroTest::UserInput> (*window);
        KadroTest::pumpWhile ([this] { return ! child ("filename").hasKeyboardFocus (false) || browser().isListStillLoading(); });
        KadroTest::pump (30);
        return *window;
    }

    juce::DialogWindow& window() { return *KadroTest::findOpenSaveWindow(); }
    mirale::SaveBrowser& browser() { return *dynamic_cast<mirale::SaveBrowser*> (window().getContentComponent()); }

    template <typename T = juce::Component>
    T& child (const juce::String& id) { return KadroTest::childById<T> (browser(), id); }

    void click (juce::Component& c) { input->click (c, c.getLocalBounds().getCentre()); KadroTest::pump (20); }

    void typeName (const juce::String& name)
    {
        auto& field = child<juce::TextEditor> ("filename");
        click (field);
        input->press ('a', juce::ModifierKeys::ctrlModifier);
        input->type (name);
        KadroTest::pump (20);
    }

    // Pumps until the closed window has been destroyed.
    bool windowGone() { return KadroTest::pumpWhile ([] { return KadroTest::countSaveWindows() > 0; }); }

    KadroTest::ScopedTempHome home;
    juce::File exports = home.getHome().getChildFile ("exports");
    mirale::MidiExportHistory history { mirale::SettingsStore ("Mirale/MidiExport", home.getHome().getChildFile ("config")) };
    juce::Component parent;
    std::unique_ptr<KadroTest::TestWindow> host;
    std::unique_ptr<MidiFileSaveController> controller;
    std::unique_ptr<KadroTest::UserInput> input;
    std::vector<MidiFileSaveController::Result> results;
};

TEST_F (SaveWindowTest, OpensAsAModalDialogOverThePluginWindowMarkedForTheWindowManager)
{
    auto& w = open();

    EXPECT_EQ (w.getName(), "Export MIDI");
    EXPECT_EQ (w.getWidth(), 720);
    EXPECT_EQ (w.getHeight(), 520);
    EXPECT_TRUE (w.isCurrentlyModal());
    EXPECT_TRUE (w.isAlwaysOnTop());
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_TRUE (w.isResizable());

    const auto* constrainer = w.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (R (0, 0, constrainer->getMinimumWidth(), constrainer->getMinimumHeight()), R (0, 0, 560, 440));
    EXPECT_EQ (constrainer->getMaximumWidth(), area.getWidth() - 24);
    EXPECT_EQ (constrainer->getMaximumHeight(), area.getHeight() - 24);

    // Centred on the plug-in window.
    EXPECT_EQ (w.getBounds().getCentre(), parent.getScreenBounds().getCentre());

    // It starts in the newest recent folder, lists it, and offers the
    // suggested name with the name part selected.
    EXPECT_EQ (browser().getCurrentFolder(), exports);
    auto& name = child<juce::TextEditor> ("filename");
    EXPECT_EQ (name.getText(), "Kadro-Verse A.mid");
    EXPECT_TRUE (name.hasKeyboardFocus (false));
    EXPECT_EQ (name.getHighlightedRegion(), juce::Range<int> (0, 13));
    EXPECT_EQ (child<juce::Label> ("description").getText(), "Kadro / Kick Drum");

    // What the window manager sees, once the window has settled (JUCE
    // rewrites the size hints when it first paints the window; the window
    // puts its limits back right after).
    juce::String properties;
    KadroTest::pumpWhile ([&]
    {
        properties = xprop (nativeWindowOf (w), { "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR", "WM_NORMAL_HINTS" });
        return ! properties.contains ("minimum size");
    });

    EXPECT_TRUE (properties.contains ("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG")) << properties;
    EXPECT_TRUE (properties.contains ("WM_TRANSIENT_FOR(WINDOW): window id # 0x"
                                      + juce::String::toHexString ((juce::int64) nativeWindowOf (host->getWindowComponent()))))
        << properties;
    EXPECT_TRUE (properties.contains ("program specified minimum size: 560 by 440")) << properties;

    // Input to the plug-in window is blocked while it is open.
    EXPECT_TRUE (parent.isCurrentlyBlockedByAnotherModalComponent());
}

TEST_F (SaveWindowTest, SaveClickWritesTheFileClosesTheWindowAndRemembersTheFolder)
{
    open();
    typeName ("Chorus");
    click (child ("save"));   // the window closes from inside this click

    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].status, Status::saved);
    EXPECT_EQ (results[0].message ("Pattern"), "Pattern MIDI saved to " + exports.getChildFile ("Chorus.mid").getFullPathName());
    EXPECT_EQ (exports.getChildFile ("Chorus.mid").loadFileAsString(), "MThd new");
    EXPECT_EQ (KadroTest::findOpenSaveWindow(), nullptr);   // hidden at once
    EXPECT_TRUE (windowGone());                             // destroyed on a later turn
    EXPECT_FALSE (parent.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_EQ (history.recentDirectories().getFirst(), exports);

    // The next save starts where this one ended and replaces on request.
    const auto drums = exports.getChildFile ("Drums");
    drums.getChildFile ("Fill.mid").replaceWithText ("old");
    history.recordSave (drums.getChildFile ("Fill.mid"));
    open();
    EXPECT_EQ (browser().getCurrentFolder(), drums);
    typeName ("Fill");
    input->press (juce::KeyPress::returnKey);
    KadroTest::pump (20);
    EXPECT_EQ (browser().getPromptMode(), mirale::SaveBrowser::PromptMode::replace);
    EXPECT_TRUE (child ("prompt").isVisible());

    click (child ("prompt-back"));   // declined: back to the browser
    EXPECT_EQ (browser().getPromptMode(), mirale::SaveBrowser::PromptMode::none);
    EXPECT_EQ (browser().getStatusText(), "");
    EXPECT_EQ (results.size(), 1u);

    click (child ("save"));
    click (child ("prompt-accept"));
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[1].status, Status::saved);
    EXPECT_EQ (drums.getChildFile ("Fill.mid").loadFileAsString(), "MThd new");
    EXPECT_TRUE (windowGone());
}

TEST_F (SaveWindowTest, FailuresStayInTheWindowUntilTheUserSavesElsewhereOrCloses)
{
    open();

    // A folder, and a name the file system refuses: both shown in the
    // window's status line, the save goes on.
    typeName ("Drums");
    click (child ("save"));
    EXPECT_EQ (browser().getStatusText(), "The destination is a directory.\n" + exports.getChildFile ("Drums").getFullPathName());

    KadroTest::saveSnapshot (window(), "save-window-failure");

    typeName (juce::String::repeatedString ("x", 300));
    click (child ("save"));
    EXPECT_EQ (browser().getStatusText(), "File name too long\n"
                                          + exports.getChildFile (juce::String::repeatedString ("x", 300) + ".mid").getFullPathName());
    EXPECT_TRUE (results.empty());

    typeName ("Bridge");
    click (child ("save"));
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].status, Status::saved);
    EXPECT_TRUE (windowGone());

    // The native close button, also during the replace question, gives up
    // the whole save.
    for (const bool duringQuestion : { false, true })
    {
        results.clear();
        auto& w = open();

        if (duringQuestion)
        {
            typeName ("Groove");
            click (child ("save"));
            ASSERT_EQ (browser().getPromptMode(), mirale::SaveBrowser::PromptMode::replace);
        }

        pressNativeCloseButton (w);
        KadroTest::pumpWhile ([this] { return results.empty(); });
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].status, Status::cancelled);
        EXPECT_EQ (results[0].message ("Pattern"), "");
        EXPECT_TRUE (windowGone());
    }

    EXPECT_EQ (exports.getChildFile ("Groove.mid").loadFileAsString(), "MThd");

    // Escape cancels too.
    results.clear();
    open();
    input->press (juce::KeyPress::escapeKey);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].status, Status::cancelled);
    EXPECT_TRUE (windowGone());
}

// A typed name is a file in the shown folder, also when it begins with "~"
// (the toolkit reads "~nobody" as that user's home folder, /nonexistent);
// a name with "/" is refused in the status line.
TEST_F (SaveWindowTest, ANameBeginningWithATildeIsAFileInTheShownFolder)
{
    struct Case
    {
        const char* typed;
        const char* savedAs;   // in the shown folder; nullptr: refused
    };

    const Case cases[] = {
        { "~nobody", "~nobody.mid" },
        { "~x.mid", "~x.mid" },
        { "~", "~.mid" },
        { "~/a", nullptr },
    };

    const auto nameOnly = juce::String ("Enter a file name without /; use the path field to change folders.");
    const juce::File nobodysHome ("/nonexistent"), nobodysFile ("/nonexistent.mid");
    const bool nobodysWereThere = nobodysHome.exists() || nobodysFile.exists();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        results.clear();
        open();
        ASSERT_EQ (browser().getCurrentFolder(), exports);
        typeName (c.typed);
        input->press (juce::KeyPress::returnKey);
        KadroTest::pump (20);

        if (c.savedAs != nullptr)
        {
            const juce::File expected (exports.getFullPathName() + "/" + c.savedAs);
            ASSERT_EQ (results.size(), 1u);
            EXPECT_EQ (results[0].status, Status::saved);
            EXPECT_EQ (results[0].file.getFullPathName(), expected.getFullPathName());
            EXPECT_EQ (expected.loadFileAsString(), "MThd new");
            EXPECT_TRUE (windowGone());
        }
        else
        {
            EXPECT_TRUE (results.empty());
            EXPECT_EQ (browser().getStatusText(), nameOnly);
            input->press (juce::KeyPress::escapeKey);
            EXPECT_TRUE (windowGone());
        }
    }

    // Nothing anywhere else: not in the home folder, not in a user's.
    EXPECT_FALSE (home.getHome().getChildFile ("a.mid").exists());
    EXPECT_FALSE (home.getHome().getChildFile ("a").exists());

    if (! nobodysWereThere)
        EXPECT_FALSE (nobodysHome.exists() || nobodysFile.exists());

    EXPECT_EQ (exports.findChildFiles (juce::File::findFiles, false, "~*").size(), 3);
}

TEST_F (SaveWindowTest, AbandonedSavesCloseTheWindowWithoutACallback)
{
    // The plug-in window closes while the save window is open.
    open();
    auto* doomed = new juce::Component();
    parent.addAndMakeVisible (doomed);
    doomed->setBounds (0, 0, 100, 100);
    controller->save (*doomed, { "x", 1 }, "Beat", "Pattern", [this] (MidiFileSaveController::Result r) { results.push_back (r); });
    KadroTest::pump (30);
    EXPECT_EQ (KadroTest::countSaveWindows(), 1);   // the first window was closed by the new save
    delete doomed;
    EXPECT_EQ (KadroTest::findOpenSaveWindow(), nullptr);
    EXPECT_TRUE (windowGone());
    EXPECT_TRUE (results.empty());

    // cancel and the controller's destruction close it too.
    open();
    controller->cancel();
    EXPECT_EQ (KadroTest::findOpenSaveWindow(), nullptr);
    EXPECT_TRUE (windowGone());

    open();
    controller.reset();
    EXPECT_EQ (KadroTest::findOpenSaveWindow(), nullptr);
    EXPECT_TRUE (windowGone());
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (exports.getChildFile ("Kadro-Verse A.mid").exists(), false);
}

TEST_F (SaveWindowTest, AnIncompleteBackendIsReplacedByThePluginsOwnWindow)
{
    int browsed = 0;
    MidiFileSaveController::Backend incomplete;
    incomplete.browse = [&browsed] (juce::Component&, const juce::File&, const juce::String&, std::function<void (juce::File)>) { ++browsed; };
    incomplete.confirmReplace = [] (juce::Component&, const juce::File&, std::function<void (bool)>) {};
    controller = std::make_unique<MidiFileSaveController> (incomplete);

    controller->save (parent, { "x", 1 }, "Beat", "Pattern", [] (MidiFileSaveController::Result) {});
    KadroTest::pump (50);
    EXPECT_EQ (browsed, 0);
    ASSERT_NE (KadroTest::findOpenSaveWindow(), nullptr);
    controller->cancel();
    EXPECT_TRUE (windowGone());

    // Empty data never opens a window.
    std::vector<MidiFileSaveController::Result> empty;
    controller->save (parent, {}, "Beat", "Pattern", [&empty] (MidiFileSaveController::Result r) { empty.push_back (r); });
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].status, Status::failed);
    EXPECT_EQ (KadroTest::countSaveWindows(), 0);
}

// Inside a host, the plug-in's window is a child of the host's windows; the
// dialog belongs to the first window up the tree that the window manager
// manages (it has WM_STATE).
TEST (SaveWindowMarks, TheDialogIsTransientForTheHostsTopLevelWindow)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::ScopedTempHome home;

    auto* connection = xcb_connect (nullptr, nullptr);
    ASSERT_EQ (xcb_connection_has_error (connection), 0);
    auto* screen = xcb_setup_roots_iterator (xcb_get_setup (connection)).data;

    const auto makeWindow = [connection, screen] (xcb_window_t parentWindow, int w, int h)
    {
        const auto id = xcb_generate_id (connection);
        xcb_create_window (connection, XCB_COPY_FROM_PARENT, id, parentWindow, 0, 0, (uint16_t) w, (uint16_t) h, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window (connection, id);
        return id;
    };

    // host top-level (managed: WM_STATE) > host frame > plug-in socket
    const auto hostTop = makeWindow (screen->root, 900, 600);
    const auto frame = makeWindow (hostTop, 880, 580);
    const auto socket = makeWindow (frame, 860, 560);
    const char* wmStateName = "WM_STATE";
    auto* wmState = xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, 8, wmStateName), nullptr);
    const uint32_t state[2] = { 1, 0 };
    xcb_change_property (connection, XCB_PROP_MODE_REPLACE, hostTop, wmState->atom, wmState->atom, 32, 2, state);
    std::free (wmState);
    free (xcb_get_input_focus_reply (connection, xcb_get_input_focus (connection), nullptr));   // round trip

    {
        juce::Component editor;
        editor.setBounds (0, 0, 800, 500);
        editor.addToDesktop (0, (void*) (juce::pointer_sized_uint) socket);
        editor.setVisible (true);
        KadroTest::pump (50);

        const mirale::MidiExportHistory history { mirale::SettingsStore ("Mirale/MidiExport", home.getHome()) };
        MidiFileSaveController controller (mirale::createLinuxMidiSaveBackend (history));
        controller.save (editor, { "x", 1 }, "Beat", "Pattern", [] (MidiFileSaveController::Result) {});
        KadroTest::pump (50);

        auto* window = KadroTest::findOpenSaveWindow();
        ASSERT_NE (window, nullptr);
        const auto properties = xprop (nativeWindowOf (*window), { "WM_TRANSIENT_FOR" });
        EXPECT_EQ (properties.trim(), "WM_TRANSIENT_FOR(WINDOW): window id # 0x" + juce::String::toHexString ((juce::int64) hostTop));

        controller.cancel();
        KadroTest::pumpWhile ([] { return KadroTest::countSaveWindows() > 0; });
        editor.removeFromDesktop();
    }

    xcb_destroy_window (connection, hostTop);
    xcb_disconnect (connection);
}

//==============================================================================
// The window as a musician sees it, at its default and its smallest size,
// with each prompt, for people to look at.
TEST_F (SaveWindowTest, Snapshots)
{
    for (const auto* name : { "Verse A.mid", "Chorus.mid", "Bridge - Kick Drum.mid", "Outro.mid" })
        exports.getChildFile (name).replaceWithText ("MThd");

    for (const auto* name : { "Demos", "Live Set" })
    {
        const auto f = home.getHome().getChildFile (name);
        f.createDirectory();
        history.recordSave (f.getChildFile ("x.mid"));
    }

    history.recordSave (exports.getChildFile ("x.mid"));

    auto& w = open();
    KadroTest::saveSnapshot (w, "save-window");

    w.setSize (560, 440);
    KadroTest::pump (30);
    EXPECT_EQ (browser().getBounds(), R (0, 0, 560, 440));
    KadroTest::saveSnapshot (w, "save-window-smallest");

    click (child ("new-folder"));
    input->type ("Drums");
    input->press (juce::KeyPress::returnKey);
    KadroTest::pump (20);
    KadroTest::saveSnapshot (w, "save-window-smallest-new-folder");

    w.setSize (720, 520);
    KadroTest::pump (30);
    KadroTest::saveSnapshot (w, "save-window-new-folder");
    input->press (juce::KeyPress::escapeKey);

    typeName ("Groove");
    click (child ("save"));
    KadroTest::saveSnapshot (w, "save-window-replace");
    click (child ("prompt-back"));

    // The file list's menu opens inside the browser.
    auto& files = child<juce::ListBox> ("files");
    const auto childrenBefore = browser().getNumChildComponents();
    input->click (files, { 120, 60 }, true);
    KadroTest::pump (100);
    ASSERT_EQ (browser().getNumChildComponents(), childrenBefore + 1);
    const auto menuBounds = browser().getChildComponent (childrenBefore)->getBounds();
    EXPECT_GE (menuBounds.getWidth(), 210);
    EXPECT_TRUE (browser().getLocalBounds().contains (menuBounds));
    KadroTest::saveSnapshot (w, "save-window-list-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    KadroTest::pump (50);
}
} // namespace
