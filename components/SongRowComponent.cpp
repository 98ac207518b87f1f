/*
 * Edits the row's own copy of the chain, keeps one pass-count button per slot, scrolls the
 * enclosing viewport to show the active slot, snaps the view to a chip boundary once a scroll
 * settles, and builds the chip and row popup menus. Every chain edit follows one order:
 * raiseBeforeChainChange (the owner may refresh the chain or delete the row), a fresh check of the
 * slot, the edit, the shifting of activeSlot, playingSlot and hoveredSlot, repaint and button
 * sync, and raiseChainChanged as the very last step. setActiveView and the snap timer share
 * lastSnappedViewX. Menu handlers keep only a SafePointer.
 */
#include "SongRowComponent.h"

#include "ChipRowLook.h"
#include "pluginkit/ui/PopupMenuPlacement.h"

SongRowComponent::SongRowComponent()
{
    // The colours go on the row's own look-and-feel, which buildChipMenu and buildChainMenu attach
    // to every menu they build.
    ChipRowLook::applyMenuColours (menuLookAndFeel);
    setRepaintsOnMouseActivity (true);
}

SongRowComponent::~SongRowComponent()
{
    // Stops a pending snap so timerCallback cannot run on a row that is being destroyed.
    stopTimer();

    // The buttons go first, last to first; the other members follow in
    // reverse order of declaration.
    while (! repeatButtons.isEmpty())
        repeatButtons.removeLast();
}

//==============================================================================
int SongRowComponent::getRowWidth (int chainSize, int maxVisibleWidth)
{
    // One pitch per chip, plus the "+" chip while the chain is not full.
    const int content = ChipRowLook::chipPitch * chainSize + (chainSize < maxChainLength ? addChipWidth : 0);
    // Content that fits leaves the row exactly as wide as the view.
    const int overflow = juce::jmax (0, content - maxVisibleWidth);
    // Rounds the overflow up to whole pitches, so the furthest scroll position is always a chip
    // boundary. With the view exactly three pitches wide and three chips, the overflow is
    // addChipWidth, and the row grows by one pitch.
    const int pitches = (overflow + ChipRowLook::chipPitch - 1) / ChipRowLook::chipPitch;
    return maxVisibleWidth + pitches * ChipRowLook::chipPitch;
}

int SongRowComponent::getViewXToShowSlot (int slot, int viewX, int visibleWidth)
{
    const int chipX = ChipRowLook::chipPitch * slot;

    // A chip left of the view is shown by putting its left edge at the view's left edge.
    if (chipX < viewX)
        return chipX;

    // The chip's right edge lands inside the view on a chip boundary.
    if (chipX + ChipRowLook::chipWidth - 1 >= viewX + visibleWidth)
        return ((chipX - visibleWidth + 251) / ChipRowLook::chipPitch) * ChipRowLook::chipPitch;

    // A chip that already lies wholly in view leaves the view where it is.
    return viewX;
}

int SongRowComponent::getSnappedViewX (int viewX, int lastSnappedViewX)
{
    const int pitch = ChipRowLook::chipPitch;
    // Rounds to the nearest chip boundary: 1.4 pitches gives 1 pitch and 1.6 pitches gives 2.
    int snapped = ((viewX + pitch / 2) / pitch) * pitch;

    // A short scroll that would round back to where the last snap left the
    // view moves on by one chip in the direction of the scroll.
    if (snapped == lastSnappedViewX && viewX != snapped)
        snapped += snapped < viewX ? pitch : -pitch;

    return snapped;
}

juce::Viewport* SongRowComponent::findViewport() const
{
    // Any enclosing viewport, at any depth. With none, every scrolling step in the row is skipped.
    return findParentComponentOfClass<juce::Viewport>();
}

//==============================================================================
void SongRowComponent::setActiveView (int slot)
{
    // The "+" chip and any other index outside the chain mean that no slot is active.
    if (! isSlot (slot))
        slot = -1;

    // An unchanged slot neither scrolls nor repaints.
    if (slot == activeSlot)
        return;

    activeSlot = slot;

    if (auto* viewport = findViewport())
    {
        const int viewX = viewport->getViewPositionX();
        const int wanted = getViewXToShowSlot (slot, viewX, viewport->getViewWidth());

        if (wanted != viewX)
            viewport->setViewPosition (wanted, 0);

        // Reads back where the viewport actually settled rather than keeping `wanted`, so the next
        // snap compares against the real position.
        lastSnappedViewX = viewport->getViewPositionX();
    }

    repaint();
}

void SongRowComponent::syncRepeatButtons()
{
    // Buttons are removed and added only at the end, so the remaining buttons keep their slots.
    while (repeatButtons.size() > chainSize())
        repeatButtons.removeLast();

    while (repeatButtons.size() < chainSize())
        addAndMakeVisible (repeatButtons.add (new RepeatCountButton()));

    for (int slot = 0; slot < chainSize(); ++slot)
    {
        auto* button = repeatButtons[slot];
        const auto& pattern = chain[(size_t) slot];
        // The button shows the slot's name and pass count.
        button->showPassCount (Kadro::toJuceString (pattern.name), pattern.repeatCount);
        // Set again on every sync so that the captured slot follows the button's current position
        // after moves, copies and deletes.
        button->onRepeatCountChosen = [this, slot] (int count) { setRepeatCount (slot, count); };
    }

    // The width follows the viewport's largest possible visible width; without a viewport the size
    // stays as it is.
    if (auto* viewport = findViewport())
        setSize (getRowWidth (chainSize(), viewport->getMaximumVisibleWidth()), rowHeight);

    // Called directly because setSize does not call resized when the size is unchanged, and new
    // buttons would then stay unplaced.
    layOutRepeatButtons();
}

juce::Rectangle<int> SongRowComponent::getRepeatButtonBounds (int slot, int height)
{
    // Centres the button within the height less 2 px at top and bottom. For a height of 30 this is
    // (26 - 24) / 2 + 2 = 3.
    const int y = (juce::jmax (height - 4, 0) - repeatButtonSize) / 2 + 2;
    return { repeatButtonOffset + ChipRowLook::chipPitch * slot, y, repeatButtonSize, repeatButtonSize };
}

void SongRowComponent::layOutRepeatButtons()
{
    for (int slot = 0; slot < repeatButtons.size(); ++slot)
        repeatButtons[slot]->setBounds (getRepeatButtonBounds (slot, getHeight()));
}

void SongRowComponent::resized()
{
    // Keeps the buttons vertically centred when the row's height changes.
    layOutRepeatButtons();
}

//==============================================================================
bool SongRowComponent::raiseBeforeChainChange()
{
    // The owner may rewrite the chain here, or even delete the row.
    juce::Component::SafePointer<SongRowComponent> safe (this);

    // The callback is copied first, so it survives even if the owner reassigns onBeforeChainChange
    // while it runs.
    if (const auto callback = onBeforeChainChange)
        callback();

    // False when the owner deleted the row; the caller must then touch nothing of it.
    return safe != nullptr;
}

void SongRowComponent::raiseChainChanged()
{
    // The last thing the row does: the owner may rebuild or delete it.
    if (const auto callback = onChainChanged)
        callback();
}

void SongRowComponent::clearDrag() noexcept
{
    // Hover is left alone; only the press and drag state is reset.
    pressedSlot = dropTargetSlot = -1;
    isDraggingChip = dragShownElsewhere = false;
}

void SongRowComponent::setRepeatCount (int slot, int count)
{
    // The slot is checked only after the owner's refresh, which may have replaced `chain`.
    if (! raiseBeforeChainChange())
        return;

    if (! isSlot (slot))
        return;

    chain[(size_t) slot].repeatCount = count;
    // Brings the button's shown count in line with the new value.
    syncRepeatButtons();
    repaint();
    raiseChainChanged();
}

void SongRowComponent::renamePattern (int slot, const juce::String& name)
{
    // Checked before the callback too, so that no change is announced for a slot that does not
    // exist.
    if (! isSlot (slot))
        return;

    if (! raiseBeforeChainChange())
        return;

    // Checked again because the owner may have replaced `chain` in the callback.
    if (! isSlot (slot))
        return;

    chain[(size_t) slot].name = name.toStdString();
    repaint();
    syncRepeatButtons(); // their tooltips carry the name
    raiseChainChanged();
}

bool SongRowComponent::movePattern (int from, int insertBefore)
{
    const int n = chainSize();

    // Nothing can move in a chain of fewer than two patterns.
    if (from < 0 || from >= n || n < 2)
        return false;

    // A negative insertBefore moves the pattern to the front.
    int to = 0;

    if (insertBefore >= 0)
    {
        // insertBefore counts positions before the pattern is removed, so a later position loses
        // one. With A B C D, from 1 and insertBefore 3 give to 2, and the result is A C B D.
        to = juce::jmin (insertBefore, n);
        if (from < to)
            --to;
    }

    // Positions past the end mean the last slot: n 4, from 0, insertBefore 4 give 4, then 3.
    to = juce::jmin (to, n - 1);

    // A drop on the chip's own position or just after it (from 1, insertBefore 2) is no move and
    // raises no callback.
    if (to == from)
        return false;

    if (! raiseBeforeChainChange())
        return false;

    // The owner keeps the chain's length; should it not, nothing is moved.
    if (! isSlot (from) || ! isSlot (to))
    {
        syncRepeatButtons();
        repaint();
        return false;
    }

    // Copied by value before the erase, which would otherwise leave it referring to another
    // element.
    const auto moved = chain[(size_t) from];
    chain.erase (chain.begin() + from);
    chain.insert (chain.begin() + to, moved);

    // Indices follow their patterns: the moved slot goes to `to`, and the slots it passed shift
    // one step toward `from`. With from 1 and to 3, slot 2 becomes 1 and slot 3 becomes 2. -1,
    // noHover and the "+" index are left alone.
    const auto remap = [from, to] (int& slot)
    {
        if (slot < 0)
            return;

        if (slot == from)
            slot = to;
        else if (from < to && slot > from && slot <= to)
            --slot;
        else if (to < from && slot >= to && slot < from)
            ++slot;
    };

    remap (activeSlot);
    remap (playingSlot);
    remap (hoveredSlot);

    repaint();
    syncRepeatButtons();
    raiseChainChanged();
    // True only when the chain was reordered.
    return true;
}

void SongRowComponent::copyPatternAt (int slot)
{
    // A full chain takes no copy; the menu also greys out Copy in this case.
    if (! isSlot (slot) || chainSize() >= maxChainLength)
        return;

    if (! raiseBeforeChainChange())
        return;

    // When the slot no longer exists after the owner's refresh, the chain is left alone, but the
    // row still clears the drag, syncs and announces.
    if (isSlot (slot))
    {
        const auto copy = chain[(size_t) slot];
        // The copy goes just right of the original and becomes the active slot.
        const int at = juce::jmin (slot + 1, chainSize());
        chain.insert (chain.begin() + at, copy);

        // Slots at or past the insertion shift right: copying slot 1 while slot 2 plays puts the
        // copy at 2 and moves playing to 3.
        if (playingSlot >= at)
            ++playingSlot;
        if (hoveredSlot >= at)
            ++hoveredSlot;

        activeSlot = at;
    }

    clearDrag();
    repaint();
    syncRepeatButtons();
    raiseChainChanged();
}

void SongRowComponent::deletePatternAt (int slot)
{
    if (! isSlot (slot))
        return;

    if (! raiseBeforeChainChange())
        return;

    if (isSlot (slot))
        chain.erase (chain.begin() + slot);

    // The deleted slot takes the given value and later slots move one left: after deleting slot 1,
    // an active slot 3 becomes 2.
    const auto shift = [slot] (int& index, int whenDeleted)
    {
        if (index == slot)
            index = whenDeleted;
        else if (index > slot)
            --index;
    };

    shift (activeSlot, -1);
    shift (playingSlot, -1);
    // The hover becomes noHover, so the row treats the pointer as elsewhere until it next moves.
    shift (hoveredSlot, noHover);

    // Any press or drag indexes into the old chain, so it is dropped.
    clearDrag();
    repaint();
    syncRepeatButtons();
    raiseChainChanged();
}

//==============================================================================
void SongRowComponent::moved()
{
    // The row moves each time the viewport scrolls it, so every scroll step restarts the countdown
    // and the snap comes snapDelayMs after scrolling pauses.
    if (findViewport() != nullptr)
        startTimer (snapDelayMs);
    else
        stopTimer();
}

bool SongRowComponent::isMouseHeldOnRowOrScrollBar (juce::Viewport& viewport) const
{
    auto& scrollBar = viewport.getHorizontalScrollBar();

    // Every mouse and touch source is checked; a dragging one over the scroll bar, the row or any
    // of its children, such as a pass-count button, counts.
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        if (! source.isDragging())
            continue;

        auto* under = source.getComponentUnderMouse();

        if (under == nullptr)
            continue;

        if (under == &scrollBar || scrollBar.isParentOf (under) || under == this || isParentOf (under))
            return true;
    }

    return false;
}

void SongRowComponent::timerCallback()
{
    auto* viewport = findViewport();

    if (viewport == nullptr)
    {
        stopTimer();
        return;
    }

    // Not while the user still holds the scroll bar or a chip.
    if (isMouseHeldOnRowOrScrollBar (*viewport))
        return;

    // Reached only once no pointer is held; before that the early return leaves the timer running,
    // so the check repeats every snapDelayMs.
    viewport->setViewPosition (getSnappedViewX (viewport->getViewPositionX(), lastSnappedViewX), 0);
    // Read back so that the next snap compares against the position the viewport took.
    lastSnappedViewX = viewport->getViewPositionX();
    stopTimer();
}

//==============================================================================
juce::PopupMenu SongRowComponent::buildChipMenu (int)
{
    // The items are the same for every slot; the slot is only needed by the handler.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);
    menu.addItem (replaceId, "Replace");
    menu.addSeparator();
    menu.addItem (renameId, "Rename");
    menu.addItem (savePatternId, "Save Pattern");
    menu.addItem (copyId, "Copy", chainSize() < maxChainLength);
    menu.addItem (deleteId, "Delete");
    menu.addSeparator();
    menu.addItem (deleteAllId, "Delete All");
    return menu;
}

std::function<void (int)> SongRowComponent::makeChipMenuHandler (int slot)
{
    // The result comes asynchronously after the menu closes; a deleted row or a result of 0 (the
    // menu dismissed) does nothing.
    return [safe = juce::Component::SafePointer<SongRowComponent> (this), slot] (int result)
    {
        auto* row = safe.getComponent();

        if (row == nullptr || result == 0)
            return;

        // Each call may delete the row: the callback is copied first and
        // nothing of the row is touched after it.
        const auto raise = [slot] (const std::function<void (int)>& member)
        {
            if (const auto callback = member)
                callback (slot);
        };

        switch (result)
        {
            case replaceId:     raise (row->onReplaceSlot); break;
            case renameId:      raise (row->onRenameSlot); break;
            case savePatternId: raise (row->onSaveSlotAsUserPattern); break;
            // Copy and Delete are done by the row; Replace, Rename and Save Pattern hand the slot
            // to the owner.
            case copyId:        row->copyPatternAt (slot); break;
            case deleteId:      row->deletePatternAt (slot); break;
            case deleteAllId:
                // Copied before the call for the same reason as in `raise`.
                if (const auto callback = row->onClearChain)
                    callback();
                break;
            default: break;
        }
    };
}

juce::PopupMenu SongRowComponent::buildChainMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);
    menu.addItem (rowDeleteAllId, "Delete All");
    return menu;
}

std::function<void (int)> SongRowComponent::makeChainMenuHandler()
{
    return [safe = juce::Component::SafePointer<SongRowComponent> (this)] (int result)
    {
        auto* row = safe.getComponent();

        if (row == nullptr || result != rowDeleteAllId)
            return;

        if (const auto callback = row->onClearChain)
            callback();
    };
}

void SongRowComponent::showChipMenu (int slot)
{
    if (! isSlot (slot))
        return;

    // The chip's full-height column in screen coordinates, so the menu opens beside the chip.
    const auto area = localAreaToGlobal (juce::Rectangle<int> (ChipRowLook::chipPitch * slot, 0, ChipRowLook::chipWidth, getHeight()));
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area);
    buildChipMenu (slot).showMenuAsync (mirale::PopupMenuPlacement::placeWithinEditor (options), makeChipMenuHandler (slot));
}

void SongRowComponent::showChainMenu (juce::Point<int> position)
{
    // A one-pixel area at the click, so the menu opens at the pointer.
    const auto area = localAreaToGlobal (juce::Rectangle<int> (position.x, position.y, 1, 1));
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area);
    buildChainMenu().showMenuAsync (mirale::PopupMenuPlacement::placeWithinEditor (options), makeChainMenuHandler());
}
