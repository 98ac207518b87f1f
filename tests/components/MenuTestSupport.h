#pragma once

#include "pluginkit/ui/PopupMenuPlacement.h"
#include "support/GuiTestSupport.h"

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
// until that has run it takes a click as "already open" and ignores it.
inline bool waitUntilMenusClosed (mirale::PopupMenuPlacement::Host& host)
{
    const bool closed = pumpWhile ([&] { return findOpenMenu (host) != nullptr; });
    pump (5);
    return closed;
}

// Opens a menu with `open` and clicks its row `index`, as a user does: the
// menu is given the moment in which the toolkit ignores clicks after it
// opened, and its rows are looked up right before the click, so no pointer to
// a menu row is kept across the message loop. A menu that closed again before
// the click (seen on a heavily loaded machine) is opened once more, up to
// three times. Returns whether the row was clicked.
inline bool chooseMenuRow (UserInput& user, mirale::PopupMenuPlacement::Host& host, const std::function<void()>& open,
                           int index)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        waitUntilMenusClosed (host);
        open();

        if (! pumpWhile ([&] { return findOpenMenu (host) == nullptr; }))
            continue;

        pump (300);

        if (auto* menu = findOpenMenu (host))
        {
            const auto rows = menuRows (*menu);
            if (index >= rows.size())
                return false;

            user.click (*rows[index], rows[index]->getLocalBounds().getCentre());
            return true;
        }
    }

    return false;
}
} // namespace KadroTest
