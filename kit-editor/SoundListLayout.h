#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Where the sound list's parts go: one card per sound of the selected row,
// stacked 40 px apart, and the add-sound row under the last card. All
// rectangles are in the coordinates of the list's content component.
struct SoundListLayout
{
    struct Card
    {
        juce::Rectangle<int> card;
        juce::Rectangle<int> selectButton;   // star: make it the row's default
        juce::Rectangle<int> auditionButton; // play it once
        juce::Rectangle<int> recordButton;   // record a new note for it
        juce::Rectangle<int> removeButton;
        juce::Rectangle<int> chip;           // its note number
        juce::Rectangle<int> name;           // the name label and the name field
    };

    juce::Rectangle<int> content;   // size of the scrolled content
    juce::Rectangle<int> addSoundRow;
    std::vector<Card> cards;

    static constexpr int cardPitch = 40;
    static constexpr int cardHeight = 36;
    static constexpr int addRowHeight = 48;
    static constexpr int buttonSize = 28;
    static constexpr int buttonHeight = 24;
    static constexpr int chipWidth = 30;
    static constexpr int chipHeight = 14;

    // The layout for a list viewport of the given width (the content is 10
    // px narrower, leaving room for the scroll bar) and number of sounds.
    // From the right, every part takes its nominal width while there is
    // room and what is left otherwise; the name takes the rest.
    static SoundListLayout compute (int listWidth, int soundCount);
};
