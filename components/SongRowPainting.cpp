/*
 * Paints a song row and answers its tooltips. paint lays down the rounded row background. It then
 * draws one chip per chain entry at chipPitch spacing, a drop marker during a drag, and an add
 * chip after the last entry while the chain is below maxChainLength. Last comes a floating copy of
 * the dragged chip. drawPatternChip layers each chip from the same alpha: body, hover wash,
 * outline, progress wash and playhead, edited mark, name and divider. getPlayheadParts and
 * getChipNameBounds share one geometry, so the playhead is cut around the name line instead of
 * crossing the text.
 */
#include "SongRowComponent.h"

#include "ChipRowLook.h"

#include <algorithm>

namespace
{
// Colours in juce's 0xAARRGGBB form: both share the last three bytes and differ only in the
// leading alpha byte, so the glow is a faint wash of the bar's colour.
constexpr juce::uint32 markerBar = 0xf28bd5ca;
constexpr juce::uint32 markerGlow = 0x388bd5ca;

using ChipRowLook::faded;

constexpr float nameFontHeight = 11.5f;
// One line of the name font with a pixel to spare above and below.
constexpr int nameLineHeight = 14;

// The parts of a playhead shape that lie above and below the name's line
// where the shape overlaps it horizontally; the whole shape elsewhere.
void addPartsAroundName (std::vector<juce::Rectangle<float>>& parts, juce::Rectangle<float> shape,
                         juce::Rectangle<float> name)
{
    // A shape wholly left or right of the name keeps its full height; vertical overlap is not
    // tested on this path.
    if (shape.getRight() <= name.getX() || shape.getX() >= name.getRight())
    {
        if (! shape.isEmpty())
            parts.push_back (shape);
        return;
    }

    const auto above = shape.withBottom (juce::jmin (shape.getBottom(), name.getY()));
    const auto below = shape.withTop (juce::jmax (shape.getY(), name.getBottom()));

    for (const auto& part : { above, below })
        if (part.getHeight() > 0.0f && part.getWidth() > 0.0f)
            parts.push_back (part);
}
} // namespace

juce::Rectangle<int> SongRowComponent::getChipNameBounds (juce::Rectangle<float> chip)
{
    // The text box is (x + 7, y + 2, 87, h - 4) on whole pixels; the name is
    // centred in it vertically, so its line keeps that centre.
    const int rx = juce::roundToInt (chip.getX());
    const int ry = juce::roundToInt (chip.getY());
    const int boxHeight = juce::jmax (juce::roundToInt (chip.getHeight()) - 4, 0);
    const int lineHeight = juce::jmin (nameLineHeight, boxHeight);
    return { rx + 7, ry + 2 + (boxHeight - lineHeight) / 2, 87, lineHeight };
}

juce::Rectangle<float> SongRowComponent::getEditedMarkBounds (juce::Rectangle<float> chip)
{
    // The pass count's line starts 9.5 px below the top of a 30 px chip (an
    // 11 px line centred in the button's 22 px text box at y 4): a 9 px halo
    // from 0.5 ends there, right of the divider and clear of the chip's
    // rounded corner.
    return { chip.getX() + 112.0f, chip.getY() + 0.5f, 9.0f, 9.0f };
}

SongRowComponent::PlayheadParts SongRowComponent::getPlayheadParts (juce::Rectangle<float> chip, float progress)
{
    const auto x = chip.getX();
    const auto y = chip.getY();
    const auto h = chip.getHeight();
    const auto p = x + (float) ChipRowLook::chipWidth * progress;
    // The line's left edge is held between x + 1 and x + 121 whatever the progress, so progress
    // below 0 or above 1 still leaves the 2 px line inside the chip. The 8 px glow spans hx - 3 to
    // hx + 5, centred on the line's middle at hx + 1.
    const auto hx = juce::jlimit (x + 2.0f, x + 122.0f, p) - 1.0f;
    // Both shapes run from 3 px below the chip top to 3 px above its bottom; chips under 6 px tall
    // give zero-height shapes, which addPartsAroundName skips.
    const auto height = juce::jmax (h - 6.0f, 0.0f);
    const auto name = getChipNameBounds (chip).toFloat();

    PlayheadParts parts;
    addPartsAroundName (parts.glow, { hx - 3.0f, y + 3.0f, 8.0f, height }, name);
    addPartsAroundName (parts.line, { hx, y + 3.0f, 2.0f, height }, name);
    return parts;
}

void SongRowComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (ChipRowLook::rowBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), ChipRowLook::cornerRadius);

    const int n = chainSize();
    const auto height = (float) juce::jmax (getHeight(), 0);
    const auto chipWidth = (float) ChipRowLook::chipWidth;

    for (int slot = 0; slot < n; ++slot)
    {
        // The pressed chip stays in its slot while dragged, only dimmed; hover highlighting is off
        // for every chip during any drag.
        const bool dragged = isDraggingChip && slot == pressedSlot;
        const bool dirty = std::find (dirtySlots.begin(), dirtySlots.end(), slot) != dirtySlots.end();

        drawPatternChip (g, { (float) (ChipRowLook::chipPitch * slot), 0.0f, chipWidth, height }, chain[(size_t) slot], slot,
                         slot == playingSlot, slot == activeSlot, dirty, slot == hoveredSlot && ! isDraggingChip && ! dragged,
                         dragged ? ChipRowLook::draggedChipAlpha : 1.0f);
    }

    // The marker sits 2 px left of the target slot's left edge, and is skipped while
    // dropTargetSlot is negative.
    if (isDraggingChip && n > 0 && dropTargetSlot >= 0)
        ChipRowLook::drawDropMarker (g, (float) (ChipRowLook::chipPitch * dropTargetSlot - 2), (float) getWidth(),
                                     (float) getHeight(), juce::Colour (markerBar), juce::Colour (markerGlow));

    // The add chip takes the index one past the last pattern, so hoveredSlot == n is the same test
    // getTooltip uses for its hint; the chip is gone once the chain is full.
    if (n < maxChainLength)
    {
        const auto x = (float) (ChipRowLook::chipPitch * n);
        const bool hovered = hoveredSlot == n;
        // Half-pixel inset so the 1 px outline falls on whole pixels inside the chip's edge.
        const auto inset = juce::Rectangle<float> (x + 0.5f, 0.5f, (float) addChipWidth - 1.0f, juce::jmax (height - 1.0f, 0.0f));

        g.setColour (juce::Colour (ChipRowLook::chipBody));
        g.fillRoundedRectangle ({ x, 0.0f, (float) addChipWidth, height }, ChipRowLook::cornerRadius);

        if (hovered)
        {
            g.setColour (juce::Colour (ChipRowLook::teal).withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (inset, ChipRowLook::cornerRadius);
        }

        g.setColour (faded (ChipRowLook::teal, hovered ? 0.6f : 0.2f));
        g.drawRoundedRectangle (inset, ChipRowLook::cornerRadius, 1.0f);

        g.setColour (faded (ChipRowLook::teal, hovered ? 1.0f : 0.6f));
        g.setFont (juce::Font (16.0f));
        g.drawText ("+", juce::Rectangle<float> (x, 0.0f, (float) addChipWidth, height), juce::Justification::centred, false);
    }

    // Painted last so the floating copy lies over every chip and the drop marker; it is drawn as
    // active, never hovered or dirty, at floatingChipAlpha.
    if (isDraggingChip && ! dragShownElsewhere && isSlot (pressedSlot))
    {
        const auto left = dragPosition.x - chipWidth / 2.0f;
        // Centres the copy on the pointer, then clamps its left edge between 0 and getWidth()
        // minus chipWidth; in a row narrower than a chip it stays at 0.
        const auto x = left < 0.0f ? 0.0f : juce::jmin (left, juce::jmax ((float) getWidth() - chipWidth, 0.0f));
        drawPatternChip (g, { x, 0.0f, chipWidth, height }, chain[(size_t) pressedSlot], pressedSlot, false, true, false,
                         false, ChipRowLook::floatingChipAlpha);
    }
}

void SongRowComponent::drawPatternChip (juce::Graphics& g, juce::Rectangle<float> bounds, const Kadro::PatternData& pattern,
                                        int slot, bool isPlaying, bool isActive, bool isDirty, bool isHovered, float alpha)
{
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto h = bounds.getHeight();
    // Every chip is chipWidth wide whatever bounds.getWidth() says; only position and height come
    // from bounds.
    const auto w = (float) ChipRowLook::chipWidth;
    const auto inset = juce::Rectangle<float> (x + 0.5f, y + 0.5f, w - 1.0f, juce::jmax (h - 1.0f, 0.0f));

    g.setColour (faded (ChipRowLook::chipBody, alpha));
    g.fillRoundedRectangle ({ x, y, w, h }, ChipRowLook::cornerRadius);

    if (isHovered)
    {
        g.setColour (faded (ChipRowLook::accent, 0.05f * alpha));
        g.fillRoundedRectangle (inset, ChipRowLook::cornerRadius);
    }

    if (isActive)
    {
        g.setColour (faded (ChipRowLook::accent, 0.6f * alpha));
        g.drawRoundedRectangle (inset, ChipRowLook::cornerRadius, 1.0f);
        g.setColour (faded (ChipRowLook::accent, alpha));
        g.fillRoundedRectangle (x + 50.0f, y + h - 4.0f, 24.0f, 2.0f, 1.0f);
    }
    else
    {
        g.setColour (faded (ChipRowLook::plainOutline, 0.7f * alpha));
        g.drawRoundedRectangle (inset, ChipRowLook::cornerRadius, 1.0f);
    }

    if (isPlaying)
    {
        const auto p = x + w * playingProgress;

        // The wash is drawn only past 2 px and keeps 1 px clear at each end: progress reaching x +
        // 40 covers x + 1 to x + 39.
        if (p - x > 2.0f)
        {
            g.setColour (faded (ChipRowLook::accent, 0.16f * alpha));
            g.fillRoundedRectangle (juce::jmin (p, x) + 1.0f, y + 1.0f, p - x - 2.0f, juce::jmax (h - 2.0f, 0.0f),
                                    ChipRowLook::cornerRadius);
        }

        // Glow first so the bright line sits on top of its halo.
        const auto playhead = getPlayheadParts (bounds, playingProgress);
        g.setColour (faded (ChipRowLook::accent, 0.32f * alpha));
        for (const auto& part : playhead.glow)
            g.fillRoundedRectangle (part, 2.0f);
        g.setColour (faded (ChipRowLook::playhead, 0.9f * alpha));
        for (const auto& part : playhead.line)
            g.fillRoundedRectangle (part, 1.0f);
    }

    if (isDirty)
    {
        const auto mark = getEditedMarkBounds (bounds);
        g.setColour (faded (ChipRowLook::unsavedMark, 0.28f * alpha));
        g.fillEllipse (mark);
        g.setColour (faded (ChipRowLook::unsavedMark, 0.95f * alpha));
        g.fillEllipse (mark.reduced (1.0f));
    }

    const int rx = juce::roundToInt (x);

    auto name = Kadro::toJuceString (pattern.name).trim();
    // Blank or whitespace-only names fall back to a 1-based label: slot 0 shows as Slot 1.
    if (name.isEmpty())
        name = "Slot " + juce::String (slot + 1);

    g.setColour (faded (ChipRowLook::text, alpha));
    g.setFont (juce::Font (nameFontHeight));
    g.drawFittedText (name, getChipNameBounds (bounds), juce::Justification::centredLeft, 1, 1.0f);

    // The divider is inset 8 px top and bottom, so it needs more than 16 px of height. It sits at
    // rx + 98, between the name box ending at rx + 94 and the edited mark at x + 112.
    if (h > 16.0f)
    {
        g.setColour (faded (ChipRowLook::divider, alpha));
        g.fillRect (juce::Rectangle<float> ((float) (rx + 98), y + 8.0f, 1.0f, h - 16.0f));
    }
}

juce::String SongRowComponent::getTooltip()
{
    if (isSlot (hoveredSlot))
    {
        const auto& pattern = chain[(size_t) hoveredSlot];
        const auto name = Kadro::toJuceString (pattern.name);
        // A pattern with a section shows as the section, a spaced hyphen and the name.
        return pattern.section.empty() ? name : Kadro::toJuceString (pattern.section) + " - " + name;
    }

    if (hoveredSlot == chainSize() && chainSize() < maxChainLength)
        return "Add a pattern to this section's chain";

    return {};
}
