// The unsaved-edit mark of a song-row chip and the chip's pass count "×N":
// the mark never covers the count, at 100 % and 200 %, for every count from
// 1 to 8.

#include "components/ChipRowTestSupport.h"
#include "components/ChipRowLook.h"
#include "components/SongRowComponent.h"
#include "support/GuiTestSupport.h"
#include "ui/KadroUi.h"

#include <gtest/gtest.h>

namespace
{
constexpr int margin = 10;
constexpr int chipCount = 8;

// A row of eight chips with the counts ×1 to ×8, every chip edited, the first
// one active, on the editor's background.
struct EditedRow
{
    EditedRow()
    {
        for (int i = 0; i < chipCount; ++i)
            row.chain.push_back (ChipRowTest::chainPattern ("Groove " + std::to_string (i + 1), i + 1));
        row.chain[2].name = "Four on the Floor with Extra Ghost Notes";
        row.syncRepeatButtons();
        row.activeSlot = 0;
        for (int i = 0; i < chipCount; ++i)
            row.dirtySlots.push_back (i);
    }

    static juce::Rectangle<float> chip (int slot)
    {
        return { (float) (ChipRowLook::chipPitch * slot), 0.0f, (float) ChipRowLook::chipWidth, (float) SongRowComponent::rowHeight };
    }

    // The count's line in row coordinates, its width measured in the count
    // font at the given scale (glyph widths need not scale exactly).
    juce::Rectangle<float> countLine (int slot, float scale) const
    {
        auto& button = *row.repeatButtons[slot];
        const auto line = button.getTextBounds();
        const auto font = RepeatCountButton::getTextFont();
        const auto width = font.withHeight (font.getHeight() * scale).getStringWidthFloat (button.getButtonText()) / scale;
        return line.withSizeKeepingCentre (width, line.getHeight()) + button.getPosition().toFloat();
    }

    SongRowComponent row;
    ChipRowTest::Backdrop backdrop { row, ChipRowLook::chipPitch * chipCount + SongRowComponent::addChipWidth,
                                     SongRowComponent::rowHeight, margin };
};
} // namespace

TEST (SongRowEditedMark, NeverCoversThePassCount)
{
    EditedRow r;

    for (int slot = 0; slot < chipCount; ++slot)
    {
        auto& button = *r.row.repeatButtons[slot];
        SCOPED_TRACE (button.getButtonText());
        ASSERT_EQ (button.getButtonText(), ChipRowLook::timesSign() + juce::String (slot + 1));

        // The count keeps its place at the chip's right end, right of the
        // divider.
        EXPECT_EQ (button.getBounds(), SongRowComponent::getRepeatButtonBounds (slot, SongRowComponent::rowHeight));
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (99 + 128 * slot, 3, 24, 24));

        const auto chip = EditedRow::chip (slot);
        const auto mark = SongRowComponent::getEditedMarkBounds (chip);
        EXPECT_TRUE (chip.contains (mark));
        EXPECT_GT (mark.getX(), chip.getX() + 99.0f) << "right of the divider";

        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (scale);
            const auto line = r.countLine (slot, scale);
            EXPECT_FALSE (mark.intersects (line)) << mark.toString() << " over " << line.toString();

            // Above the line, whatever the count's width in the font used.
            EXPECT_LE (mark.getBottom(), line.getY());
        }
    }
}

// The mark as flat fills (the halo with its dot over it, at its centre) and
// the count's line as the same pixels with and without the mark.
TEST (SongRowEditedMark, DrawsItsDotAndNothingOnTheCount)
{
    KADRO_REQUIRE_DISPLAY();
    EditedRow r;
    const auto body = juce::Colour (ChipRowLook::chipBody);
    const auto mark = juce::Colour (ChipRowLook::unsavedMark);
    const auto dot = KadroTest::blend (KadroTest::blend (body, mark.withAlpha (0.28f)), mark.withAlpha (0.95f));

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        r.row.dirtySlots.clear();
        r.row.repaint();
        const auto clean = KadroTest::render (r.backdrop, scale);
        for (int i = 0; i < chipCount; ++i)
            r.row.dirtySlots.push_back (i);
        r.row.repaint();
        const auto edited = KadroTest::render (r.backdrop, scale);

        const auto pixel = [&] (const juce::Image& image, juce::Point<float> p)
        {
            return image.getPixelAt ((int) std::floor ((p.x + margin) * scale), (int) std::floor ((p.y + margin) * scale));
        };

        for (int slot = 0; slot < chipCount; ++slot)
        {
            SCOPED_TRACE (slot);
            const auto markBounds = SongRowComponent::getEditedMarkBounds (EditedRow::chip (slot));
            const auto centre = markBounds.getCentre();
            EXPECT_TRUE (KadroTest::closeTo (pixel (edited, centre), dot, 3)) << pixel (edited, centre).toString();
            EXPECT_TRUE (KadroTest::closeTo (pixel (clean, centre), body, 3)) << pixel (clean, centre).toString();

            // Every pixel wholly inside the count's line is the same with the
            // mark as without it.
            const auto line = (r.countLine (slot, scale) + juce::Point<float> ((float) margin, (float) margin)) * scale;
            int differing = 0, compared = 0;
            for (int y = (int) std::ceil (line.getY()); y + 1 <= (int) std::floor (line.getBottom()); ++y)
                for (int x = (int) std::ceil (line.getX()); x + 1 <= (int) std::floor (line.getRight()); ++x, ++compared)
                    differing += edited.getPixelAt (x, y) == clean.getPixelAt (x, y) ? 0 : 1;
            EXPECT_GT (compared, 0);
            EXPECT_EQ (differing, 0);
        }
    }
}

// The picture for people: every chip edited with its count, the first one
// active, the second playing at 40 %. What it shows is checked first: the
// counts and their places, every chip's dot, the active chip's bar, the
// playing chip's progress and playhead, and the row's gaps and "+" chip.
TEST (SongRowEditedMark, Snapshots)
{
    KADRO_REQUIRE_DISPLAY();
    EditedRow r;
    r.row.playingSlot = 1;
    r.row.playingProgress = 0.4f;

    const auto body = juce::Colour (ChipRowLook::chipBody);
    const auto accent = juce::Colour (ChipRowLook::accent);
    const auto mark = juce::Colour (ChipRowLook::unsavedMark);
    const auto behind = KadroTest::blend (KadroUi::bgMain, juce::Colour (ChipRowLook::rowBackground));
    const auto image = KadroTest::render (r.backdrop);
    const auto expectAt = [&image] (float x, float y, juce::Colour expected)
    {
        const auto found = image.getPixelAt ((int) std::floor (x) + margin, (int) std::floor (y) + margin);
        EXPECT_TRUE (KadroTest::closeTo (found, expected, 3)) << "at " << x << ", " << y << ": " << found.toString();
    };

    ASSERT_EQ (r.row.repeatButtons.size(), chipCount);
    for (int slot = 0; slot < chipCount; ++slot)
    {
        SCOPED_TRACE (slot);
        const auto& button = *r.row.repeatButtons[slot];
        EXPECT_EQ (button.getButtonText(), ChipRowLook::timesSign() + juce::String (slot + 1));
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (99 + 128 * slot, 3, 24, 24));
        EXPECT_TRUE (button.isVisible());

        const auto centre = SongRowComponent::getEditedMarkBounds (EditedRow::chip (slot)).getCentre();
        expectAt (centre.x, centre.y, KadroTest::blend (KadroTest::blend (body, mark.withAlpha (0.28f)), mark.withAlpha (0.95f)));
        expectAt (128.0f * (float) slot + 126.0f, 15.0f, behind); // the gap after the chip
    }

    // The active chip's bar under its middle; the chip body beside it.
    expectAt (62.0f, 26.0f, accent);
    expectAt (40.0f, 4.0f, body);

    // The playing chip: tinted up to 40 % of its width (49.6 px), the
    // playhead there above and below the name's line, plain body after it.
    const auto playhead = KadroTest::blend (KadroTest::blend (body, accent.withAlpha (0.32f)),
                                            juce::Colour (ChipRowLook::playhead).withAlpha (0.9f));
    expectAt (128.0f + 20.0f, 4.0f, KadroTest::blend (body, accent.withAlpha (0.16f)));
    expectAt (128.0f + 49.0f, 5.0f, playhead);
    expectAt (128.0f + 49.0f, 24.0f, playhead);
    expectAt (128.0f + 90.0f, 4.0f, body);

    // The "+" chip after the eighth, not hovered.
    expectAt (128.0f * chipCount + 13.0f, 4.0f, body);

    const auto file = KadroTest::saveSnapshot (r.backdrop, "song-row-edited-counts");
    EXPECT_TRUE (file.existsAsFile());
}
