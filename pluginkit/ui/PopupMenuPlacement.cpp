/*
 * Keeps popup menus inside the editor. computePlacement works only on rectangles in
 * content-component pixels: it finds the free band above or below the target and a one-pixel
 * anchor on the target's edge. placeWithinEditor finds the Host among the target's ancestors'
 * children, converts the target's screen area into the Host's parent (content) coordinates and
 * runs computePlacement. It then moves and raises the Host onto the band and returns options that
 * parent the menu to the Host and hang it from the anchor, converted back to screen coordinates.
 */
#include "PopupMenuPlacement.h"

namespace mirale
{
PopupMenuPlacement::Placement PopupMenuPlacement::computePlacement (juce::Rectangle<int> contentBounds,
                                                                    juce::Rectangle<int> target)
{
    // The usable area: the content component less a margin on every side.
    const int left = edgeMargin;
    const int top = edgeMargin;
    // Clamped so a content component narrower or shorter than both margins gives an empty area,
    // not a negative one.
    const int width = juce::jmax (0, contentBounds.getWidth() - 2 * edgeMargin);
    const int height = juce::jmax (0, contentBounds.getHeight() - 2 * edgeMargin);
    const juce::Rectangle<int> area (left, top, width, height);

    // The target moved (and if need be cut) into the area.
    const int x = juce::jlimit (left, left + juce::jmax (0, width - target.getWidth()), target.getX());
    // When the target is taller than the area, the upper limit falls to top and y is pinned there.
    // For example, content 400x300 gives area (4,4,392,292), and a target (10,250,100,20) stays at
    // y 250.
    const int y = juce::jlimit (top, top + juce::jmax (0, height - target.getHeight()), target.getY());
    const int w = juce::jmin (target.getWidth(), width);
    const int h = juce::jmin (target.getHeight(), height);

    Placement placement;

    // Opens towards the larger half; a target centred on the area opens down.
    placement.downwards = top + height / 2 >= y + h / 2;

    const auto band = placement.downwards ? juce::Rectangle<int> (left, y + h, width, top + height - (y + h))
                                          : juce::Rectangle<int> (left, top, width, y - top);

    // A band thinner than the minimum gives the Host the whole usable area, so the menu may cover
    // the target. In the example the upward band (4,4,392,246) is kept.
    placement.hostBounds = band.getHeight() >= minimumBandHeight ? band : area;
    // Upwards, the anchor is the row just above the target: {10, 249, 100, 1} in the example. jmax
    // keeps it one pixel wide even when the area has no width.
    placement.anchor = { x, placement.downwards ? y + h : y - 1, juce::jmax (1, w), 1 };
    return placement;
}

juce::Rectangle<int> PopupMenuPlacement::Placement::menuTargetArea (int menuBorderSize) const
{
    const auto extra = juce::jmax (0, menuBorderSize);
    // A negative border counts as none. Upwards with a border of 4, the anchor {10,249,100,1}
    // becomes {10,245,100,5}, still ending on its own row.
    return downwards ? anchor.withHeight (anchor.getHeight() + extra)
                     : anchor.withTop (anchor.getY() - extra);
}

PopupMenuPlacement::Host* PopupMenuPlacement::findHost (juce::Component* component)
{
    // Each level's children are searched in child order, and the first Host found wins.
    for (auto* level = component; level != nullptr; level = level->getParentComponent())
        for (auto* child : level->getChildren())
            if (auto* host = dynamic_cast<Host*> (child))
                return host;

    return nullptr;
}

juce::PopupMenu::Options PopupMenuPlacement::placeWithinEditor (juce::PopupMenu::Options options)
{
    auto* target = options.getTargetComponent();

    if (target == nullptr)
        return options;

    auto* host = findHost (target);
    auto* content = host != nullptr ? host->getParentComponent() : nullptr;

    if (content == nullptr)
        return options;

    // Screen to content coordinates undoes the editor's scale transform, so
    // everything below is in logical pixels.
    const auto targetArea = content->getLocalArea (nullptr, options.getTargetScreenArea());
    const auto placement = computePlacement (content->getLocalBounds(), targetArea);

    host->setBounds (placement.hostBounds);
    host->toFront (false);

    const auto border = target->getLookAndFeel().getPopupMenuBorderSizeWithOptions (options);

    return options.withParentComponent (host)
                  .withTargetScreenArea (content->localAreaToGlobal (placement.menuTargetArea (border)))
                  .withPreferredPopupDirection (placement.downwards ? juce::PopupMenu::Options::PopupDirection::downwards
                                                                    : juce::PopupMenu::Options::PopupDirection::upwards)
                  .withItemThatMustBeVisible (0);
}
} // namespace mirale
