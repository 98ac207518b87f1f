/*
 * Maps pointer positions to slots and runs the press, drag and release cycle of the row. A press
 * on a chip records pressedSlot and makes it active; movement past ChipRowLook::dragThreshold
 * turns into a chip drag that tracks dropTargetSlot and reports every move to the owner. The
 * release either reports a click or asks the owner whether it takes the pattern, and otherwise
 * reorders through movePattern. Callbacks that may rebuild or delete the row come last, or a
 * SafePointer guards what follows them.
 */
#include "SongRowComponent.h"

#include "ChipRowLook.h"

int SongRowComponent::getSlotAt (juce::Point<int> position, int chainSize, int height)
{
    // Points above or below the row hit nothing.
    if (position.y < 0 || position.y >= height)
        return -1;

    const int pitch = ChipRowLook::chipPitch;

    for (int slot = 0; slot < chainSize; ++slot)
        if (position.x >= pitch * slot && position.x < pitch * slot + ChipRowLook::chipWidth)
            return slot;

    // The "+" chip answers with the chain size, and only while the chain is not full.
    if (chainSize < maxChainLength && position.x >= pitch * chainSize && position.x < pitch * chainSize + addChipWidth)
        return chainSize;

    return -1;
}

int SongRowComponent::getDropTargetSlot (int x, int chainSize)
{
    // The first chip whose centre lies right of the pointer.
    for (int slot = 0; slot < chainSize; ++slot)
        if (ChipRowLook::chipPitch * slot + ChipRowLook::chipWidth / 2 > x)
            return slot;

    return chainSize;
}

void SongRowComponent::mouseMove (const juce::MouseEvent& e)
{
    if (isDraggingChip)
        return;

    const int slot = getSlotAt (e.getPosition(), chainSize(), getHeight());
    // The hand cursor shows only over pattern chips, not over the "+" chip.
    setMouseCursor (isSlot (slot) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    if (slot != hoveredSlot)
    {
        hoveredSlot = slot;
        repaint();
    }
}

void SongRowComponent::mouseExit (const juce::MouseEvent&)
{
    // The hover stays frozen while a chip is being dragged.
    if (isDraggingChip)
        return;

    hoveredSlot = noHover;
    repaint();
}

void SongRowComponent::mouseDown (const juce::MouseEvent& e)
{
    const int n = chainSize();
    const int slot = getSlotAt (e.getPosition(), n, getHeight());

    // A press on the "+" chip only adds on a left press; it starts no drag and opens no menu.
    if (slot == n && n < maxChainLength)
    {
        if (e.mods.isLeftButtonDown())
            if (const auto callback = onAddPattern)
                callback();
        return;
    }

    clearDrag();

    if (e.mods.isRightButtonDown())
    {
        if (isSlot (slot))
            showChipMenu (slot);
        else if (n > 0)
            showChainMenu (e.getPosition());
        return;
    }

    if (isSlot (slot))
    {
        // The drop target starts at the chip itself, so a release without a drag moves nothing.
        pressedSlot = dropTargetSlot = slot;
        dragPosition = e.getPosition().toFloat();
        setActiveView (slot);   // the chip turns active on press
    }
}

void SongRowComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedSlot < 0)
        return;

    if (! isDraggingChip)
    {
        // Smaller movements stay a click.
        if (e.getDistanceFromDragStart() <= ChipRowLook::dragThreshold)
            return;

        isDraggingChip = true;
    }

    dragPosition = e.getPosition().toFloat();
    dropTargetSlot = getDropTargetSlot (e.getPosition().x, chainSize());
    repaint();

    // Last: the owner may rebuild the row.
    const int slot = pressedSlot;
    const auto screenPosition = e.getScreenPosition();

    if (const auto callback = onSlotDragMoved)
        callback (slot, screenPosition);
}

void SongRowComponent::mouseUp (const juce::MouseEvent& e)
{
    // Read before clearDrag wipes them.
    const int pressed = pressedSlot;
    const int target = dropTargetSlot;
    const bool wasDragging = isDraggingChip;
    const auto screenPosition = e.getScreenPosition();

    clearDrag();
    repaint();

    if (! wasDragging)
    {
        // A press that did not start on a chip reports no click.
        if (isSlot (pressed))
            if (const auto callback = onSlotClicked)
                callback (pressed);
        return;
    }

    if (pressed < 0)
        return;

    // The owner decides whether the pointer is over something that takes the
    // pattern; a drop it does not take reorders the chain at the target.
    juce::Component::SafePointer<SongRowComponent> safe (this);
    bool taken = false;

    if (const auto dropped = onSlotDropped)
        taken = dropped (pressed, screenPosition);

    // The owner may have deleted the row while handling the drop.
    if (safe == nullptr)
        return;

    if (const auto ended = onSlotDragEnded)
        ended();

    if (safe == nullptr || taken)
        return;

    // The target is the insertion position from the last drag move; movePattern raises the change
    // callbacks itself.
    movePattern (pressed, target);
}
