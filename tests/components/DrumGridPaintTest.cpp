#include "components/DrumGridTestFixture.h"

using KadroTest::DrumGridFixture;
using KadroTest::blend;
using KadroTest::closeTo;
using Kadro::Instrument;
using Palette = DrumGridComponent::Palette;

namespace
{
const std::string rests (16, '-');

juce::Colour alphaByte (juce::uint32 argb, int alpha) { return juce::Colour (argb).withAlpha ((juce::uint8) alpha); }

// The flat colours of an empty cell within and beyond a row's length.
const juce::Colour cellColour = blend (juce::Colour (Palette::gridBg), alphaByte (Palette::cellBg, 0xd6));
const juce::Colour inactiveColour = blend (juce::Colour (Palette::gridBg), alphaByte (Palette::inactiveCellBg, 0xd6));

class DrumGridPaint : public DrumGridFixture
{
protected:
    // Writes a step into the live and the baseline row alike, so that it
    // carries no unsaved-change marks.
    void store (Instrument r, int step, int velocity, int chanceValue = 100)
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        for (auto* rows : { &engine.liveRows, &engine.baselineRows })
        {
            auto& row = (*rows)[r];
            row.velocities[(size_t) step] = velocity;
            row.chances[(size_t) step] = chanceValue;
        }
    }

    juce::Colour pixel (int x, int y) { return image.getPixelAt (x, y); }
    void renderGrid() { image = KadroTest::render (*grid); }

    void setPlayhead (bool playing, int section, int slot, int selected, double beat)
    {
        processor.hostIsPlaying = playing;
        processor.playingSectionIndex = section;
        processor.playingSlotIndex = slot;
        processor.scaledPosition = beat;
        const juce::ScopedLock lock (processor.editorStateLock);
        processor.selectedSongSlotIndex = selected;
    }

    juce::Image image;
};

#define EXPECT_PIXEL(x, y, expected)                                                               \
    EXPECT_TRUE (closeTo (pixel (x, y), expected, 3))                                              \
        << "at " << (x) << "," << (y) << ": " << pixel (x, y).toDisplayString (true) << " expected " \
        << (expected).toDisplayString (true)
} // namespace

// Hits take their colour from the velocity (accent from 120, normal from
// 100, calm below), fill their cell from the bottom up to their chance and,
// below 100 %, outline the whole cell; the fill's added hits are a little
// transparent. Lines lie between steps, every four steps and between rows.
TEST_F (DrumGridPaint, HitsByVelocityAndChanceAndTheLines)
{
    loadRows ({ { Instrument::BD, rests }, { Instrument::SN, rests } });

    struct Case
    {
        int step, velocity;
        juce::uint32 colour;
    };
    const std::vector<Case> cases { { 0, 127, Palette::hitAccent }, { 1, 120, Palette::hitAccent }, { 2, 119, Palette::hitNormal },
                                    { 3, 110, Palette::hitNormal }, { 5, 100, Palette::hitNormal }, { 6, 99, Palette::hitCalm },
                                    { 7, 70, Palette::hitCalm },    { 9, 1, Palette::hitCalm } };
    for (const auto& c : cases)
        store (Instrument::BD, c.step, c.velocity);

    store (Instrument::SN, 1, 110, 50);
    store (Instrument::SN, 2, 110, 0);
    store (Instrument::SN, 3, 110, 100);
    store (Instrument::SN, 5, 110, 100);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.fillModeEnabled = true;
        engine.fillSteps[Instrument::SN] = { 5 };
    }
    renderGrid();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        EXPECT_PIXEL (c.step * 40 + 20, 25, juce::Colour (c.colour));
    }

    // Chance 50: the inner rectangle (y 52 to 98, 46 high) is filled from 75
    // down; above it only the outline at the inner edge, in the hit colour at
    // 65 %.
    const juce::Colour normal (Palette::hitNormal);
    EXPECT_PIXEL (60, 80, normal);
    EXPECT_PIXEL (60, 70, cellColour);
    EXPECT_PIXEL (42, 65, blend (cellColour, normal.withMultipliedAlpha (0.65f)));
    // Chance 0: nothing filled; chance 100: filled to the inner edge, no outline.
    EXPECT_PIXEL (100, 80, cellColour);
    EXPECT_PIXEL (123, 60, normal);
    // A hit the fill added: the hit colour at 90 %.
    EXPECT_PIXEL (220, 75, blend (cellColour, normal.withMultipliedAlpha (0.9f)));

    // Lines: soft between steps, stronger every four steps (not at the right
    // border), strong between rows.
    EXPECT_PIXEL (40, 125, blend (cellColour, alphaByte (Palette::gridLineSoft, 0x57)));
    EXPECT_PIXEL (160, 125, blend (cellColour, alphaByte (Palette::barLine, 0x6b)));
    EXPECT_PIXEL (20, 150, blend (cellColour, alphaByte (Palette::gridLineStrong, 0x57)));
    EXPECT_PIXEL (639, 125, cellColour);
}

// Ratchet badges: two to four hits as dots when they fit, over a dark badge.
TEST_F (DrumGridPaint, RatchetDots)
{
    loadRows ({ { Instrument::D1, "2-4-" + std::string (12, '-') } });
    renderGrid();

    // Cell (2, 0): inner rectangle 36 x 46 from (2, 102); badge 7.36 high at
    // its bottom, x 7 to 33; two dots of 10 from x 9 and 21, y 142.64 to 146.
    const juce::Colour ratchet (Palette::hitRatchet);
    EXPECT_PIXEL (14, 144, ratchet);
    EXPECT_PIXEL (26, 144, ratchet);
    EXPECT_PIXEL (20, 144, blend (blend (juce::Colour (Palette::hitNormal), juce::Colours::black.withAlpha ((juce::uint8) 0x6b)),
                                  alphaByte (Palette::hitRatchet, 0x3d)));

    // Four hits: dots of 5 with gaps of 2, centred: x 87.5 + 7k.
    for (int k = 0; k < 4; ++k)
        EXPECT_PIXEL (80 + 8 + 7 * k + 2, 144, ratchet);
}

// The dirty dot marks a step that differs from the loaded pattern, also a
// rest whose chance changed; a step the user removed shows it too, and a
// revert takes it away.
TEST_F (DrumGridPaint, DirtyDotsAndRemovedSteps)
{
    loadRows ({ { Instrument::SN, "x-x-" + std::string (12, '-') } });
    setChance (1, 4, 60);          // a rest with a changed chance
    setVelocity (1, 0, 0);         // removed
    renderGrid();

    const auto dot = blend (blend (cellColour, alphaByte (Palette::dirtyIndicator, 0x47)), alphaByte (Palette::dirtyIndicator, 0xf2));
    const auto halo = blend (cellColour, alphaByte (Palette::dirtyIndicator, 0x47));

    // The dot's middle at (x0 + w - 7.5, y0 + 7.5).
    EXPECT_PIXEL (4 * 40 + 32, 57, dot);
    EXPECT_PIXEL (4 * 40 + 28, 57, halo);
    EXPECT_PIXEL (0 * 40 + 32, 57, dot);
    EXPECT_PIXEL (2 * 40 + 32, 57, juce::Colour (Palette::hitNormal)); // unchanged hit
    EXPECT_PIXEL (6 * 40 + 32, 57, cellColour);                        // unchanged rest

    EXPECT_TRUE (engine.revertStepToBaseline (Instrument::SN, 0));
    renderGrid();
    EXPECT_PIXEL (0 * 40 + 32, 57, juce::Colour (Palette::hitNormal));
}

// Cells beyond a row's length use the inactive colour; a hit stored there is
// drawn muted; no dirty dot and no playhead there.
TEST_F (DrumGridPaint, CellsBeyondARowsLength)
{
    loadRows ({ { Instrument::SN, rests }, { Instrument::OH, std::string (32, '-') } });
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows[Instrument::SN].velocities[20] = 110;
        engine.liveRows[Instrument::SN].chances[22] = 40;
    }
    setPlayhead (true, 0, -1, 0, 5.5); // 16-step rows at step 6, the 32-step row at step 22
    renderGrid();

    // 32 columns of 20 pixels.
    EXPECT_PIXEL (16 * 20 + 10, 75, inactiveColour);
    EXPECT_PIXEL (20 * 20 + 10, 75, blend (inactiveColour, alphaByte (Palette::hitMuted, 0x52)));
    EXPECT_PIXEL (22 * 20 + 10, 75, inactiveColour);
    EXPECT_PIXEL (22 * 20 + 12, 57, inactiveColour); // where a dirty dot would be

    const auto playhead = blend (cellColour, alphaByte (Palette::currentStepBg, 0xc7));
    EXPECT_PIXEL (6 * 20 + 10, 75, playhead);
    EXPECT_PIXEL (22 * 20 + 10, 5 * 50 + 25, playhead);
    EXPECT_PIXEL (6 * 20 + 10, 5 * 50 + 25, cellColour);
}

// The playhead shows only while the host plays the section and chain slot
// that the grid edits (or no slot at all).
TEST_F (DrumGridPaint, PlayheadOnlyWhileTheEditedSlotPlays)
{
    loadRows ({ { Instrument::BD, rests } });
    ASSERT_EQ (engine.getActiveProjectSectionIndex(), 0);
    const auto playhead = blend (cellColour, alphaByte (Palette::currentStepBg, 0xc7));

    struct Case
    {
        const char* name;
        bool playing;
        int section, slot, selected;
        bool shown;
    };

    for (const auto& c : std::vector<Case> { { "no slot loaded", true, 0, -1, 0, true },
                                             { "the selected slot", true, 0, 2, 2, true },
                                             { "another slot", true, 0, 1, 0, false },
                                             { "another section", true, 1, -1, 0, false },
                                             { "host stopped", false, 0, -1, 0, false } })
    {
        SCOPED_TRACE (c.name);
        setPlayhead (c.playing, c.section, c.slot, c.selected, 1.25); // step 5
        renderGrid();
        EXPECT_PIXEL (5 * 40 + 20, 25, c.shown ? playhead : cellColour);
        EXPECT_PIXEL (4 * 40 + 20, 25, cellColour);
    }
}

// A busy pattern (every velocity class, chances, ratchets 2 to 9, a 32-step
// row, fill and user marks, removed steps, a stored hit beyond a row's
// length, the playhead and a hovered cell) at the editor's grid size, for
// people to look at; and the chance bubble in the editor while a chance is
// dragged.
TEST_F (DrumGridPaint, BusyPatternSnapshots)
{
    KADRO_REQUIRE_DISPLAY();

    std::vector<int> bdChances { 100, 100, 75, 100, 50, 100, 25, 100, 100, 100, 10, 100, 90, 100, 0, 100 };
    std::vector<int> chChances;
    for (int i = 0; i < 16; ++i)
        chChances.push_back (100 - 5 * i);

    loadRows ({ { Instrument::BD, "a-x-g-x-a-x-g-xa" },
                { Instrument::SN, "2-3-4-5-6-7-8-9-" },
                { Instrument::D1, "x-g-a-[ax]-x-g-a-[xg]-x---a-g-x-x-g-a-" },
                { Instrument::D2, "--x---x-a-----g-" },
                { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                { Instrument::OH, "--x---x---x---x-" } },
              { { Instrument::BD, bdChances }, { Instrument::CH, chChances } },
              { { Instrument::BD, "a-x-g-x-a-x-g-xa" },
                { Instrument::SN, "2-3-4-5-6-7-8-9-" },
                { Instrument::D1, "x-g-a-[ax]-x-g-a-[xg]-x---a-g-x-x-g-a-" },
                { Instrument::D2, "x-x-x-x-a---x-g-" },
                { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                { Instrument::OH, "--x---x---x---x-" } });
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows[Instrument::BD].velocities[1] = 99;
        engine.liveRows[Instrument::BD].velocities[3] = 120;
        engine.liveRows[Instrument::BD].velocities[5] = 119;
        engine.liveRows[Instrument::BD].velocities[7] = 100;
        engine.liveRows[Instrument::SN].velocities[24] = 110; // stored beyond the row's length
        engine.fillModeEnabled = true;
        engine.fillSteps[Instrument::OH] = { 12, 13, 15 };
        engine.liveRows[Instrument::OH].velocities[13] = 127;
        engine.liveRows[Instrument::OH].velocities[15] = 70;
        engine.liveRows[Instrument::OH].velocities[12] = 110;
    }
    setVelocity (3, 15, 127);   // user-added hits
    setVelocity (3, 5, 70);
    setChance (4, 3, 35);       // a changed chance
    setPlayhead (true, 0, -1, 0, 1.5);

    ASSERT_EQ (row (2).stepCount, 32);
    grid->setBounds (181, 138, 733, 254);
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    const auto cellWidth = 733 / 32.0, rowHeight = 254 / 6.0;
    user.moveTo (*grid, { juce::roundToInt (9.5 * cellWidth), juce::roundToInt (4.5 * rowHeight) });
    ASSERT_EQ (grid->getHoverStep(), 9);
    KadroTest::saveSnapshot (*grid, "drum-grid-busy");

    // The chance bubble while CH step 6 is dragged to 45 %.
    const juce::Point<int> chStep6 { juce::roundToInt (6.5 * cellWidth), juce::roundToInt (4.5 * rowHeight) };
    user.hold (juce::ModifierKeys::altModifier);
    user.mouseDown (*grid, chStep6);
    user.dragTo (*grid, chStep6 + juce::Point<int> (0, 25));
    ASSERT_TRUE (grid->getChanceBubble().isVisible());
    EXPECT_EQ (grid->getChanceBubble().text, "45%");
    KadroTest::saveSnapshot (editor, "drum-grid-chance-bubble");
    user.mouseUp (*grid, chStep6 + juce::Point<int> (0, 25));

    // The same at a UI scale of 200 %: the bubble lives in the editor, outside
    // the scaled surface, and still points at its cell.
    editor.setUiScale (2.0);
    window.setSize (1920, 1036);
    KadroTest::pump (20);
    user.mouseDown (*grid, chStep6);
    user.dragTo (*grid, chStep6 + juce::Point<int> (0, 25));
    ASSERT_TRUE (grid->getChanceBubble().isVisible());
    const auto cellInEditor = editor.getLocalArea (grid.get(), juce::Rectangle<int> (juce::roundToInt (6 * cellWidth), juce::roundToInt (4 * rowHeight),
                                                                                    juce::roundToInt (cellWidth), juce::roundToInt (rowHeight)));
    EXPECT_NEAR (grid->getChanceBubble().getBounds().getCentreX(), cellInEditor.getCentreX(), 3);
    EXPECT_LT (grid->getChanceBubble().getBounds().getCentreY(), cellInEditor.getY());
    KadroTest::saveSnapshot (editor, "drum-grid-chance-bubble-ui200");
    user.mouseUp (*grid, chStep6 + juce::Point<int> (0, 25));
    user.releaseKeys();
    editor.setUiScale (1.0);
    window.setSize (960, 518);

    // Sixteen columns: the ratchet badges at their full width.
    loadRows ({ { Instrument::BD, "a-x-g-x-a-x-g-xa" },
                { Instrument::SN, "2-3-4-5-6-7-8-9-" },
                { Instrument::D1, "--2---3---4---[agxa]" },
                { Instrument::D2, "--x---x-a-----g-" },
                { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                { Instrument::OH, "5-6-7-8-9-------" } },
              { { Instrument::BD, bdChances }, { Instrument::CH, chChances } },
              { { Instrument::BD, "a-x-g-x-a-x-g-xa" },
                { Instrument::SN, "2-3-4-5-6-7-8-9-" },
                { Instrument::D1, "--2---3---4---[agxa]" },
                { Instrument::D2, "x-x-x-x-a---x-g-" },
                { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                { Instrument::OH, "5-6-7-8-9-------" } });
    setVelocity (3, 15, 127);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.fillSteps[Instrument::CH] = { 9, 10 };
    }
    grid->setBounds (181, 138, 733, 254);
    user.moveTo (*grid, { juce::roundToInt (3.5 * 733 / 16.0), juce::roundToInt (1.5 * rowHeight) });
    KadroTest::saveSnapshot (*grid, "drum-grid-busy-16");

    // A small grid of 32 columns: cells of 15 pixels get no step numbers.
    loadRows ({ { Instrument::BD, "a-x-g-x-a-x-g-xa" }, { Instrument::SN, "2-3-4-5-6-7-8-9-" },
                { Instrument::D1, "x-g-a-[ax]-x-g-a-[xg]-x---a-g-x-x-g-a-" } });
    grid->setBounds (181, 138, 480, 200);
    user.moveTo (*grid, { 20, 20 });
    ASSERT_EQ (grid->getHoverStep(), 1);
    KadroTest::saveSnapshot (*grid, "drum-grid-small");
}
