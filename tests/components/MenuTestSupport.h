#pragma once

#include "pluginkit/ui/PopupMenuPlacement.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

// Real popup menus of the components, opened in the test editor's popup-menu
// host and driven with the mouse.
namespace KadroTest
{
// One entry of a popup menu as a test reads it from the menu a component
// builds (see readMenu); a submenu's entries are nested.
struct MenuEntry
{
    int id = 0;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    bool separator = false;
    std::vector<MenuEntry> subMenu;
};

// The entries of a menu, top to bottom, separators included.
inline std::vector<MenuEntry> readMenu (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry entry;
        entry.id = item.itemID;
        entry.text = item.text;
        entry.enabled = item.isEnabled;
        entry.ticked = item.isTicked;
        entry.separator = item.isSeparator;

        if (item.subMenu != nullptr)
            entry.subMenu = readMenu (*item.subMenu);

        entries.push_back (std::move (entry));
    }

    return entries;
}

// The open menu window in the host (the last one shown when a submenu is
// open too), or nullptr.
inline juce::Component* findOpenMenu (mirale::PopupMenuPlacement::Host& host, juce::Component* except = nullptr)
{
    juce::Component* found = nullptr;
    for (auto* child : host.getChildren())
        if (child->isVisible() && child != except)
            found = child;
    return found;
}

// The menu's rows (items, separators, the header), top to bottom.
inline juce::Array<juce::Component*> menuRows (juce::Component& menu)
{
    juce::Array<juce::Component*> rows;
    for (auto* child : menu.getChildren())
        if (child->isVisible() && child->getHeight() > 0)
            rows.add (child);
    std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    return rows;
}

// Waits until no menu is open in the host, then runs what closing the last
// one queued: a drop-down box learns that its menu closed only from the
// toolkit's closing callback, queued by the click that closed the menu, and
// until that has run it takes a click as "already open" and ignores it. The
// result callback of a chosen item is queued the same way and has run too.
inline bool waitUntilMenusClosed (mirale::PopupMenuPlacement::Host& host)
{
    const bool closed = pumpWhile ([&] { return findOpenMenu (host) != nullptr; });
    pump (5);
    return closed;
}

// JUCE's popup menu drops a mouse release that comes within this long of
// the moment its window was made (it compares Time::getMillisecondCounter,
// when the release is handled, with the time it noted on creation): a click
// on a menu that has just opened does nothing.
inline constexpr juce::uint32 menuIgnoresClicksForMs = 250;

// Waits until a menu window other than `except` shows in the host, then until
// it takes clicks: the millisecond counter has passed the moment the window
// was first seen (it was made no later) by more than menuIgnoresClicksForMs.
// The menu, or nullptr when none opened or it closed again meanwhile.
inline juce::Component* waitForMenuTakingClicks (mirale::PopupMenuPlacement::Host& host, juce::Component* except = nullptr)
{
    if (! pumpWhile ([&] { return findOpenMenu (host, except) == nullptr; }))
        return nullptr;

    const auto seenMs = juce::Time::getMillisecondCounter();
    juce::Component::SafePointer<juce::Component> menu (findOpenMenu (host, except));
    pumpWhile ([&] { return menu != nullptr && menu->isVisible() && juce::Time::getMillisecondCounter() - seenMs <= menuIgnoresClicksForMs; });

    return menu != nullptr && menu->isVisible() ? menu.getComponent() : nullptr;
}

// Clicks the row `index` of an open menu that takes clicks, as a user does,
// and waits until the click has closed the menus and their result callback
// has run. False when there is no such row or the menus stayed open.
inline bool clickMenuRow (UserInput& user, mirale::PopupMenuPlacement::Host& host, juce::Component& menu, int index)
{
    const auto rows = menuRows (menu);
    if (index < 0 || index >= rows.size())
    {
        ADD_FAILURE() << "the menu has no row " << index << " (it has " << rows.size() << ")";
        return false;
    }

    user.click (*rows[index], rows[index]->getLocalBounds().getCentre());
    const bool closed = waitUntilMenusClosed (host);

    if (! closed)
        ADD_FAILURE() << "a click on menu row " << index << " left the menu open";

    return closed;
}

// Opens a menu with `open` and clicks its row `index` once the menu takes
// clicks, then waits for the result as clickMenuRow does. The menu's rows
// are looked up right before the click, so no pointer to a menu row is kept
// across the message loop. Returns whether the row was clicked and the menus
// closed.
inline bool chooseMenuRow (UserInput& user, mirale::PopupMenuPlacement::Host& host, const std::function<void()>& open,
                           int index)
{
    if (! waitUntilMenusClosed (host))
    {
        ADD_FAILURE() << "a menu was still open";
        return false;
    }

    open();
    auto* menu = waitForMenuTakingClicks (host);

    if (menu == nullptr)
    {
        ADD_FAILURE() << "no menu opened, or it closed before it took clicks";
        return false;
    }

    return clickMenuRow (user, host, *menu, index);
}

// Rests the pointer on the row `index` of an open menu, whose submenu the
// menu opens once the pointer has rested there for a moment (its own timer
// looks), and waits until the submenu shows and takes clicks. The submenu,
// or nullptr.
inline juce::Component* openSubmenu (UserInput& user, mirale::PopupMenuPlacement::Host& host, juce::Component& menu, int index)
{
    const auto rows = menuRows (menu);
    if (index < 0 || index >= rows.size())
        return nullptr;

    user.moveTo (*rows[index], rows[index]->getLocalBounds().getCentre());
    return waitForMenuTakingClicks (host, &menu);
}
} // namespace KadroTest
