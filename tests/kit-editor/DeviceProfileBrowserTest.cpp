// The kit list: which kits a rebuild lists and in which order, the layout,
// the arrow keys and Return of the two-column grid, and the four callbacks
// raised by real clicks, including receivers that rebuild the list while
// the button that called them is still on the stack.

#include "kit-editor/DeviceProfileBrowser.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Browser = DeviceProfileBrowser;
using Category = DeviceProfileBrowser::Category;
using DeviceProfiles::DeviceProfile;
using juce::Rectangle;

// Builds a kit with only the fields the browser reads when it lists, filters and labels; every
// other field keeps its default. A legacy kit is also a factory kit here, and a rebuild leaves it
// out unless it is the loaded kit.
DeviceProfile kit (const juce::String& id, const juce::String& name, const juce::String& vendor = {},
                   bool factory = false, bool legacy = false)
{
    DeviceProfile k;
    k.id = id;
    k.name = name;
    k.vendor = vendor;
    k.isFactory = factory;
    k.legacyFactory = legacy;
    return k;
}

// Reads the ids in kit-button order, which is the order on screen, so the comparisons below check
// order as well as membership.
std::vector<juce::String> listedIds (const Browser& browser)
{
    std::vector<juce::String> ids;
    for (auto* button : browser.kitButtons)
        ids.push_back (button->profileId);
    return ids;
}

// A store in the order the kit store sorts it, factory and user kits mixed.
std::vector<DeviceProfile> mixedStore()
{
    // The legacy kit sits between multi_channel and tr_909, so when it is listed it keeps that
    // place. The user kits are not in name order ("Basement" before "Zoo"), which shows that a
    // rebuild keeps store order within each group.
    return {
        kit ("gm_standard", "General MIDI", "GM", true),
        kit ("multi_channel", "Multi Channel", "Kadro", true),
        kit ("user_b", "Basement Kit", "Me"),
        kit ("old_808", "Classic 808", "Roland", true, true),
        kit ("tr_909", "Drum Machine 909", "Roland", true),
        kit ("user_a", "Zoo Kit", "Me"),
    };
}

// Tests that build the browser without a window. The test process's own
// display comes up first, before a component can connect to another one.
struct DeviceProfileBrowserTest : public ::testing::Test
{
    // Runs before any member or test body can build a component.
    DeviceProfileBrowserTest() { KadroTest::hasDisplay(); }
};

//==============================================================================
TEST_F (DeviceProfileBrowserTest, RebuildListsKitsByCollectionSearchAndLegacyRule)
{
    // emptyText is checked only when ids is empty; otherwise the label must be hidden.
    struct Case
    {
        const char* what;
        Category category;
        juce::String search;
        juce::String current;
        std::vector<juce::String> ids;
        juce::String emptyText;
    };

    // "rOLand 909" is split on runs of spaces, and every word must match a name or a maker,
    // ignoring case. "roland" matches old_808 and tr_909, but only tr_909 also has "909", and
    // old_808 is not loaded anyway. "General" finds gm_standard, yet "my kits" leaves it out, so
    // the no-match text appears rather than the no-saved-kits one.
    const Case cases[] = {
        { "all: user kits first, each group in store order", Category::all, {}, {},
          { "user_b", "user_a", "gm_standard", "multi_channel", "tr_909" }, {} },
        { "all shows a legacy kit while it is loaded", Category::all, {}, "old_808",
          { "user_b", "user_a", "gm_standard", "multi_channel", "old_808", "tr_909" }, {} },
        { "my kits", Category::user, {}, "old_808", { "user_b", "user_a" }, {} },
        { "included", Category::included, {}, {}, { "gm_standard", "multi_channel", "tr_909" }, {} },
        { "included with the loaded legacy kit", Category::included, {}, "old_808",
          { "gm_standard", "multi_channel", "old_808", "tr_909" }, {} },
        { "two words, several spaces, any case", Category::all, "  rOLand    909 ", {}, { "tr_909" }, {} },
        { "a maker matches", Category::all, "me", {}, { "user_b", "user_a" }, {} },
        { "name and maker together", Category::all, "kit me", {}, { "user_b", "user_a" }, {} },
        { "only spaces list everything", Category::user, "   ", {}, { "user_b", "user_a" }, {} },
        { "no match", Category::all, "zzz", {}, {}, "No matching kits.\nTry another name or maker." },
        { "no match in my kits", Category::user, "General", {}, {}, "No matching kits.\nTry another name or maker." },
    };

    // Each case gets a fresh browser whose fields are set directly, followed by one explicit
    // rebuild.
    for (const auto& c : cases)
    {
        Browser browser;
        browser.profiles = mixedStore();
        browser.category = c.category;
        browser.currentProfileId = c.current;
        // Passing false sends no change message, so only the explicit rebuildList applies the
        // search.
        browser.searchEditor.setText (c.search, false);
        browser.rebuildList (false, false);

        EXPECT_EQ (listedIds (browser), c.ids) << c.what;
        // The empty label must be visible exactly when no kit button exists.
        EXPECT_EQ (browser.emptyLabel.isVisible(), c.ids.empty()) << c.what;
        if (c.ids.empty())
            EXPECT_EQ (browser.emptyLabel.getText(), c.emptyText) << c.what;
    }
}

TEST_F (DeviceProfileBrowserTest, EmptyCollectionsSayWhatIsMissing)
{
    struct Case
    {
        Category category;
        std::vector<DeviceProfile> kits;
        const char* text;
    };
    // The text names what the collection lacks before any search: a user filter over a store that
    // holds only a factory kit says no kits are saved, and an included filter over a store that
    // holds only a user kit says none are included.
    const Case cases[] = {
        { Category::all, {}, "No kits available." },
        { Category::user, { kit ("gm_standard", "General MIDI", {}, true) },
          "No saved kits yet.\nCreate a kit to learn your own MIDI notes." },
        { Category::included, { kit ("user_a", "Mine") }, "No included kits available." },
    };

    for (const auto& c : cases)
    {
        Browser browser;
        browser.profiles = c.kits;
        browser.category = c.category;
        browser.rebuildList (false, false);
        EXPECT_TRUE (browser.kitButtons.isEmpty());
        EXPECT_TRUE (browser.emptyLabel.isVisible());
        EXPECT_EQ (browser.emptyLabel.getText(), c.text);
    }
}

TEST_F (DeviceProfileBrowserTest, KitButtonsCarryIdsTitlesTooltipsAndStars)
{
    Browser browser;
    auto described = kit ("user_a", "Zoo Kit", "Me");
    described.description = "Loud";
    browser.profiles = { kit ("gm_standard", "General MIDI", {}, true), described };
    // The selected id is set before the rebuild. The selected index is 0 because user_a is listed
    // first (user kits lead), even though gm_standard comes first in profiles.
    browser.selectedProfileId = "user_a";
    browser.rebuildList (false, false);

    auto* mine = dynamic_cast<Browser::KitButton*> (KadroTest::findById (browser, "kit-choice-user_a"));
    auto* gm = dynamic_cast<Browser::KitButton*> (KadroTest::findById (browser, "kit-choice-gm_standard"));
    ASSERT_NE (mine, nullptr);
    ASSERT_NE (gm, nullptr);

    // A title reads name, collection, then "selected kit" or "select kit". The tooltip lines are
    // kind, name, maker and description. gm_standard has no maker or description, so it has just
    // two lines.
    EXPECT_EQ (mine->getTitle(), "Zoo Kit, My kits, selected kit");
    EXPECT_EQ (gm->getTitle(), "General MIDI, Included, select kit");
    EXPECT_EQ (mine->getTooltip(), "My kit\nZoo Kit\nMe\nLoud");
    EXPECT_EQ (gm->getTooltip(), "Included kit\nGeneral MIDI");
    EXPECT_EQ (browser.selectedIndex, 0);

    EXPECT_TRUE (gm->favoriteButton.getToggleState()); // "gm_standard" is the initial favourite
    EXPECT_EQ (gm->favoriteButton.getComponentID(), "kit-startup-favorite-gm_standard");
    EXPECT_EQ (gm->favoriteButton.getTitle(), "Clear startup favorite: General MIDI");
    EXPECT_EQ (gm->favoriteButton.getTooltip(), "Startup kit. Click to return to General MIDI for new instances.");
    EXPECT_EQ (mine->favoriteButton.getTitle(), "Use at startup: Zoo Kit");

    // The button pointers taken earlier are still valid afterwards, which shows that changing the
    // favourite toggles the existing stars without a rebuild. The tooltip text is the same
    // whichever kit holds the star.
    browser.setStartupFavoriteId ("user_a");
    EXPECT_TRUE (mine->favoriteButton.getToggleState());
    EXPECT_FALSE (gm->favoriteButton.getToggleState());
    EXPECT_EQ (mine->favoriteButton.getTooltip(), "Startup kit. Click to return to General MIDI for new instances.");

    // An id no button carries selects nothing.
    browser.setSelectedProfile ("user_nobody");
    // Selecting an unknown id clears the id, sets the index to -1 and untoggles the previously
    // selected button.
    EXPECT_TRUE (browser.selectedProfileId.isEmpty());
    EXPECT_EQ (browser.selectedIndex, -1);
    EXPECT_FALSE (mine->getToggleState());
}

// Worked numbers: the three filters are 90 wide each, and the search starts 14 past them at 284,
// taking the remaining 476. The viewport starts at 45 (32 plus a 13 gap). The empty label is inset
// 16 on every side of the 760 by 300 viewport.
TEST (DeviceProfileBrowserGeometry, LayoutShowsWholeRowsInTwoColumns)
{
    const auto layout = Browser::getLayout (760, 345);
    EXPECT_EQ (layout.allButton, Rectangle<int> (0, 0, 90, 32));
    EXPECT_EQ (layout.userButton, Rectangle<int> (90, 0, 90, 32));
    EXPECT_EQ (layout.includedButton, Rectangle<int> (180, 0, 90, 32));
    EXPECT_EQ (layout.search, Rectangle<int> (284, 0, 476, 32));
    EXPECT_EQ (layout.viewport, Rectangle<int> (0, 45, 760, 300));
    EXPECT_EQ (layout.emptyLabel, Rectangle<int> (16, 61, 728, 268));

    // With the status line the list is 315 high: eight whole rows.
    EXPECT_EQ (Browser::getLayout (760, 315).viewport, Rectangle<int> (0, 45, 760, 266));

    // Narrow: the filters take half, the last one the remainder.
    const auto narrow = Browser::getLayout (100, 20);
    // In a 100-wide frame the filters share 50 as 16, 16 and 18. The search starts 14 later at 64,
    // and the viewport height clamps to 0 because 20 is less than the 45 above it.
    EXPECT_EQ (narrow.includedButton, Rectangle<int> (32, 0, 18, 20));
    EXPECT_EQ (narrow.search, Rectangle<int> (64, 0, 36, 20));
    EXPECT_EQ (narrow.viewport.getHeight(), 0);

    // Rows are 28 high with a pitch of 34. Five kits make three rows (2*34+28 = 96), and the
    // viewport of 266 holds eight whole rows (7*34+28), while 300 holds nine. The content is 10
    // narrower than the viewport. Each column is (750-8)/2 = 371 wide, so index 3 lands in the
    // second row and second column at (379, 34). The star is 28 square, its right edge one pixel
    // inside the button.
    EXPECT_EQ (Browser::getContentSize (760, 1), Rectangle<int> (0, 0, 750, 28)); // one kit: a half-filled row
    EXPECT_EQ (Browser::getContentSize (760, 5), Rectangle<int> (0, 0, 750, 96));
    EXPECT_EQ (Browser::getKitButtonBounds (750, 0), Rectangle<int> (0, 0, 371, 28));
    EXPECT_EQ (Browser::getKitButtonBounds (750, 3), Rectangle<int> (379, 34, 371, 28));
    EXPECT_EQ (Browser::KitButton::favoriteBounds (371, 28), Rectangle<int> (342, 0, 28, 28));
}

TEST (DeviceProfileBrowserGeometry, ArrowTargetsInTheTwoColumnGrid)
{
    struct Case
    {
        int key, from, to;
    };
    // With five kits the grid is 0 1 / 2 3 / 4. Down adds two but clamps to the last kit (3 to 4,
    // 2 to 4). Left, right and up stop at the edges (0 left, 4 right, 1 up), and up from 4 goes to
    // 2.
    const Case fiveKits[] = {
        { juce::KeyPress::downKey, 3, 4 },  { juce::KeyPress::downKey, 2, 4 }, { juce::KeyPress::downKey, 4, 4 },
        { juce::KeyPress::rightKey, 4, 4 }, { juce::KeyPress::leftKey, 0, 0 }, { juce::KeyPress::upKey, 1, 1 },
        { juce::KeyPress::rightKey, 0, 1 }, { juce::KeyPress::leftKey, 3, 2 }, { juce::KeyPress::upKey, 4, 2 },
        { juce::KeyPress::downKey, 0, 2 },
    };
    for (const auto& c : fiveKits)
        EXPECT_EQ (Browser::arrowTarget (c.key, c.from, 5), c.to) << c.key << " from " << c.from;
}

//==============================================================================
// The browser in a window with seven kits and every callback recorded.
struct BrowserWindow : public ::testing::Test
{
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        browser.profiles = {
            kit ("user_1", "One"), kit ("user_2", "Two"), kit ("user_3", "Three"), kit ("user_4", "Four"),
            kit ("user_5", "Five"), kit ("user_6", "Six"), kit ("user_7", "Seven"),
        };
        // Each callback appends to its own vector, so tests can check both the count and the order
        // of reports.
        browser.onSelectionChanged = [this] (const juce::String& id) { selections.push_back (id); };
        browser.onKitChosen = [this] (const juce::String& id) { chosen.push_back (id); };
        browser.onStartupFavoriteChanged = [this] (const juce::String& id) { favourites.push_back (id); };
        browser.onKitMenuRequested = [this] (const juce::String& id, Rectangle<int> area)
        {
            menus.push_back (id);
            menuAreas.push_back (area);
        };
        // The list is built before the window so that the buttons exist when the window first lays
        // the browser out.
        browser.rebuildList (false, false);
        // Short enough that the last row needs scrolling.
        window = std::make_unique<KadroTest::TestWindow> (browser, 760, 170);
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    void TearDown() override { window.reset(); }

    // The reference is valid only until the next rebuild, because kitButtons is refilled with new
    // buttons.
    Browser::KitButton& button (int index) { return *browser.kitButtons[index]; }
    // 14 is half of the 28-pixel kit row, so the point is the centre of the button's text area.
    juce::Point<int> centreOf (int index) { return { button (index).getWidth() / 2, 14 }; }

    void focus (juce::Component& c)
    {
        c.grabKeyboardFocus();
        // Focus can arrive only after the message loop runs, so the loop is pumped until the
        // component actually has it.
        KadroTest::pumpWhile ([&c] { return ! c.hasKeyboardFocus (false); });
    }

    Browser browser;
    std::vector<juce::String> selections, chosen, favourites, menus;
    std::vector<Rectangle<int>> menuAreas;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

TEST_F (BrowserWindow, ArrowKeysFromAFocusedKitMoveSelectionAndFocus)
{
    struct Case
    {
        int from, key, to;
    };
    // Seven kits form rows (0,1) (2,3) (4,5) (6). Down from 5 clamps to 6, and down from 6 stays
    // put, so that case expects no selection report.
    const Case cases[] = {
        { 0, juce::KeyPress::downKey, 2 }, { 2, juce::KeyPress::rightKey, 3 }, { 3, juce::KeyPress::leftKey, 2 },
        { 4, juce::KeyPress::upKey, 2 },   { 5, juce::KeyPress::downKey, 6 }, { 6, juce::KeyPress::downKey, 6 },
    };

    for (const auto& c : cases)
    {
        browser.setSelectedProfile (button (c.from).profileId);
        focus (button (c.from));
        // Cleared after the setup selection, so only the key's own report is counted.
        selections.clear();

        EXPECT_TRUE (user->press (c.key)) << c.from;
        EXPECT_EQ (browser.selectedIndex, c.to) << c.from;
        EXPECT_TRUE (button (c.to).hasKeyboardFocus (false)) << c.from;
        // Exactly one report when the index changes and none when the key leaves it in place.
        EXPECT_EQ (selections.size(), c.from == c.to ? 0u : 1u) << c.from;
        if (c.from != c.to)
            EXPECT_EQ (selections.back(), button (c.to).profileId) << c.from;
    }

    // The last row is scrolled fully into view.
    const auto view = browser.viewport.getViewArea();
    EXPECT_GE (view.getBottom(), button (6).getBottom());

    // Arrows with a modifier are not the list's.
    EXPECT_FALSE (user->press (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier));
    // The modified key was not consumed and the selection did not move.
    EXPECT_EQ (browser.selectedIndex, 6);
}

TEST_F (BrowserWindow, ArrowsInTheSearchFieldMoveTheSelectionAndKeepTheFocus)
{
    focus (browser.searchEditor);

    // The first press with nothing selected goes to index 0, and the second goes down a row to 2,
    // while focus stays in the field.
    EXPECT_TRUE (user->press (juce::KeyPress::downKey)); // nothing selected: the first kit
    EXPECT_EQ (browser.selectedIndex, 0);
    EXPECT_TRUE (user->press (juce::KeyPress::downKey));
    EXPECT_EQ (browser.selectedIndex, 2);
    EXPECT_TRUE (browser.searchEditor.hasKeyboardFocus (false));
    EXPECT_EQ (selections, (std::vector<juce::String> { "user_1", "user_3" }));

    // Return in the field chooses the selected kit (the field reports its
    // Return asynchronously).
    user->press (juce::KeyPress::returnKey);
    KadroTest::pumpWhile ([this] { return chosen.empty(); });
    EXPECT_EQ (chosen, (std::vector<juce::String> { "user_3" }));
}

TEST_F (BrowserWindow, ReturnChoosesTheFocusedOrSelectedOrFirstKit)
{
    focus (button (4));
    EXPECT_TRUE (user->press (juce::KeyPress::returnKey));
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen.back(), "user_5");
    EXPECT_EQ (browser.selectedProfileId, "user_5");

    // With a modifier Return is not the list's (the focused button takes it
    // as a plain button would).
    user->press (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier);
    // Gives any asynchronous Return handling time to arrive before checking that nothing new was
    // chosen.
    KadroTest::pump (30);
    EXPECT_EQ (chosen.size(), 1u);

    // Nothing selected, nothing focused in the list: the first kit.
    browser.setSelectedProfile ({});
    focus (browser.searchEditor);
    user->press (juce::KeyPress::returnKey);
    // The field reports Return asynchronously, so the loop is pumped until the second choice
    // arrives.
    KadroTest::pumpWhile ([this] { return chosen.size() < 2; });
    ASSERT_EQ (chosen.size(), 2u);
    EXPECT_EQ (chosen.back(), "user_1");
}

TEST_F (BrowserWindow, TypingThatFiltersAwayTheSelectionReportsTheFirstRemainingKit)
{
    browser.setSelectedProfile ("user_2");
    focus (browser.searchEditor);

    // The field reports its changes asynchronously: each text is typed and
    // waited for until the list shows what it should.
    const auto type = [this] (const char* text, const std::vector<juce::String>& listed)
    {
        user->type (text);
        KadroTest::pumpWhile ([&] { return listedIds (browser) != listed; });
        EXPECT_EQ (listedIds (browser), listed) << text;
    };

    // "f" matches Four and Five by name. The selected user_2 is filtered away, so the first
    // remaining kit, user_4, is reported. "fo" keeps Four selected with no new report, and "fox"
    // empties the list and reports an empty id.
    type ("f", { "user_4", "user_5" });
    EXPECT_EQ (selections, (std::vector<juce::String> { "user_4" }));

    type ("o", { "user_4" });
    EXPECT_EQ (selections.size(), 1u); // "Four" stays selected

    type ("x", {});
    EXPECT_TRUE (browser.kitButtons.isEmpty());
    EXPECT_EQ (selections, (std::vector<juce::String> { "user_4", "" }));
    EXPECT_EQ (browser.emptyLabel.getText(), "No matching kits.\nTry another name or maker.");
}

TEST_F (BrowserWindow, FilterButtonsRebuildOnlyWhenTheCollectionChanges)
{
    // An eighth, factory kit is added and selected, so that the user filter has something to drop.
    browser.profiles.push_back (kit ("gm_standard", "General MIDI", {}, true));
    browser.rebuildList (false, false);
    browser.setSelectedProfile ("gm_standard");

    user->click (browser.userButton, { 40, 16 });
    EXPECT_EQ (browser.category, Category::user);
    EXPECT_TRUE (browser.userButton.getToggleState());
    EXPECT_FALSE (browser.allButton.getToggleState());
    EXPECT_EQ (browser.kitButtons.size(), 7);
    EXPECT_EQ (selections, (std::vector<juce::String> { "" })); // the included kit left the list

    auto* first = browser.kitButtons[0];
    user->click (browser.userButton, { 40, 16 });
    // The same first-button pointer shows that clicking the active filter did not rebuild.
    EXPECT_EQ (browser.kitButtons[0], first); // the current collection: no rebuild

    user->click (browser.includedButton, { 40, 16 });
    EXPECT_EQ (listedIds (browser), (std::vector<juce::String> { "gm_standard" }));
}

TEST_F (BrowserWindow, ClicksSelectDoubleClicksChooseRightClicksAskForTheMenu)
{
    user->click (button (1), centreOf (1));
    EXPECT_EQ (selections, (std::vector<juce::String> { "user_2" }));
    EXPECT_EQ (browser.selectedProfileId, "user_2");

    // The third argument makes it a right click. The menu area is one pixel wide at the click's
    // screen position, and no selection is reported.
    user->click (button (3), centreOf (3), true);
    EXPECT_EQ (menus, (std::vector<juce::String> { "user_4" }));
    EXPECT_EQ (selections.size(), 1u); // a right click never selects
    ASSERT_EQ (menuAreas.size(), 1u);
    EXPECT_EQ (menuAreas[0].getWidth(), 1);
    EXPECT_EQ (menuAreas[0].getPosition(), button (3).localPointToGlobal (centreOf (3)));

    user->doubleClick (button (2), centreOf (2));
    EXPECT_EQ (chosen, (std::vector<juce::String> { "user_3" }));
    EXPECT_EQ (browser.selectedProfileId, "user_3");
}

TEST_F (BrowserWindow, StarsSendTheFavouriteWithoutSelectingTheKit)
{
    browser.setStartupFavoriteId ("user_2");
    browser.setSelectedProfile ("user_1");
    // The star's bounds are in the kit button's coordinates, so its centre is the click point
    // passed to that button.
    const auto star = [this] (int i) { return juce::Point<int> (button (i).favoriteButton.getBounds().getCentre()); };

    user->click (button (1), star (1)); // the lit star
    user->click (button (4), star (4)); // an unlit one
    // The lit star sends an empty id, clearing the favourite. An unlit star sends its own kit's
    // id.
    EXPECT_EQ (favourites, (std::vector<juce::String> { "", "user_5" }));
    EXPECT_TRUE (selections.empty());
    EXPECT_EQ (browser.selectedProfileId, "user_1");

    // Return on a focused star clicks it; the list does not choose a kit.
    focus (button (6).favoriteButton);
    EXPECT_TRUE (user->press (juce::KeyPress::returnKey));
    ASSERT_FALSE (favourites.empty());
    EXPECT_EQ (favourites.back(), "user_7");
    EXPECT_TRUE (chosen.empty());
}

//==============================================================================
// Every callback whose receiver rebuilds the list (a kit added elsewhere in
// between) must hand out an id that outlives the rebuild: the receiver reads
// it after the button that called has been deleted.
TEST_F (BrowserWindow, ReceiversMayRebuildTheListBeforeReadingTheId)
{
    // 345 gives a 300-high viewport, nine rows or up to 18 kits. The seven kits plus the six added
    // by the cases need seven rows, so every button stays in view.
    window->setSize (760, 345); // every kit stays in view

    // added counts the rebuilds and also keeps each inserted id and name unique.
    int added = 0;
    juce::String seen;
    // The id reference is read only after the rebuild, by which time the button that raised the
    // callback has been deleted. seen therefore matches only if the id given out does not depend
    // on that button.
    const auto rebuildThenRead = [this, &added, &seen] (const juce::String& id)
    {
        // A kit saved meanwhile sorts in before the others, so every button
        // is made again, most of them for another kit.
        browser.profiles.insert (browser.profiles.begin(),
                                 kit ("user_new" + juce::String (++added), "Aaa " + juce::String (added)));
        browser.rebuildList (false, false);
        seen = id;
    };

    enum class Receiver { selection, choice, favourite, menu };

    // All four callbacks are reset to no-ops first, so that in each case only the receiver under
    // test rebuilds.
    const auto rebuildIn = [&] (Receiver receiver)
    {
        browser.onSelectionChanged = [] (const juce::String&) {};
        browser.onKitChosen = [] (const juce::String&) {};
        browser.onStartupFavoriteChanged = [] (const juce::String&) {};
        browser.onKitMenuRequested = [] (const juce::String&, Rectangle<int>) {};

        switch (receiver)
        {
            case Receiver::selection: browser.onSelectionChanged = rebuildThenRead; break;
            case Receiver::choice: browser.onKitChosen = rebuildThenRead; break;
            case Receiver::favourite: browser.onStartupFavoriteChanged = rebuildThenRead; break;
            case Receiver::menu:
                // This adapter drops the menu rectangle so that the shared rebuild-then-read
                // lambda can be reused.
                browser.onKitMenuRequested = [&rebuildThenRead] (const juce::String& id, Rectangle<int>) { rebuildThenRead (id); };
                break;
        }
    };

    // The button is looked up by component id at the moment it is needed, because every case
    // replaces all the buttons.
    const auto buttonOf = [this] (const juce::String& id) -> Browser::KitButton&
    { return *dynamic_cast<Browser::KitButton*> (KadroTest::findById (browser, "kit-choice-" + id)); };
    const auto middle = [] (Browser::KitButton& b) { return juce::Point<int> (b.getWidth() / 2, 14); };

    struct Case
    {
        const char* what;
        Receiver receiver;
        std::function<void()> act;
        juce::String expected;
    };

    // The inserted "Aaa" kits are user kits placed before the others, so user_1 moves back one
    // place per case. Down always adds two, which still reaches user_3 whichever column user_1 is
    // in by then.
    const Case cases[] = {
        { "click", Receiver::selection, [&] { user->click (buttonOf ("user_2"), middle (buttonOf ("user_2"))); }, "user_2" },
        { "right click", Receiver::menu, [&] { user->click (buttonOf ("user_3"), middle (buttonOf ("user_3")), true); }, "user_3" },
        { "star", Receiver::favourite,
          [&] { auto& b = buttonOf ("user_4"); user->click (b, b.favoriteButton.getBounds().getCentre()); }, "user_4" },
        { "return", Receiver::choice, [&] { focus (buttonOf ("user_5")); user->press (juce::KeyPress::returnKey); }, "user_5" },
        { "arrow", Receiver::selection, [&] { focus (buttonOf ("user_1")); user->press (juce::KeyPress::downKey); }, "user_3" },
        { "double click", Receiver::choice, [&] { user->doubleClick (buttonOf ("user_6"), middle (buttonOf ("user_6"))); }, "user_6" },
    };

    for (const auto& c : cases)
    {
        rebuildIn (c.receiver);
        const int before = added;
        seen.clear();
        c.act();
        // Each action caused exactly one rebuild, and the receiver still saw the expected id.
        EXPECT_EQ (added, before + 1) << c.what;
        EXPECT_EQ (seen, c.expected) << c.what;
    }

    // After all the inserts, every kit in the store has a button, with no filter or legacy rule
    // removing any.
    EXPECT_EQ (browser.kitButtons.size(), (int) browser.profiles.size());
}
} // namespace
