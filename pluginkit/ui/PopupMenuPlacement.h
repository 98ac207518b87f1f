#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mirale
{
// Makes popup menus open inside the plug-in window. The host application's
// window embeds ours, and a menu that JUCE places on the desktop may land
// outside it or behind it; instead every menu becomes a child of one Host
// component that the editor keeps in its (scaled) content component, and the
// Host is sized to the free band above or below the control that opened the
// menu, so JUCE fits the menu into that band.
//
// Use: build the options with a target component, pass them through
// placeWithinEditor right before showing, and show the menu with the result:
//
//   menu.showMenuAsync (PopupMenuPlacement::placeWithinEditor (
//                           juce::PopupMenu::Options().withTargetComponent (this)),
//                       handler);
//
// Message thread only.
class PopupMenuPlacement
{
public:
    // The component that menus are shown in. It draws nothing; its owner makes
    // it click-transparent (setInterceptsMouseClicks (false, true)) and always
    // on top, and adds it to the content component after all other children.
    // One Host per editor; its bounds are rewritten for every menu placed.
    class Host : public juce::Component
    {
    public:
        Host() = default;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Host)
    };

    // Where a menu goes, all in the content component's (logical) pixels.
    struct Placement
    {
        juce::Rectangle<int> hostBounds;   // the band the menu must fit in
        juce::Rectangle<int> anchor;       // one-pixel strip the menu hangs from
        bool downwards = true;             // opens below the target

        // The anchor as JUCE is given it. JUCE keeps a menu's target only
        // where it overlaps the Host less the menu border along every edge,
        // and the anchor lies on the Host's edge row; the strip is therefore
        // carried that many rows into the band. JUCE opens the menu just
        // inside that border either way, so only the overlap changes: without
        // it JUCE loses the target and opens the menu at the Host's left edge.
        juce::Rectangle<int> menuTargetArea (int menuBorderSize) const;
    };

    // Smallest band height worth opening a menu in; a thinner band gives the
    // Host the whole usable area instead.
    static constexpr int minimumBandHeight = 48;

    // Gap kept free along every edge of the content component.
    static constexpr int edgeMargin = 4;

    // The geometry alone: a content component of the given size and a target
    // rectangle in its coordinates. Pure; no component is touched.
    static Placement computePlacement (juce::Rectangle<int> contentBounds, juce::Rectangle<int> target);

    // Returns the options re-targeted into the editor: parent component the
    // Host, target area the anchor (screen coordinates; see menuTargetArea;
    // the menu border is that of the target's look-and-feel), the preferred
    // direction, and no item that must be visible. Options without a target
    // component, or whose target has no Host among its ancestors' children,
    // come back unchanged. Moves, resizes and raises the Host.
    static juce::PopupMenu::Options placeWithinEditor (juce::PopupMenu::Options options);

    // The Host serving a component: the first Host among the direct children
    // of the component itself, then of its parent, and so on upwards.
    static Host* findHost (juce::Component* component);

    PopupMenuPlacement() = delete;
};
} // namespace mirale
