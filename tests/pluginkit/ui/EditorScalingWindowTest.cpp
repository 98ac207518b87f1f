#include <gtest/gtest.h>

#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/ui/EditorScaling.h"
#include "components/MenuTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"
#include "support/TestEditor.h"
#include "ui/KadroUi.h"

#include <memory>

namespace
{
const juce::String settingsPath ("MIRALE/Kadro");

// An editor with its scaling control, opened in a private HOME and shown in a
// window that follows the editor's size, as a host's window does.
struct ScalingWindow
{
    explicit ScalingWindow (double storedScale = 0.0)
    {
        if (storedScale > 0.0)
            store.setProperty ("ui", "scale", storedScale);

        editor = std::make_unique<KadroTest::TestEditor>();
        editor->enableScaling (settingsPath);
        window = std::make_unique<KadroTest::TestWindow> (*editor, editor->getWidth(), editor->getHeight());
        window->followContentSize();
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    ~ScalingWindow()
    {
        user.reset();
        window.reset();
        editor.reset();
    }

    mirale::EditorScaling& scaling() { return *editor->scaling; }
    KadroTest::TestEditor::ScaleResetCorner& corner() { return *editor->resetCorner; }
    juce::Component& windowComponent() { return window->getWindowComponent(); }

    // Drags the reset corner by (dx, dy) screen pixels, in steps, as a user's
    // drag arrives: in window coordinates, since the corner moves with the
    // editor while it is dragged.
    void dragCorner (int dx, int dy)
    {
        const auto start = windowComponent().getLocalPoint (&corner(), juce::Point<int> (9, 9));
        user->mouseDown (corner(), { 9, 9 });

        for (int step = 1; step <= 10; ++step)
            user->dragTo (windowComponent(), start + juce::Point<int> (dx * step / 10, dy * step / 10));

        user->mouseUp (windowComponent(), start + juce::Point<int> (dx, dy));
        followed();
    }

    // Waits until the window has followed the editor's size.
    bool followed()
    {
        return KadroTest::pumpWhile ([this] { return windowComponent().getLocalBounds() != editor->getBounds(); });
    }

    juce::Component* openMenu()
    {
        for (auto* child : editor->host.getChildren())
            if (child->isVisible())
                return child;

        return nullptr;
    }

    KadroTest::ScopedTempHome home;
    mirale::SettingsStore store { settingsPath };
    std::unique_ptr<KadroTest::TestEditor> editor;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

} // namespace

// Dragging the bottom-right corner resizes the editor at the 960 : 518 ratio
// within 480 x 259 and 1920 x 1036, and the scale follows the width.
TEST (EditorScalingWindow, CornerDragScalesTheEditor)
{
    KADRO_REQUIRE_DISPLAY();

    struct DragCase
    {
        int dx, dy;
        int width, height;
        const char* text;
    };

    const DragCase cases[] = {
        { 540, 200, 1500, 809, "UI 156%" },
        { 1, 0, 961, 519, "UI 100%" },
        { 1540, 800, 1920, 1036, "UI 200%" },   // towards a width of 2500
        { -660, -400, 480, 259, "UI 50%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ScalingWindow w;
        w.dragCorner (c.dx, c.dy);

        EXPECT_EQ (w.editor->getWidth(), c.width);
        EXPECT_EQ (w.editor->getHeight(), c.height);
        EXPECT_EQ (w.scaling().getButtonText(), c.text);
        EXPECT_EQ (w.windowComponent().getWidth(), c.width);

        // The corner stays in the editor's bottom-right corner.
        EXPECT_EQ (w.corner().getBounds(), juce::Rectangle<int> (c.width - 18, c.height - 18, 18, 18));
    }
}

// Double-clicking the corner returns to 100 %, and the reset is stored.
TEST (EditorScalingWindow, DoubleClickOnTheCornerResets)
{
    KADRO_REQUIRE_DISPLAY();

    ScalingWindow w (1.5);
    ASSERT_EQ (w.editor->getWidth(), 1440);

    w.user->doubleClick (w.corner(), { 9, 9 });
    EXPECT_EQ (w.editor->getWidth(), 960);
    EXPECT_EQ (w.editor->getHeight(), 518);
    EXPECT_EQ (w.scaling().getButtonText(), "UI 100%");

    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return w.store.getProperty ("ui", "scale") != juce::var (1.0); }));
}

// The host resizes the window: the whole editor fits it at the largest scale
// its width and height allow, and no scale beyond 200 %.
TEST (EditorScalingWindow, HostResizeFitsTheWholeEditor)
{
    KADRO_REQUIRE_DISPLAY();

    ScalingWindow w;
    w.window->setSize (1500, 600);
    EXPECT_EQ (w.editor->getBounds(), juce::Rectangle<int> (0, 0, 1112, 600));
    EXPECT_EQ (w.scaling().getButtonText(), "UI 116%");

    w.window->setSize (2500, 1000);
    EXPECT_EQ (w.editor->getBounds(), juce::Rectangle<int> (0, 0, 1854, 1000));
    EXPECT_EQ (w.scaling().getButtonText(), "UI 193%");

    w.window->setSize (2500, 1400);
    EXPECT_EQ (w.editor->getBounds(), juce::Rectangle<int> (0, 0, 1920, 1036));
    EXPECT_EQ (w.scaling().getButtonText(), "UI 200%");
}

// Clicking the button opens the preset menu inside the editor below the
// button; clicking "150%" scales the editor. At 100 % and at 200 % the button
// and its open menu are rendered for people to look at.
TEST (EditorScalingWindow, ButtonOpensThePresetMenuInsideTheEditor)
{
    KADRO_REQUIRE_DISPLAY();

    for (const auto scale : { 1.0, 2.0 })
    {
        SCOPED_TRACE (scale);
        ScalingWindow w (scale);
        const auto percent = juce::String (juce::roundToInt (scale * 100));
        auto& button = w.scaling();
        ASSERT_EQ (w.editor->getWidth(), juce::roundToInt (960 * scale));
        EXPECT_EQ (button.getButtonText(), "UI " + percent + "%");

        KadroTest::saveSnapshot (button, "editor-scaling-button-" + percent);
        KadroTest::saveSnapshot (*w.editor, "editor-scaling-" + percent);

        w.user->click (button, button.getLocalBounds().getCentre());
        const juce::Component::SafePointer<juce::Component> menu (KadroTest::waitForMenuTakingClicks (w.editor->host));
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (button.isMenuOpen());

        const auto inContent = w.editor->content.getLocalArea (menu, menu->getLocalBounds());
        const auto inEditor = w.editor->getLocalArea (menu, menu->getLocalBounds());
        EXPECT_TRUE (w.editor->getLocalBounds().contains (inEditor)) << inEditor.toString();
        EXPECT_TRUE (juce::Rectangle<int> (4, 4, 952, 510).contains (inContent)) << inContent.toString();
        EXPECT_GE (inContent.getY(), button.getBottom());
        EXPECT_LE (inContent.getY() - button.getBottom(), 8);
        EXPECT_TRUE (inContent.getHorizontalRange().intersects (button.getBounds().getHorizontalRange())) << inContent.toString();

        const auto rows = KadroTest::menuRows (*menu);
        ASSERT_EQ (rows.size(), 8);

        for (auto* row : rows)
            EXPECT_EQ (row->getHeight(), 24);

        KadroTest::saveSnapshot (*w.editor, "editor-scaling-menu-" + percent);

        ASSERT_NE (menu, nullptr);
        ASSERT_TRUE (KadroTest::clickMenuRow (*w.user, w.editor->host, *menu, 5));
        EXPECT_TRUE (w.followed());
        EXPECT_FALSE (button.isMenuOpen());
        EXPECT_EQ (w.editor->getWidth(), 1440);
        EXPECT_EQ (w.editor->getHeight(), 777);
        EXPECT_EQ (button.getButtonText(), "UI 150%");
        EXPECT_EQ (w.windowComponent().getWidth(), 1440);
    }
}

// Closing the editor while the menu is open closes the menu; the result that
// arrives after the button is gone changes nothing.
TEST (EditorScalingWindow, ClosingWithTheMenuOpen)
{
    KADRO_REQUIRE_DISPLAY();

    ScalingWindow w (1.25);
    auto& button = w.scaling();
    w.user->click (button, button.getLocalBounds().getCentre());
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return w.openMenu() == nullptr; }));

    w.editor->destroyScaling();
    EXPECT_EQ (w.openMenu(), nullptr);
    KadroTest::pump (200);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (w.store.getProperty ("ui", "scale"), juce::var (1.25));
    EXPECT_EQ (w.editor->getWidth(), 1200);
}

// Tab to the button draws a two-pixel ring in its text colour; a mouse press
// removes it. A click never takes the focus from the editor.
TEST (EditorScalingWindow, TabShowsTheFocusRingAndAPressRemovesIt)
{
    KADRO_REQUIRE_DISPLAY();

    ScalingWindow w;
    auto& button = w.scaling();
    const auto ring = [&] { return KadroTest::render (button).getPixelAt (1, 12); };

    w.editor->grabKeyboardFocus();
    EXPECT_FALSE (button.hasKeyboardFocus (false));
    EXPECT_EQ (ring().getAlpha(), 0);

    w.user->press (juce::KeyPress::tabKey);
    ASSERT_TRUE (button.hasKeyboardFocus (false));
    EXPECT_TRUE (KadroTest::closeTo (ring(), KadroUi::textPrimary)) << ring().toString();
    EXPECT_TRUE (KadroTest::closeTo (KadroTest::render (button).getPixelAt (2, 12), KadroUi::textPrimary));
    KadroTest::saveSnapshot (button, "editor-scaling-button-focused");

    w.user->mouseDown (button, button.getLocalBounds().getCentre());
    EXPECT_EQ (ring().getAlpha(), 0);
    w.user->mouseUp (button, button.getLocalBounds().getCentre());
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return w.openMenu() == nullptr; }));
    w.user->press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return button.isMenuOpen(); }));

    // Clicked, the button opens its menu but the focus stays with the editor.
    w.editor->grabKeyboardFocus();
    w.user->click (button, button.getLocalBounds().getCentre());
    EXPECT_FALSE (button.hasKeyboardFocus (false));
    EXPECT_EQ (ring().getAlpha(), 0);
}
