#pragma once

#include "model/Instruments.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything of the editor window stands, in the 960 x 518 logical
// space of its content (shown at any size by one uniform scale). Pure: the
// editor's layout pass only applies what this computes.
namespace EditorDetail
{
constexpr int logicalWidth = 960;
constexpr int logicalHeight = 518;

// The resize corner's size in physical pixels.
constexpr int resizeCornerSize = 18;

// The content bottom: the layout keeps the resize corner's height (in logical
// pixels at this scale) free at the bottom, and never less than the ordinary
// 10-pixel margin. Without a scaling control the margin alone (508).
int contentBottom (double scale, bool hasScalingControl);

// Row boundaries of the grid area: Y(i) = round(i x height / 6) in single
// precision, i = 0 to 6.
std::array<int, Kadro::numInstruments + 1> rowBoundaries (int gridHeight);

// The song row's width for a chain of n patterns: at least the viewport's
// 802 pixels, growing in 128-pixel chips (the add chip needs 26 more while
// the chain holds fewer than 16).
int songRowWidth (int patternCount);

struct KnobGroup
{
    juce::Rectangle<int> caption, value, slider;
};

struct EditorGeometry
{
    int contentBottom = 508;

    // The painted areas.
    juce::Rectangle<int> controlsPanel, gridPanel, knobPanel, outputsPanel, footer, status;

    // Header.
    juce::Rectangle<int> makerLabel, productLabel, projectsButton, jsonButton, helpButton;

    // Sections and patterns rows of the controls panel.
    juce::Rectangle<int> sectionsLabel, sectionStrip, autoAdvanceButton, writeButton;
    juce::Rectangle<int> patternsLabel, songRowViewport, revertButton;

    // Grid panel.
    juce::Rectangle<int> drumGrid;
    std::array<juce::Rectangle<int>, Kadro::numInstruments> rows, rowExportButtons, muteButtons;

    // Knob panel, left to right: speed, humanize, drift, chaos.
    KnobGroup speed, humanize, drift, chaos;

    // Outputs panel and footer.
    juce::Rectangle<int> kitButton, individualExportToggle, allRowsExportButton, outputsCaption;
    juce::Rectangle<int> scalingControl;

    // The five separators between the instrument rows (y of each line).
    std::array<int, Kadro::numInstruments - 1> separatorYs {};
};

EditorGeometry computeEditorGeometry (double scale, bool hasScalingControl);
} // namespace EditorDetail
