// The stored UI scale is what a window opens at, and only the user changes
// it. In the window's first moments a frame the host gives by itself (one it
// kept or restored, larger, or a tiling window manager's, smaller) holds the
// editor at the stored scale, or fits it when smaller, and stores nothing;
// the plug-in's window covers the host's whole frame. Once the first moments
// are over (the host quiet for a while, or the user acting in the window),
// the host's frame dragged to any shape holds the whole editor at its
// top-left corner at the largest scale that fits, and that scale is stored.
// The plug-in's window is shown as JUCE's LV2 wrapper shows it (see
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

#include <functional>
#include <memory>
#include <vector>

namespace
{
using KadroTest::PluginWindow;
using Size = juce::Point<int>;
using Bounds = juce::Rectangle<int>;

const juce::String settingsPath ("MIRALE/Kadro");

// A private HOME whose settings file holds a stored scale.
struct StoredScale
{
    explicit StoredScale (double scale)
    {
        store.setProperty ("ui", "scale", scale);
        initial = stored();
    }

    juce::var stored() const { return store.getProperty ("ui", "scale"); }

    // Unchanged since the test stored it, to the last bit.
    bool unchanged() const { return ! stored().isVoid() && (double) stored() == (double) initial; }

    KadroTest::ScopedTempHome home;
    mirale::SettingsStore store { settingsPath };
    juce::var initial;
};

// The editor with its scaling control in the plug-in's window. The scaling
// control's clock stands still unless the test moves it, so the window's
// first moments last until the test ends them.
struct Opened
{
    Opened (PluginWindow::Host host, float hostScale = 1.0f, Size startFrame = {},
            PluginWindow::Shown shown = PluginWindow::Shown::atOnce)
    {
        editor.enableScaling (settingsPath, [this] { return clock; });
        window = std::make_unique<PluginWindow> (editor, host, hostScale, startFrame, shown);
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    ~Opened()
    {
        user.reset();
        window.reset();
    }

    mirale::EditorScaling& scaling() { return *editor.scaling; }
    Size editorSize() const { return { editor.getWidth(), editor.getHeight() }; }

    // The host has been quiet long enough for the first moments to end.
    void letTheHostSettle() { clock += mirale::EditorScaling::openingQuietMs; }

    juce::uint32 clock = 1000;
    KadroTest::TestEditor editor;
    std::unique_ptr<PluginWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

Size sizeAt (double scale) { return { juce::roundToInt (960 * scale), juce::roundToInt (518 * scale) }; }

// The editor's size at a whole-pixel width, as the scale control sizes it.
Size sizeAtWidth (int width)
{
    const auto [w, h] = KadroTest::EditorFit::sizeAtWidth (width);
    return { w, h };
}

// Whether the whole editor drawn in the window lies inside the frame.
bool drawnInside (const PluginWindow& w, Size frame)
{
    return Bounds (0, 0, frame.x, frame.y).contains (w.drawnEditorBounds());
}

// The window shows the window fill (the editor's background) at the point.
bool showsBackdrop (PluginWindow& w, juce::Point<int> point)
{
    return KadroTest::closeTo (KadroTest::render (w).getPixelAt (point.x, point.y), KadroUi::bgMain);
}
} // namespace

// Reopening in a host that kept a larger frame: the editor keeps the stored
// scale at the frame's top-left corner, the plug-in's window covers the whole
// frame (the host's own colour shows nowhere), the host is asked only for
// the size the window opened at, and the file keeps the stored scale
// exactly. At the host's UI scales the frame is the host's pixels.
TEST (EditorScalingOpening, AKeptLargerFrameHoldsTheStoredScaleAndIsCovered)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        double stored;
        float hostScale;
        Size keptFrame;   // in the host's pixels
        const char* text;
    };

    const Case cases[] = {
        { 1.0, 1.0f, { 1200, 648 }, "UI 100%" },     // Ardour after 125 % and then 100 %
        { 1.15, 1.0f, { 1200, 648 }, "UI 115%" },
        { 0.75, 1.0f, { 1920, 1036 }, "UI 75%" },
        { 1.2510416666666667, 1.0f, { 1440, 777 }, "UI 125%" },   // not a preset: kept to the last digit
        { 1.0, 1.5f, { 1800, 1200 }, "UI 100%" },
        { 1.0, 2.0f, { 2400, 1200 }, "UI 100%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " at a host scale of " + juce::String (c.hostScale));
        StoredScale s (c.stored);
        Opened o (PluginWindow::Host::keepsLargest, c.hostScale, c.keptFrame);
        ASSERT_TRUE (o.window->settle());

        EXPECT_TRUE (o.scaling().isOpening());
        EXPECT_EQ (o.editorSize(), sizeAt (c.stored));
        EXPECT_EQ (o.editor.getPosition(), juce::Point<int>());
        EXPECT_EQ (o.scaling().getButtonText(), c.text);
        EXPECT_EQ (o.window->size(), c.keptFrame) << "the plug-in's window covers the frame";
        EXPECT_TRUE (showsBackdrop (*o.window, c.keptFrame - Size (4, 4)));

        // Asked once, when the window opened, for the stored size as drawn.
        const auto drawn = o.window->drawnEditorBounds().getBottomRight();
        EXPECT_EQ (o.window->requests, std::vector<Size> { drawn });

        // Closing writes nothing: the file holds the stored scale exactly.
        o.editor.destroyScaling();
        EXPECT_TRUE (s.unchanged()) << s.stored().toString() << ", stored " << s.initial.toString();
    }
}

// A host that reopens a session sizes its own X window, the frame, and never
// the plug-in's window: before the plug-in's window is made in it, or once
// it is there. The plug-in's window covers the frame at once (when it is
// made, or at the first turn of the message loop after the host sized the
// frame), with the editor at the stored scale at its top-left corner and
// the editor's background beyond it; nothing is stored. At the host's UI
// scales the frame is the host's pixels.
TEST (EditorScalingOpening, AFrameTheHostRestoresIsCoveredAtOnce)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        float hostScale;
        Size frame;   // in the host's pixels
    };
    const Case cases[] = { { 1.0f, { 1600, 1400 } }, { 1.5f, { 2000, 1200 } }, { 2.0f, { 2558, 1093 } } };

    for (const auto& c : cases)
        for (const bool beforeTheWindow : { true, false })
        {
            SCOPED_TRACE (juce::String (beforeTheWindow ? "before" : "after") + " the window is made, host scale "
                          + juce::String (c.hostScale));
            StoredScale s (1.0);
            Opened o (PluginWindow::Host::restores, c.hostScale, beforeTheWindow ? c.frame : Size());

            if (beforeTheWindow)
            {
                EXPECT_EQ (o.window->size(), c.frame) << "covered when the window is made";
            }
            else
            {
                o.window->restoreFrameTo (c.frame);
                int turns = 0;
                ASSERT_TRUE (KadroTest::pumpWhile ([&] { ++turns; return o.window->size() != c.frame; }));
                EXPECT_LE (turns, 2) << "covered at the first turn of the loop after the host sized its frame";
            }

            ASSERT_TRUE (o.window->settle());
            EXPECT_EQ (o.window->size(), c.frame);
            EXPECT_EQ (o.editorSize(), sizeAt (1.0));
            EXPECT_EQ (o.editor.getPosition(), juce::Point<int>());
            const auto drawn = o.window->drawnEditorBounds();
            EXPECT_TRUE (showsBackdrop (*o.window, { (drawn.getRight() + c.frame.x) / 2, drawn.getCentreY() }));
            EXPECT_TRUE (showsBackdrop (*o.window, { drawn.getCentreX(), (drawn.getBottom() + c.frame.y) / 2 }));

            o.editor.destroyScaling();
            EXPECT_TRUE (s.unchanged()) << s.stored().toString();
        }
}

// A host that reopens a session sizes its frame and the plug-in's window
// together to the frame it restored, and a size the plug-in's toolkit sent
// for its window earlier reaches the X server only after that: the editor's
// size, which the toolkit still takes its window to have, so it hears of no
// change. Whether the plug-in had looked at the restored frame before that
// size came or not, the window ends covering the frame, the editor at the
// stored scale at its top-left corner, the background beyond it, nothing
// stored. At the host's UI scales the frame is the host's pixels.
TEST (EditorScalingOpening, AToolkitSizeThatLandsAfterTheRestoredFrameIsCovered)
{
    KADRO_REQUIRE_DISPLAY();

    const Size frames[] = { { 1600, 1400 }, { 1770, 1354 }, { 2558, 1093 } };
    const float hostScales[] = { 1.0f, 1.5f, 2.0f };

    for (int i = 0; i < 3; ++i)
        for (const bool lookedFirst : { true, false })
        {
            const auto frame = frames[i];
            SCOPED_TRACE (juce::String (lookedFirst ? "looked at before" : "not looked at before") + " the toolkit's size came, host scale "
                          + juce::String (hostScales[i]));
            StoredScale s (1.0);
            Opened o (PluginWindow::Host::restores, hostScales[i]);
            ASSERT_TRUE (o.window->settle());
            const auto drawn = o.window->drawnEditorBounds().getBottomRight();

            // The toolkit has read the host's change, not yet handled it.
            o.window->sizeWindowThenFrame (frame, frame);
            o.window->toolkitReadsItsEvents();
            if (lookedFirst)
                KadroTest::pump();
            o.window->toolkitSizeLandsLate (drawn);

            ASSERT_TRUE (KadroTest::pumpWhile ([&] { return o.window->windowSizeOnServer() != frame; }, 3000))
                << o.window->windowSizeOnServer().toString();
            ASSERT_TRUE (o.window->settle());
            EXPECT_EQ (o.window->windowSizeOnServer(), frame);
            EXPECT_EQ (o.window->size(), frame);
            EXPECT_EQ (o.editorSize(), sizeAt (1.0));
            EXPECT_EQ (o.editor.getPosition(), juce::Point<int>());
            const auto bounds = o.window->drawnEditorBounds();
            EXPECT_TRUE (showsBackdrop (*o.window, { (bounds.getRight() + frame.x) / 2, bounds.getCentreY() }));
            EXPECT_TRUE (showsBackdrop (*o.window, { bounds.getCentreX(), (bounds.getBottom() + frame.y) / 2 }));

            o.editor.destroyScaling();
            EXPECT_TRUE (s.unchanged()) << s.stored().toString();
        }
}

// A host that makes the plug-in's window long before it shows its own (a
// session with many plug-ins on a busy machine): however long that takes,
// the window is in its first moments, and a frame the host restores before
// its window shows is the host's. The window covers it with the editor at
// the stored scale, and nothing is stored. The quiet that ends the first
// moments starts when the host's window shows; after it, the frame dragged
// is the user's, and its scale is stored.
TEST (EditorScalingOpening, TheFirstMomentsWaitForTheHostToShowItsWindow)
{
    KADRO_REQUIRE_DISPLAY();

    StoredScale s (1.0);
    Opened o (PluginWindow::Host::restores, 1.0f, {}, PluginWindow::Shown::later);
    ASSERT_TRUE (o.window->settle());
    o.clock += 20 * mirale::EditorScaling::openingQuietMs;
    EXPECT_TRUE (o.scaling().isOpening());

    const Size restored { 1600, 1400 };
    o.window->restoreFrameTo (restored);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return o.window->windowSizeOnServer() != restored; }));
    ASSERT_TRUE (o.window->settle());
    EXPECT_EQ (o.window->size(), restored);
    EXPECT_EQ (o.editorSize(), sizeAt (1.0)) << "the host's frame, not the user's";

    o.window->showFrame();
    ASSERT_TRUE (o.window->settle());
    EXPECT_TRUE (o.scaling().isOpening()) << "the quiet starts when the window shows";
    o.letTheHostSettle();
    EXPECT_FALSE (o.scaling().isOpening());

    o.window->dragFrameTo ({ 1200, 700 });
    ASSERT_TRUE (o.window->settle());
    EXPECT_EQ (o.editorSize(), sizeAt (1.25));
    o.editor.destroyScaling();
    EXPECT_EQ ((double) s.stored(), 1.25);
}

// A host frame smaller than the stored size in the first moments (a tiling
// window manager's tile, a host that never grows): the whole editor fits it,
// and the stored scale stays.
TEST (EditorScalingOpening, ASmallerFrameIsFittedWithoutStoring)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        double stored;
        float hostScale;
        Size frame;
        Size editor;
        const char* text;
    };

    const Case cases[] = {
        { 2.0, 1.0f, { 1280, 691 }, { 1280, 691 }, "UI 133%" },
        { 1.0, 1.0f, { 1276, 380 }, { 705, 380 }, "UI 73%" },     // i3, a vertical split of 1280 x 800
        { 1.0, 2.0f, { 1600, 800 }, { 742, 400 }, "UI 77%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        StoredScale s (c.stored);
        Opened o (PluginWindow::Host::neverGrows, c.hostScale, c.frame);
        ASSERT_TRUE (o.window->settle());

        EXPECT_EQ (o.editorSize(), c.editor);
        EXPECT_EQ (o.scaling().getButtonText(), c.text);
        EXPECT_EQ (o.window->size(), c.frame);
        EXPECT_TRUE (drawnInside (*o.window, c.frame)) << o.window->drawnEditorBounds().toString();

        o.editor.destroyScaling();
        EXPECT_TRUE (s.unchanged()) << s.stored().toString();
    }
}

// In the first moments even a frame drag is answered with the stored scale.
// After each way the first moments end, the next size of the host's frame
// becomes the scale and is stored: the user needs no press in the window.
TEST (EditorScalingOpening, AfterTheFirstMomentsTheHostsFrameIsAdoptedAndStored)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        const char* end;
        std::function<void (Opened&)> run;
    };

    const Case cases[] = {
        { "the host is quiet for a while", [] (Opened& o) { o.letTheHostSettle(); } },
        { "a click on the editor", [] (Opened& o) { o.user->click (o.editor.content, { 400, 300 }); } },
        { "a wheel turn over it", [] (Opened& o) { o.user->wheel (o.editor.content, { 400, 300 }, 1.0f); } },
        { "the window gets the keyboard focus", [] (Opened& o)
          {
              auto* peer = o.window->getPeer();
              ASSERT_NE (peer, nullptr);
              ASSERT_TRUE (KadroTest::pumpWhile ([peer] { peer->grabFocus(); return ! peer->isFocused(); }, 5000));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.end);
        StoredScale s (1.0);
        Opened o (PluginWindow::Host::keepsLargest, 1.0f, { 1200, 648 });
        ASSERT_TRUE (o.window->settle());

        // Early: the drag keeps the stored scale.
        o.window->dragFrameTo ({ 1440, 777 });
        ASSERT_TRUE (o.window->settle());
        EXPECT_EQ (o.editorSize(), sizeAt (1.0));
        o.scaling().flushSettings();
        EXPECT_TRUE (s.unchanged()) << s.stored().toString();

        c.run (o);
        ASSERT_TRUE (o.window->settle());
        EXPECT_EQ (o.editorSize(), sizeAt (1.0)) << "ending the first moments resizes nothing";
        EXPECT_FALSE (o.scaling().isOpening());

        // The user drags the host's frame: adopted and stored.
        o.window->dragFrameTo ({ 1680, 906 });
        ASSERT_TRUE (o.window->settle());
        EXPECT_EQ (o.editorSize(), Size (1680, 906));
        EXPECT_EQ (o.scaling().getButtonText(), "UI 175%");
        o.scaling().flushSettings();
        EXPECT_EQ ((double) s.stored(), 1.75);
    }
}

// Once the first moments are over, a frame of any shape, dragged without a
// press in the window, holds the whole editor at its top-left corner, drawn
// at the host's UI scale, at the largest scale within 50-200 % that fits the
// frame's width and height; the scale stored is the editor's own. At the
// largest scale a frame smaller in one side refits the editor too. Below the
// smallest scale the editor keeps it and the frame shows its top-left part.
TEST (EditorScalingOpening, AFrameOfAnyShapeHoldsTheWholeEditorAtAnyHostScale)
{
    KADRO_REQUIRE_DISPLAY();

    // Each frame is dragged from the one before, in the host's pixels.
    const Size frames[] = {
        { 1200, 700 }, { 2000, 1200 }, { 2400, 1000 },
        { 2560, 1400 }, { 2560, 700 },     // at the largest scale, then less height
        { 2560, 1400 }, { 1300, 1400 },    // at the largest scale, then less width
        { 960, 718 }, { 960, 638 },        // the bottom edge only
        { 1400, 600 }, { 700, 400 }, { 1276, 380 }, { 400, 200 },
    };

    for (const auto hostScale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE ("host scale " + juce::String (hostScale));
        StoredScale s (1.0);
        Opened o (PluginWindow::Host::keepsLargest, hostScale);
        ASSERT_TRUE (o.window->settle());
        o.letTheHostSettle();

        for (const auto& frame : frames)
        {
            SCOPED_TRACE (frame.toString());
            o.window->dragFrameTo (frame);
            ASSERT_TRUE (o.window->settle());

            EXPECT_EQ (o.window->size(), frame) << "the window keeps the host's frame";
            EXPECT_EQ (o.editor.getPosition(), juce::Point<int>());

            // The editor is sized by its whole-pixel width, and the scale is
            // that width's: the largest within the limits whose drawn editor
            // fits the frame, unless even the smallest does not fit.
            const auto width = o.editor.getWidth();
            EXPECT_EQ (o.editorSize(), sizeAtWidth (width));
            EXPECT_DOUBLE_EQ (o.scaling().getScale(), width / 960.0);
            EXPECT_EQ (o.scaling().getButtonText(), mirale::EditorScaling::textForScale (width / 960.0));

            EXPECT_EQ (width, KadroTest::EditorFit::largestFittingWidth (frame.x, frame.y, hostScale));

            if (sizeAtWidth (480).x * hostScale <= frame.x && sizeAtWidth (480).y * hostScale <= frame.y)
                EXPECT_TRUE (drawnInside (*o.window, frame)) << o.window->drawnEditorBounds().toString();

            // The room beyond the editor is the editor's background.
            const auto drawn = o.window->drawnEditorBounds();
            if (drawn.getRight() + 2 < frame.x)
                EXPECT_TRUE (showsBackdrop (*o.window, { (drawn.getRight() + frame.x) / 2, drawn.getCentreY() }));
            if (drawn.getBottom() + 2 < frame.y)
                EXPECT_TRUE (showsBackdrop (*o.window, { drawn.getCentreX(), (drawn.getBottom() + frame.y) / 2 }));

            // Stored as the user's choice, the editor's own scale (the file
            // keeps 16 digits of it).
            o.scaling().flushSettings();
            EXPECT_NEAR ((double) s.stored(), width / 960.0, 1e-12);
        }
    }
}

// The corner of an editor in a taller frame keeps the aspect ratio by the
// width; the host grows its frame for the request, and the editor keeps the
// corner's size within it.
TEST (EditorScalingOpening, TheCornerKeepsTheAspectRatioByTheWidth)
{
    KADRO_REQUIRE_DISPLAY();

    StoredScale s (1.0);
    Opened o (PluginWindow::Host::keepsLargest);
    ASSERT_TRUE (o.window->settle());
    o.letTheHostSettle();
    o.window->dragFrameTo ({ 960, 718 });
    ASSERT_TRUE (o.window->settle());

    auto& corner = *o.editor.resetCorner;
    const auto start = o.window->getLocalPoint (&corner, juce::Point<int> (9, 9));
    o.user->mouseDown (corner, { 9, 9 });
    for (int step = 1; step <= 4; ++step)
        o.user->dragTo (*o.window, start + juce::Point<int> (60 * step, 10 * step));
    o.user->mouseUp (*o.window, start + juce::Point<int> (240, 40));
    ASSERT_TRUE (o.window->settle());

    EXPECT_EQ (o.editor.getBounds(), Bounds (0, 0, 1200, 648)) << o.editor.getBounds().toString();
    EXPECT_EQ (o.window->size(), Size (1200, 718));
    o.scaling().flushSettings();
    EXPECT_EQ ((double) s.stored(), 1.25);

    // Dragged back smaller: the window keeps covering the host's frame.
    const auto back = o.window->getLocalPoint (&corner, juce::Point<int> (9, 9));
    o.user->mouseDown (corner, { 9, 9 });
    for (int step = 1; step <= 5; ++step)
        o.user->dragTo (*o.window, back - juce::Point<int> (48 * step, 26 * step));
    o.user->mouseUp (*o.window, back - juce::Point<int> (240, 130));
    ASSERT_TRUE (o.window->settle());

    EXPECT_EQ (o.editor.getBounds(), Bounds (0, 0, 960, 518)) << o.editor.getBounds().toString();
    EXPECT_EQ (o.window->size(), Size (1200, 718));
    EXPECT_TRUE (showsBackdrop (*o.window, { 1100, 600 }));
    o.scaling().flushSettings();
    EXPECT_EQ ((double) s.stored(), 1.0);
}

// A scale the user chooses is stored exactly: a preset of the menu, the
// corner's double-click, a corner drag (the scale of its whole-pixel width).
TEST (EditorScalingOpening, ChoicesAreStoredExactly)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        const char* choice;
        double stored;
        std::function<void (Opened&)> choose;
        double expected;
    };

    const auto openMenu = [] (Opened& o) { return [&o] { o.user->click (o.scaling(), o.scaling().getLocalBounds().getCentre()); }; };

    const Case cases[] = {
        { "115 % from the menu", 1.0,
          [&] (Opened& o) { ASSERT_TRUE (KadroTest::chooseMenuRow (*o.user, o.editor.host, openMenu (o), 3)); }, 1.15 },
        { "100 % from the menu after 125 %", 1.25,
          [&] (Opened& o) { ASSERT_TRUE (KadroTest::chooseMenuRow (*o.user, o.editor.host, openMenu (o), 2)); }, 1.0 },
        { "the corner's double-click", 1.5,
          [] (Opened& o) { o.user->doubleClick (*o.editor.resetCorner, { 9, 9 }); }, 1.0 },
        { "a corner drag", 1.0,
          [] (Opened& o)
          {
              auto& corner = *o.editor.resetCorner;
              const auto start = o.window->getLocalPoint (&corner, juce::Point<int> (9, 9));
              o.user->mouseDown (corner, { 9, 9 });
              for (int step = 1; step <= 5; ++step)
                  o.user->dragTo (*o.window, start + juce::Point<int> (60 * step, 0));
              o.user->mouseUp (*o.window, start + juce::Point<int> (300, 0));
          }, 1260 / 960.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choice);
        StoredScale s (c.stored);
        Opened o (PluginWindow::Host::keepsLargest);
        ASSERT_TRUE (o.window->settle());

        c.choose (o);
        ASSERT_TRUE (o.window->settle());
        EXPECT_DOUBLE_EQ (o.scaling().getScale(), c.expected);
        EXPECT_EQ (o.editorSize(), sizeAt (c.expected));

        o.editor.destroyScaling();
        EXPECT_EQ ((double) s.stored(), c.expected);
    }
}
