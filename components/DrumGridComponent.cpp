// The drum grid's editing: hit testing, the mouse and wheel gestures, the
// tooltip and hint texts and the chance bubble. Drawing is in
// DrumGridPaint.cpp.

#include "DrumGridComponent.h"

#include <cmath>

namespace
{
// Row numbers become instruments by a plain cast, so the grid's row order is the enum's order; no
// range check is made here, and each caller passes a row that resolveGridCell or a loop over the
// rows has already bounded.
Kadro::Instrument instrumentAt (int row)
{
    return static_cast<Kadro::Instrument> (row);
}
} // namespace

//==============================================================================
void GateChanceBubble::getContentSize (int& width, int& height)
{
    // The size is fixed, so the bubble keeps one size whether the percentage has one, two or three
    // digits.
    width = 48;
    height = 24;
}

void GateChanceBubble::paintContent (juce::Graphics& g, int width, int height)
{
    // The final true lets a text too wide for the box end in an ellipsis instead of being cut off.
    g.setColour (textColour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

//==============================================================================
DrumGridComponent::DrumGridComponent (KadroAudioProcessor& p) : processor (p)
{
    // The bubble is only set up here; placeChanceBubble gives it a parent the first time it is
    // shown.
    chanceBubble.setName ("Gate chance");
    chanceBubble.setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff11111b));
    chanceBubble.setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff5b6078));
    chanceBubble.setAllowedPlacement (juce::BubbleComponent::above | juce::BubbleComponent::below
                                      | juce::BubbleComponent::left | juce::BubbleComponent::right);
    // The bubble may lie under the pointer during a chance drag, so it takes no clicks or focus
    // and the drag's mouse events keep reaching the grid.
    chanceBubble.setInterceptsMouseClicks (false, false);
    chanceBubble.setWantsKeyboardFocus (false);

    // About 30 repaints a second, so the playhead and engine changes made elsewhere appear without
    // any notification.
    startTimer (33);
}

DrumGridComponent::~DrumGridComponent()
{
    // Stopping first means no tick can run while the members are being torn down.
    stopTimer();
    visitedSteps.clear();
}

void DrumGridComponent::timerCallback()
{
    // Outside edits, pattern loads and the playhead show within one tick.
    repaint();
}

//==============================================================================
int DrumGridComponent::getColumnCount() const
{
    // The column count is the longest row's step count, never below minSteps; with one row of 32
    // steps among rows of 16 there are 32 columns for every row.
    int columns = Kadro::RowData::minSteps;
    auto& engine = processor.liveEngine;

    // A row the engine does not hold counts as 16 steps (getStepCount's
    // answer for a missing row).
    for (int row = 0; row < rowCount; ++row)
        columns = juce::jmax (columns, engine.getStepCount (instrumentAt (row)));

    return columns;
}

bool DrumGridComponent::resolveGridCell (juce::Point<float> position, int& row, int& step) const
{
    // Columns come from the current row lengths on each call, so a cell's width changes as soon as
    // any row grows or shrinks.
    const int columns = getColumnCount();
    const float cellWidth = (float) getWidth() / (float) columns;
    const float rowHeight = (float) getHeight() / (float) Kadro::numInstruments;

    // Example: width 640 with 16 columns gives 40 px cells, so x 95 gives step 2; y is split into
    // numInstruments equal bands.
    row = (int) (position.y / rowHeight);
    step = (int) (position.x / cellWidth);
    return step >= 0 && step < columns && row >= 0 && row <= Kadro::numInstruments - 1;
}

void DrumGridComponent::updateHoverCell (juce::Point<float> position)
{
    // On a miss both values are forced to -1, whatever partial values resolveGridCell wrote.
    int row = -1, step = -1;
    if (! resolveGridCell (position, row, step))
        row = step = -1;

    // Repainting only when the cell changes means moves inside one cell cost nothing.
    if (row != hoverRow || step != hoverStep)
    {
        hoverRow = row;
        hoverStep = step;
        repaint();
    }
}

//==============================================================================
void DrumGridComponent::updateChanceTooltip (int row, int step)
{
    // The text stays empty for rests, steps past the row's length and points off the grid, which
    // clears the tooltip and the hint.
    juce::String text;

    if (row >= 0 && step >= 0 && row < Kadro::numInstruments)
    {
        // A local copy of the row, so the checks and reads below need no lock.
        const auto data = processor.liveEngine.getRow (instrumentAt (row));

        // The step is checked against both the row length and the array size before the arrays are
        // indexed.
        if (step < data.stepCount && step < Kadro::RowData::maxSteps && data.velocities[(size_t) step] > 0)
        {
            const int chance = data.chances[(size_t) step];
            // Example: a hit with chance 40 gives "Chance: 40% | Alt-drag: chance (5% steps)".
            text = "Chance: " + juce::String (chance) + "% | " + "Alt" + "-drag: chance (5% steps)";

            // Plain hovering only sets the text; the bubble is placed and shown only while a
            // chance drag runs.
            if (chanceDragActive)
                placeChanceBubble (row, step, chance);
        }
    }

    setTooltip (text);

    // The hint callback fires on every call, even when the text has not changed.
    if (onHintChanged)
        onHintChanged (text);
}

void DrumGridComponent::placeChanceBubble (int row, int step, int chance)
{
    // The cell's area in grid coordinates, rounded to the nearest pixel (ties
    // to even), inset by 2 on every side.
    const double columns = getColumnCount();
    const double rows = rowCount;
    const auto nearest = [] (double v) { return (int) std::nearbyint (v); };
    // Example: width 500, 16 columns, step 3: left is nearbyint (93.75) = 94 and right is
    // nearbyint (125) = 125, so the area starts at x 96 and is 27 px wide.
    const int left = nearest (step * getWidth() / columns);
    const int right = nearest ((step + 1) * getWidth() / columns);
    const int top = nearest (row * getHeight() / rows);
    const int bottom = nearest ((row + 1) * getHeight() / rows);
    const juce::Rectangle<int> area (left + 2, top + 2, juce::jmax (0, right - left - 4), juce::jmax (0, bottom - top - 4));

    // The bubble lives in the plug-in window (the nearest editor above the
    // grid), so that it may reach outside the grid.
    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Without an editor above it, the grid uses its top-level window if it has a parent at all; an
    // unparented grid hosts the bubble itself.
    if (parent == nullptr && getParentComponent() != nullptr)
        parent = getTopLevelComponent();
    if (parent == nullptr)
        parent = this;

    // The bubble is hidden before it moves to a new parent, so it never shows at its old place in
    // the new one.
    if (chanceBubble.getParentComponent() != parent)
    {
        chanceBubble.setVisible (false);
        parent->addChildComponent (chanceBubble);
    }

    chanceBubble.text = juce::String (chance) + "%";
    chanceBubble.setTitle ("Chance: " + chanceBubble.text);

    // The cell area is turned into the parent's coordinates. Example: a cell top at 30 in the
    // parent puts the bubble below the cell; a top at 60 puts it above.
    const auto target = parent == this ? area : parent->getLocalArea (this, area);
    chanceBubble.setAllowedPlacement (target.getY() >= bubbleAboveMinimumTop ? juce::BubbleComponent::above
                                                                              : juce::BubbleComponent::below);
    // The bubble points at the cell from 8 px away with a 6 px arrow.
    chanceBubble.setPosition (target, 8, 6);
    chanceBubble.setVisible (true);
    // Brought above its siblings without taking keyboard focus.
    chanceBubble.toFront (false);
    chanceBubble.repaint();
}

//==============================================================================
void DrumGridComponent::mouseMove (const juce::MouseEvent& e)
{
    // The hover cell is updated first because the tooltip is then read from it; off the grid both
    // are -1 and the tooltip clears.
    updateHoverCell (e.position);
    updateChanceTooltip (hoverRow, hoverStep);
}

void DrumGridComponent::mouseExit (const juce::MouseEvent&)
{
    // A chance drag keeps its text while the pointer is outside.
    if (! chanceDragActive)
        updateChanceTooltip (-1, -1);

    // A repaint is needed only when a hover outline was showing.
    if (hoverRow >= 0 || hoverStep >= 0)
    {
        hoverRow = hoverStep = -1;
        repaint();
    }
}

void DrumGridComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press off the cells starts no gesture, so the drag and release that follow find
    // gestureActive false and do nothing.
    int row = -1, step = -1;
    if (! resolveGridCell (e.position, row, step))
        return;

    updateHoverCell (e.position);
    // Mode flags from the previous gesture are cleared before the buttons pick the new one.
    revertMode = false;
    chanceDragActive = false;

    auto& engine = processor.liveEngine;
    const auto instrument = instrumentAt (row);
    const auto& mods = e.mods;

    // Alt with the left button never paints: on a rest the press ends here with no gesture at all.
    if (mods.isAltDown() && mods.isLeftButtonDown())
    {
        const auto data = engine.getRow (instrument);
        if (step >= Kadro::RowData::maxSteps || data.velocities[(size_t) step] <= 0)
            return;

        chanceDragActive = true;
        dragRow = row;
        dragStep = step;
        chanceDragStartChance = data.chances[(size_t) step];
        dragStartY = e.y;
        gestureEdited = false;
        gestureActive = true;
        updateChanceTooltip (row, step);
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        // Returning here skips the row painting setup below; chance drags take their own branch in
        // mouseDrag.
        return;
    }

    if (mods.isRightButtonDown())
    {
        if (mods.isCtrlDown())
        {
            // revertStepToBaseline reports whether it changed the step, and only then does the
            // gesture count as an edit.
            gestureEdited = engine.revertStepToBaseline (instrument, step);
            revertMode = true;
        }
        else
        {
            engine.setStepVelocity (instrument, step, 0);
            gestureEdited = true; // also when the step already was a rest
        }

        gestureActive = true;
        // With paintMode false and velocity 0, the following drag erases (or reverts, in revert
        // mode) along the row.
        paintMode = false;
        paintVelocity = 0;
    }
    else
    {
        // Shift wins over Ctrl; any press that is not a right button, the middle one included,
        // paints.
        paintVelocity = mods.isShiftDown()  ? Kadro::RowData::accentVelocity
                      : mods.isCtrlDown()   ? Kadro::RowData::ghostVelocity
                                            : Kadro::RowData::normalVelocity;

        // A plain click on a normal hit changes nothing and is no edit.
        const auto data = engine.getRow (instrument);
        const bool plainClickOnNormalHit = ! mods.isShiftDown() && ! mods.isCtrlDown() && step < data.stepCount
                                        && step < Kadro::RowData::maxSteps
                                        && data.velocities[(size_t) step] == Kadro::RowData::normalVelocity;

        // A skipped plain click still starts a painting gesture, so dragging on from it paints
        // normal hits along the row.
        if (! plainClickOnNormalHit)
        {
            engine.setStepVelocity (instrument, step, paintVelocity);
            gestureEdited = true;
        }

        gestureActive = true;
        paintMode = true;
    }

    dragRow = row;
    dragStep = step;
    dragStartY = e.y;
    ratchetDragSteps = 0;
    // The pressed step is marked visited so the drag never writes it a second time.
    visitedSteps = { step };
    repaint();
}

void DrumGridComponent::mouseDrag (const juce::MouseEvent& e)
{
    updateHoverCell (e.position);

    if (! gestureActive)
        return;

    auto& engine = processor.liveEngine;

    if (chanceDragActive)
    {
        // Integer division truncates toward zero. Example: start chance 40, pointer 12 px up gives
        // k = 2 and 50; 7 px down gives k = -1 and 35.
        const int k = (dragStartY - e.y) / chancePixelsPerStep;
        // Example: a start chance of 43 gives 48, 53 and so on, none of them stored, until 12 or
        // more steps up clamp the value to 100.
        const int value = juce::jlimit (0, 100, chanceDragStartChance + 5 * k);

        // A chance that is not a multiple of 5 stays until the drag reaches
        // one of the ends.
        if (value % 5 == 0)
        {
            bool changed = false;
            {
                // The braces release the lock before notifyPlaybackChanged is called.
                const juce::SpinLock::ScopedLockType lock (engine.engineLock);
                const auto found = engine.liveRows.find (instrumentAt (dragRow));

                // Nothing is written or announced when the value already matches, so repeated
                // events at the same distance cause no notifications.
                if (found != engine.liveRows.end() && dragStep >= 0 && dragStep < found->second.stepCount
                    && dragStep < Kadro::RowData::maxSteps && found->second.chances[(size_t) dragStep] != value)
                {
                    found->second.chances[(size_t) dragStep] = value;
                    changed = true;
                }
            }

            if (changed)
            {
                gestureEdited = true;
                // Written under the lock directly: playback learns of it here.
                engine.notifyPlaybackChanged();
            }
        }

        // With chanceDragActive still set, this also moves the bubble along with the cell's new
        // text.
        updateChanceTooltip (dragRow, dragStep);
        repaint();
        return;
    }

    // Revert gestures skip the ratchet check, so a vertical move in the pressed column during Ctrl
    // + right changes no ratchets.
    if (! revertMode)
    {
        // A vertical drag over the pressed column (in any row) changes the
        // step's ratchet count.
        const int columns = getColumnCount();
        const float x = e.position.x;

        if (x >= 0.0f && x < (float) getWidth())
        {
            // Only x is used, so the pointer may be in any row or above or below the grid; while
            // it stays in the pressed column the drag adjusts ratchets and paints nothing.
            const int column = (int) (x / ((float) getWidth() / (float) columns));

            if (column >= 0 && column < columns && column == dragStep)
            {
                // Only the change since the last call is passed on. Example: 31 px up gives k = 2
                // and cycleRatchet (+2); coming back to 14 px up gives k = 0 and cycleRatchet
                // (-2).
                const int k = (dragStartY - e.y) / ratchetPixelsPerHit;

                if (k != ratchetDragSteps)
                {
                    engine.cycleRatchet (instrumentAt (dragRow), dragStep, k - ratchetDragSteps);
                    gestureEdited = true;
                    ratchetDragSteps = k;
                    repaint();
                }

                return;
            }
        }
    }

    // Painting, erasing or reverting along the pressed row, each step once.
    int row = -1, step = -1;
    // Leaving the pressed row does nothing, and a step already visited is skipped, so each step is
    // written at most once per gesture.
    if (! resolveGridCell (e.position, row, step) || row != dragRow || visitedSteps.count (step) > 0)
        return;

    visitedSteps.insert (step);
    const auto instrument = instrumentAt (dragRow);

    if (revertMode)
    {
        if (engine.revertStepToBaseline (instrument, step))
            gestureEdited = true;
    }
    else
    {
        engine.setStepVelocity (instrument, step, paintMode ? paintVelocity : 0);
        gestureEdited = true;
    }

    repaint();
}

void DrumGridComponent::mouseUp (const juce::MouseEvent&)
{
    // The bubble is hidden on every release, whichever gesture ran.
    chanceBubble.setVisible (false);

    bool edited = gestureEdited;
    if (chanceDragActive && dragRow >= 0 && dragStep >= 0 && dragStep < Kadro::RowData::maxSteps)
    {
        // A chance drag that ends where it began is no edit, whatever it
        // passed through.
        const auto data = processor.liveEngine.getRow (instrumentAt (dragRow));
        // Example: dragging 40 up to 60 and back to 40 is no edit, although gestureEdited was set
        // and playback was notified on the way.
        edited = data.chances[(size_t) dragStep] != chanceDragStartChance;
    }

    chanceDragActive = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    gestureActive = false;
    revertMode = false;
    gestureEdited = false;
    dragRow = dragStep = -1;
    dragStartY = ratchetDragSteps = 0;
    // All gesture state is reset before onEdited runs, since nothing of the grid may be touched
    // once the callback returns.
    visitedSteps.clear();

    // Last: the owner may rebuild or delete the grid.
    if (edited)
        if (const auto callback = onEdited)
            callback();
}

void DrumGridComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int row = -1, step = -1;
    if (! resolveGridCell (e.position, row, step))
    {
        juce::Component::mouseWheelMove (e, wheel); // passed on to the parent
        return;
    }

    // A wheel event with only a horizontal delta is dropped here rather than passed to the parent.
    if (wheel.deltaY == 0.0f)
        return;

    // Each wheel event moves the ratchet count by one, whatever the size of the delta; only its
    // sign sets the direction.
    processor.liveEngine.cycleRatchet (instrumentAt (row), step, wheel.deltaY > 0.0f ? 1 : -1);
    repaint();

    // The callback runs through a copy so that it outlives onEdited if the owner deletes the grid
    // during the call; it fires on every wheel step without checking for a change.
    if (const auto callback = onEdited)
        callback();
}
