#pragma once

#include "components/DrumGridComponent.h"
#include "engine/ProcessorHarness.h"
#include "support/GuiTestSupport.h"
#include "support/TestBuilders.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KadroTest
{
// A drum grid of a known size (640 x 300: 40 x 50 pixel cells at 16
// columns) in an editor-shaped window, working on a real processor's live
// engine, with its callbacks recorded.
class DrumGridFixture : public ::testing::Test
{
protected:
    static constexpr int gridWidth = 640;
    static constexpr int gridHeight = 300;

    void SetUp() override
    {
        grid = std::make_unique<DrumGridComponent> (processor);
        grid->onEdited = [this] { ++edits; };
        grid->onHintChanged = [this] (const juce::String& text) { hints.push_back (text); };
        editor.content.addAndMakeVisible (*grid);
        grid->setBounds (100, 100, gridWidth, gridHeight);
    }

    // Loads a pattern of the given step strings (and chances) into the live
    // engine; it becomes the baseline too, or the given baseline rows (with
    // the same chances) do.
    void loadRows (const std::map<Kadro::Instrument, std::string>& rows,
                   const std::map<Kadro::Instrument, std::vector<int>>& chances = {},
                   const std::map<Kadro::Instrument, std::string>& baselineRows = {})
    {
        auto pattern = KadroTest::makePattern ("Grid Test", rows).build();
        pattern.probabilities = chances;

        if (baselineRows.empty())
        {
            engine.loadPatternData (pattern);
            return;
        }

        auto baseline = pattern;
        baseline.instruments = baselineRows;
        engine.restoreLivePattern (pattern, baseline, -1);
    }

    // The centre of a cell, in grid coordinates.
    juce::Point<int> cell (int row, int step, int columns = 16) const
    {
        const int w = gridWidth / columns, h = gridHeight / 6;
        return { step * w + w / 2, row * h + h / 2 };
    }

    Kadro::RowData row (int r) const { return engine.getRow (static_cast<Kadro::Instrument> (r)); }
    int velocity (int r, int step) const { return row (r).velocities[(size_t) step]; }
    int chance (int r, int step) const { return row (r).chances[(size_t) step]; }
    int ratchets (int r, int step) const { return (int) row (r).ratchets[(size_t) step].size(); }

    void setVelocity (int r, int step, int v) { engine.setStepVelocity (static_cast<Kadro::Instrument> (r), step, v); }

    // Writes a live step's chance as the grid's chance drag does.
    void setChance (int r, int step, int value)
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows[static_cast<Kadro::Instrument> (r)].chances[(size_t) step] = value;
    }

    ProcessorHarness harness;
    KadroAudioProcessor& processor = *harness.processor;
    PatternEngine& engine = processor.liveEngine;
    TestEditor editor;
    std::unique_ptr<DrumGridComponent> grid;
    int edits = 0;
    std::vector<juce::String> hints;
};
} // namespace KadroTest
