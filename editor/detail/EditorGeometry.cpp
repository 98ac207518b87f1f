#include "editor/detail/EditorGeometry.h"

#include <cmath>

namespace EditorDetail
{
namespace
{
constexpr int margin = 10;
constexpr int panelWidth = logicalWidth - 2 * margin;
constexpr int chipPitch = 128;
constexpr int viewportWidth = 802;
constexpr int addChipWidth = 26;
constexpr int maxChainLength = 16;

KnobGroup knobGroup (int x, int width, int innerTop)
{
    KnobGroup group;
    group.caption = { x, innerTop, 54, 20 };
    group.value = { x, innerTop + 20, 54, 32 };
    // The rest of the group, widened by 3 on each side and 3 above and below.
    group.slider = juce::Rectangle<int> (x + 54, innerTop, width - 54, 52).expanded (3, 3);
    return group;
}
} // namespace

int contentBottom (double scale, bool hasScalingControl)
{
    if (! hasScalingControl || ! (scale > 0.0))
        return logicalHeight - margin;

    const int cornerReserve = (int) std::ceil ((double) resizeCornerSize / scale);
    return logicalHeight - juce::jmax (margin, cornerReserve);
}

std::array<int, Kadro::numInstruments + 1> rowBoundaries (int gridHeight)
{
    std::array<int, Kadro::numInstruments + 1> ys {};
    const float rowHeight = (float) gridHeight / 6.0f;
    for (int i = 0; i <= Kadro::numInstruments; ++i)
        ys[(size_t) i] = (int) std::round ((float) i * rowHeight);
    return ys;
}

int songRowWidth (int patternCount)
{
    const int n = juce::jmax (0, patternCount);
    const int addChip = n < maxChainLength ? addChipWidth : 0;
    const int overflow = juce::jmax (0, chipPitch * n + addChip - viewportWidth);
    return viewportWidth + chipPitch * ((overflow + chipPitch - 1) / chipPitch);
}

EditorGeometry computeEditorGeometry (double scale, bool hasScalingControl)
{
    EditorGeometry g;
    const int H = contentBottom (scale, hasScalingControl);
    g.contentBottom = H;

    // Bands from the top: header 10-40, controls panel 46-126, grid panel
    // from 132 to H - 102, knob and outputs panels, footer.
    g.controlsPanel = { margin, 46, panelWidth, 80 };
    g.gridPanel = { margin, 132, panelWidth, H - 234 };
    g.knobPanel = { margin, H - 96, 632, 62 };
    g.outputsPanel = { 650, H - 96, 300, 62 };
    g.footer = { margin, H - 28, panelWidth, 28 };

    // Header: captions at the left, the three buttons right-aligned.
    g.makerLabel = { 10, 10, 58, 30 };
    g.productLabel = { 72, 10, 108, 30 };
    g.helpButton = { 922, 12, 28, 26 };
    g.jsonButton = { 888, 12, 30, 26 };
    g.projectsButton = { 810, 12, 74, 26 };

    // Controls panel: the sections row (30 high) and the patterns row (36).
    g.sectionsLabel = { 16, 55, 48, 22 };
    g.sectionStrip = { 64, 51, 684, 30 };
    g.autoAdvanceButton = { 752, 51, 110, 30 };
    g.writeButton = { 872, 55, 72, 22 };
    g.patternsLabel = { 16, 89, 48, 28 };
    g.songRowViewport = { 64, 85, viewportWidth, 36 };
    g.revertButton = { 872, 89, 72, 22 };

    // Grid panel: grid and rows 6 pixels in from its top and bottom.
    const int gridTop = g.gridPanel.getY() + 6;
    const int gridHeight = juce::jmax (0, g.gridPanel.getHeight() - 12);
    g.drumGrid = { 181, gridTop, 733, gridHeight };

    const auto ys = rowBoundaries (gridHeight);
    for (size_t i = 0; i < (size_t) Kadro::numInstruments; ++i)
    {
        const int top = gridTop + ys[i];
        const int height = juce::jmax (ys[i + 1] - ys[i], 0);
        g.rows[i] = { 16, top, 160, height };
        g.rowExportButtons[i] = { 918, top + 9, 22, juce::jmax (height - 18, 0) };
        g.muteButtons[i] = { 919, top + 10, 20, juce::jmax (height - 20, 0) };
    }

    for (size_t j = 1; j < (size_t) Kadro::numInstruments; ++j)
        g.separatorYs[j - 1] = gridTop + ys[j];

    // Knob panel: four groups of (604 - 18) / 4 pixels, 6 apart; the last
    // takes what is left.
    const int innerX = g.knobPanel.getX() + 14;
    const int innerTop = g.knobPanel.getY() + 5;
    const int innerWidth = g.knobPanel.getWidth() - 28;
    const int groupWidth = (innerWidth - 18) / 4;
    KnobGroup* groups[] = { &g.speed, &g.humanize, &g.drift, &g.chaos };
    for (int i = 0; i < 4; ++i)
    {
        const int x = innerX + i * (groupWidth + 6);
        const int width = i < 3 ? groupWidth : innerX + innerWidth - x;
        *groups[i] = knobGroup (x, width, innerTop);
    }

    // Outputs panel: the caption and kit button at the left, a 32-pixel
    // column for the export toggle and the export of all rows at the right.
    const auto outputsInner = g.outputsPanel.reduced (10, 6);
    auto column = outputsInner.withLeft (outputsInner.getRight() - 32);
    g.individualExportToggle = column.withHeight (18).reduced (5, 2);
    g.allRowsExportButton = column.withTop (column.getBottom() - 30).reduced (2);
    const auto left = outputsInner.withWidth (outputsInner.getWidth() - 32);
    g.kitButton = { left.getX(), left.getY() + 22, left.getWidth() - 8, 26 };
    g.outputsCaption = { g.outputsPanel.getX() + 10, g.outputsPanel.getY() + 7,
                         juce::jmax (g.outputsPanel.getWidth() - 20, 0),
                         juce::jmin (juce::jmax (g.outputsPanel.getHeight() - 14, 0), 18) };

    // Footer: the scaling control at the right, the status line before it.
    const auto footerInner = g.footer.reduced (0, 2);
    if (hasScalingControl)
    {
        g.scalingControl = { g.footer.getRight() - 12 - 78, footerInner.getY(), 78, footerInner.getHeight() };
        g.status = { g.footer.getX() + 12, footerInner.getY(), g.scalingControl.getX() - 8 - (g.footer.getX() + 12),
                     footerInner.getHeight() };
    }
    else
    {
        g.status = { g.footer.getX() + 12, footerInner.getY(), g.footer.getWidth() - 24, footerInner.getHeight() };
    }

    return g;
}
} // namespace EditorDetail
