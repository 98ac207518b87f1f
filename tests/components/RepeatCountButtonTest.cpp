#include "components/RepeatCountButton.h"
#include "components/MenuTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
const juce::String times { juce::CharPointer_UTF8 ("\xc3\x97") };
const juce::String enDash { juce::CharPointer_UTF8 ("\xe2\x80\x93") };

int expectedHeaderWidth (const juce::String& text)
{
    RepeatCountButton::RepeatMenuLookAndFeel lf;
    auto font = lf.getPopupMenuFont();
    font.setBold (true);
    return (int) std::ceil (font.getStringWidthFloat (text)) + 20;
}
} // namespace

// What the song row shows on a slot's button for one and for five passes.
TEST (RepeatCountButton, TextTitleTooltipAndColourForAPassCount)
{
    struct Case
    {
        juce::String name;
        int count;
        juce::uint32 colour;
    };

    for (const auto& c : std::vector<Case> { { "Rock Beat", 1, 0xffbac2de }, { "Rock Beat", 5, 0xffcba6f7 }, { "", 2, 0xffcba6f7 } })
    {
        SCOPED_TRACE (c.count);
        RepeatCountButton button;
        button.showPassCount (c.name, c.count);

        EXPECT_EQ (button.repeatCount, c.count);
        EXPECT_EQ (button.getName(), "Repeat");
        EXPECT_EQ (button.getButtonText(), times + juce::String (c.count));
        EXPECT_EQ (button.getTitle(), c.name + ": " + juce::String (c.count) + " total passes");
        EXPECT_EQ (button.getTooltip(), c.name + ": play " + juce::String (c.count)
                                            + " times in total. Click to choose 1" + enDash + "8 passes.");
        EXPECT_EQ (RepeatCountButton::getTextColour (button.repeatCount, true), juce::Colour (c.colour));
        EXPECT_EQ (RepeatCountButton::getTextColour (button.repeatCount, false), juce::Colour (0xff6c7086));
    }

    // A pattern without a name: the tooltip begins with ": play ".
    RepeatCountButton unnamed;
    unnamed.showPassCount ({}, 3);
    EXPECT_TRUE (unnamed.getTooltip().startsWith (": play 3 times"));
}

// The menu: a "Repeat" header of text width + 20 by item height + 6 that can
// be neither picked nor highlighted, then ×1 to ×8 with the count ticked. No
// item has the id 0, which the menu keeps for "nothing chosen" (and asserts
// on when an item that could be chosen carries it).
TEST (RepeatCountButton, MenuHeaderAndItems)
{
    RepeatCountButton button;
    button.showPassCount ("Groove", 3);
    auto menu = button.buildRepeatMenu();

    std::vector<const juce::PopupMenu::Item*> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (&it.getItem());

    ASSERT_EQ (items.size(), 9u);
    for (const auto* item : items)
        EXPECT_NE (item->itemID, 0) << item->text;

    const auto& header = *items[0];
    EXPECT_FALSE (header.itemID >= 1 && header.itemID <= 8) << "the header is no count";
    EXPECT_FALSE (header.isEnabled);
    ASSERT_NE (header.customComponent, nullptr);
    EXPECT_FALSE (header.customComponent->isTriggeredAutomatically());
    EXPECT_EQ (header.customComponent->getName(), "Repeat");

    int w = 0, h = 0;
    header.customComponent->getIdealSize (w, h);
    EXPECT_EQ (w, expectedHeaderWidth ("Repeat"));
    EXPECT_EQ (h, 30);

    for (int count = 1; count <= 8; ++count)
    {
        const auto& item = *items[(size_t) count];
        EXPECT_EQ (item.itemID, count);
        EXPECT_EQ (item.text, times + juce::String (count));
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, count == 3);
    }

    // The look-and-feel's header size also for other heights and texts.
    RepeatCountButton::RepeatMenuLookAndFeel lf;
    for (const auto& [standard, expectedHeight] : { std::pair<int, int> { 24, 30 }, { 18, 24 }, { 0, 30 }, { -5, 30 } })
    {
        lf.getIdealPopupMenuSectionHeaderSizeWithOptions ("Passes in a row", standard, w, h, {});
        EXPECT_EQ (w, expectedHeaderWidth ("Passes in a row"));
        EXPECT_EQ (h, expectedHeight);
    }

    const auto options = button.getMenuOptions();
    EXPECT_EQ (options.getTargetComponent(), &button);
    EXPECT_EQ (options.getMinimumWidth(), 80);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getStandardItemHeight(), 24);
}

// The result handler: only a different count in 1..8 reaches the callback,
// and a callback may delete the button; after the button is gone nothing
// happens.
TEST (RepeatCountButton, MenuResultReachesTheCallbackOnlyForANewCount)
{
    for (const auto& [result, raised] : { std::pair<int, bool> { 0, false }, { -1, false }, { 9, false }, { 4, false },
                                          { 1, true }, { 5, true }, { 8, true } })
    {
        SCOPED_TRACE (result);
        RepeatCountButton button;
        button.showPassCount ("Groove", 4);
        std::vector<int> chosen;
        button.onRepeatCountChosen = [&] (int r) { chosen.push_back (r); };

        button.makeMenuResultHandler() (result);
        EXPECT_EQ (chosen, raised ? std::vector<int> { result } : std::vector<int> {});
        EXPECT_EQ (button.repeatCount, 4); // the owner writes the count, not the button
    }

    // The callback deletes the button it came from.
    auto button = std::make_unique<RepeatCountButton>();
    int calls = 0;
    button->onRepeatCountChosen = [&] (int) { ++calls; button.reset(); };
    button->makeMenuResultHandler() (6);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (button, nullptr);

    // A result that arrives after the button was deleted does nothing.
    button = std::make_unique<RepeatCountButton>();
    button->onRepeatCountChosen = [&] (int) { ++calls; };
    const auto handler = button->makeMenuResultHandler();
    button.reset();
    handler (5);
    EXPECT_EQ (calls, 1);
}

// A real click opens the menu inside the editor, with the 30-pixel header in
// the menu's colours, and picking "×5" reports 5; a menu whose button is
// deleted while it is open goes away and reports nothing.
TEST (RepeatCountButton, RealMenuPicksACountAndOutlivesNoButton)
{
    KADRO_REQUIRE_DISPLAY();

    for (const auto scale : { 1.0, 2.0 })
    {
        SCOPED_TRACE (scale);
        KadroTest::TestEditor editor;
        auto button = std::make_unique<RepeatCountButton>();
        editor.content.addAndMakeVisible (*button);
        button->setBounds (99, 40, 24, 24);
        button->showPassCount ("Groove", 1);
        std::vector<int> chosen;
        button->onRepeatCountChosen = [&] (int r) { chosen.push_back (r); };

        KadroTest::TestWindow window (editor, juce::roundToInt (960 * scale), juce::roundToInt (518 * scale));
        KadroTest::UserInput user (window);

        user.click (*button, { 12, 12 });
        ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (editor.host) == nullptr; }));
        auto* menuWindow = KadroTest::findOpenMenu (editor.host);
        const auto rows = KadroTest::menuRows (*menuWindow);
        ASSERT_EQ (rows.size(), 9);
        EXPECT_EQ (rows[0]->getHeight(), 30);
        EXPECT_EQ (rows[1]->getHeight(), 24);
        EXPECT_GE (menuWindow->getWidth(), 80);

        // Below the button, inside the editor.
        const auto inContent = editor.content.getLocalArea (menuWindow, menuWindow->getLocalBounds());
        EXPECT_GE (inContent.getY(), button->getBottom());
        EXPECT_NEAR (inContent.getX(), button->getX(), 4);

        // The menu's own background colour, under the header's right end.
        const auto image = KadroTest::render (*menuWindow);
        const auto probe = rows[0]->getBounds().getCentre().withX (menuWindow->getWidth() - 6);
        EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (probe.x, probe.y), juce::Colour (0xff181825)))
            << image.getPixelAt (probe.x, probe.y).toDisplayString (true);

        if (scale == 1.0)
            KadroTest::saveSnapshot (editor, "repeat-menu");

        user.click (editor.content, { 600, 400 }); // closes it
        ASSERT_TRUE (KadroTest::chooseMenuRow (user, editor.host, [&] { user.click (*button, { 12, 12 }); }, 5));
        ASSERT_TRUE (KadroTest::pumpWhile ([&] { return chosen.empty(); }));
        EXPECT_EQ (chosen, std::vector<int> { 5 });

        // Delete the button while its menu is up: the menu stays, and picking
        // an item closes it and reports nothing.
        const auto openThenDelete = [&]
        {
            user.click (*button, { 12, 12 });
            if (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (editor.host) == nullptr; }))
                button.reset();
        };
        ASSERT_TRUE (KadroTest::chooseMenuRow (user, editor.host, openThenDelete, 3));
        EXPECT_EQ (button, nullptr);
        EXPECT_EQ (chosen, std::vector<int> { 5 });
    }
}

// The button's flat fills: nothing at rest, the hover background with its
// outline, the pressed background.
TEST (RepeatCountButton, PaintsHoverAndPressedBackgrounds)
{
    KADRO_REQUIRE_DISPLAY();

    juce::Component holder;
    RepeatCountButton button;
    holder.addAndMakeVisible (button);
    button.setBounds (10, 10, 24, 24);
    button.showPassCount ("Groove", 5);
    KadroTest::TestWindow window (holder, 60, 60);
    KadroTest::UserInput user (window);
    holder.setWantsKeyboardFocus (true);
    holder.grabKeyboardFocus();
    KadroTest::pump (30);
    ASSERT_FALSE (button.hasKeyboardFocus (true));

    const auto pixel = [&] (int x, int y) { return KadroTest::render (button).getPixelAt (x, y); };

    EXPECT_EQ (pixel (4, 12).getAlpha(), 0); // at rest: no background

    user.moveTo (button, { 12, 12 });
    KadroTest::pump (30);
    ASSERT_TRUE (button.isOver());
    EXPECT_TRUE (KadroTest::closeTo (pixel (4, 12), juce::Colour (0xff45475a))) << pixel (4, 12).toDisplayString (true);
    // The 1-pixel outline lies on the edge x = 1: half of pixel 1 over the background.
    const auto halfOutline = juce::Colour (0xff45475a).interpolatedWith (juce::Colour (0xff9399b2), 0.5f);
    EXPECT_TRUE (KadroTest::closeTo (pixel (1, 12), halfOutline, 3)) << pixel (1, 12).toDisplayString (true);

    user.mouseDown (button, { 12, 12 });
    KadroTest::pump (30);
    EXPECT_TRUE (KadroTest::closeTo (pixel (4, 12), juce::Colour (0xff585b70))) << pixel (4, 12).toDisplayString (true);
    user.mouseUp (button, { 12, 12 });
    KadroTest::pump (30);

    // With the keyboard focus and the pointer away: the hover background
    // and the 2-pixel focus outline.
    user.moveTo (holder, { 50, 50 });
    button.grabKeyboardFocus();
    KadroTest::pump (30);
    ASSERT_FALSE (button.isOver());
    EXPECT_TRUE (KadroTest::closeTo (pixel (4, 12), juce::Colour (0xff45475a))) << pixel (4, 12).toDisplayString (true);
    EXPECT_TRUE (KadroTest::closeTo (pixel (1, 12), juce::Colour (0xffb4befe), 10)) << pixel (1, 12).toDisplayString (true);

    // Snapshots of a single and a repeated count, on the song row's chip colour.
    RepeatCountButton one, five;
    one.showPassCount ("Groove", 1);
    five.showPassCount ("Groove", 5);
    struct Row : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff313244)); }
    } row;
    row.setSize (60, 30);
    row.addAndMakeVisible (one);
    row.addAndMakeVisible (five);
    one.setBounds (3, 3, 24, 24);
    five.setBounds (33, 3, 24, 24);
    KadroTest::saveSnapshot (row, "repeat-count-buttons");
}
