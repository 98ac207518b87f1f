#pragma once

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

// The small bubble that shows a step's chance (such as 40%) while it is
// dragged with Alt held.
class GateChanceBubble : public juce::BubbleComponent
{
public:
    GateChanceBubble() = default;

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int width, int height) override;

    juce::Colour textColour { 0xffcad3f5 };
    juce::String text;
};

// The step editor of the live pattern: six rows (BD at the top, OH at the
// bottom) by as many columns as the longest row has steps (at least 16).
//
// It edits the rows of the processor's live engine directly, one engine call
// per step written, while the audio thread may be reading the same engine,
// and tells its owner only that an edit gesture has finished (onEdited) and
// which hint to show for the cell under the pointer (onHintChanged).
//
// Mouse model:
//  - left (or middle) button: paint normal hits (110), Shift accents (127),
//    Ctrl ghosts (70) along the pressed row; a plain click on a normal hit
//    changes nothing;
//  - right button: erase along the row; Ctrl + right: put steps back as the
//    pattern was loaded;
//  - Alt + left on a hit: drag up or down to change its chance in 5 % steps,
//    shown in a bubble;
//  - a vertical drag over the pressed column adds (up) or removes (down) one
//    ratchet hit every 15 pixels; the wheel over a cell does the same.
//
// Message thread only. Every engine access takes the engine lock for a
// moment; the grid's own sections under it look one row up and read or store
// single values, and it never draws while holding it.
class DrumGridComponent : public juce::Component,
                          public juce::Timer,
                          public juce::SettableTooltipClient
{
public:
    explicit DrumGridComponent (KadroAudioProcessor&);
    ~DrumGridComponent() override;

    // Raised once when an edit gesture that changed the pattern ends (after
    // the release), and after every wheel step. It may delete the grid.
    std::function<void()> onEdited;

    // Receives the hint text of the cell under the pointer (empty: no hint).
    std::function<void (const juce::String&)> onHintChanged;

    // The grid's palette.
    struct Palette
    {
        static constexpr juce::uint32 gridBg = 0xff191b29;
        static constexpr juce::uint32 cellBg = 0xff1e2030;
        static constexpr juce::uint32 inactiveCellBg = 0xff181926;
        static constexpr juce::uint32 gridLineSoft = 0xff303449;
        static constexpr juce::uint32 gridLineStrong = 0xff5b6078;
        static constexpr juce::uint32 barLine = 0xff7b819d;
        static constexpr juce::uint32 currentStepBg = 0xff263346;
        static constexpr juce::uint32 currentStepFocus = 0xff8bd5ca;
        static constexpr juce::uint32 hitNormal = 0xff25d7e7;
        static constexpr juce::uint32 hitCalm = 0xff8bd5ca;
        static constexpr juce::uint32 hitAccent = 0xffc6a0f6;
        static constexpr juce::uint32 hitRatchet = 0xffb7bdf8;
        static constexpr juce::uint32 hitMuted = 0xff5b6078;
        static constexpr juce::uint32 dirtyIndicator = 0xfff5a97f;
    };

    // A chance drag changes the chance by 5 % for every this many pixels.
    static constexpr int chancePixelsPerStep = 5;
    // A vertical drag over the pressed column changes the ratchet count by one
    // for every this many pixels.
    static constexpr int ratchetPixelsPerHit = 15;
    // The bubble goes above its cell only when the cell's top lies at least
    // this far below the top of the bubble's parent.
    static constexpr int bubbleAboveMinimumTop = 44;

    // The number of columns: 16, or the step count of the longest row.
    int getColumnCount() const;

    // The cell under a point: row = y / row height, step = x / cell width,
    // each truncated toward zero (so a point less than a cell above or left
    // of the grid still gives row or step 0). Both are written in every
    // case; returns whether the point lies on a cell.
    bool resolveGridCell (juce::Point<float> position, int& row, int& step) const;

    // Sets the chance text of a cell (empty off hits) as the tooltip and the
    // hint; during a chance drag also places and shows the bubble.
    void updateChanceTooltip (int row, int step);

    const GateChanceBubble& getChanceBubble() const noexcept { return chanceBubble; }
    int getHoverRow() const noexcept { return hoverRow; }
    int getHoverStep() const noexcept { return hoverStep; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    // What the engine holds about one cell besides the row itself, read under
    // one brief hold of the engine lock.
    struct CellMarks
    {
        bool fillAdded = false;  // the active fill added this hit
        bool userAdded = false;  // a hit here that the baseline lacks
        bool removed = false;    // the baseline has a hit here that the live row lacks
        bool dirty = false;      // the step differs from the baseline
    };

    CellMarks readCellMarks (Kadro::Instrument row, int step) const;
    void updateHoverCell (juce::Point<float> position);
    void placeChanceBubble (int row, int step, int chance);
    void paintHit (juce::Graphics&, const Kadro::RowData&, int step, juce::Rectangle<float> cell, const CellMarks&);
    void paintRatchetBadge (juce::Graphics&, int hits, juce::Rectangle<float> inner);

    KadroAudioProcessor& processor;
    int paintVelocity = Kadro::RowData::normalVelocity;
    bool chanceDragActive = false;
    int chanceDragStartChance = 100;
    GateChanceBubble chanceBubble;
    bool gestureActive = false;
    bool paintMode = true;
    bool revertMode = false;
    int dragRow = -1;
    int dragStep = -1;
    int dragStartY = 0;
    int ratchetDragSteps = 0;
    bool gestureEdited = false;
    std::set<int> visitedSteps;
    int hoverRow = -1;
    int hoverStep = -1;
    int rowCount = Kadro::numInstruments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumGridComponent)
};
