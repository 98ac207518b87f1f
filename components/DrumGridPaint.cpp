// The drum grid's drawing: cell backgrounds, beat and bar lines, hits in a
// colour by velocity filled to their chance, ratchet badges, fill and user
// marks, ghosts of removed steps, unsaved-change dots, the hover outline with
// the step number and the playhead. It reads the engine and the processor's
// playhead fields and changes nothing.

#include "DrumGridComponent.h"

#include "engine/RowCompare.h"

#include <cmath>

namespace
{
using Palette = DrumGridComponent::Palette;

// A palette value turned into a Colour as it stands, alpha included.
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// The palette colour with its alpha byte replaced.
juce::Colour withAlphaByte (juce::uint32 argb, int alpha)
{
    // Keeps the palette colour's red, green and blue and sets its alpha from a 0–255 byte, such as
    // 0xd6 for the cell backgrounds.
    return juce::Colour (argb).withAlpha ((juce::uint8) alpha);
}

// count + 1 pixel edges that tile total without gaps: edge j = round (j x
// total / count), halves away from zero.
std::vector<float> makeSnappedEdges (float total, int count)
{
    // Example: makeSnappedEdges (100, 3) gives 0, 33, 67, 100, so the three cells are 33, 34 and
    // 33 px wide and neighbours share an edge.
    std::vector<float> edges ((size_t) count + 1);
    for (int j = 0; j <= count; ++j)
        edges[(size_t) j] = std::roundf ((float) j * total / (float) count);
    return edges;
}

// The insets below (such as w - 4) can go negative in tiny cells; this keeps the drawn sizes at
// zero instead.
float nonNegative (float v) { return juce::jmax (0.0f, v); }

void outline (juce::Graphics& g, float x, float y, float w, float h, float corner, float line)
{
    g.drawRoundedRectangle (x, y, nonNegative (w), nonNegative (h), corner, line);
}

// One default row that lives for the whole program, standing in for a row a map lacks so that the
// references taken under the lock stay valid.
const Kadro::RowData defaultRow;
} // namespace

DrumGridComponent::CellMarks DrumGridComponent::readCellMarks (Kadro::Instrument row, int step) const
{
    // One short hold: look the row up in each map and compare one step.
    // Nothing is copied or allocated while the audio thread may be waiting.
    CellMarks marks;
    // The lock is held for the whole function; the marks go back by value once it is released.
    const auto& engine = processor.liveEngine;
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);

    // Fill-added marks count only while fill mode is on, even when fillSteps holds the step.
    if (engine.fillModeEnabled)
        if (const auto found = engine.fillSteps.find (row); found != engine.fillSteps.end())
            marks.fillAdded = found->second.count (step) > 0;

    if (const auto found = engine.userEditedSteps.find (row); found != engine.userEditedSteps.end())
        marks.userAdded = found->second.count (step) > 0;

    const auto live = engine.liveRows.find (row);
    const auto baseline = engine.baselineRows.find (row);
    const auto& liveRow = live != engine.liveRows.end() ? live->second : defaultRow;
    const auto& baselineRow = baseline != engine.baselineRows.end() ? baseline->second : defaultRow;

    // A step outside the arrays leaves removed and dirty false.
    if (step >= 0 && step < Kadro::RowData::maxSteps)
    {
        // Removed needs a baseline row with a hit at this step inside its length, and either no
        // live row or a rest there; the live row's length is not checked here, so paint tests
        // withinRow itself.
        marks.removed = baseline != engine.baselineRows.end() && step < baselineRow.stepCount
                     && baselineRow.velocities[(size_t) step] > 0
                     && (live == engine.liveRows.end() || liveRow.velocities[(size_t) step] <= 0);
        // A row missing from either map is compared as defaultRow by
        // rowStepsMatchForDirtyIndicator.
        marks.dirty = ! rowStepsMatchForDirtyIndicator (liveRow, baselineRow, step);
    }

    return marks;
}

void DrumGridComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    g.fillAll (colour (Palette::gridBg));

    const int columns = getColumnCount();
    const auto rowEdges = makeSnappedEdges ((float) height, rowCount);
    const auto columnEdges = makeSnappedEdges ((float) width, columns);
    // The unrounded cell width is used only for the hover number's size; cells themselves are
    // placed from the snapped edges.
    const float cellWidth = (float) width / (float) columns;

    auto& engine = processor.liveEngine;

    // The playhead shows only while the host plays the slot that the grid
    // edits (or no slot at all) of the active section.
    int selectedSlot = 0;
    {
        // The selected slot is read under the editor state lock; the playback fields below are
        // atomics read without ordering.
        const juce::ScopedLock lock (processor.editorStateLock);
        selectedSlot = processor.selectedSongSlotIndex;
    }
    const int playingSlot = processor.playingSlotIndex.load (std::memory_order_relaxed);
    // The playhead needs the host playing, the playing section equal to the engine's active
    // section, and either no playing slot (-1) or the selected one.
    const bool showPlayhead = processor.hostIsPlaying.load (std::memory_order_relaxed)
                           && processor.playingSectionIndex.load (std::memory_order_relaxed) == engine.getActiveProjectSectionIndex()
                           && (playingSlot < 0 || playingSlot == selectedSlot);
    const double beat = processor.scaledPosition.load (std::memory_order_relaxed);

    // -1 marks a row with no playhead; each row gets its own column from getStepForInstrument at
    // the current scaled position.
    std::vector<int> playheadColumn ((size_t) rowCount, -1);
    if (showPlayhead)
        for (int r = 0; r < rowCount; ++r)
            playheadColumn[(size_t) r] = engine.getStepForInstrument (static_cast<Kadro::Instrument> (r), beat);

    // Cells come from the snapped edges, so a cell's right edge is exactly its neighbour's left
    // edge.
    const auto cellAt = [&] (int r, int c)
    {
        const float x0 = columnEdges[(size_t) c];
        const float y0 = rowEdges[(size_t) r];
        return juce::Rectangle<float> (x0, y0, columnEdges[(size_t) c + 1] - x0, rowEdges[(size_t) r + 1] - y0);
    };

    // Backgrounds.
    for (int r = 0; r < rowCount; ++r)
    {
        // The row is copied once per row and drawn from the copy.
        const auto row = engine.getRow (static_cast<Kadro::Instrument> (r));

        for (int c = 0; c < columns; ++c)
        {
            const auto cell = cellAt (r, c);
            // Columns past this row's length get the inactive colour, so shorter rows show where
            // they end.
            g.setColour (withAlphaByte (c < row.stepCount ? Palette::cellBg : Palette::inactiveCellBg, 0xd6));
            g.fillRect (cell);

            // The playhead background is drawn only inside the row's length.
            if (c == playheadColumn[(size_t) r] && c < row.stepCount)
            {
                g.setColour (withAlphaByte (Palette::currentStepBg, 0xc7));
                g.fillRoundedRectangle (cell.getX() + 1.0f, cell.getY() + 1.0f, nonNegative (cell.getWidth() - 2.0f),
                                        nonNegative (cell.getHeight() - 2.0f), 4.0f);
            }
        }
    }

    // Lines between steps, every four steps and between rows.
    if (height - 1 > 0)
    {
        // Soft lines go at every edge index that is not a multiple of four, the right edge
        // included when it is not one. Example with 16 columns: soft at 1–3, 5–7, 9–11 and 13–15,
        // bar lines at 4, 8 and 12, none at 16.
        g.setColour (withAlphaByte (Palette::gridLineSoft, 0x57));
        for (int i = 1; i <= columns; ++i)
            if (i % 4 != 0)
                g.fillRect (juce::jlimit (0, width - 1, (int) columnEdges[(size_t) i]), 0, 1, height - 1);

        g.setColour (withAlphaByte (Palette::barLine, 0x6b));
        for (int i = 4; i < columns; i += 4)
            g.fillRect (juce::jlimit (0, width - 1, (int) columnEdges[(size_t) i]), 0, 1, height - 1);
    }

    g.setColour (withAlphaByte (Palette::gridLineStrong, 0x57));
    // Lines go only between rows; jlimit keeps each on a pixel inside the grid.
    for (int i = 1; i < rowCount; ++i)
        g.fillRect (0, juce::jlimit (0, juce::jmax (0, height - 1), (int) rowEdges[(size_t) i]), width + 1, 1);

    // Hits and marks.
    for (int r = 0; r < rowCount; ++r)
    {
        const auto instrument = static_cast<Kadro::Instrument> (r);
        const auto row = engine.getRow (instrument);

        for (int c = 0; c < columns; ++c)
        {
            const auto cell = cellAt (r, c);
            const float x0 = cell.getX(), y0 = cell.getY(), w = cell.getWidth(), h = cell.getHeight();
            const bool withinRow = c < row.stepCount;
            // Columns past the arrays read as rests.
            const int velocity = c < Kadro::RowData::maxSteps ? row.velocities[(size_t) c] : 0;
            const bool activeHit = withinRow && velocity > 0;
            // The marks are read once per cell, so a paint takes the engine lock rowCount ×
            // columns times, each for one lookup, instead of once for a long hold.
            const auto marks = readCellMarks (instrument, c);

            // Three cases: a playable hit, a stored hit past the row's length, or a rest that the
            // baseline had as a hit.
            if (activeHit)
            {
                paintHit (g, row, c, cell, marks);
            }
            else if (velocity > 0)
            {
                // A stored hit beyond the row's length: kept, but not played.
                g.setColour (withAlphaByte (Palette::hitMuted, 0x52));
                g.fillRoundedRectangle (x0 + 2.0f, y0 + 2.0f, nonNegative (w - 4.0f), nonNegative (h - 4.0f), 4.0f);
            }
            else if (withinRow && marks.removed)
            {
                g.setColour (withAlphaByte (Palette::hitMuted, 0x8a));
                outline (g, x0 + 3.0f, y0 + 3.0f, w - 6.0f, h - 6.0f, 4.0f, 1.5f);
            }

            // The hover outline is drawn over whichever of the three cases came before.
            if (r == hoverRow && c == hoverStep)
            {
                g.setColour (withAlphaByte (Palette::hitMuted, 0x9e));
                outline (g, x0 + 3.0f, y0 + 3.0f, w - 6.0f, h - 6.0f, 4.0f, 1.5f);

                // The step number, counted from 1, appears only in cells wider than 15 px; its
                // size is 0.7 × the cell width, capped at 15, so 20 px cells give 14 and 40 px
                // cells give 15.
                if (cellWidth > 15.0f)
                {
                    g.setColour (activeHit ? juce::Colours::black.withAlpha ((juce::uint8) 0x6b)
                                           : colour (Palette::hitRatchet).withAlpha (withinRow ? 0.52f : 0.34f));
                    g.setFont (juce::Font (juce::jmin (0.7f * cellWidth, 15.0f)));
                    g.drawText (juce::String (c + 1),
                                juce::Rectangle<float> (x0 + 2.0f, y0 + 2.0f, nonNegative (w - 4.0f), nonNegative (h - 4.0f)),
                                juce::Justification::centred, false);
                }
            }

            if (withinRow)
            {
                // Unsaved-change dots appear only in the first 32 columns.
                if (c <= 31 && marks.dirty)
                {
                    g.setColour (withAlphaByte (Palette::dirtyIndicator, 0x47));
                    g.fillEllipse (x0 + w - 13.0f, y0 + 2.0f, 11.0f, 11.0f);
                    g.setColour (withAlphaByte (Palette::dirtyIndicator, 0xf2));
                    g.fillEllipse (x0 + w - 11.0f, y0 + 4.0f, 7.0f, 7.0f);
                }

                // The playhead outline is drawn last in the cell, over the hit and the dot.
                if (c == playheadColumn[(size_t) r])
                {
                    g.setColour (withAlphaByte (Palette::currentStepFocus, 0xb8));
                    outline (g, x0 + 1.0f, y0 + 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);
                }
            }
        }
    }
}

void DrumGridComponent::paintHit (juce::Graphics& g, const Kadro::RowData& row, int step,
                                  juce::Rectangle<float> cell, const CellMarks& marks)
{
    const int velocity = row.velocities[(size_t) step];
    const int chance = row.chances[(size_t) step];
    const float x0 = cell.getX(), y0 = cell.getY(), w = cell.getWidth(), h = cell.getHeight();

    // Velocity 120 or more takes the accent colour, 100 to 119 the normal one, lower the calm one;
    // for example 110 is normal and 70 is calm.
    auto hitColour = colour (velocity >= 120 ? Palette::hitAccent : velocity >= 100 ? Palette::hitNormal : Palette::hitCalm);
    if (marks.fillAdded)
        hitColour = hitColour.withMultipliedAlpha (0.9f);

    // The hit fills its inner rectangle from the bottom up to its chance.
    const juce::Rectangle<float> inner (x0 + 2.0f, y0 + 2.0f, nonNegative (w - 4.0f), nonNegative (h - 4.0f));
    const float bottom = inner.getBottom();
    // Example: an inner height of 30 with chance 40 fills the bottom 12 px.
    const float filled = (float) chance * inner.getHeight() / 100.0f;
    {
        // The saved state drops the rounded clip again after the fill, so later outlines are not
        // clipped.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (inner, 4.0f);
        g.reduceClipRegion (clip);
        g.setColour (hitColour);
        g.fillRect (juce::Rectangle<float> (inner.getX(), bottom - filled, inner.getWidth(), filled));
    }

    // Below 100 % the whole cell stays outlined.
    if (chance <= 99)
    {
        // The partial hit keeps a fainter outline of its full inner cell.
        g.setColour (hitColour.withMultipliedAlpha (0.65f));
        outline (g, inner.getX() + 0.5f, inner.getY() + 0.5f, inner.getWidth() - 1.0f, inner.getHeight() - 1.0f, 4.0f, 1.0f);
    }

    if (marks.fillAdded || marks.userAdded)
    {
        // A hit added by the fill is outlined in the ratchet colour and a user-added hit in the
        // accent colour; when both hold, the fill's colour is used.
        g.setColour (withAlphaByte (marks.fillAdded ? Palette::hitRatchet : Palette::hitAccent, 0x9e));
        outline (g, x0 + 2.5f, y0 + 2.5f, w - 5.0f, h - 5.0f, 4.0f, 1.2f);
    }

    // A single hit gets no badge; two or more do.
    const int hits = (int) row.ratchets[(size_t) step].size();
    if (hits >= 2)
        paintRatchetBadge (g, hits, inner);
}

void DrumGridComponent::paintRatchetBadge (juce::Graphics& g, int hits, juce::Rectangle<float> inner)
{
    const float ix = inner.getX(), iy = inner.getY(), iw = inner.getWidth(), ih = inner.getHeight();
    const float bottom = iy + ih;

    float badgeHeight;
    // Example: inner height 50 gives a badge 8 px high for 3 hits and 10 px for 6 hits; an inner
    // height of 20 gives 6 px for 3 hits.
    if (hits > 4)
        badgeHeight = 0.2f * ih > 9.0f ? juce::jmin (0.2f * ih, 13.0f) : 9.0f;
    else
        badgeHeight = 0.16f * ih > 6.0f ? juce::jmin (0.16f * ih, 9.0f) : 6.0f;

    const float top = bottom - badgeHeight;
    // The badge is inset 5 px from each side of the inner cell and 1 px below its top.
    const float bx = ix + 5.0f, by = top + 1.0f;
    const float bw = nonNegative (iw - 10.0f), bh = badgeHeight - 2.0f;

    g.setColour (withAlphaByte (Palette::hitRatchet, 0xc7));
    // A ratchet step also gets a thick outline round its whole inner cell.
    outline (g, ix + 0.5f, iy + 0.5f, iw - 1.0f, ih - 1.0f, 4.0f, 2.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x6b));
    g.fillRoundedRectangle (bx - 1.0f, by - 1.0f, bw + 2.0f, bh + 2.0f, 3.0f);
    g.setColour (withAlphaByte (Palette::hitRatchet, 0x3d));
    g.fillRoundedRectangle (bx, by, bw, bh, 2.5f);

    // Up to four hits as dots when they fit, otherwise "x" and the count.
    const int room = juce::jlimit (1, 4, (int) ((bw + 2.0f) / 6.0f));
    g.setColour (colour (Palette::hitRatchet));

    if (hits <= room)
    {
        // Dots are 4 to 10 px wide with 2 px gaps. Example: width 20 and 3 hits give 5.33 px dots,
        // 20 px in all, so the first starts at the badge's left.
        float dotWidth = (bw - 2.0f * (float) (hits - 1)) / (float) hits;
        dotWidth = dotWidth <= 4.0f ? 4.0f : juce::jmin (dotWidth, 10.0f);
        const float firstX = bx + bw / 2.0f - ((float) hits * dotWidth + 2.0f * (float) (hits - 1)) / 2.0f;

        for (int k = 0; k < hits; ++k)
            g.fillRoundedRectangle (firstX + (float) k * (dotWidth + 2.0f), by + 1.0f, dotWidth, bh - 2.0f, 1.6f);
    }
    else
    {
        // Centred on the badge. JUCE 7 drops the glyphs of a text that does
        // not fit its box, which would leave a narrow badge showing only "x":
        // the box grows about its centre to the text's width instead.
        const juce::Font font (juce::jmin (bh + 2.0f, 11.0f), juce::Font::bold);
        const juce::String text = "x" + juce::String (hits);
        auto box = juce::Rectangle<float> (bx, by, bw, bh).toNearestInt();
        // The width is rounded up so the box is never a fraction of a pixel narrower than the
        // text.
        const int textWidth = (int) std::ceil (font.getStringWidthFloat (text));
        // A widened box is 2 px wider than the text and keeps its height and centre.
        if (textWidth > box.getWidth())
            box = box.withSizeKeepingCentre (textWidth + 2, box.getHeight());

        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}
