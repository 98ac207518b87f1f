/*
 * Computes every rectangle of the sound list from the viewport width and the sound count, with no
 * state kept between calls. Cards are stacked cardPitch apart with the add-sound row after them.
 * Inside each card, the four buttons are placed from the right edge leftwards, then the chip, and
 * the name takes whatever width remains.
 */
#include "kit-editor/SoundListLayout.h"

SoundListLayout SoundListLayout::compute (int listWidth, int soundCount)
{
    SoundListLayout layout;
    const int n = juce::jmax (0, soundCount);
    const int w = juce::jmax (0, listWidth - 10);

    // For 3 sounds the content is 168 px tall (3 x 40 + 48), and the add row starts at y 120.
    layout.content = { 0, 0, w, cardPitch * n + addRowHeight };
    layout.addSoundRow = { 0, cardPitch * n, w, addRowHeight };
    layout.cards.reserve ((size_t) n);

    for (int j = 0; j < n; ++j)
    {
        Card card;
        card.card = { 0, cardPitch * j, w, cardHeight };

        const int x0 = 6;
        const int y0 = cardPitch * j + 6;
        int left = w - 12;

        // Each part takes its nominal width, or what is left; its right edge
        // lies at x0 + the width left before it.
        const auto takeFromRight = [&left, x0, y0] (int nominal, int height)
        {
            // For a list 300 px wide, w is 290 and left starts at 278. The buttons' x positions
            // are 256, 224, 192 and 160, the chip sits at x 6 and the name at x 42, 110 px wide.
            const int width = juce::jmax (0, juce::jmin (nominal, left));
            const juce::Rectangle<int> area (x0 + left - width, y0, width, height);
            left -= width;
            return area;
        };
        const auto gap = [&left] (int nominal) { left -= juce::jmax (0, juce::jmin (nominal, left)); };

        card.removeButton = takeFromRight (buttonSize, buttonHeight);
        gap (4);
        card.recordButton = takeFromRight (buttonSize, buttonHeight);
        gap (4);
        card.auditionButton = takeFromRight (buttonSize, buttonHeight);
        gap (4);
        card.selectButton = takeFromRight (buttonSize, buttonHeight);
        gap (8);

        const int chipRoom = juce::jmax (0, juce::jmin (chipWidth, left));
        left -= chipRoom;
        const int chipGap = juce::jmax (0, juce::jmin (6, left));
        left -= chipGap;

        // The chip keeps its full width even when its room shrinks, centred on that room: a room
        // of 10 places it at x 6 - 10 = -4.
        card.chip = { x0 + (chipRoom - chipWidth) / 2, y0 + 5, chipWidth, chipHeight };
        card.name = { x0 + chipRoom + chipGap, y0, juce::jmax (0, left), buttonHeight };

        layout.cards.push_back (card);
    }

    return layout;
}
