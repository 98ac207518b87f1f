// The stored UI scale is what a window opens at, and only the user changes
// it: a host that keeps its window frame from an earlier, larger window (as
// Ardour keeps it) is asked for the stored size and adopted nowhere, while
// the same host's sizes are adopted and stored once the user acts in the
// window, whatever the shape of its frame; choices are stored exactly.

#include <gtest/gtest.h>

#include "components/MenuTestSupport.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/ui/EditorScaling.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"
#include "support/TestEditor.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using Size = juce::Point<int>;

const juce::String settingsPath ("MIRALE/Kadro");

// The plug-in's window holding the editor, as a plug-in wrapper shows it in a
// host: the window is sized to the editor and asks the host for that size
// when it opens, and again whenever the editor changes its size by itself
// (the window takes the size at once). The host answers each request later,
// from the message loop, by giving the window its frame: the largest of the
// frame it kept and the size asked for, or, for a host that never grows, the
// frame it has. The window never takes the keyboard focus by itself.
class PlugInWindow : public juce::Component,
                     private juce::ComponentListener
{
public:
    PlugInWindow (Size keptFrame, bool hostGrows) : frame (keptFrame), grows (hostGrows)
    {
        editor.enableScaling (settingsPath);
        setOpaque (true);
        setBounds (20, 20, editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        addToDesktop (0);
        setVisible (true);
        KadroTest::pumpWhile ([this] { return ! isShowing(); }, 5000);
        user = std::make_unique<KadroTest::UserInput> (*this);
        request();
    }

    ~PlugInWindow() override
    {
        user.reset();
        editor.removeComponentListener (this);
        removeFromDesktop();
    }

    // The user drags the host's frame.
    void dragFrameTo (Size size)
    {
        frame = size;
        giveFrame();
    }

    // Waits until the host has answered every request and a turn of the
    // message loop that runs everything queued before it changes nothing.
    bool settle()
    {
        for (int round = 0; round < 100; ++round)
        {
            if (! KadroTest::pumpWhile ([this] { return answers < (int) requests.size(); }, 5000))
                return false;

            const auto before = std::make_pair (requests.size(), answers);
            KadroTest::pump (5);
            if (answers == (int) requests.size() && std::make_pair (requests.size(), answers) == before)
                return true;
        }
        return false;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (sizingEditor, true);
        editor.setBoundsConstrained (getLocalBounds());
    }

    Size size() const { return { getWidth(), getHeight() }; }
    Size editorSize() const { return { editor.getWidth(), editor.getHeight() }; }
    mirale::EditorScaling& scaling() { return *editor.scaling; }

    KadroTest::TestEditor editor;
    Size frame;
    bool grows;
    std::vector<Size> requests;
    int answers = 0;
    std::unique_ptr<KadroTest::UserInput> user;

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! sizingEditor)
            request();
    }

    void request()
    {
        requests.push_back (editorSize());
        {
            const juce::ScopedValueSetter<bool> scope (sizingEditor, true);
            setSize (editor.getWidth(), editor.getHeight());
        }

        if (grows)
            frame = { juce::jmax (frame.x, editor.getWidth()), juce::jmax (frame.y, editor.getHeight()) };

        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PlugInWindow> (this)]
        {
            if (auto* self = safe.getComponent())
            {
                ++self->answers;
                self->giveFrame();
            }
        });
    }

    void giveFrame() { setSize (frame.x, frame.y); }

    bool sizingEditor = false;
};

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

Size sizeAt (double scale) { return { juce::roundToInt (960 * scale), juce::roundToInt (518 * scale) }; }
} // namespace

// Reopening in a host that kept a larger frame: the host's frame is answered
// with one request for the stored size, the editor keeps the stored scale
// inside the frame, and the file keeps the stored scale exactly.
TEST (EditorScalingOpening, AKeptLargerFrameIsAskedForTheStoredSizeAndNotAdopted)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        double stored;
        Size keptFrame;
        const char* text;
    };

    const Case cases[] = {
        { 1.0, { 1200, 648 }, "UI 100%" },     // Ardour after 125 % and then 100 %
        { 1.15, { 1200, 648 }, "UI 115%" },
        { 0.75, { 1920, 1036 }, "UI 75%" },
        { 1.2510416666666667, { 1440, 777 }, "UI 125%" },   // not a preset: kept to the last digit
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        StoredScale s (c.stored);
        PlugInWindow w (c.keptFrame, true);
        ASSERT_TRUE (w.settle());

        EXPECT_TRUE (w.scaling().isOpening());
        EXPECT_EQ (w.editorSize(), sizeAt (c.stored));
        EXPECT_EQ (w.scaling().getButtonText(), c.text);
        EXPECT_EQ (w.size(), c.keptFrame) << "the host keeps its frame";

        // Asked when the window opened and once in answer to the frame, both
        // times for the stored size; the frame given again is not asked about.
        EXPECT_EQ (w.requests, (std::vector<Size> { sizeAt (c.stored), sizeAt (c.stored) }));
        ASSERT_TRUE (w.settle());
        EXPECT_EQ (w.requests.size(), 2u);

        // Closing writes nothing: the file holds the stored scale exactly.
        w.editor.destroyScaling();
        EXPECT_TRUE (s.unchanged()) << s.stored().toString() << ", stored " << s.initial.toString();
    }
}

// A host window smaller than the stored size: the editor fits it (nothing cut
// off) after asking once for the stored size, and the stored scale stays.
TEST (EditorScalingOpening, AWindowTooSmallForTheStoredScaleIsFittedWithoutStoring)
{
    KADRO_REQUIRE_DISPLAY();

    StoredScale s (2.0);
    PlugInWindow w ({ 1280, 691 }, false);
    ASSERT_TRUE (w.settle());

    EXPECT_EQ (w.editorSize(), Size (1280, 691));
    EXPECT_EQ (w.scaling().getButtonText(), "UI 133%");
    EXPECT_EQ (w.requests, (std::vector<Size> { sizeAt (2.0), sizeAt (2.0) }));

    w.editor.destroyScaling();
    EXPECT_TRUE (s.unchanged()) << s.stored().toString();
}

// Until the user acts in the window, even a frame drag is answered with the
// stored size. After each way the first moments end, the next size of the
// host's frame becomes the scale and is stored.
TEST (EditorScalingOpening, AfterTheUserActsTheHostsFrameIsAdoptedAndStored)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        const char* act;
        std::function<void (PlugInWindow&)> run;
    };

    const Case cases[] = {
        { "a click on the editor", [] (PlugInWindow& w) { w.user->click (w.editor.content, { 400, 300 }); } },
        { "a wheel turn over it", [] (PlugInWindow& w) { w.user->wheel (w.editor.content, { 400, 300 }, 1.0f); } },
        { "the window gets the keyboard focus", [] (PlugInWindow& w)
          {
              auto* peer = w.getPeer();
              ASSERT_NE (peer, nullptr);
              ASSERT_TRUE (KadroTest::pumpWhile ([peer] { peer->grabFocus(); return ! peer->isFocused(); }, 5000));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.act);
        StoredScale s (1.0);
        PlugInWindow w ({ 1200, 648 }, true);
        ASSERT_TRUE (w.settle());

        // Early: the drag is answered with the stored size.
        w.dragFrameTo ({ 1440, 777 });
        ASSERT_TRUE (w.settle());
        EXPECT_EQ (w.editorSize(), sizeAt (1.0));
        w.scaling().flushSettings();
        EXPECT_TRUE (s.unchanged()) << s.stored().toString();

        c.run (w);
        ASSERT_TRUE (w.settle());
        EXPECT_EQ (w.editorSize(), sizeAt (1.0)) << "acting resizes nothing";

        // The user drags the host's frame: adopted and stored.
        w.dragFrameTo ({ 1680, 906 });
        ASSERT_TRUE (w.settle());
        EXPECT_FALSE (w.scaling().isOpening());
        EXPECT_EQ (w.editorSize(), Size (1680, 906));
        EXPECT_EQ (w.scaling().getButtonText(), "UI 175%");
        w.scaling().flushSettings();
        EXPECT_EQ ((double) s.stored(), 1.75);
    }
}

// A frame the user drags to any shape holds the whole editor at its top-left
// corner, at the largest scale within 50-200 % that fits the frame's width
// and height, and that scale is stored. The window resizes the editor as
// JUCE's plug-in wrappers do, through its constrainer, which keeps the aspect
// ratio by one side and centres it across the other: dragging only the
// bottom edge made it wider than the frame and pushed it left.
TEST (EditorScalingOpening, AFrameOfAnyShapeHoldsTheWholeEditorAtTheTopLeft)
{
    KADRO_REQUIRE_DISPLAY();

    using Bounds = juce::Rectangle<int>;
    StoredScale s (1.0);
    PlugInWindow w ({ 960, 518 }, true);
    ASSERT_TRUE (w.settle());

    // In the first moments, too, the editor keeps the top-left corner: the
    // bottom edge dragged down is answered with the stored size.
    w.dragFrameTo ({ 960, 718 });
    ASSERT_TRUE (w.settle());
    EXPECT_EQ (w.editor.getBounds(), Bounds (0, 0, 960, 518)) << w.editor.getBounds().toString();
    EXPECT_EQ (w.size(), Size (960, 718));
    EXPECT_TRUE (w.scaling().isOpening());

    w.user->click (w.editor.content, { 400, 300 });
    ASSERT_TRUE (w.settle());

    struct Case
    {
        Size frame;
        Bounds editor;
        const char* text;
    };

    // Each frame is dragged from the one before.
    const Case cases[] = {
        { { 960, 638 }, { 0, 0, 960, 518 }, "UI 100%" },      // bottom edge only
        { { 960, 718 }, { 0, 0, 960, 518 }, "UI 100%" },
        { { 1200, 700 }, { 0, 0, 1200, 648 }, "UI 125%" },
        { { 1000, 800 }, { 0, 0, 1000, 540 }, "UI 104%" },
        { { 1400, 600 }, { 0, 0, 1112, 600 }, "UI 116%" },
        { { 700, 400 }, { 0, 0, 700, 378 }, "UI 73%" },
        { { 1300, 400 }, { 0, 0, 742, 400 }, "UI 77%" },      // right edge only
        { { 1680, 906 }, { 0, 0, 1680, 906 }, "UI 175%" },    // 906.5 rounds to 906: fits
        { { 2500, 1200 }, { 0, 0, 1920, 1036 }, "UI 200%" },  // the largest scale
        { { 960, 518 }, { 0, 0, 960, 518 }, "UI 100%" },
        { { 400, 200 }, { 0, 0, 480, 259 }, "UI 50%" },       // below the smallest: the frame cuts it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frame.toString());
        w.dragFrameTo (c.frame);
        ASSERT_TRUE (w.settle());

        EXPECT_EQ (w.size(), c.frame) << "the window keeps the host's frame";
        EXPECT_EQ (w.editor.getBounds(), c.editor) << w.editor.getBounds().toString();
        EXPECT_EQ (w.scaling().getButtonText(), c.text);
        EXPECT_DOUBLE_EQ (w.scaling().getScale(), c.editor.getWidth() / 960.0);

        // Stored as the user's choice (the file keeps 16 digits of it).
        w.scaling().flushSettings();
        EXPECT_NEAR ((double) s.stored(), c.editor.getWidth() / 960.0, 1e-12);
    }

    // The resize corner of an editor in a taller frame keeps the aspect
    // ratio by the width; the host grows its frame for the request.
    w.dragFrameTo ({ 960, 718 });
    ASSERT_TRUE (w.settle());
    auto& corner = *w.editor.resetCorner;
    const auto start = w.getLocalPoint (&corner, juce::Point<int> (9, 9));
    w.user->mouseDown (corner, { 9, 9 });
    for (int step = 1; step <= 4; ++step)
        w.user->dragTo (w, start + juce::Point<int> (60 * step, 10 * step));
    w.user->mouseUp (w, start + juce::Point<int> (240, 40));
    ASSERT_TRUE (w.settle());
    EXPECT_EQ (w.editor.getBounds(), Bounds (0, 0, 1200, 648)) << w.editor.getBounds().toString();
    EXPECT_EQ (w.size(), Size (1200, 718));
    w.scaling().flushSettings();
    EXPECT_EQ ((double) s.stored(), 1.25);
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
        std::function<void (PlugInWindow&)> choose;
        double expected;
    };

    const auto openMenu = [] (PlugInWindow& w) { return [&w] { w.user->click (w.scaling(), w.scaling().getLocalBounds().getCentre()); }; };

    const Case cases[] = {
        { "115 % from the menu", 1.0,
          [&] (PlugInWindow& w) { ASSERT_TRUE (KadroTest::chooseMenuRow (*w.user, w.editor.host, openMenu (w), 3)); }, 1.15 },
        { "100 % from the menu after 125 %", 1.25,
          [&] (PlugInWindow& w) { ASSERT_TRUE (KadroTest::chooseMenuRow (*w.user, w.editor.host, openMenu (w), 2)); }, 1.0 },
        { "the corner's double-click", 1.5,
          [] (PlugInWindow& w) { w.user->doubleClick (*w.editor.resetCorner, { 9, 9 }); }, 1.0 },
        { "a corner drag", 1.0,
          [] (PlugInWindow& w)
          {
              auto& corner = *w.editor.resetCorner;
              const auto start = w.getLocalPoint (&corner, juce::Point<int> (9, 9));
              w.user->mouseDown (corner, { 9, 9 });
              for (int step = 1; step <= 5; ++step)
                  w.user->dragTo (w, start + juce::Point<int> (60 * step, 0));
              w.user->mouseUp (w, start + juce::Point<int> (300, 0));
          }, 1260 / 960.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choice);
        StoredScale s (c.stored);
        PlugInWindow w (sizeAt (c.stored), true);
        ASSERT_TRUE (w.settle());

        // The host answers a choice at once; its clock stands still, so the
        // answer counts as one however slow the machine is.
        w.scaling().millisecondClock = [] { return (juce::uint32) 1000; };

        c.choose (w);
        ASSERT_TRUE (w.settle());
        EXPECT_DOUBLE_EQ (w.scaling().getScale(), c.expected);
        EXPECT_EQ (w.editorSize(), sizeAt (c.expected));

        w.editor.destroyScaling();
        EXPECT_EQ ((double) s.stored(), c.expected);
    }
}
