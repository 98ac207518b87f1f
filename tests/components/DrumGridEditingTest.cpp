#include "components/DrumGridTestFixture.h"

using juce::ModifierKeys;
using KadroTest::DrumGridFixture;
using Kadro::Instrument;

namespace
{
const std::string rests (16, '-');

std::string stepsWith (std::string steps, int step, char c)
{
    steps[(size_t) step] = c;
    return steps;
}

const juce::String chanceText (int chance)
{
    return "Chance: " + juce::String (chance) + "% | Alt-drag: chance (5% steps)";
}
} // namespace

// Hit testing truncates toward zero, so points less than a cell above or left
// of the grid still resolve to row or step 0; 32-step rows make 32 columns.
TEST_F (DrumGridFixture, ResolvesCellsByTruncation)
{
    struct Case
    {
        float x, y;
        int row, step;
        bool onCell;
    };

    loadRows ({ { Instrument::SN, "x---x---x---x---" } });
    EXPECT_EQ (grid->getColumnCount(), 16);

    for (const auto& c : std::vector<Case> { { 0.0f, 0.0f, 0, 0, true },
                                             { 39.9f, 49.9f, 0, 0, true },
                                             { 40.0f, 50.0f, 1, 1, true },
                                             { 639.9f, 299.9f, 5, 15, true },
                                             { -0.5f, -0.5f, 0, 0, true },
                                             { -40.5f, 10.0f, 0, -1, false },
                                             { 640.0f, 10.0f, 0, 16, false },
                                             { 10.0f, 300.0f, 6, 0, false } })
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        int row = -9, step = -9;
        EXPECT_EQ (grid->resolveGridCell ({ c.x, c.y }, row, step), c.onCell);
        EXPECT_EQ (row, c.row);
        EXPECT_EQ (step, c.step);
    }

    // One row of 32 steps makes every row 32 columns of 20 pixels.
    loadRows ({ { Instrument::SN, "x---x---x---x---" }, { Instrument::OH, std::string (32, 'x') } });
    EXPECT_EQ (grid->getColumnCount(), 32);
    int row = -1, step = -1;
    EXPECT_TRUE (grid->resolveGridCell ({ 20.0f, 0.0f }, row, step));
    EXPECT_EQ (step, 1);
    EXPECT_TRUE (grid->resolveGridCell ({ 639.0f, 0.0f }, row, step));
    EXPECT_EQ (step, 31);
}

// One press and release on one cell: (button, keys, start velocity) gives
// (end velocity, edited?), with onEdited raised once exactly for an edit.
TEST_F (DrumGridFixture, PressTableOfButtonsModifiersAndVelocities)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    const auto left = ModifierKeys::leftButtonModifier, right = ModifierKeys::rightButtonModifier,
               middle = ModifierKeys::middleButtonModifier;
    const auto shift = ModifierKeys::shiftModifier, ctrl = ModifierKeys::ctrlModifier, alt = ModifierKeys::altModifier;

    struct Case
    {
        const char* name;
        int button, keys, start, end;
        bool edited;
    };

    // The step's baseline is a normal hit (110).
    for (const auto& c : std::vector<Case> {
             { "plain click on a rest", left, 0, 0, 110, true },
             { "plain click on a normal hit", left, 0, 110, 110, false },
             { "plain click on an accent", left, 0, 127, 110, true },
             { "plain click on a ghost", left, 0, 70, 110, true },
             { "Shift on an accent", left, shift, 127, 127, true },
             { "Shift on a rest", left, shift, 0, 127, true },
             { "Ctrl on a normal hit", left, ctrl, 110, 70, true },
             { "Shift wins over Ctrl", left, shift | ctrl, 70, 127, true },
             { "middle button on a rest", middle, 0, 0, 110, true },
             { "middle button on a normal hit", middle, 0, 110, 110, false },
             { "right on a hit", right, 0, 110, 0, true },
             { "right on a rest", right, 0, 0, 0, true },
             { "Ctrl+right on the baseline", right, ctrl, 110, 110, false },
             { "Ctrl+right on a cleared step", right, ctrl, 0, 110, true },
             { "Ctrl+right on an accent", right, ctrl, 127, 110, true },
             { "Alt+left on a rest", left, alt, 0, 0, false },
             { "Alt+left on a hit without moving", left, alt, 110, 110, false },
             { "Alt+right erases", right, alt, 110, 0, true },
         })
    {
        SCOPED_TRACE (c.name);
        loadRows ({ { Instrument::SN, stepsWith (rests, 3, 'x') } });
        if (c.start != 110)
            setVelocity (1, 3, c.start);
        edits = 0;

        user.hold (ModifierKeys (c.keys));
        user.mouseDownWithButton (*grid, cell (1, 3), ModifierKeys (c.button));
        user.mouseUp (*grid, cell (1, 3));
        user.releaseKeys();

        EXPECT_EQ (velocity (1, 3), c.end);
        EXPECT_EQ (edits, c.edited ? 1 : 0);
    }
}

// Painting, erasing and reverting along the pressed row: each step once, never
// another row, one onEdited for the whole gesture.
TEST_F (DrumGridFixture, GesturesPaintEraseAndRevertAlongTheRow)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    loadRows ({ { Instrument::SN, rests }, { Instrument::D2, rests } });

    user.hold (ModifierKeys::shiftModifier);
    user.mouseDown (*grid, cell (1, 0));
    user.dragTo (*grid, cell (1, 1));
    user.dragTo (*grid, cell (1, 2));
    user.dragTo (*grid, cell (3, 3));   // another row: nothing
    setVelocity (1, 2, 0);              // changed behind the gesture's back
    user.dragTo (*grid, cell (1, 2));   // visited: not written again
    user.dragTo (*grid, cell (1, 4));
    EXPECT_EQ (edits, 0);               // nothing before the release
    user.mouseUp (*grid, cell (1, 4));
    user.releaseKeys();

    EXPECT_EQ (edits, 1);
    for (const auto& [step, expected] : { std::pair<int, int> { 0, 127 }, { 1, 127 }, { 2, 0 }, { 3, 0 }, { 4, 127 } })
        EXPECT_EQ (velocity (1, step), expected) << "step " << step;
    EXPECT_EQ (velocity (3, 3), 0);

    // Erasing with the right button.
    user.mouseDown (*grid, cell (1, 4), true);
    user.dragTo (*grid, cell (1, 1));
    user.mouseUp (*grid, cell (1, 1));
    EXPECT_EQ (edits, 2);
    EXPECT_EQ (velocity (1, 4), 0);
    EXPECT_EQ (velocity (1, 1), 0);
    EXPECT_EQ (velocity (1, 0), 127); // not passed over: the drag jumped from 4 to 1

    // Reverting with Ctrl+right: steps go back to the loaded pattern.
    loadRows ({ { Instrument::SN, "--a-" + std::string (12, '-') } }, {}, { { Instrument::SN, "xxx-" + std::string (12, '-') } });
    user.hold (ModifierKeys::ctrlModifier);
    user.mouseDown (*grid, cell (1, 0), true);
    user.dragTo (*grid, cell (1, 1));
    user.dragTo (*grid, cell (1, 2));
    user.mouseUp (*grid, cell (1, 2));
    EXPECT_EQ (edits, 3);
    EXPECT_EQ (velocity (1, 0), 110);
    EXPECT_EQ (velocity (1, 1), 110);
    EXPECT_EQ (velocity (1, 2), 110);

    // A revert over steps that already match changes nothing and is no edit.
    user.mouseDown (*grid, cell (1, 0), true);
    user.dragTo (*grid, cell (1, 3));
    user.mouseUp (*grid, cell (1, 3));
    user.releaseKeys();
    EXPECT_EQ (edits, 3);
}

// Alt-dragging a hit changes its chance by 5 % every 5 pixels, shown in the
// bubble and the hint; only a changed end result is an edit.
TEST_F (DrumGridFixture, ChanceDragInFivePercentStepsWithTheBubble)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    std::vector<int> chances (16, 100);
    chances[3] = 50;
    loadRows ({ { Instrument::SN, stepsWith (rests, 3, 'x') } }, { { Instrument::SN, chances } });
    const auto start = cell (1, 3);
    const auto& bubble = grid->getChanceBubble();

    user.hold (ModifierKeys::altModifier);
    user.mouseDown (*grid, start);
    ASSERT_TRUE (bubble.isVisible());
    EXPECT_EQ (bubble.getParentComponent(), &editor);
    EXPECT_EQ (bubble.text, "50%");
    EXPECT_EQ (bubble.getTitle(), "Chance: 50%");
    EXPECT_EQ (bubble.getName(), "Gate chance");
    EXPECT_EQ (grid->getTooltip(), chanceText (50));
    EXPECT_EQ (grid->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    // Pixels up (negative) or down from the press, and the chance they give.
    for (const auto& [dy, expected] : { std::pair<int, int> { -4, 50 }, { -5, 55 }, { -9, 55 }, { -10, 60 }, { 5, 45 },
                                        { 14, 40 }, { -300, 100 }, { 300, 0 }, { 0, 50 } })
    {
        SCOPED_TRACE (dy);
        user.dragTo (*grid, start + juce::Point<int> (0, dy));
        EXPECT_EQ (chance (1, 3), expected);
        EXPECT_EQ (bubble.text, juce::String (expected) + "%");
        EXPECT_EQ (hints.back(), chanceText (expected));
        EXPECT_EQ (velocity (1, 3), 110); // no ratchets, no painting
    }

    // Back at the start: no edit, however far it went.
    user.mouseUp (*grid, start);
    EXPECT_FALSE (bubble.isVisible());
    EXPECT_EQ (edits, 0);
    EXPECT_EQ (grid->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Ending elsewhere is one edit; leaving the window keeps the texts.
    user.mouseDown (*grid, start);
    user.dragTo (*grid, start + juce::Point<int> (0, 10));
    user.dragTo (*grid, { -250, start.y + 10 });   // out of the window to the left, same height
    EXPECT_TRUE (bubble.isVisible());
    EXPECT_EQ (grid->getTooltip(), chanceText (40));
    EXPECT_EQ (hints.back(), chanceText (40));
    user.mouseUp (*grid, start + juce::Point<int> (0, 10));
    EXPECT_EQ (edits, 1);
    EXPECT_EQ (chance (1, 3), 40);

    // A chance off the 5 % grid stays until the drag reaches an end.
    setChance (1, 3, 33);
    user.mouseDown (*grid, start);
    user.dragTo (*grid, start + juce::Point<int> (0, -5));
    EXPECT_EQ (chance (1, 3), 33);
    user.dragTo (*grid, start + juce::Point<int> (0, -65));
    EXPECT_EQ (chance (1, 3), 33);
    user.dragTo (*grid, start + juce::Point<int> (0, -70));
    EXPECT_EQ (chance (1, 3), 100);
    user.mouseUp (*grid, start);
    EXPECT_EQ (edits, 2);
    user.releaseKeys();
}

// The bubble sits above its cell when the cell's top lies 44 pixels or more
// below the top of the editor, else below it.
TEST_F (DrumGridFixture, BubbleAboveOrBelowByTheFortyFourPixelRule)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    loadRows ({ { Instrument::BD, "x" + rests.substr (1) }, { Instrument::D2, "x" + rests.substr (1) } });
    const auto& bubble = grid->getChanceBubble();

    struct Case
    {
        int gridY, row;
        bool above;
    };

    for (const auto& c : std::vector<Case> { { 42, 0, true }, { 41, 0, false }, { 0, 0, false }, { 0, 3, true } })
    {
        SCOPED_TRACE (juce::String (c.gridY) + " row " + juce::String (c.row));
        grid->setTopLeftPosition (100, c.gridY);
        KadroTest::pump (10);

        user.hold (ModifierKeys::altModifier);
        user.mouseDown (*grid, cell (c.row, 0));
        user.dragTo (*grid, cell (c.row, 0) + juce::Point<int> (0, 5));
        ASSERT_TRUE (bubble.isVisible());

        // The cell's area as the grid computes it, in the editor.
        const auto area = editor.getLocalArea (grid.get(), juce::Rectangle<int> (2, c.row * 50 + 2, 36, 46));
        EXPECT_EQ (area.getY() >= 44, c.above);
        // The bubble's own bounds reach to its arrow's tip; its middle lies
        // clear of the cell on the chosen side.
        if (c.above)
            EXPECT_LT (bubble.getBounds().getCentreY(), area.getY()) << bubble.getBounds().toString();
        else
            EXPECT_GT (bubble.getBounds().getCentreY(), area.getBottom()) << bubble.getBounds().toString();
        EXPECT_NEAR (bubble.getBounds().getCentreX(), area.getCentreX(), 1);

        user.mouseUp (*grid, cell (c.row, 0));
        user.releaseKeys();
        EXPECT_FALSE (bubble.isVisible());
    }
}

// A vertical drag over the pressed column adds or removes one ratchet hit
// every 15 pixels; the wheel does the same per notch.
TEST_F (DrumGridFixture, RatchetDragAndWheel)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    loadRows ({ { Instrument::D1, stepsWith (rests, 6, 'x') }, { Instrument::SN, stepsWith (rests, 4, 'x') } });

    const auto p = cell (2, 5);
    user.mouseDown (*grid, p);                        // paints a rest: 110
    struct Step
    {
        int dy, velocity, subHits;
    };
    for (const auto& s : std::vector<Step> { { -14, 110, 0 }, { -15, 110, 2 }, { -29, 110, 2 }, { -30, 110, 3 },
                                             { -45, 110, 4 }, { 0, 110, 0 }, { 15, 0, 0 } })
    {
        SCOPED_TRACE (s.dy);
        user.dragTo (*grid, p + juce::Point<int> (0, s.dy)); // the pointer's row does not matter
        EXPECT_EQ (velocity (2, 5), s.velocity);
        EXPECT_EQ (ratchets (2, 5), s.subHits);
    }
    user.mouseUp (*grid, p + juce::Point<int> (0, 15));
    EXPECT_EQ (edits, 1);

    // A right press clears the hit; 15 pixels up makes it a single hit of 110.
    user.mouseDown (*grid, cell (2, 6), true);
    EXPECT_EQ (velocity (2, 6), 0);
    user.dragTo (*grid, cell (2, 6) + juce::Point<int> (0, -15));
    EXPECT_EQ (velocity (2, 6), 110);
    EXPECT_EQ (ratchets (2, 6), 0);
    user.mouseUp (*grid, cell (2, 6) + juce::Point<int> (0, -15));
    EXPECT_EQ (edits, 2);

    // The wheel: every non-zero notch is one edit, also at the limit of 9.
    edits = 0;
    const auto w = cell (1, 4);
    user.wheel (*grid, w, 1.0f);
    EXPECT_EQ (ratchets (1, 4), 2);
    EXPECT_EQ (edits, 1);
    user.wheel (*grid, w, -1.0f);
    EXPECT_EQ (ratchets (1, 4), 0);
    EXPECT_EQ (velocity (1, 4), 110);
    user.wheel (*grid, w, -1.0f);
    EXPECT_EQ (velocity (1, 4), 0);
    EXPECT_EQ (edits, 3);
    user.wheel (*grid, w, 0.0f, 1.0f);               // sideways only: nothing
    EXPECT_EQ (edits, 3);
    for (int i = 0; i < 10; ++i)
        user.wheel (*grid, w, 1.0f);
    EXPECT_EQ (ratchets (1, 4), 9);
    EXPECT_EQ (edits, 13);
}

// The hover cell, the tooltip and the hint follow the pointer; leaving the
// grid clears them.
TEST_F (DrumGridFixture, HoverTooltipAndHint)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    std::vector<int> chances (16, 100);
    chances[3] = 40;
    loadRows ({ { Instrument::SN, stepsWith (rests, 3, 'x') }, { Instrument::OH, std::string (32, '-') } },
              { { Instrument::SN, chances } });
    {
        // A stored hit beyond the row's length has no chance text.
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.liveRows[Instrument::SN].velocities[20] = 110;
    }
    const int columns = 32;

    user.moveTo (*grid, cell (1, 3, columns));
    EXPECT_EQ (grid->getHoverRow(), 1);
    EXPECT_EQ (grid->getHoverStep(), 3);
    EXPECT_EQ (grid->getTooltip(), chanceText (40));
    ASSERT_FALSE (hints.empty());
    EXPECT_EQ (hints.back(), chanceText (40));
    EXPECT_FALSE (grid->getChanceBubble().isVisible()); // only while dragging

    const auto count = hints.size();
    user.moveTo (*grid, cell (1, 3, columns) + juce::Point<int> (1, 0));
    EXPECT_EQ (hints.size(), count + 1); // every move reports, also unchanged

    for (const auto step : { 2, 20 })
    {
        user.moveTo (*grid, cell (1, step, columns));
        EXPECT_EQ (grid->getHoverStep(), step);
        EXPECT_EQ (grid->getTooltip(), "");
        EXPECT_EQ (hints.back(), "");
    }

    user.moveTo (*grid, cell (1, 3, columns));
    user.leaveWindow();
    EXPECT_EQ (grid->getHoverRow(), -1);
    EXPECT_EQ (grid->getHoverStep(), -1);
    EXPECT_EQ (grid->getTooltip(), "");
    EXPECT_EQ (hints.back(), "");
}

// Cells beyond a row's own length are hit-testable; painting them writes
// nothing (the engine ignores the step) but still counts as an edit.
TEST_F (DrumGridFixture, CellsBeyondARowsLengthCountAsEditsWithoutWriting)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    loadRows ({ { Instrument::SN, rests }, { Instrument::OH, std::string (32, '-') } });

    user.mouseDown (*grid, cell (1, 20, 32));
    user.dragTo (*grid, cell (1, 22, 32));
    user.mouseUp (*grid, cell (1, 22, 32));
    EXPECT_EQ (edits, 1);
    EXPECT_EQ (row (1).stepCount, 16);
    for (int step = 16; step < 32; ++step)
        EXPECT_EQ (velocity (1, step), 0);

    user.click (*grid, cell (5, 31, 32));
    EXPECT_EQ (velocity (5, 31), 110);
    EXPECT_EQ (edits, 2);
}

// Edits made with the mouse in the grid come out of the processor's next
// audio block: a painted hit, its chance dragged to 0 and back, and a ratchet
// added with the wheel. The section has no chain of its own, so the live
// pattern plays.
TEST_F (DrumGridFixture, EditsComeOutOfTheProcessorsNextBlock)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    engine.setSectionedProject (KadroTest::makeProject ({ KadroTest::makeSection ("Verse") }));
    loadRows ({ { Instrument::BD, rests } });
    const int kick = engine.getMidiMapping (Instrument::BD);

    // One block of 4096 samples from just before beat 1 (step 4): the kicks
    // it plays, as sample offsets from beat 1.
    const auto kicksAroundBeatOne = [&]
    {
        harness.locateToBeat (0.99);
        const auto start = harness.clock;
        const auto startBeat = harness.beatAt (harness.transportFrame);
        std::vector<int> offsets;
        for (const auto& e : harness.run (1, 4096))
            if (e.isNoteOn() && e.data1 == kick)
                offsets.push_back ((int) std::lround ((double) (e.sample - start) - (1.0 - startBeat) * 24000.0));
        return offsets;
    };

    EXPECT_TRUE (kicksAroundBeatOne().empty());

    user.click (*grid, cell (0, 4));
    ASSERT_EQ (velocity (0, 4), 110);
    EXPECT_EQ (kicksAroundBeatOne(), std::vector<int> { 0 });

    user.hold (juce::ModifierKeys::altModifier);
    user.drag (*grid, cell (0, 4), cell (0, 4) + juce::Point<int> (0, 100), 4);
    ASSERT_EQ (chance (0, 4), 0);
    EXPECT_TRUE (kicksAroundBeatOne().empty());

    user.drag (*grid, cell (0, 4), cell (0, 4) + juce::Point<int> (0, -100), 4);
    user.releaseKeys();
    ASSERT_EQ (chance (0, 4), 100);
    EXPECT_EQ (kicksAroundBeatOne(), std::vector<int> { 0 });

    user.wheel (*grid, cell (0, 4), 1.0f);
    ASSERT_EQ (ratchets (0, 4), 2);
    EXPECT_EQ (kicksAroundBeatOne(), (std::vector<int> { 0, 3000 })); // two hits in the step
}
