#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look shared by the two chip rows of the editor, the song row and the
// section strip: chip colours and sizes, the drag threshold, the drop marker
// and the colours of their popup menus.
namespace ChipRowLook
{
// Colours of the chips.
inline constexpr juce::uint32 chipBody = 0xff313244;
inline constexpr juce::uint32 accent = 0xffcba6f7;
inline constexpr juce::uint32 plainOutline = 0xff6c7086;
inline constexpr juce::uint32 text = 0xffcdd6f4;
inline constexpr juce::uint32 divider = 0xff585b70;
inline constexpr juce::uint32 unsavedMark = 0xfff5a97f;
inline constexpr juce::uint32 rowBackground = 0x330e0e1a;

// The playhead colour (song row) and the teal of the "+" chip, the strip's
// playing progress and the song row's drop marker.
inline constexpr juce::uint32 playhead = 0xfff4f7ff;
inline constexpr juce::uint32 teal = 0xff8bd5ca;

inline constexpr float cornerRadius = 6.0f;

// Chips are 124 px wide, one every 128 px.
inline constexpr int chipWidth = 124;
inline constexpr int chipPitch = 128;

// A press becomes a drag once the rounded distance from the press point
// exceeds this many pixels.
inline constexpr int dragThreshold = 4;

// Alpha of the chip being dragged (left in place) and of its floating copy.
inline constexpr float draggedChipAlpha = 0.26f;
inline constexpr float floatingChipAlpha = 0.86f;

// Popup menu colours of both rows.
inline constexpr juce::uint32 menuBackground = 0xff181926;
inline constexpr juce::uint32 menuText = 0xffcad3f5;
inline constexpr juce::uint32 menuHighlightedBackground = 0xff215b63;
inline constexpr juce::uint32 menuHighlightedText = 0xfff4f7ff;

// A colour with its own alpha scaled by alpha (used to fade chips and marks).
inline juce::Colour faded (juce::uint32 argb, float alpha)
{
    const auto c = juce::Colour (argb);
    return c.withAlpha (c.getFloatAlpha() * alpha);
}

// Gives a look-and-feel the rows' popup menu colours.
inline void applyMenuColours (juce::LookAndFeel_V4& lookAndFeel)
{
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (menuBackground));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (menuText));
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (menuHighlightedBackground));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (menuHighlightedText));
}

// The x at which a drop marker is drawn for a wanted position mx between two
// chips, kept inside a row of the given width.
inline float dropMarkerX (float mx, float width)
{
    if (mx < 2.0f)
        return 0.5f;
    if (mx > width - 2.0f)
        return (width - 2.0f) - 1.5f;
    return mx - 1.5f;
}

// The vertical bar that shows where a dragged chip would land: a 3 px bar
// with a soft glow around it, 3 px below the top, in the given colours.
inline void drawDropMarker (juce::Graphics& g, float mx, float width, float height, juce::Colour bar, juce::Colour glow)
{
    const auto x = dropMarkerX (mx, width);
    const auto barHeight = height - 6.0f > 4.0f ? height - 6.0f : 4.0f;

    g.setColour (bar);
    g.fillRoundedRectangle (x, 3.0f, 3.0f, barHeight, 1.5f);
    g.setColour (glow);
    g.fillRoundedRectangle (x - 4.0f, 3.0f, 11.0f, barHeight, 3.0f);
}

// The "×" of pass and repeat counts.
inline juce::String timesSign()
{
    return juce::String (juce::CharPointer_UTF8 ("\xc3\x97"));
}
} // namespace ChipRowLook
