#include <gtest/gtest.h>

#include "pluginkit/ui/PopupMenuPlacement.h"
#include "components/MenuTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/TestEditor.h"

namespace
{
// A button that opens a twelve-item menu through the placement, as every
// menu of the editor does, and records the chosen item.
struct MenuButton : public juce::TextButton
{
    MenuButton()
    {
        onClick = [this]
        {
            ++clicks;
            juce::PopupMenu menu;

            for (int i = 1; i <= 12; ++i)
                menu.addItem (i, "Item " + juce::String (i));

            const auto options = mirale::PopupMenuPlacement::placeWithinEditor (
                juce::PopupMenu::Options().withTargetComponent (this).withStandardItemHeight (24));
            menu.showMenuAsync (options, [safe = juce::Component::SafePointer<MenuButton> (this)] (int result)
            {
                if (safe != nullptr)
                    safe->chosen = result;
            });
        };
    }

    int chosen = -1;
    int clicks = 0;
};

} // namespace

// A real menu, opened by a click under the X server, is drawn inside the
// editor, in the band above or below its button, at 100 % and at 200 %;
// clicking one of its items reaches the result handler.
TEST (PopupMenuPlacement, RealMenuOpensInsideTheEditor)
{
    KADRO_REQUIRE_DISPLAY();

    for (const auto scale : { 1.0, 2.0 })
    {
        SCOPED_TRACE (scale);
        KadroTest::TestEditor editor;
        MenuButton top, bottom;
        top.setButtonText ("Top");
        bottom.setButtonText ("Bottom");
        editor.content.addAndMakeVisible (top);
        editor.content.addAndMakeVisible (bottom);
        top.setBounds (860, 10, 78, 24);
        bottom.setBounds (400, 480, 120, 24);

        KadroTest::TestWindow window (editor, juce::roundToInt (960 * scale), juce::roundToInt (518 * scale));
        KadroTest::UserInput user (window);

        for (auto* button : { &top, &bottom })
        {
            SCOPED_TRACE (button->getButtonText());
            user.click (*button, button->getLocalBounds().getCentre());
            ASSERT_EQ (button->clicks, 1);
            auto* menuWindow = KadroTest::waitForMenuTakingClicks (editor.host);
            ASSERT_NE (menuWindow, nullptr);
            const auto inEditor = editor.getLocalArea (menuWindow, menuWindow->getLocalBounds());
            const auto inContent = editor.content.getLocalArea (menuWindow, menuWindow->getLocalBounds());
            EXPECT_TRUE (editor.getLocalBounds().contains (inEditor)) << inEditor.toString();
            EXPECT_TRUE (juce::Rectangle<int> (4, 4, 952, 510).contains (inContent)) << inContent.toString();

            // Below the top button, above the bottom one, never over it, and
            // next to it (JUCE keeps the menu a few pixels off the edges and
            // moves it left where it would pass the right edge).
            if (button == &top)
                EXPECT_GE (inContent.getY(), top.getBottom());
            else
                EXPECT_LE (inContent.getBottom(), bottom.getY());

            EXPECT_TRUE (inContent.getHorizontalRange().intersects (button->getBounds().getHorizontalRange())) << inContent.toString();
            EXPECT_LE (std::abs (inContent.getY() - (button == &top ? top.getBottom() : bottom.getY() - inContent.getHeight())), 12)
                << inContent.toString();

            ASSERT_GE (KadroTest::menuRows (*menuWindow).size(), 3);
            ASSERT_TRUE (KadroTest::clickMenuRow (user, editor.host, *menuWindow, 2));
            EXPECT_EQ (button->chosen, 3);
        }
    }
}
