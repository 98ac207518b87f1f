#pragma once

#include "model/SongMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The sections of the project as a horizontal row of chips, one per section
// with its name and its length in bars, then a "More sections" chip when not
// every section fits and a "+" chip that adds a section. A click selects a
// section, a drag reorders the sections, the "More sections" chip lists the
// hidden ones, and a right click opens a section's menu. While a pattern chip
// is dragged out of the song row the owner marks where it would land.
//
// The strip never changes the project: its owner writes `project` and the
// other state members and hears of every choice through the on… callbacks.
// Message thread only.
//
// SectionStripComponent.cpp: layout, hit tests, mouse, tooltip and menus.
// SectionStripPainting.cpp: paint and the chip and marker drawing.
class SectionStripComponent : public juce::Component,
                              public juce::TooltipClient
{
public:
    // Chip sizes and the width of the two small chips.
    static constexpr float sectionChipWidth = 124.0f;
    static constexpr float emptyChipWidth = 54.0f;
    static constexpr float chipGap = 4.0f;
    static constexpr float moreChipWidth = 44.0f;
    static constexpr float addChipWidth = 26.0f;
    static constexpr int maxShownChips = 5;

    // Items of getItemAt and hoveredItem besides section indices.
    static constexpr int noItem = -1;
    static constexpr int addChipItem = -2;
    static constexpr int moreChipItem = -3;

    // Drop modes of a pattern dragged from the song row.
    static constexpr int noDrop = 0;
    static constexpr int dropOntoSection = 1;
    static constexpr int dropIntoNewSection = 2;

    // Ids of the section menu (the "Repeat" entries are 100 + count).
    enum SectionMenuId
    {
        renameId = 1,
        duplicateId = 2,
        clearId = 3,
        deleteId = 4,
        repeatBaseId = 100
    };

    // Which sections get a chip, and where the chips start.
    struct Layout
    {
        std::vector<int> shownSections;
        bool showsMoreChip = false;
        float chipWidth = emptyChipWidth;
        float startX = 0.0f;

        float chipX (int place) const { return startX + (float) place * (chipWidth + chipGap); }
        float moreChipX() const { return chipX ((int) shownSections.size()); }
        float addChipX() const { return showsMoreChip ? moreChipX() + moreChipWidth + chipGap : moreChipX(); }
    };

    SectionStripComponent();
    ~SectionStripComponent() override;

    // Raised with a section and its new repeat count (a "Repeat" entry other
    // than the current one).
    std::function<void (int sectionIndex, int repeatCount)> onRepeatCountChanged;
    // A click on a chip, or a choice in the "More sections" menu.
    std::function<void (int sectionIndex)> onSectionSelected;
    // Release after a section drag: the section goes before insertionIndex
    // (0 to the section count); raised even when the order stays.
    std::function<void (int fromIndex, int insertionIndex)> onSectionMoved;
    // Left press on the "+" chip.
    std::function<void()> onAddSection;
    // Section menu entries.
    std::function<void (int sectionIndex)> onRenameSection;
    std::function<void (int sectionIndex)> onDuplicateSection;
    std::function<void (int sectionIndex)> onClearSection;
    std::function<void (int sectionIndex)> onDeleteSection;

    // The owner's normalised copy of the project.
    SongMode::SectionedProject project;
    // Section index under the pointer, addChipItem, moreChipItem or noItem.
    int hoveredItem = noItem;
    // Section being played and the progress through it (written by the owner).
    int playingSection = -1;
    float playingProgress = 0.0f;
    // The section chip pressed (drag source) and where it would be inserted.
    int pressedSection = -1;
    int dragInsertionIndex = -1;
    bool isDraggingSection = false;
    // Last press or drag position.
    juce::Point<float> dragPosition;
    // A pattern dragged from the song row (written by the owner): the drop
    // mode, the section that would receive it (mode 1) or the position of the
    // new section (mode 2).
    int dropMode = noDrop;
    int dropTargetSection = -1;
    int dropInsertionIndex = -1;
    // The look of the strip's popup menus.
    juce::LookAndFeel_V4 menuLookAndFeel;

    // Geometry. computeLayout is the pure rule; getLayout applies it to this
    // strip's width, section count and active section.
    static Layout computeLayout (int sectionCount, int activeSectionIndex, float width);
    Layout getLayout() const;
    int getItemAt (juce::Point<int> position) const;
    int getInsertionIndexAtPosition (juce::Point<int> position) const;

    // Texts of a section: the chip's label (trimmed name, or "Section " and
    // its number), its length in bars and the tooltip.
    static juce::String getSectionLabel (const SongMode::ProjectSection& section, int sectionIndex);
    static int getSectionLengthBars (const SongMode::ProjectSection& section);
    static juce::String getSectionTooltip (const SongMode::ProjectSection& section);

    // The menus: their items, the handlers of their results (which hold only
    // a weak reference to the strip), and the calls that show them.
    juce::PopupMenu buildSectionMenu (int sectionIndex);
    std::function<void (int)> makeSectionMenuHandler (int sectionIndex);
    juce::PopupMenu buildOverflowMenu();
    std::function<void (int)> makeOverflowMenuHandler();
    std::vector<int> getHiddenSections() const;
    void showSectionMenu (int sectionIndex);
    void showOverflowMenu();

    void drawSectionChip (juce::Graphics&, juce::Rectangle<float> bounds, juce::String name, int sectionIndex,
                          bool isActive, bool isPlaying, bool isHovered, float alpha);
    void drawInsertionMarker (juce::Graphics&, const Layout&, int insertionIndex);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

private:
    int sectionCount() const noexcept { return (int) project.sections.size(); }
    bool isSection (int index) const noexcept { return index >= 0 && index < sectionCount(); }
    int clampedActiveSection() const noexcept;
    juce::Rectangle<int> chipScreenArea (int sectionIndex) const;
    void drawSmallChip (juce::Graphics&, float x, float width, const juce::String& text, bool hovered);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionStripComponent)
};
