#pragma once

#include "RepeatCountButton.h"
#include "model/PatternData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The chain of the section being edited as a horizontal row of chips, one per
// chain slot with its pass-count button, then a "+" chip while the chain holds
// fewer than 16 patterns. A click selects a slot, a drag reorders the chain or
// carries a pattern out to the owner (the section strip), and a right click
// opens the slot's or the row's menu. The owner shows the row in a horizontal
// viewport; after a scroll the view snaps to a chip boundary.
//
// The row edits only its own copy of the chain: it announces each change
// through onBeforeChainChange and onChainChanged and the owner stores the
// copy. The owner writes the state members directly. Message thread only.
//
// SongRowComponent.cpp: chain edits, pass-count buttons, scrolling and menus.
// SongRowMouse.cpp: hit test, hover, press, drag and release.
// SongRowPainting.cpp: paint, chip drawing and the tooltip.
class SongRowComponent : public juce::Component,
                         public juce::TooltipClient,
                         private juce::Timer
{
public:
    static constexpr int maxChainLength = 16;
    static constexpr int rowHeight = 30;
    static constexpr int addChipWidth = 26;
    static constexpr int repeatButtonSize = 24;
    static constexpr int repeatButtonOffset = 99;
    static constexpr int snapDelayMs = 150;

    // hoveredSlot when the pointer is nowhere over the row.
    static constexpr int noHover = -99;

    enum ChipMenuId
    {
        replaceId = 1,
        renameId = 2,
        savePatternId = 3,
        copyId = 4,
        deleteId = 5,
        deleteAllId = 6
    };

    enum RowMenuId
    {
        rowDeleteAllId = 1
    };

    SongRowComponent();
    ~SongRowComponent() override;

    // A press and release on a chip without a drag.
    std::function<void (int slot)> onSlotClicked;
    // Before the row changes its own chain; the owner may refresh `chain`
    // here (same length), and the row reads it again afterwards.
    std::function<void()> onBeforeChainChange;
    // After the row changed its chain; the owner reads `chain` and `activeSlot`.
    std::function<void()> onChainChanged;
    // Left press on the "+" chip.
    std::function<void()> onAddPattern;
    // Every move of a chip drag: the dragged slot and the pointer on screen.
    std::function<void (int slot, juce::Point<int> screenPosition)> onSlotDragMoved;
    // Release after a chip drag; true when the owner took the pattern, and
    // the row then does not reorder.
    std::function<bool (int slot, juce::Point<int> screenPosition)> onSlotDropped;
    // After onSlotDropped, whatever it returned.
    std::function<void()> onSlotDragEnded;
    // Chip menu entries.
    std::function<void (int slot)> onRenameSlot;
    std::function<void (int slot)> onSaveSlotAsUserPattern;
    std::function<void (int slot)> onReplaceSlot;
    // "Delete All" in either menu.
    std::function<void()> onClearChain;

    // The enclosing viewport's x after the last snap or scroll into view.
    int lastSnappedViewX = 0;
    // The row's own copy of the edited section's chain.
    std::vector<Kadro::PatternData> chain;
    // Slot being played and the progress through it (written by the owner).
    int playingSlot = -1;
    float playingProgress = 0.0f;
    // Slot drawn as active (the one in the pattern view), -1 none.
    int activeSlot = -1;
    // Slots with unsaved edits, ascending (written by the owner).
    std::vector<int> dirtySlots;
    // Chip under the pointer; the chain size on the "+" chip; -1 over empty
    // row space; noHover when the pointer is elsewhere.
    int hoveredSlot = noHover;
    // The chip pressed (drag source) and the insertion position of the drag.
    int pressedSlot = -1;
    int dropTargetSlot = -1;
    bool isDraggingChip = false;
    // Set by the owner while the dragged chip is shown over another component.
    bool dragShownElsewhere = false;
    // Last press or drag position in row coordinates.
    juce::Point<float> dragPosition;
    // The look of the row's popup menus.
    juce::LookAndFeel_V4 menuLookAndFeel;
    // One pass-count button per slot.
    juce::OwnedArray<RepeatCountButton> repeatButtons;

    // Geometry and scrolling as pure rules.
    static int getSlotAt (juce::Point<int> position, int chainSize, int height);
    static int getDropTargetSlot (int x, int chainSize);
    static int getRowWidth (int chainSize, int maxVisibleWidth);
    static int getViewXToShowSlot (int slot, int viewX, int visibleWidth);
    static int getSnappedViewX (int viewX, int lastSnappedViewX);

    // The line a chip's name is drawn in: the name's text box narrowed to one
    // line of the name font, at the same vertical centre.
    static juce::Rectangle<int> getChipNameBounds (juce::Rectangle<float> chip);
    // The playhead of a playing chip, its glow and its line, each cut into a
    // part above and a part below the name's line where it passes over the
    // name, so the name is never covered. Parts without height are left out.
    struct PlayheadParts
    {
        std::vector<juce::Rectangle<float>> glow, line;
    };
    static PlayheadParts getPlayheadParts (juce::Rectangle<float> chip, float progress);
    // The unsaved-edit mark of a chip: the rectangle of its halo, with the dot
    // 1 px inside it all round. It sits in the chip's top-right corner above
    // the line of the pass-count text, so it never covers the count.
    static juce::Rectangle<float> getEditedMarkBounds (juce::Rectangle<float> chip);
    // Where the pass-count button of a slot goes in a row of the given height.
    static juce::Rectangle<int> getRepeatButtonBounds (int slot, int height);

    // Makes a slot active and scrolls it into view.
    void setActiveView (int slot);
    // Brings the buttons in line with the chain and sizes the row.
    void syncRepeatButtons();
    // Chain edits; each raises onBeforeChainChange and onChainChanged.
    bool movePattern (int from, int insertBefore);
    void copyPatternAt (int slot);
    // Gives a chip's pattern a new name (the owner has trimmed it), announced
    // like every other change of the chain.
    void renamePattern (int slot, const juce::String& name);
    void deletePatternAt (int slot);

    // The menus: their items, the handlers of their results (which hold only
    // a weak reference to the row), and the calls that show them.
    juce::PopupMenu buildChipMenu (int slot);
    std::function<void (int)> makeChipMenuHandler (int slot);
    juce::PopupMenu buildChainMenu();
    std::function<void (int)> makeChainMenuHandler();
    void showChipMenu (int slot);
    void showChainMenu (juce::Point<int> position);

    void drawPatternChip (juce::Graphics&, juce::Rectangle<float> bounds, const Kadro::PatternData&, int slot,
                          bool isPlaying, bool isActive, bool isDirty, bool isHovered, float alpha);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    juce::String getTooltip() override;

private:
    void timerCallback() override;

    int chainSize() const noexcept { return (int) chain.size(); }
    bool isSlot (int slot) const noexcept { return slot >= 0 && slot < chainSize(); }
    juce::Viewport* findViewport() const;
    bool isMouseHeldOnRowOrScrollBar (juce::Viewport&) const;
    void clearDrag() noexcept;
    void layOutRepeatButtons();
    void setRepeatCount (int slot, int count);
    bool raiseBeforeChainChange();
    void raiseChainChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongRowComponent)
};
