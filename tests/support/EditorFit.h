#pragma once

// The sizes the editor's scale control gives, as tests expect them: plain
// arithmetic, shared by tests with and without JUCE.

#include <cmath>
#include <utility>

namespace KadroTest::EditorFit
{
// The editor's size in its own units at 100 %, and its narrowest and widest
// (50 % and 200 %).
constexpr int baseWidth = 960, baseHeight = 518;
constexpr int smallestWidth = 480, largestWidth = 1920;

// The editor's size at a whole-pixel width: the height follows the width,
// halves rounded to even, as the scale control rounds it.
inline std::pair<int, int> sizeAtWidth (int width)
{
    return { width, (int) std::nearbyint (baseHeight * (width / (double) baseWidth)) };
}

// The whole pixels that hold a length of the editor drawn at a host's UI
// scale.
inline int drawn (int units, double hostScale)
{
    return (int) std::ceil (units * hostScale - 1e-6);
}

// The largest width within 50-200 % at which the editor, drawn at the host's
// UI scale, fits a frame of the host's pixels; the smallest when none does.
inline int largestFittingWidth (int frameWidth, int frameHeight, double hostScale = 1.0)
{
    for (int width = largestWidth; width > smallestWidth; --width)
    {
        const auto [w, h] = sizeAtWidth (width);
        if (w * hostScale <= frameWidth && h * hostScale <= frameHeight)
            return width;
    }
    return smallestWidth;
}
} // namespace KadroTest::EditorFit
