// A scale the user chose holds in a host that does not shrink its window:
// the menu's 100 % after 125 %, and the reset corner, keep 100 %, store 1.0
// exactly, and the plug-in's window keeps covering the host's frame, so that
// the room beyond the editor shows the editor's background rather than the
// host's colour; the host's later resizes of its window still rescale. A
// host window too small for a choice is followed, so the editor is never cut
// off. The plug-in's window is shown as JUCE's LV2 wrapper shows it (see
// support/PluginWindow.h).

#include <gtest/gtest.h>

#include "components/MenuTestSupport.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/ui/EditorScaling.h"
#include "support/EditorFit.h"
#include "support/GuiTestSupport.h"
#include "support/PluginWindow.h"
#include "support/TempHome.h"
#include "support/TestEditor.h"
#include "ui/KadroUi.h"

#include <cmath>
#include <functional>
#include <memory>

namespace
{
using KadroTest::PluginWindow;
using Size = juce::Point<int>;
using Bounds = juce::Rectangle<int>;

const juce::String settingsPath ("MIRALE/Kadro");

// The editor in the plug-in's window of a host of the given kind, opened at
// 100 % once the window's first moments are over. The scaling control's
// clock stands still unless the test moves it.
struct HostedEditor
{
    explicit HostedEditor (PluginWindow::Host kind, float hostScale = 1.0f)
    {
        editor.enableScaling (settingsPath, [this] { return clock; });
        window = std::make_unique<PluginWindow> (editor, kind, hostScale);
        user = std::make_unique<KadroTest::UserInput> (*window);
        opened = window->settle();
        clock += mirale::EditorScaling::openingQuietMs;
    }

    ~HostedEditor()
    {
        user.reset();
        window.reset();
    }

    mirale::EditorScaling& scaling() { return *editor.scaling; }
    double storedScale() const { return (double) store.getProperty ("ui", "scale"); }

    // Chooses a row of the scale menu.
    bool choose (int row)
    {
        return KadroTest::chooseMenuRow (*user, editor.host, [this] { user->click (scaling(), scaling().getLocalBounds().getCentre()); }, row);
    }

    // The window at a point of its own (the host's pixels) shows the
    // editor's background.
    bool showsBackdrop (juce::Point<int> point)
    {
        return KadroTest::closeTo (KadroTest::render (*window).getPixelAt (point.x, point.y), KadroUi::bgMain);
    }

    KadroTest::ScopedTempHome home;
    mirale::SettingsStore store { settingsPath };
    juce::uint32 clock = 1000;
    KadroTest::TestEditor editor;
    std::unique_ptr<PluginWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
    bool opened = false;   // the host answered every request of the opening
};
} // namespace

TEST (EditorScalingHost, AChosenScaleHoldsInAHostThatDoesNotShrink)
{
    KADRO_REQUIRE_DISPLAY();

    enum class Choice { menu, corner };
    struct Case
    {
        PluginWindow::Host host;
        float hostScale;
        Choice choice;
    };

    const Case cases[] = {
        { PluginWindow::Host::keepsLargest, 1.0f, Choice::menu },
        { PluginWindow::Host::keepsLargest, 1.0f, Choice::corner },
        { PluginWindow::Host::insists, 1.0f, Choice::menu },
        { PluginWindow::Host::insists, 1.0f, Choice::corner },
        { PluginWindow::Host::keepsLargest, 1.5f, Choice::menu },
        { PluginWindow::Host::keepsLargest, 2.0f, Choice::corner },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.host == PluginWindow::Host::insists ? "insisting host, " : "host that keeps its frame, ")
                      + (c.choice == Choice::menu ? "menu" : "corner") + ", host scale " + juce::String (c.hostScale));
        HostedEditor h (c.host, c.hostScale);
        ASSERT_TRUE (h.opened);
        auto& scaling = h.scaling();
        ASSERT_EQ (scaling.getScale(), 1.0);
        const auto px = [&] (int units) { return (int) std::ceil (units * c.hostScale); };

        // 125 %: the host grows its frame.
        ASSERT_TRUE (h.choose (4));
        ASSERT_TRUE (h.window->settle());
        const Size frame (px (1200), px (648));
        EXPECT_EQ (h.window->size(), frame);
        EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 1200, 648));
        EXPECT_EQ (scaling.getButtonText(), "UI 125%");
        h.clock += mirale::EditorScaling::settleMs;
        EXPECT_TRUE (KadroTest::pumpWhile ([&] { return h.storedScale() != 1.25; })) << h.storedScale();

        // 100 %, from the menu or the reset corner: the host keeps its frame,
        // and so does the plug-in's window, the editor at its top-left.
        if (c.choice == Choice::menu)
            ASSERT_TRUE (h.choose (2));
        else
            h.user->doubleClick (*h.editor.resetCorner, { 9, 9 });
        ASSERT_TRUE (h.window->settle());

        EXPECT_EQ (scaling.getScale(), 1.0);
        EXPECT_EQ (scaling.getButtonText(), "UI 100%");
        EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 960, 518));
        EXPECT_EQ (h.window->size(), frame) << "the plug-in's window covers the host's frame";
        EXPECT_TRUE (h.showsBackdrop ({ (px (960) + frame.x) / 2, px (300) }));
        EXPECT_TRUE (h.showsBackdrop ({ px (480), (px (518) + frame.y) / 2 }));
        h.clock += mirale::EditorScaling::settleMs;
        EXPECT_TRUE (KadroTest::pumpWhile ([&] { return h.storedScale() != 1.0; })) << h.storedScale();

        // The menu ticks the chosen preset.
        const auto entries = KadroTest::readMenu (scaling.createMenu());
        ASSERT_EQ (entries.size(), 8u);
        EXPECT_TRUE (entries[2].ticked);

        // Later resizes of the host's window rescale.
        h.clock += mirale::EditorScaling::hostAnswerWaitMs;
        h.window->dragFrameTo ({ px (1440), px (777) });
        EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 1440, 777));
        EXPECT_EQ (scaling.getButtonText(), "UI 150%");
        h.window->dragFrameTo ({ px (1200), px (648) });
        EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 1200, 648)) << "the whole editor fits the window";
        EXPECT_EQ (scaling.getButtonText(), "UI 125%");
    }
}

// A host that follows every request: a smaller choice shrinks the host's
// frame, and the window with it.
TEST (EditorScalingHost, AHostThatFollowsTakesTheChosenSize)
{
    KADRO_REQUIRE_DISPLAY();

    HostedEditor h (PluginWindow::Host::follows);
    ASSERT_TRUE (h.opened);
    ASSERT_TRUE (h.choose (4));
    ASSERT_TRUE (h.window->settle());
    EXPECT_EQ (h.window->size(), Size (1200, 648));

    ASSERT_TRUE (h.choose (0));
    ASSERT_TRUE (h.window->settle());
    EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 720, 388));
    EXPECT_EQ (h.window->size(), Size (720, 388));
    EXPECT_EQ (h.scaling().getButtonText(), "UI 75%");
}

// A host window that never grows: the 125 % it cannot hold gives way to the
// host's size, as any size the host gives does; the editor is not cut off.
TEST (EditorScalingHost, AChoiceTheHostWindowCannotHoldFollowsTheHost)
{
    KADRO_REQUIRE_DISPLAY();

    for (const auto hostScale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (hostScale);
        HostedEditor h (PluginWindow::Host::neverGrows, hostScale);
        ASSERT_TRUE (h.opened);
        ASSERT_TRUE (h.choose (4));
        ASSERT_TRUE (h.window->settle());
        EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 960, 518));
        EXPECT_EQ (h.scaling().getButtonText(), "UI 100%");
        EXPECT_EQ (h.window->drawnEditorBounds(), Bounds (0, 0, (int) (960 * hostScale), (int) (518 * hostScale)));
    }
}

// Whatever order the host changes its frame and the plug-in's window in, the
// plug-in's window ends equal to the frame it is in now, the whole editor
// fits that frame, and what is stored is the scale of that last frame: a
// size seen only on the way leaves nothing.
TEST (EditorScalingHost, TheWindowEndsEqualToItsFrameInEveryHostOrder)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        const char* what;
        std::function<void (PluginWindow&)> host;
        Size frame;   // the frame the window ends in
    };

    const Case cases[] = {
        { "the window sized first, then the frame to another shape, in one turn",
          [] (PluginWindow& w) { w.sizeWindowThenFrame ({ 1200, 648 }, { 1300, 600 }); }, { 1300, 600 } },
        { "the frame sized first, then the window to another shape, in one turn",
          [] (PluginWindow& w)
          {
              w.restoreFrameTo ({ 1300, 600 });
              w.sizeWindowThenFrame ({ 1200, 648 }, { 1300, 600 });
          },
          { 1300, 600 } },
        { "moved into a larger frame; the old one resized after",
          [] (PluginWindow& w)
          {
              w.moveIntoNewFrame ({ 1400, 900 });
              ASSERT_TRUE (w.settle());
              w.resizePreviousFrame ({ 1900, 1026 });
          },
          { 1400, 900 } },
        { "moved into a smaller frame of another shape",
          [] (PluginWindow& w) { w.moveIntoNewFrame ({ 800, 600 }); }, { 800, 600 } },
        { "moved out of a frame that is then destroyed, and the new one resized",
          [] (PluginWindow& w)
          {
              w.moveIntoNewFrame ({ 1000, 700 });
              w.dropPreviousFrame();
              ASSERT_TRUE (w.settle());
              w.restoreFrameTo ({ 1250, 700 });
          },
          { 1250, 700 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostedEditor h (PluginWindow::Host::keepsLargest);
        ASSERT_TRUE (h.opened);
        c.host (*h.window);
        ASSERT_TRUE (KadroTest::pumpWhile ([&] { return h.window->windowSizeOnServer() != c.frame; }))
            << h.window->windowSizeOnServer().toString();
        ASSERT_TRUE (h.window->settle());
        EXPECT_TRUE (h.window->isInFrame());
        EXPECT_EQ (h.window->frameSize(), c.frame);
        EXPECT_EQ (h.window->windowSizeOnServer(), c.frame);
        EXPECT_EQ (h.window->size(), c.frame);

        const auto width = KadroTest::EditorFit::largestFittingWidth (c.frame.x, c.frame.y);
        const auto [editorWidth, editorHeight] = KadroTest::EditorFit::sizeAtWidth (width);
        EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, editorWidth, editorHeight));
        h.clock += mirale::EditorScaling::settleMs;
        // The file keeps 16 digits.
        EXPECT_TRUE (KadroTest::pumpWhile ([&] { return std::abs (h.storedScale() - width / 960.0) > 1e-12; })) << h.storedScale();
    }
}

// The host's connection ends with the plug-in's window kept (an embedding
// host's save-set): the window lives on, on the root, with no frame to
// cover; it keeps its size and the editor its scale, and nothing is stored.
TEST (EditorScalingHost, AWindowWhoseFrameIsGoneKeepsItsSize)
{
    KADRO_REQUIRE_DISPLAY();

    HostedEditor h (PluginWindow::Host::keepsLargest);
    ASSERT_TRUE (h.opened);
    h.window->dragFrameTo ({ 1200, 700 });
    ASSERT_TRUE (h.window->settle());
    h.clock += mirale::EditorScaling::settleMs;
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return h.storedScale() != 1.25; })) << h.storedScale();

    h.window->closeFrameKeepingTheWindow();
    ASSERT_TRUE (h.window->settle());
    EXPECT_EQ (h.window->windowSizeOnServer(), Size (1200, 700));
    EXPECT_EQ (h.editor.getBounds(), Bounds (0, 0, 1200, 648));
    h.clock += mirale::EditorScaling::settleMs;
    KadroTest::pump();
    EXPECT_EQ (h.storedScale(), 1.25);
}
