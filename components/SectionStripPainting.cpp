/*
 * Paints the section strip in layers: the rounded row background, one chip per section that
 * getLayout shows, a single insertion marker, the "More sections" and "+" chips, and finally a
 * floating copy of a dragged chip that follows the pointer. paint only reads the state that the
 * owner and the mouse code write (hoveredItem, pressedSection, isDraggingSection, the drop members
 * and the playing members) and changes none of it. Each later layer covers the earlier ones, so
 * the floating copy must stay last to sit above every chip.
 */
#include "SectionStripComponent.h"

#include "ChipRowLook.h"

namespace
{
constexpr juce::uint32 activeBody = 0x1fcba6f7;
constexpr juce::uint32 smallChipBody = 0xff1a1c20;
constexpr juce::uint32 lengthText = 0xffa6adc8;
constexpr juce::uint32 markerBar = 0xf2b7bdf8;
constexpr juce::uint32 markerGlow = 0x38b7bdf8;

using ChipRowLook::faded;
} // namespace

void SectionStripComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (ChipRowLook::rowBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), ChipRowLook::cornerRadius);

    const auto layout = getLayout();
    const int active = clampedActiveSection();
    // Clamped at zero so that no chip rectangle gets a negative height in a strip with no size
    // yet.
    const auto height = (float) juce::jmax (getHeight(), 0);

    for (size_t place = 0; place < layout.shownSections.size(); ++place)
    {
        const int section = layout.shownSections[place];

        // A shown index outside project.sections is skipped rather than used to index the vector.
        if (! isSection (section))
            continue;

        // The dragged chip stays in its place, faded to draggedChipAlpha, while its floating copy
        // is drawn at the end.
        const bool dragged = isDraggingSection && section == pressedSection;
        // During a section drag no chip is highlighted. Otherwise a chip lights up when it is
        // under the pointer or when it is the target of a pattern about to be dropped onto it.
        const bool hovered = ! isDraggingSection
                             && (section == hoveredItem || (dropMode == dropOntoSection && section == dropTargetSection));

        drawSectionChip (g, { layout.chipX ((int) place), 0.0f, layout.chipWidth, height },
                         project.sections[(size_t) section].name, section, section == active, section == playingSection,
                         hovered, dragged ? ChipRowLook::draggedChipAlpha : 1.0f);
    }

    // A section drag takes precedence over a pattern drop, so at most one marker is drawn.
    if (isDraggingSection)
        drawInsertionMarker (g, layout, dragInsertionIndex);
    else if (dropMode == dropIntoNewSection)
        drawInsertionMarker (g, layout, dropInsertionIndex);

    // The chip reads "+" followed by the size of getHiddenSections().
    if (layout.showsMoreChip)
        drawSmallChip (g, layout.moreChipX(), moreChipWidth, "+" + juce::String ((int) getHiddenSections().size()),
                       hoveredItem == moreChipItem);

    // The "+" chip also lights up when a pattern drop would create a section at the end. For
    // example, with 4 sections and dropInsertionIndex 4, the new section would be appended.
    const bool addHovered = hoveredItem == addChipItem
                            || (! isDraggingSection && dropMode == dropIntoNewSection && dropInsertionIndex >= sectionCount());
    drawSmallChip (g, layout.addChipX(), addChipWidth, "+", addHovered);

    if (isDraggingSection && isSection (pressedSection))
    {
        // Centres the copy on the pointer and clamps it to between 0 and width − chipWidth. For
        // example, with width 300, chipWidth 124 and the pointer at 290: 290 − 62 = 228, which is
        // clamped to 176. In a strip narrower than a chip, the upper limit becomes 0.
        const auto x = juce::jmax (0.0f, juce::jmin (juce::jmax ((float) getWidth() - layout.chipWidth, 0.0f),
                                                     dragPosition.x - layout.chipWidth / 2.0f));

        // The active body is see-through; under the floating copy the chips
        // it passes over would show their texts through it.
        g.setColour (juce::Colour (ChipRowLook::chipBody));
        g.fillRoundedRectangle ({ x, 0.0f, layout.chipWidth, height }, ChipRowLook::cornerRadius);
        // The floating copy is drawn as active, not playing and not hovered, at floatingChipAlpha.
        drawSectionChip (g, { x, 0.0f, layout.chipWidth, height }, project.sections[(size_t) pressedSection].name,
                         pressedSection, true, false, false, ChipRowLook::floatingChipAlpha);
    }
}

// The "More sections" and "+" chips: a dark body, an accent outline that
// brightens with a tint under the pointer, and a short centred text.
void SectionStripComponent::drawSmallChip (juce::Graphics& g, float x, float width, const juce::String& text, bool hovered)
{
    const auto h = (float) getHeight();
    // Inset by half a pixel so that the 1 px outline falls on pixel centres inside the filled
    // body.
    const auto inset = juce::Rectangle<float> (x + 0.5f, 0.5f, width - 1.0f, juce::jmax (h - 1.0f, 0.0f));

    g.setColour (juce::Colour (smallChipBody));
    g.fillRoundedRectangle ({ x, 0.0f, width, h }, ChipRowLook::cornerRadius);

    if (hovered)
    {
        g.setColour (juce::Colour (ChipRowLook::accent).withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (inset, ChipRowLook::cornerRadius);
    }

    // The outline brightens from 0.25 to 0.65 under the pointer, and the text from 0.68 to 1.0.
    g.setColour (faded (ChipRowLook::accent, hovered ? 0.65f : 0.25f));
    g.drawRoundedRectangle (inset, ChipRowLook::cornerRadius, 1.0f);

    const int rx = juce::roundToInt (x);
    const int rh = juce::roundToInt (h);
    g.setColour (faded (ChipRowLook::accent, hovered ? 1.0f : 0.68f));
    g.setFont (juce::Font (14.0f));
    // Text box inset by 3 px at the sides and 1 px at the top and bottom. Passing false means
    // overflowing text is clipped without an ellipsis.
    g.drawText (text, juce::Rectangle<int> (rx + 3, 1, juce::roundToInt (width) - 6, juce::jmax (rh - 2, 0)),
                juce::Justification::centred, false);
}

void SectionStripComponent::drawSectionChip (juce::Graphics& g, juce::Rectangle<float> bounds, juce::String name,
                                             int sectionIndex, bool isActive, bool isPlaying, bool isHovered, float alpha)
{
    const auto x = bounds.getX();
    const auto y = bounds.getY();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    const auto inset = juce::Rectangle<float> (x + 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));

    // Every colour of the chip goes through faded with alpha or a multiple of it, so a dragged or
    // floating chip dims as a whole.
    g.setColour (faded (isActive ? activeBody : ChipRowLook::chipBody, alpha));
    g.fillRoundedRectangle ({ x, y, w, h }, ChipRowLook::cornerRadius);

    if (isHovered)
    {
        g.setColour (faded (ChipRowLook::accent, 0.08f * alpha));
        g.fillRoundedRectangle (inset, ChipRowLook::cornerRadius);
    }

    if (isActive)
    {
        g.setColour (faded (ChipRowLook::accent, 0.9f * alpha));
        g.drawRoundedRectangle (inset, ChipRowLook::cornerRadius, 1.2f);
    }
    else
    {
        g.setColour (faded (ChipRowLook::plainOutline, 0.7f * alpha));
        g.drawRoundedRectangle (inset, ChipRowLook::cornerRadius, 1.0f);
    }

    if (isPlaying)
    {
        // p is the playhead's x. For example, with x 0, w 124 and playingProgress 0.5, p is 62 and
        // the played fill spans 1 to 61.
        const auto p = x + w * playingProgress;

        // The fill is drawn only past 2 px, because its width p − x − 2 would otherwise be zero or
        // negative.
        if (p - x > 2.0f)
        {
            g.setColour (faded (ChipRowLook::teal, 0.14f * alpha));
            g.fillRoundedRectangle (juce::jmin (p, x) + 1.0f, 1.0f, p - x - 2.0f, juce::jmax (h - 2.0f, 0.0f),
                                    ChipRowLook::cornerRadius);
        }

        // The 2 px playhead is kept 2 px inside either edge and then shifted left by 1 to centre
        // on that point. At progress 0, hx is x + 1.
        const auto hx = juce::jlimit (x + 2.0f, x + w - 2.0f, p) - 1.0f;
        // Height is h − 6 but never below 4 px.
        const auto hb = h - 6.0f > 4.0f ? h - 6.0f : 4.0f;
        g.setColour (faded (ChipRowLook::teal, 0.8f * alpha));
        g.fillRoundedRectangle (hx, 3.0f, 2.0f, hb, 1.0f);
    }

    if (isActive)
    {
        g.setColour (faded (ChipRowLook::accent, alpha));
        // Underline of the active chip: 10 px in from each side, 4 px above the bottom, 2 px
        // thick.
        g.fillRoundedRectangle (x + 10.0f, h - 4.0f, juce::jmax (w - 20.0f, 0.0f), 2.0f, 1.0f);
    }

    const int rx = juce::roundToInt (x);
    const int rw = juce::roundToInt (w);
    const int rh = juce::roundToInt (h);

    // An index outside the project shows a length of 1 bar.
    const auto bars = isSection (sectionIndex) ? getSectionLengthBars (project.sections[(size_t) sectionIndex]) : 1;
    g.setColour (faded (lengthText, alpha));
    g.setFont (juce::Font (11.0f));
    g.drawText (juce::String (bars), juce::Rectangle<int> (rx + rw - 25, 2, 24, juce::jmax (rh - 4, 0)),
                juce::Justification::centred, false);

    // The divider is inset 8 px top and bottom, so it needs more than 16 px of height to have any
    // length.
    if (h > 16.0f)
    {
        g.setColour (faded (ChipRowLook::divider, alpha));
        g.fillRect (juce::Rectangle<float> ((float) (rx + rw - 26), 8.0f, 1.0f, h - 16.0f));
    }

    // Same rule as getSectionLabel: a blank name becomes "Section " plus the 1-based number, so
    // index 2 shows "Section 3".
    auto label = name.trim();
    if (label.isEmpty())
        label = "Section " + juce::String (sectionIndex + 1);

    g.setColour (faded (ChipRowLook::text, alpha));
    g.setFont (juce::Font (11.5f));
    // The label runs from rx + 7 and stops before the divider and the bar count. It uses one line
    // and is not squeezed horizontally (minimum scale 1.0).
    g.drawFittedText (label, juce::Rectangle<int> (rx + 7, 2, juce::jmax (rw - 37, 0), juce::jmax (rh - 4, 0)),
                      juce::Justification::centredLeft, 1, 1.0f);
}

void SectionStripComponent::drawInsertionMarker (juce::Graphics& g, const Layout& layout, int insertionIndex)
{
    // Nothing is drawn when no chip is shown or when the index is negative, which is the −1 the
    // strip uses for no drag or drop.
    if (layout.shownSections.empty() || insertionIndex < 0)
        return;

    // Default position: just right of the last shown chip, for an index past every shown section.
    float mx = layout.chipX ((int) layout.shownSections.size() - 1) + layout.chipWidth + 2.0f;

    for (size_t place = 0; place < layout.shownSections.size(); ++place)
    {
        // The marker goes 2 px left of the first shown chip whose section index is at least the
        // insertion index. With shown sections {0, 1, 2, 5} and index 4, it sits before the chip
        // of section 5.
        if (layout.shownSections[place] >= insertionIndex)
        {
            mx = layout.chipX ((int) place) - 2.0f;
            break;
        }
    }

    ChipRowLook::drawDropMarker (g, mx, (float) getWidth(), (float) getHeight(), juce::Colour (markerBar),
                                 juce::Colour (markerGlow));
}
