/*
 * Turns a drag of a chain chip over the section strip into a drop target and a ghost rectangle.
 * dropTargetForStripItem classifies the strip item under the pointer; computeDragGhostBounds
 * places the ghost on the chip that target maps to, or a pointer-centred box; keepDragGhostInside
 * then pulls it into the panel or content.
 */
#include "editor/detail/PatternDragGeometry.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace EditorDetail
{
namespace
{
// Width of the fallback box centred on the pointer when no chip place is found.
constexpr int ghostWidth = 124;

// Floats become pixels by rounding to the nearest, ties to even.
int toPixel (float value)
{
    return (int) std::nearbyint (value);
}
} // namespace

SectionDropTarget dropTargetForStripItem (int item, int sectionCount, int insertionIndexAtPoint)
{
    SectionDropTarget target;

    // The order matters: section indices are tested first, then any other non-negative item or
    // noItem. Any other negative item leaves the kind at none.
    if (item >= 0 && item < sectionCount)
    {
        target.kind = SectionDropTarget::intoSection;
        target.targetSection = item;
    }
    else if (item >= 0 || item == SectionStripComponent::noItem)
    {
        target.kind = SectionDropTarget::intoNewSection;
        target.insertIndex = insertionIndexAtPoint;
    }
    else if (item == SectionStripComponent::addChipItem)
    {
        target.kind = SectionDropTarget::intoNewSection;
        target.insertIndex = sectionCount;
    }

    return target;
}

juce::Rectangle<int> computeDragGhostBounds (const DragGhostPlacement& p)
{
    const int stripHeight = p.stripBounds.getHeight();
    const int centreY = p.stripBounds.getY() + stripHeight / 2;
    juce::Rectangle<int> box (p.pointerX - ghostWidth / 2, centreY - stripHeight / 2, ghostWidth, stripHeight);

    const auto& layout = p.stripLayout;
    const auto chipPlace = [&] (int place)
    {
        // Layout positions are strip-local floats; they are rounded and then offset by the strip's
        // position into content coordinates.
        return juce::Rectangle<int> (toPixel (layout.chipX (place)), 0, toPixel (layout.chipWidth), stripHeight)
            + p.stripBounds.getPosition();
    };

    std::optional<juce::Rectangle<int>> chip;

    if (p.target.kind == SectionDropTarget::intoSection)
    {
        const auto& shown = layout.shownSections;
        const auto found = std::find (shown.begin(), shown.end(), p.target.targetSection);
        // A section without a shown chip leaves chip empty, so the ghost stays on the pointer box.
        if (found != shown.end())
            chip = chipPlace ((int) std::distance (shown.begin(), found));
    }
    else if (p.target.kind == SectionDropTarget::intoNewSection)
    {
        const auto& shown = layout.shownSections;
        int place = (int) shown.size();
        // The ghost takes the place of the first shown chip whose index is at least insertIndex:
        // shown {0, 1, 2} and insertIndex 2 give place 2; insertIndex 5 gives place 3, after the
        // last chip.
        for (size_t j = 0; j < shown.size(); ++j)
            if (shown[j] >= p.target.insertIndex)
            {
                place = (int) j;
                break;
            }
        chip = chipPlace (place);
    }

    if (chip.has_value() && chip->getWidth() >= 1 && chip->getHeight() >= 1)
        box = *chip;

    return keepDragGhostInside (box, p.panelBounds, p.contentBounds);
}

juce::Rectangle<int> keepDragGhostInside (juce::Rectangle<int> box, juce::Rectangle<int> panel,
                                          juce::Rectangle<int> content)
{
    int left, top, roomWidth, roomHeight;

    if (panel.getWidth() >= 1 && panel.getHeight() >= 1)
    {
        left = panel.getX() + 4;
        top = panel.getY() + 2;
        roomWidth = juce::jmax (0, panel.getWidth() - 8);
        roomHeight = juce::jmax (0, panel.getHeight() - 4);
    }
    else
    {
        left = content.getX() + 4;
        top = content.getY() + 4;
        roomWidth = juce::jmax (0, content.getWidth() - 8);
        roomHeight = juce::jmax (0, content.getHeight() - 8);
    }

    // Moved, not shrunk, while it fits: panel x 0, width 100, box x 90, width 40 gives left 4,
    // room 92, x = min(90, 4 + 52) = 56. A box wider than the room starts at left and is cut to
    // the room.
    const int x = box.getX() < left ? left : juce::jmin (box.getX(), left + juce::jmax (0, roomWidth - box.getWidth()));
    const int y = box.getY() < top ? top : juce::jmin (box.getY(), top + juce::jmax (0, roomHeight - box.getHeight()));
    return { x, y, juce::jmin (box.getWidth(), roomWidth), juce::jmin (box.getHeight(), roomHeight) };
}
} // namespace EditorDetail
