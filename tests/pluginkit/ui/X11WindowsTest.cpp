// Which window is "the host's window" for the plug-in's window: the window
// the save window belongs to and the keys the plug-in has no use for go to.
// Window trees are built on the test's own X connection, with WM_STATE set
// where a window manager would set it.

#include "pluginkit/ui/X11HostFrame.h"
#include "pluginkit/ui/X11Windows.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace X11 = mirale::X11;

class X11WindowTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        // Connected only now: the test's own display is up once the line
        // above has found it.
        x.connection = std::make_unique<X11::Connection>();
        ASSERT_TRUE (x.isOk());
        root = xcb_setup_roots_iterator (xcb_get_setup (x.get())).data->root;
        wmState = X11::internAtom (x.get(), "WM_STATE");
        ASSERT_NE (wmState, (xcb_atom_t) XCB_ATOM_NONE);
    }

    void TearDown() override
    {
        if (x.connection == nullptr)
            return;

        for (auto it = made.rbegin(); it != made.rend(); ++it)
            xcb_destroy_window (x.get(), *it);
        std::free (xcb_get_input_focus_reply (x.get(), xcb_get_input_focus (x.get()), nullptr));
    }

    xcb_window_t makeWindow (xcb_window_t parent, bool managed)
    {
        const auto id = xcb_generate_id (x.get());
        const auto* screen = xcb_setup_roots_iterator (xcb_get_setup (x.get())).data;
        xcb_create_window (x.get(), XCB_COPY_FROM_PARENT, id, parent, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                           screen->root_visual, 0, nullptr);

        if (managed)
        {
            const uint32_t normalState[2] = { 1, XCB_WINDOW_NONE };
            xcb_change_property (x.get(), XCB_PROP_MODE_REPLACE, id, wmState, wmState, 32, 2, normalState);
        }

        made.push_back (id);
        return id;
    }

    struct
    {
        std::unique_ptr<X11::Connection> connection;
        bool isOk() const { return connection != nullptr && connection->isOk(); }
        xcb_connection_t* get() const { return connection->get(); }
    } x;
    // Everything asked of the X server so far is done.
    void sync() { std::free (xcb_get_input_focus_reply (x.get(), xcb_get_input_focus (x.get()), nullptr)); }

    void resize (xcb_window_t window, int width, int height)
    {
        const uint32_t size[] = { (uint32_t) width, (uint32_t) height };
        xcb_configure_window (x.get(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        sync();
    }

    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    std::vector<xcb_window_t> made;
};

TEST_F (X11WindowTree, TheHostsWindowIsTheNearestManagedWindowElseTheOneBelowTheRoot)
{
    // Each tree from the root down to the plug-in's window, the last entry;
    // a name in capitals carries WM_STATE.
    struct Case
    {
        const char* what;
        std::vector<std::string> path;
        const char* expected;
    };

    const Case cases[] = {
        { "a reparenting window manager: its frame holds the host's client window",
          { "frame", "CLIENT", "host-area", "socket", "plugin" }, "CLIENT" },
        { "a window manager that does not reparent", { "CLIENT", "host-area", "plugin" }, "CLIENT" },
        { "no window manager: the window just below the root", { "top", "host-area", "socket", "plugin" }, "top" },
        { "a host window inside another managed one: the nearest", { "frame", "OUTER", "INNER", "plugin" }, "INNER" },
        { "nothing embeds the plug-in's window", { "plugin" }, "plugin" },
        { "nothing embeds the plug-in's window, under a frame", { "frame", "PLUGIN" }, "PLUGIN" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::map<std::string, xcb_window_t> windows;
        auto parent = root;

        for (const auto& name : c.path)
        {
            const bool managed = ! name.empty() && std::isupper ((unsigned char) name[0]);
            parent = windows[name] = makeWindow (parent, managed);
        }

        xcb_window_t foundRoot = XCB_WINDOW_NONE;
        const auto found = X11::findTopLevelWindow (x.get(), windows[c.path.back()], &foundRoot);
        EXPECT_EQ (found, windows[c.expected]);
        EXPECT_EQ (foundRoot, root);
    }
}

TEST_F (X11WindowTree, NoHostsWindowForAWindowThatIsGoneOrTooDeep)
{
    auto parent = makeWindow (root, false);
    for (int depth = 0; depth <= X11::maxTopLevelSearchDepth; ++depth)
        parent = makeWindow (parent, false);
    EXPECT_EQ (X11::findTopLevelWindow (x.get(), parent), (xcb_window_t) XCB_WINDOW_NONE) << "deeper than the search goes";
    EXPECT_NE (X11::findTopLevelWindow (x.get(), made[made.size() - 2]), (xcb_window_t) XCB_WINDOW_NONE) << "as deep as it goes";

    const auto gone = makeWindow (root, true);
    xcb_destroy_window (x.get(), gone);
    made.pop_back();
    EXPECT_EQ (X11::findTopLevelWindow (x.get(), gone), (xcb_window_t) XCB_WINDOW_NONE);
    EXPECT_EQ (X11::findTopLevelWindow (x.get(), root), (xcb_window_t) XCB_WINDOW_NONE) << "the root is in no window";
}

// The plug-in's window and the host's window around it are watched: each
// change of either is told on the message loop, whoever made it, and both
// sizes come as the X server has them, with whether the frame changed since
// the previous look. The watch follows the window into another parent and
// hears nothing more of the old one; it ends when the window is put onto the
// root or its frame is gone. A top-level window has no host's window.
TEST_F (X11WindowTree, TheHostsWindowAroundAnEmbeddedWindowIsWatched)
{
    using Size = X11::HostFrameWatch::Size;
    const auto frame = makeWindow (root, true);
    const auto plugin = makeWindow (frame, false);
    const auto topLevel = makeWindow (root, false);
    sync();

    EXPECT_FALSE (X11::HostFrameWatch (topLevel, [] {}).isWatching()) << "a top-level window";
    EXPECT_FALSE (X11::HostFrameWatch (0, [] {}).isWatching()) << "no window";

    int told = 0;
    auto watch = std::make_unique<X11::HostFrameWatch> (plugin, [&] { ++told; });
    ASSERT_TRUE (watch->isWatching());

    // The first look compares with nothing.
    auto sizes = watch->look();
    ASSERT_TRUE (sizes.has_value());
    EXPECT_EQ (sizes->window, (Size { 100, 100 }));
    EXPECT_FALSE (sizes->frameChanged);
    EXPECT_FALSE (sizes->onScreen);

    // On the screen once the window and the host's window are shown: told
    // when the last of them shows.
    xcb_map_window (x.get(), plugin);
    sync();
    EXPECT_FALSE (watch->look()->onScreen) << "the host's window is not shown yet";
    xcb_map_window (x.get(), frame);
    sync();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return told == 0; }));
    EXPECT_TRUE (watch->look()->onScreen);

    // Each window changed alone, by another client, is told; only the
    // frame's own change counts as one, and once.
    struct Change
    {
        const char* what;
        xcb_window_t window;
        Size size;
        bool frameChanged;
    };
    const Change changes[] = {
        { "the frame", frame, { 640, 360 }, true },
        { "the plug-in's window", plugin, { 120, 80 }, false },
        { "the plug-in's window again", plugin, { 640, 360 }, false },
        { "the frame again", frame, { 700, 360 }, true },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        told = 0;
        resize (change.window, change.size.width, change.size.height);
        ASSERT_TRUE (KadroTest::pumpWhile ([&] { return told == 0; }));
        sizes = watch->look();
        ASSERT_TRUE (sizes.has_value());
        EXPECT_EQ (change.window == frame ? sizes->frame : sizes->window, change.size);
        EXPECT_EQ (sizes->frameChanged, change.frameChanged);
        EXPECT_FALSE (watch->look()->frameChanged) << "told once";
    }

    // Put into another parent: that is the frame from now on, a change in
    // itself; the old one is heard of no more.
    const auto newFrame = makeWindow (root, true);
    resize (newFrame, 900, 500);
    told = 0;
    xcb_reparent_window (x.get(), plugin, newFrame, 0, 0);
    sync();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return told == 0; }));
    sizes = watch->look();
    ASSERT_TRUE (sizes.has_value());
    EXPECT_EQ (sizes->frame, (Size { 900, 500 }));
    EXPECT_TRUE (sizes->frameChanged);

    told = 0;
    resize (frame, 300, 300);
    resize (newFrame, 910, 510);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return told == 0; }));
    sizes = watch->look();
    ASSERT_TRUE (sizes.has_value());
    EXPECT_EQ (sizes->frame, (Size { 910, 510 }));

    // The old frame gone changes nothing; the window put onto the root ends
    // the watch, untold.
    xcb_destroy_window (x.get(), frame);
    made.erase (made.begin());
    sync();
    ASSERT_TRUE (watch->look().has_value()) << "still watched";
    told = 0;
    xcb_reparent_window (x.get(), plugin, root, 0, 0);
    sync();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return watch->look().has_value(); }));
    EXPECT_FALSE (watch->isWatching());
    EXPECT_EQ (told, 0);

    // A frame that is gone, with the window in it, ends the watch too.
    const auto third = makeWindow (root, true);
    const auto inThird = makeWindow (third, false);
    sync();
    watch = std::make_unique<X11::HostFrameWatch> (inThird, [&] { ++told; });
    ASSERT_TRUE (watch->isWatching());
    xcb_destroy_window (x.get(), third);
    made.erase (std::find (made.begin(), made.end(), third), made.end());
    sync();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return watch->look().has_value(); }));
    EXPECT_FALSE (watch->isWatching());
    EXPECT_EQ (told, 0);
}

// A change read along with a look's answers is told on the next turn of the
// loop, unless the watch has ended by then.
TEST_F (X11WindowTree, AWatchThatHasEndedTellsNothingOfAChangeItHadRead)
{
    for (const bool ended : { false, true })
    {
        SCOPED_TRACE (ended ? "ended" : "still watching");
        const auto frame = makeWindow (root, true);
        const auto plugin = makeWindow (frame, false);
        sync();
        int told = 0;
        auto watch = std::make_unique<X11::HostFrameWatch> (plugin, [&] { ++told; });
        ASSERT_TRUE (watch->isWatching());

        // Done on the X server before the look, so that its event comes in
        // ahead of the look's answers; the loop has not run since.
        resize (frame, 300, 300);
        ASSERT_TRUE (watch->look().has_value());
        if (ended)
            watch.reset();

        // Runs everything queued so far, the watch's message among it.
        KadroTest::pump();
        EXPECT_EQ (told, ended ? 0 : 1);
    }
}
} // namespace
