#include "components/PresetSelectOverlay.h"
#include "components/PresetSelectOverlayChecks.h"
#include "model/PatternLibrary.h"
#include "support/GuiTestSupport.h"
#include "support/ReentryProbe.h"
#include "support/TestBuilders.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Entry = PresetSelectOverlay::PatternEntry;
using Section = PresetSelectOverlay::Section;

// Three categories; the user pattern "My Beat" (10) is filed under "Funk" and
// so listed there and again under "User".
std::vector<Section> makeSections()
{
    return {
        { "Basic Patterns",
          { { -2, "Init / Empty", "Basic Patterns", false },
            { 0, "Four on the Floor", "Basic Patterns", false },
            { 1, "Backbeat", "Basic Patterns", false } } },
        { "Funk", { { 2, "Groove A", "Funk", false }, { 3, "Groove B", "Funk", false }, { 10, "My Beat", "Funk", true } } },
        { "User", { { 10, "My Beat", "User", true }, { 11, "Other Mine", "User", true } } },
    };
}

std::vector<Entry> makeRecent()
{
    return { { 3, "Groove B", "Funk", false }, { 10, "My Beat", "Funk", true } };
}

juce::StringArray buttonTexts (const PresetSelectOverlay& browser)
{
    juce::StringArray texts;
    for (auto* button : browser.patternButtons)
        texts.add (button->getButtonText());
    return texts;
}

juce::Colour fillOf (const juce::Button& button)
{
    return button.findColour (juce::TextButton::buttonColourId);
}

// The browser inside an editor-shaped window, as the editor holds it.
struct BrowserInEditor
{
    BrowserInEditor()
    {
        editor.content.addChildComponent (browser);
        browser.setBounds (0, 0, 960, 518);
        window = std::make_unique<KadroTest::TestWindow> (editor, 960, 518);
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    ~BrowserInEditor()
    {
        user.reset();
        window.reset();
    }

    void open (int current = 2, std::vector<Entry> recent = makeRecent())
    {
        browser.onPatternChosen = [this] (int index) { chosen.push_back (index); };
        browser.open (makeSections(), std::move (recent), current, "Select Pattern");
    }

    void typeSearch (const juce::String& text)
    {
        browser.searchBox.grabKeyboardFocus();
        browser.searchBox.selectAll();
        if (text.isEmpty())
            user->press (juce::KeyPress::deleteKey);
        else
            user->type (text);
        KadroTest::pump (30); // the text field reports its changes from the message queue
    }

    KadroTest::TestEditor editor;
    PresetSelectOverlay browser;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
    std::vector<int> chosen;
};

// The visible menu window inside the editor's popup-menu host.
juce::Component* openMenuWindow (mirale::PopupMenuPlacement::Host& host)
{
    for (auto* child : host.getChildren())
        if (child->isVisible())
            return child;
    return nullptr;
}

// The browser's content built from a pattern library the way the editor
// builds it: "Basic Patterns", every category and every tag (not the exact
// word "User") in byte order, each listing the library's patterns whose
// category or a tag matches it ignoring case; "Init / Empty" first in "Basic
// Patterns"; the user patterns last under "User".
std::vector<Section> makeLibrarySections (const std::vector<Kadro::PatternData>& library, size_t firstUserIndex)
{
    std::set<std::string> names { "Basic Patterns" };
    for (const auto& pattern : library)
    {
        names.insert (pattern.section);
        for (const auto& tag : pattern.tags)
            names.insert (tag);
    }
    names.erase ("User");

    std::vector<Section> sections;
    for (const auto& name : names)
    {
        Section section { Kadro::toJuceString (name), {} };
        if (name == "Basic Patterns")
            section.entries.push_back ({ -2, "Init / Empty", "Basic Patterns", false });

        for (size_t i = 0; i < library.size(); ++i)
        {
            const auto& pattern = library[i];
            bool matches = Kadro::toJuceString (pattern.section).trim().equalsIgnoreCase (section.name);
            for (const auto& tag : pattern.tags)
                matches = matches || Kadro::toJuceString (tag).trim().equalsIgnoreCase (section.name);
            if (matches)
                section.entries.push_back ({ (int) i, Kadro::toJuceString (pattern.name), section.name,
                                             i >= firstUserIndex });
        }

        if (! section.entries.empty())
            sections.push_back (std::move (section));
    }

    Section user { "User", {} };
    for (size_t i = firstUserIndex; i < library.size(); ++i)
        user.entries.push_back ({ (int) i, Kadro::toJuceString (library[i].name), "User", true });
    if (! user.entries.empty())
        sections.push_back (std::move (user));

    return sections;
}

int findLibraryIndex (const std::vector<Kadro::PatternData>& library, const std::string& name)
{
    for (size_t i = 0; i < library.size(); ++i)
        if (library[i].name == name)
            return (int) i;
    return -1;
}
} // namespace

// The header and lists at the editor's size, and no negative sizes when the
// overlay is tiny.
TEST (PresetSelectOverlay, LayoutAtTheEditorSize)
{
    const auto layout = PresetSelectOverlay::getLayout (960, 518);
    EXPECT_EQ (layout.panel, juce::Rectangle<int> (40, 40, 880, 438));
    EXPECT_EQ (layout.closeButton, juce::Rectangle<int> (831, 56, 64, 23));
    EXPECT_EQ (layout.searchBox, juce::Rectangle<int> (459, 54, 360, 27));
    EXPECT_EQ (layout.recentButton, juce::Rectangle<int> (369, 56, 82, 23));
    EXPECT_EQ (layout.categoryList, juce::Rectangle<int> (65, 135, 240, 327));
    EXPECT_EQ (layout.patternList, juce::Rectangle<int> (323, 135, 572, 327));
    EXPECT_EQ (layout.categoryLabel, juce::Rectangle<int> (65, 111, 240, 16));
    EXPECT_EQ (layout.patternLabel, juce::Rectangle<int> (323, 111, 572, 16));
    EXPECT_EQ (layout.notice, juce::Rectangle<int> (411, 109, 484, 20));
    EXPECT_EQ (layout.noticeText, juce::Rectangle<int> (421, 109, 464, 20));

    // Pattern buttons 273 wide in two columns: row 1 is row 0's right-hand
    // neighbour, row 2 starts the next line.
    EXPECT_EQ (PresetSelectOverlay::getPatternButtonBounds (0, 572), juce::Rectangle<int> (0, 0, 273, 28));
    EXPECT_EQ (PresetSelectOverlay::getPatternButtonBounds (1, 572), juce::Rectangle<int> (281, 0, 273, 28));
    EXPECT_EQ (PresetSelectOverlay::getPatternButtonBounds (2, 572), juce::Rectangle<int> (0, 34, 273, 28));
    EXPECT_EQ (PresetSelectOverlay::getCategoryButtonBounds (3, 240), juce::Rectangle<int> (0, 102, 222, 28));
    EXPECT_EQ (PresetSelectOverlay::getPatternContentHeight (5, 327), 327);
    EXPECT_EQ (PresetSelectOverlay::getPatternContentHeight (41, 327), 21 * 34 - 6);
    EXPECT_EQ (PresetSelectOverlay::getPatternContentHeight (0, 327), 327);
    EXPECT_EQ (PresetSelectOverlay::getCategoryContentHeight (21, 327), 714);

    // Centring: near the top, in the middle, past the end.
    EXPECT_EQ (PresetSelectOverlay::getCentredScrollY (34, 28, 327, 708), 0);
    EXPECT_EQ (PresetSelectOverlay::getCentredScrollY (340, 28, 327, 708), 191);
    EXPECT_EQ (PresetSelectOverlay::getCentredScrollY (680, 28, 327, 708), 381);
    EXPECT_EQ (PresetSelectOverlay::getCentredScrollY (680, 28, 327, 100), 0);

    for (const auto& size : { juce::Point<int> (100, 100), juce::Point<int> (0, 0), juce::Point<int> (200, 300) })
    {
        SCOPED_TRACE (size.toString());
        const auto small = PresetSelectOverlay::getLayout (size.x, size.y);
        for (const auto& r : { small.panel, small.closeButton, small.searchBox, small.recentButton, small.categoryList,
                               small.patternList, small.categoryLabel, small.patternLabel, small.notice, small.noticeText })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }
}

// Opening picks the category and highlight from the current pattern; the
// children sit where the layout puts them; the colours mark the selected and
// the current entries.
TEST (PresetSelectOverlay, OpeningSelectsTheCurrentPatternsCategory)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        int current;
        int selectedSection, currentSection, highlightedRow;
        juce::StringArray texts;
    };

    const std::vector<Case> cases {
        { 3, 1, 1, 1, { "Groove A", "Groove B", "My Beat" } },
        { 10, 1, 1, 2, { "Groove A", "Groove B", "My Beat" } },
        { -2, 0, 0, 0, { "Init / Empty", "Four on the Floor", "Backbeat" } },
        { 11, 2, 2, 1, { "My Beat", "Other Mine" } },
        // Not in the library: the first category, its first row.
        { 42, 0, -1, 0, { "Init / Empty", "Four on the Floor", "Backbeat" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        BrowserInEditor f;
        f.open (c.current);

        EXPECT_TRUE (f.browser.isVisible());
        EXPECT_TRUE (f.browser.searchBox.hasKeyboardFocus (false));
        EXPECT_EQ (f.browser.selectedSectionIndex, c.selectedSection);
        EXPECT_EQ (f.browser.currentSectionIndex, c.currentSection);
        EXPECT_EQ (f.browser.highlightedRow, c.highlightedRow);
        EXPECT_EQ (f.browser.highlightedGlobalIndex, f.browser.visibleEntries[(size_t) c.highlightedRow].globalIndex);
        EXPECT_EQ (buttonTexts (f.browser), c.texts);
        EXPECT_FALSE (f.browser.emptyLabel.isVisible());
        EXPECT_TRUE (f.browser.recentButton.isEnabled());

        ASSERT_EQ (f.browser.sectionButtons.size(), 3);
        EXPECT_EQ (fillOf (*f.browser.sectionButtons[c.selectedSection]), juce::Colour (0xff343a50));
        EXPECT_EQ (f.browser.sectionButtons[c.selectedSection]->findColour (
                       PresetSelectOverlay::BrowserButtonLookAndFeel::accentBarColourId),
                   juce::Colour (0xff8bd5ca));
        EXPECT_EQ (fillOf (*f.browser.patternButtons[c.highlightedRow]), juce::Colour (0xff343a50));
    }

    // The current pattern's row, when another is highlighted, and a user
    // pattern's badge property.
    BrowserInEditor f;
    f.open (3);
    f.browser.moveHighlight (-1);
    EXPECT_EQ (fillOf (*f.browser.patternButtons[0]), juce::Colour (0xff343a50));
    EXPECT_EQ (fillOf (*f.browser.patternButtons[1]), juce::Colour (0xff2b3042));
    EXPECT_EQ (f.browser.patternButtons[1]->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff8bd5ca));
    EXPECT_EQ (fillOf (*f.browser.patternButtons[2]), juce::Colour (0xff24273a));
    EXPECT_TRUE ((bool) f.browser.patternButtons[2]->getProperties()["hasUserBadge"]);
    EXPECT_FALSE ((bool) f.browser.patternButtons[0]->getProperties()["hasUserBadge"]);

    // Where the children are.
    const auto layout = PresetSelectOverlay::getLayout (960, 518);
    EXPECT_EQ (f.browser.closeButton.getBounds(), layout.closeButton);
    EXPECT_EQ (f.browser.searchBox.getBounds(), layout.searchBox);
    EXPECT_EQ (f.browser.recentButton.getBounds(), layout.recentButton);
    EXPECT_EQ (f.browser.categoryViewport.getBounds(), layout.categoryList);
    EXPECT_EQ (f.browser.patternViewport.getBounds(), layout.patternList);
    EXPECT_EQ (f.browser.patternButtons[1]->getBounds(), juce::Rectangle<int> (281, 0, 273, 28));

    // Flat fills: backdrop over the editor, panel, header band, the
    // highlighted button's face and accent bar.
    const auto image = KadroTest::render (f.editor);
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (10, 10), KadroTest::blend (juce::Colour (0xff181926), juce::Colour (0xd8070911))));
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (50, 300), juce::Colour (0xff11111b)));
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (50, 70), juce::Colour (0xff181926)));
    const auto highlighted = f.editor.content.getLocalArea (f.browser.patternButtons[0], f.browser.patternButtons[0]->getLocalBounds());
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (highlighted.getRight() - 8, highlighted.getCentreY()), juce::Colour (0xff343a50)));
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (highlighted.getX() + 2, highlighted.getCentreY()), juce::Colour (0xff8bd5ca)));
}

// Down, Up, Return and Escape in the search box and on the overlay, with and
// without Shift, Ctrl or Alt. The list is "Funk": Groove A (2), Groove B (3),
// My Beat (10), opened with Groove A current.
TEST (PresetSelectOverlay, KeysMoveChooseAndCloseOnlyWithoutModifiers)
{
    KADRO_REQUIRE_DISPLAY();

    using juce::KeyPress;
    using juce::ModifierKeys;
    const auto shift = ModifierKeys (ModifierKeys::shiftModifier);
    const auto ctrl = ModifierKeys (ModifierKeys::ctrlModifier);
    const auto alt = ModifierKeys (ModifierKeys::altModifier);

    struct Case
    {
        const char* name;
        bool onOverlay; // the overlay has the focus rather than the search box
        std::vector<KeyPress> keys;
        int row;
        bool visible;
        std::vector<int> chosen;
    };

    const std::vector<Case> cases {
        { "Down moves to the right-hand neighbour", false, { KeyPress (KeyPress::downKey) }, 1, true, {} },
        { "Down stops at the last row", false, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::downKey), KeyPress (KeyPress::downKey) }, 2, true, {} },
        { "Up stops at the first row", false, { KeyPress (KeyPress::upKey) }, 0, true, {} },
        { "Down then Up", false, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::downKey), KeyPress (KeyPress::upKey) }, 1, true, {} },
        { "Return chooses the highlight", false, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::returnKey) }, 1, false, { 3 } },
        { "Escape hides", false, { KeyPress (KeyPress::escapeKey) }, 0, false, {} },
        { "Shift+Down", false, { KeyPress (KeyPress::downKey, shift, 0) }, 0, true, {} },
        { "Ctrl+Up after Down", false, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::upKey, ctrl, 0) }, 1, true, {} },
        { "Ctrl+Return", false, { KeyPress (KeyPress::returnKey, ctrl, 0) }, 0, true, {} },
        { "Shift+Return", false, { KeyPress (KeyPress::returnKey, shift, 0) }, 0, true, {} },
        { "Alt+Escape", false, { KeyPress (KeyPress::escapeKey, alt, 0) }, 0, true, {} },
        { "Shift+Escape", false, { KeyPress (KeyPress::escapeKey, shift, 0) }, 0, true, {} },
        { "overlay: Down", true, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::downKey) }, 2, true, {} },
        { "overlay: Up", true, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::upKey) }, 0, true, {} },
        { "overlay: Return", true, { KeyPress (KeyPress::downKey), KeyPress (KeyPress::downKey), KeyPress (KeyPress::returnKey) }, 2, false, { 10 } },
        { "overlay: Escape", true, { KeyPress (KeyPress::escapeKey) }, 0, false, {} },
        { "overlay: Alt+Down", true, { KeyPress (KeyPress::downKey, alt, 0) }, 0, true, {} },
        { "overlay: Shift+Return", true, { KeyPress (KeyPress::returnKey, shift, 0) }, 0, true, {} },
        { "overlay: Ctrl+Escape", true, { KeyPress (KeyPress::escapeKey, ctrl, 0) }, 0, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrowserInEditor f;
        f.open (2);
        ASSERT_EQ (f.browser.highlightedRow, 0);

        if (c.onOverlay)
            f.browser.grabKeyboardFocus();
        ASSERT_TRUE (c.onOverlay ? f.browser.hasKeyboardFocus (false) : f.browser.searchBox.hasKeyboardFocus (false));

        for (const auto& key : c.keys)
            f.user->press (key);
        KadroTest::pump (30);

        EXPECT_EQ (f.browser.highlightedRow, c.row);
        EXPECT_EQ (f.browser.highlightedGlobalIndex, f.browser.visibleEntries[(size_t) c.row].globalIndex);
        EXPECT_EQ (f.browser.isVisible(), c.visible);
        EXPECT_EQ (f.chosen, c.chosen);
        EXPECT_EQ (f.browser.searchBox.getText(), juce::String()); // none of these keys typed anything
    }

    // Keys the browser leaves alone reach the search box as usual.
    BrowserInEditor f;
    f.open (2);
    f.user->type ("Gro");
    KadroTest::pump (30);
    EXPECT_EQ (f.browser.searchBox.getText(), "Gro");

    // An empty list: Down is consumed and does nothing, Return chooses nothing.
    f.typeSearch ("zzz");
    ASSERT_TRUE (f.browser.visibleEntries.empty());
    EXPECT_TRUE (f.user->press (KeyPress (KeyPress::downKey)));
    f.user->press (KeyPress (KeyPress::returnKey));
    EXPECT_EQ (f.browser.highlightedRow, -1);
    EXPECT_TRUE (f.browser.isVisible());
    EXPECT_TRUE (f.chosen.empty());
}

// What the search box lists: entries whose category and name together hold
// the text, each labelled with its category; a pattern in two categories
// twice; nothing found shows "No matching patterns".
TEST (PresetSelectOverlay, SearchListsMatchesFromEveryCategory)
{
    KADRO_REQUIRE_DISPLAY();

    struct Case
    {
        juce::String search;
        juce::StringArray texts;
        int highlightedRow;
    };

    const std::vector<Case> cases {
        { "groove", { "Funk - Groove A", "Funk - Groove B" }, 0 },
        { "my beat", { "Funk - My Beat", "User - My Beat" }, 0 },
        { "FUNK", { "Funk - Groove A", "Funk - Groove B", "Funk - My Beat" }, 0 },
        { "  backbeat ", { "Basic Patterns - Backbeat" }, 0 },
        { "user", { "User - My Beat", "User - Other Mine" }, 0 },
        { "s - ", {}, -1 }, // the label's " - " is not searched
        { "zzz", {}, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        BrowserInEditor f;
        f.open (42); // no current pattern: nothing pulls the highlight
        f.typeSearch (c.search);

        EXPECT_FALSE (f.browser.showingRecent);
        EXPECT_EQ (buttonTexts (f.browser), c.texts);
        EXPECT_EQ (f.browser.highlightedRow, c.highlightedRow);
        EXPECT_EQ (f.browser.emptyLabel.isVisible(), c.texts.isEmpty());
        EXPECT_EQ (f.browser.emptyLabel.getText(), "No matching patterns");
        if (c.texts.isEmpty())
        {
            EXPECT_EQ (f.browser.highlightedGlobalIndex, -1);
        }
    }

    // The search keeps the category: clearing it lists that category again.
    BrowserInEditor f;
    f.open (3);
    f.typeSearch ("my beat");
    f.user->press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (f.browser.highlightedRow, 1); // the same pattern's second row
    EXPECT_EQ (f.browser.highlightedGlobalIndex, 10);
    EXPECT_EQ (f.browser.selectedSectionIndex, 1);
    f.typeSearch ({});
    EXPECT_EQ (buttonTexts (f.browser), juce::StringArray ({ "Groove A", "Groove B", "My Beat" }));
    EXPECT_EQ (f.browser.highlightedRow, 1); // the current pattern again

    // Reopening with the search still typed shows its results, not the
    // current pattern's category.
    f.typeSearch ("backbeat");
    f.user->press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_FALSE (f.browser.isVisible());
    f.open (11);
    EXPECT_EQ (buttonTexts (f.browser), juce::StringArray ({ "Basic Patterns - Backbeat" }));
    EXPECT_EQ (f.browser.searchBox.getText(), "backbeat");

    // A category click empties the search and lists the category.
    f.user->click (*f.browser.sectionButtons[2], { 30, 14 });
    EXPECT_EQ (f.browser.searchBox.getText(), juce::String());
    EXPECT_EQ (buttonTexts (f.browser), juce::StringArray ({ "My Beat", "Other Mine" }));
    EXPECT_EQ (f.browser.highlightedRow, 1); // the current pattern (11)
}

// The Recent view: labelled entries under "RECENT", no category selected, the
// highlight on the current pattern when it is recent; it survives a reopening
// and clearing the search afterwards lists nothing.
TEST (PresetSelectOverlay, RecentView)
{
    KADRO_REQUIRE_DISPLAY();

    BrowserInEditor f;
    f.open (10);
    f.user->click (f.browser.recentButton, { 20, 10 });

    EXPECT_TRUE (f.browser.showingRecent);
    EXPECT_EQ (f.browser.selectedSectionIndex, -1);
    EXPECT_EQ (buttonTexts (f.browser), juce::StringArray ({ "Funk - Groove B", "Funk - My Beat" }));
    EXPECT_EQ (f.browser.highlightedRow, 1);
    EXPECT_EQ (fillOf (f.browser.recentButton), juce::Colour (0xff343a50));
    for (auto* button : f.browser.sectionButtons)
        EXPECT_NE (fillOf (*button), juce::Colour (0xff343a50));

    // Chosen from the recent view, reopened: still the recent view, the
    // highlight on the chosen entry.
    f.browser.searchBox.grabKeyboardFocus();
    f.user->press (juce::KeyPress (juce::KeyPress::upKey));
    f.user->press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (f.chosen, std::vector<int> { 3 });
    f.open (10);
    EXPECT_TRUE (f.browser.showingRecent);
    EXPECT_EQ (f.browser.highlightedRow, 0);

    // Typing leaves the recent view; clearing returns to no category at all.
    f.typeSearch ("b");
    EXPECT_FALSE (f.browser.showingRecent);
    f.typeSearch ({});
    EXPECT_TRUE (f.browser.visibleEntries.empty());
    EXPECT_TRUE (f.browser.emptyLabel.isVisible());

    // Without recent entries the button is disabled and opening shows the
    // current category.
    f.open (10, {});
    EXPECT_FALSE (f.browser.recentButton.isEnabled());
    EXPECT_FALSE (f.browser.showingRecent);
    EXPECT_EQ (f.browser.selectedSectionIndex, 1);
    f.browser.showRecent(); // as if a click reached it
    EXPECT_FALSE (f.browser.showingRecent);
    EXPECT_TRUE (f.browser.searchBox.hasKeyboardFocus (false));
}

// The owner shows a category after refilling the lists: from the Recent view
// or a search, the category comes up with its patterns, scrolled into view.
TEST (PresetSelectOverlay, ShowCategoryLeavesRecentAndSearchAndScrollsToIt)
{
    KADRO_REQUIRE_DISPLAY();

    std::vector<Section> many;
    for (int i = 0; i < 20; ++i)
        many.push_back ({ "Category " + juce::String (i), { { i, "Pattern " + juce::String (i), "", false } } });

    const struct
    {
        const char* what;
        std::function<void (BrowserInEditor&)> before;
    } cases[] = {
        { "from the Recent view", [] (BrowserInEditor& f) { f.browser.showRecent(); } },
        { "from a search", [] (BrowserInEditor& f) { f.typeSearch ("Pattern 1"); } },
    };

    for (const auto& c : cases)
    {
        BrowserInEditor f;
        f.browser.open (many, makeRecent(), 0, "Select Pattern");
        c.before (f);

        f.browser.showCategory (18);
        EXPECT_FALSE (f.browser.showingRecent) << c.what;
        EXPECT_TRUE (f.browser.searchBox.getText().isEmpty()) << c.what;
        EXPECT_EQ (f.browser.selectedSectionIndex, 18) << c.what;
        EXPECT_EQ (buttonTexts (f.browser), juce::StringArray ("Pattern 18")) << c.what;

        const auto shown = f.browser.categoryViewport.getViewArea();
        EXPECT_TRUE (shown.contains (f.browser.sectionButtons[18]->getBounds())) << c.what << ": scrolled to it";
        EXPECT_GT (shown.getY(), 0) << c.what;
    }
}

// A click on a pattern chooses it; the owner reopens the browser from inside
// the callback (new lists, new callback), which deletes the very button and
// callback that are running. The browser must have called a copy: the
// running callback's captures stay alive until it returns.
TEST (PresetSelectOverlay, ReopeningFromInsideTheChoiceIsSafe)
{
    KADRO_REQUIRE_DISPLAY();
    namespace Probe = KadroTest::ReentryProbe;

    for (const bool byKey : { false, true })
    {
        SCOPED_TRACE (byKey ? "Return" : "click");
        Probe::reset();
        BrowserInEditor f;
        std::vector<int> reopenedWith;

        // Each opening binds a new callback (as the editor binds its target),
        // which reopens the browser once more.
        std::function<void (int)> bind;
        bind = [&] (int generation)
        {
            f.browser.onPatternChosen = [&, generation, sentinel = Probe::Sentinel()] (int index)
            {
                // Captures are read only before the reopening, which may
                // destroy them when the browser called its own member.
                const auto entry = Probe::enterCall (sentinel);
                auto& browser = f.browser;
                auto& rebind = bind;
                reopenedWith.push_back (index);
                if (generation == 0)
                {
                    rebind (generation + 1);
                    auto sections = makeSections();
                    sections.erase (sections.begin());
                    browser.open (std::move (sections), {}, 11, "Choose One Pattern");
                }
                Probe::finishCall (entry);
            };
        };
        bind (0);
        f.browser.open (makeSections(), makeRecent(), 2, "Select Pattern");

        if (byKey)
        {
            f.user->press (juce::KeyPress (juce::KeyPress::downKey));
            f.user->press (juce::KeyPress (juce::KeyPress::returnKey));
        }
        else
        {
            f.user->click (*f.browser.patternButtons[1], { 20, 14 });
        }
        KadroTest::pump (30);

        EXPECT_EQ (reopenedWith, std::vector<int> { 3 });
        EXPECT_EQ (Probe::calls(), 1);
        EXPECT_EQ (Probe::survived(), 1);

        // The reopened browser shows its new content and answers with the
        // new callback.
        EXPECT_TRUE (f.browser.isVisible());
        EXPECT_EQ (f.browser.title, "Choose One Pattern");
        EXPECT_EQ (f.browser.sections.size(), 2u);
        EXPECT_EQ (buttonTexts (f.browser), juce::StringArray ({ "My Beat", "Other Mine" }));
        f.user->click (*f.browser.patternButtons[0], { 20, 14 });
        EXPECT_EQ (reopenedWith, (std::vector<int> { 3, 10 }));
        EXPECT_EQ (Probe::survived(), 2);
        EXPECT_FALSE (f.browser.isVisible());
    }
}

// A right click on a user pattern highlights it and opens "Rename"/"Delete"
// inside the editor without choosing; on a factory pattern it does nothing.
// The menu's results reach the callbacks (which may reopen the browser) and
// nothing happens once the browser is gone.
TEST (PresetSelectOverlay, UserPatternMenu)
{
    KADRO_REQUIRE_DISPLAY();
    namespace Probe = KadroTest::ReentryProbe;

    BrowserInEditor f;
    f.open (2);
    ASSERT_TRUE (dynamic_cast<PresetSelectOverlay::PatternButton&> (*f.browser.patternButtons[2]).isUser);

    f.user->click (*f.browser.patternButtons[1], { 20, 14 }, true);
    KadroTest::pump (100);
    EXPECT_EQ (openMenuWindow (f.editor.host), nullptr);
    EXPECT_TRUE (f.chosen.empty());
    EXPECT_EQ (f.browser.highlightedRow, 0);

    f.user->click (*f.browser.patternButtons[2], { 20, 14 }, true);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return openMenuWindow (f.editor.host) == nullptr; }));
    EXPECT_TRUE (f.chosen.empty());
    EXPECT_TRUE (f.browser.isVisible());
    EXPECT_EQ (f.browser.highlightedRow, 2);
    EXPECT_EQ (f.browser.highlightedGlobalIndex, 10);
    KadroTest::saveSnapshot (f.editor, "pattern-browser-user-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    KadroTest::pump (50);

    // The items.
    auto menu = f.browser.buildUserPatternMenu();
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);
    EXPECT_EQ (items, (std::vector<std::pair<int, juce::String>> { { 1, "Rename" }, { 2, "Delete" } }));

    // The results; each callback reopens the browser from inside.
    Probe::reset();
    std::vector<std::pair<juce::String, int>> calls;
    auto reopening = [&] (const char* what)
    {
        return [&, what, sentinel = Probe::Sentinel()] (int index)
        {
            const auto entry = Probe::enterCall (sentinel);
            auto& fixture = f;
            calls.emplace_back (what, index);
            fixture.browser.onRenameUserPattern = [] (int) {};
            fixture.browser.onDeleteUserPattern = [] (int) {};
            fixture.open (2);
            Probe::finishCall (entry);
        };
    };

    for (const auto& [result, expected] : { std::pair<int, const char*> { 1, "rename" }, { 2, "delete" }, { 0, nullptr } })
    {
        f.browser.onRenameUserPattern = reopening ("rename");
        f.browser.onDeleteUserPattern = reopening ("delete");
        const auto before = calls.size();
        f.browser.makeUserPatternMenuHandler (10) (result);
        if (expected == nullptr)
        {
            EXPECT_EQ (calls.size(), before);
        }
        else
        {
            EXPECT_EQ (calls.back(), std::make_pair (juce::String (expected), 10));
        }
    }
    EXPECT_EQ (Probe::calls(), 2);
    EXPECT_EQ (Probe::survived(), 2);

    // After the browser is gone.
    auto doomed = std::make_unique<PresetSelectOverlay>();
    int late = 0;
    doomed->onRenameUserPattern = [&] (int) { ++late; };
    const auto handler = doomed->makeUserPatternMenuHandler (10);
    doomed.reset();
    handler (1);
    EXPECT_EQ (late, 0);
}

// Why a change asked for from the browser was not made: the owner's text
// in a bar beside the pattern list's label, over the lists as they were,
// until the browser is opened again or "Rename" or "Delete" is chosen again
// (the menu dismissed keeps it). Nothing is drawn there without a notice.
TEST (PresetSelectOverlay, ANoticeStaysInSightUntilTheNextTry)
{
    KADRO_REQUIRE_DISPLAY();

    const juce::String text = "Not deleted: the user patterns file is in use elsewhere.";
    const auto bar = PresetSelectOverlay::getLayout (960, 518).notice;

    const struct
    {
        const char* what;
        std::function<void (BrowserInEditor&)> then;
        bool kept, callsOut;
    } cases[] = {
        { "the menu dismissed", [] (BrowserInEditor& f) { f.browser.makeUserPatternMenuHandler (10) (0); }, true, false },
        { "Rename chosen", [] (BrowserInEditor& f)
          { f.browser.makeUserPatternMenuHandler (10) (PresetSelectOverlay::renameItemId); }, false, true },
        { "Delete chosen", [] (BrowserInEditor& f)
          { f.browser.makeUserPatternMenuHandler (10) (PresetSelectOverlay::deleteItemId); }, false, true },
        { "opened again", [] (BrowserInEditor& f) { f.open (2); }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrowserInEditor f;
        f.open (2);
        f.browser.showCategory (2); // "User"
        const auto texts = buttonTexts (f.browser);
        const auto withoutNotice = KadroTest::render (f.browser);
        EXPECT_TRUE (KadroTest::closeTo (withoutNotice.getPixelAt (bar.getRight() - 8, bar.getCentreY()),
                                         juce::Colour (PresetSelectOverlay::panelColour)));

        f.browser.showNotice (text);
        KadroTest::expectNoticeInSight (f.browser);
        EXPECT_EQ (buttonTexts (f.browser), texts) << "the lists stay as they were";

        // A new try starts without the old answer.
        std::optional<juce::String> noticeWhenCalled;
        f.browser.onRenameUserPattern = [&] (int) { noticeWhenCalled = f.browser.notice; };
        f.browser.onDeleteUserPattern = f.browser.onRenameUserPattern;
        c.then (f);
        EXPECT_EQ (f.browser.notice, c.kept ? text : juce::String());
        EXPECT_EQ (noticeWhenCalled.has_value(), c.callsOut);
        EXPECT_EQ (noticeWhenCalled.value_or (juce::String()), juce::String());
        EXPECT_TRUE (KadroTest::closeTo (KadroTest::render (f.browser).getPixelAt (bar.getRight() - 8, bar.getCentreY()),
                                         juce::Colour (c.kept ? KadroUi::bgPanel : juce::Colour (PresetSelectOverlay::panelColour))));
    }
}

// The browser with the whole factory library, two user patterns (one filed
// under a factory category too) and a recent list, for people to look at.
TEST (PresetSelectOverlay, SnapshotsWithTheFactoryLibrary)
{
    KADRO_REQUIRE_DISPLAY();

    auto library = Kadro::loadFactoryPatterns();
    ASSERT_EQ (library.size(), 204u);
    const auto firstUser = library.size();
    library.push_back (KadroTest::makePattern ("Sunday Shuffle (my take)").category ("Breakbeats"));
    library.push_back (KadroTest::makePattern ("Late Night Idea").category ("User"));

    const auto sections = makeLibrarySections (library, firstUser);
    const int current = findLibraryIndex (library, "Amen Open Break") >= 0 ? findLibraryIndex (library, "Amen Open Break")
                                                                         : 40;
    std::vector<Entry> recent;
    for (const auto index : { current, (int) firstUser, 0, 12 })
        recent.push_back ({ index, Kadro::toJuceString (library[(size_t) index].name),
                            Kadro::toJuceString (library[(size_t) index].section), index >= (int) firstUser });

    BrowserInEditor f;
    f.browser.open (sections, recent, current, "Select Pattern");
    f.user->press (juce::KeyPress (juce::KeyPress::downKey));
    KadroTest::saveSnapshot (f.editor, "pattern-browser");

    f.typeSearch ("break");
    KadroTest::saveSnapshot (f.editor, "pattern-browser-search");

    f.user->click (f.browser.recentButton, { 20, 10 });
    KadroTest::saveSnapshot (f.editor, "pattern-browser-recent");

    f.typeSearch ("no such pattern");
    KadroTest::saveSnapshot (f.editor, "pattern-browser-empty");

    // A failed delete told beside the list of the user patterns.
    f.browser.showCategory ((int) sections.size() - 1);
    f.browser.showNotice ("Not deleted: the user patterns file is in use elsewhere.");
    KadroTest::saveSnapshot (f.editor, "pattern-browser-notice");
}
