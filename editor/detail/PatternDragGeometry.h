#pragma once

#include "components/SectionStripComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Where a chain chip dragged out of the song row would land on the section
// strip, and where its ghost stands meanwhile. Pure functions, so that the
// rules can be tested without a window.
namespace EditorDetail
{
// What a drop at a point of the strip does: nothing, move the pattern into
// an existing section, or move it into a new section inserted at a place.
struct SectionDropTarget
{
    static constexpr int none = SectionStripComponent::noDrop;
    static constexpr int intoSection = SectionStripComponent::dropOntoSection;
    static constexpr int intoNewSection = SectionStripComponent::dropIntoNewSection;

    int kind = none;
    int targetSection = -1; // intoSection: the section that receives the pattern
    int insertIndex = -1;   // intoNewSection: where the new section goes, 0 … section count

    bool operator== (const SectionDropTarget& other) const
    {
        return kind == other.kind && targetSection == other.targetSection && insertIndex == other.insertIndex;
    }
    bool operator!= (const SectionDropTarget& other) const { return ! (*this == other); }
};

// The drop target for a strip item (SectionStripComponent::getItemAt) at a
// point: a section chip takes the pattern; a gap, the space beside the chips
// or a chip index past the sections makes a new section at the insertion
// index; the add chip appends one; the "More sections" chip takes nothing.
SectionDropTarget dropTargetForStripItem (int item, int sectionCount, int insertionIndexAtPoint);

// What the ghost needs to know, all in content coordinates.
struct DragGhostPlacement
{
    SectionDropTarget target;
    SectionStripComponent::Layout stripLayout;
    juce::Rectangle<int> stripBounds;   // the strip inside the content
    int pointerX = 0;                   // the pointer's x inside the content
    juce::Rectangle<int> panelBounds;   // the panel behind the strip and the row
    juce::Rectangle<int> contentBounds; // the content's own bounds
};

// The ghost's bounds: the target chip (a section that has a chip), the chip
// place at the insertion point (a new section), or otherwise a chip-sized box
// centred on the pointer over the strip's height; then kept inside the panel
// (or, without a panel, inside the content).
juce::Rectangle<int> computeDragGhostBounds (const DragGhostPlacement& placement);

// Keeps a box inside the panel: 4 px in from its sides and 2 px from its top
// and bottom (without a panel: 4 px in from each side of the content), moved
// rather than shrunk while it fits.
juce::Rectangle<int> keepDragGhostInside (juce::Rectangle<int> box, juce::Rectangle<int> panelBounds,
                                          juce::Rectangle<int> contentBounds);
} // namespace EditorDetail
