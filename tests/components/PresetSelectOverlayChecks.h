#pragma once

#include "components/PresetSelectOverlay.h"
#include "support/GuiTestSupport.h"
#include "ui/KadroUi.h"

#include <gtest/gtest.h>

namespace KadroTest
{
// The browser's notice can be seen: its bar lies in the label row of the
// panel, right of the pattern list's label, clear of the header, the lists
// and every control; its text fits on its one line unshortened; and the bar
// is drawn in the palette (its face and outline probed where no glyph
// falls).
inline void expectNoticeInSight (PresetSelectOverlay& browser)
{
    ASSERT_TRUE (browser.isShowing());
    ASSERT_TRUE (browser.notice.isNotEmpty());

    const auto layout = PresetSelectOverlay::getLayout (browser.getWidth(), browser.getHeight());
    const auto bar = layout.notice;
    EXPECT_TRUE (layout.panel.contains (bar)) << bar.toString();
    EXPECT_GT (bar.getY(), layout.header.getBottom()) << bar.toString();
    EXPECT_LT (bar.getBottom(), layout.patternList.getY()) << bar.toString();
    EXPECT_EQ (bar.getRight(), layout.patternList.getRight());

    // Right of the longer of the pattern list's labels.
    const juce::Font labelFont (10.5f, juce::Font::bold);
    const auto labelEnd = (float) layout.patternLabel.getX()
                        + juce::jmax (labelFont.getStringWidthFloat ("PATTERNS"), labelFont.getStringWidthFloat ("RECENT"));
    EXPECT_GT ((float) bar.getX(), labelEnd + 8.0f);

    for (auto* child : browser.getChildren())
    {
        if (child->isVisible())
        {
            EXPECT_FALSE (child->getBounds().intersects (bar)) << child->getName() << " " << child->getBounds().toString();
        }
    }

    // The whole text, on one line, within the bar's text area.
    const auto font = PresetSelectOverlay::getNoticeFont();
    const auto textWidth = font.getStringWidthFloat (browser.notice);
    EXPECT_LE (textWidth, (float) layout.noticeText.getWidth()) << browser.notice;
    EXPECT_LE (font.getHeight(), (float) layout.noticeText.getHeight());
    EXPECT_TRUE (layout.notice.contains (layout.noticeText));

    // Flat fills: the face past the text's end and the outline's top row.
    const auto image = render (browser);
    const int probeX = bar.getRight() - 8;
    ASSERT_GT ((float) probeX, (float) layout.noticeText.getX() + textWidth);
    EXPECT_TRUE (closeTo (image.getPixelAt (probeX, bar.getCentreY()), KadroUi::bgPanel))
        << image.getPixelAt (probeX, bar.getCentreY()).toDisplayString (true);
    EXPECT_TRUE (closeTo (image.getPixelAt (probeX, bar.getY()), KadroUi::accentWarning))
        << image.getPixelAt (probeX, bar.getY()).toDisplayString (true);
    EXPECT_TRUE (closeTo (image.getPixelAt (bar.getX() + 4, bar.getCentreY()), KadroUi::bgPanel));
}
} // namespace KadroTest
