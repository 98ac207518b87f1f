#pragma once

#include "model/Limits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small button on a song-row chip that shows how many times the slot's
// pattern plays in a row (its pass count, 1 to 8) and opens a "Repeat" menu to
// change it. The button never changes its own count: it reports the pick
// through onRepeatCountChosen and the owner writes the new count back.
// Message thread only.
class RepeatCountButton : public juce::Button
{
public:
    // The look of the button's menu: the popup colours below, and a section
    // header sized to its text (see getIdealPopupMenuSectionHeaderSizeWithOptions).
    class RepeatMenuLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        RepeatMenuLookAndFeel();
        ~RepeatMenuLookAndFeel() override;

        // The size of a menu section header: the text's width on one line in
        // the bold popup-menu font, rounded up, plus 20; the standard item
        // height plus 6 (30 when the standard height is 0 or less).
        // JUCE 7 has no look-and-feel hook for this size, so the menu shows
        // its header as a custom item (RepeatMenuHeader) that asks here.
        void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int standardMenuItemHeight,
                                                            int& idealWidth, int& idealHeight,
                                                            const juce::PopupMenu::Options& options);
    };

    // The menu's "Repeat" header: a custom item that cannot be picked or
    // highlighted, sized by the look-and-feel above and painted as the
    // toolkit paints a section header.
    class RepeatMenuHeader : public juce::PopupMenu::CustomComponent
    {
    public:
        RepeatMenuHeader (const juce::String& text, RepeatMenuLookAndFeel& lookAndFeel, int standardItemHeight);

        void getIdealSize (int& idealWidth, int& idealHeight) override;
        void paint (juce::Graphics&) override;

    private:
        juce::WeakReference<juce::LookAndFeel> lookAndFeel;
        int standardItemHeight;
    };

    // The colours of the button.
    static constexpr juce::uint32 backgroundDown = 0xff585b70;
    static constexpr juce::uint32 backgroundHighlighted = 0xff45475a;
    static constexpr juce::uint32 focusOutline = 0xffb4befe;
    static constexpr juce::uint32 hoverOutline = 0xff9399b2;
    static constexpr juce::uint32 textSinglePass = 0xffbac2de;
    static constexpr juce::uint32 textRepeated = 0xffcba6f7;
    static constexpr juce::uint32 textDisabled = 0xff6c7086;

    // The menu's popup colours.
    static constexpr juce::uint32 menuBackground = 0xff181825;
    static constexpr juce::uint32 menuText = 0xffcdd6f4;
    static constexpr juce::uint32 menuHighlightedBackground = 0xff45475a;

    static constexpr int maxPassCount = Kadro::Limits::maxRepeatCount;
    static constexpr int menuItemHeight = 24;
    static constexpr int menuMinimumWidth = 80;

    // The id of the menu's header item: never a result (it cannot be
    // chosen) and outside the counts.
    static constexpr int headerItemId = -1;

    RepeatCountButton();
    ~RepeatCountButton() override;

    // Raised with the new pass count when the user picks a different one.
    // The call may replace or delete the button.
    std::function<void (int)> onRepeatCountChosen;

    // The pass count shown and ticked; written by the owner.
    int repeatCount = 1;

    // Shows a slot's pattern on the button: the count, the text "×" and the
    // count, the accessible title and the tooltip naming the pattern (as
    // stored, untrimmed), then a repaint.
    void showPassCount (const juce::String& patternName, int count);

    // The text colour for a pass count.
    static juce::Colour getTextColour (int count, bool enabled);

    // The font of the count text.
    static juce::Font getTextFont() { return juce::Font (11.0f); }

    // The line the button text takes, as paintButton draws it: the text's
    // width in the text font by one font height, centred in the text box.
    juce::Rectangle<float> getTextBounds() const;

    // The Repeat menu: the header, then "×1" to "×8" with the current count
    // ticked.
    juce::PopupMenu buildRepeatMenu();

    // The menu's options before they are placed inside the editor.
    juce::PopupMenu::Options getMenuOptions();

    // The menu's result handler. It holds only a weak reference to the
    // button: after the button is gone, or for a dismissed menu (0), a result
    // outside 1..8 or the current count, it does nothing.
    std::function<void (int)> makeMenuResultHandler();

    // Opens the menu (the button's click).
    void showRepeatMenu();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    RepeatMenuLookAndFeel menuLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepeatCountButton)
};
