/*
 * Lays out a row of section chips, with an optional "More sections" chip and a trailing "+" chip,
 * and turns mouse gestures and menus into owner callbacks. computeLayout decides which sections
 * get a chip. getItemAt and getInsertionIndexAtPosition hit-test against that same layout,
 * recomputed from the current width each time. A left press records pressedSection; mouseDrag past
 * the threshold turns it into a drag. mouseUp then raises either onSectionSelected or
 * onSectionMoved. Every callback may delete the strip, so state is reset and callbacks are copied
 * before they are called.
 */
#include "SectionStripComponent.h"

#include "ChipRowLook.h"
#include "model/Limits.h"
#include "pluginkit/ui/PopupMenuPlacement.h"

SectionStripComponent::SectionStripComponent()
{
    ChipRowLook::applyMenuColours (menuLookAndFeel);
    setRepaintsOnMouseActivity (true);
}

SectionStripComponent::~SectionStripComponent() = default;

//==============================================================================
SectionStripComponent::Layout SectionStripComponent::computeLayout (int sectionCount, int activeSectionIndex, float width)
{
    Layout layout;
    const int n = juce::jmax (0, sectionCount);
    // A zero or negative width is treated as 1, so no chip fits beyond the minimum of one.
    const float w = width <= 0.0f ? 1.0f : width;
    const float pitch = sectionChipWidth + chipGap;

    if (n == 0)
        return layout;

    layout.chipWidth = sectionChipWidth;

    // Everything fits only if the section count is within maxShownChips and the width holds every
    // chip pitch plus the "+" chip. Otherwise the More chip appears, even when the strip is very
    // wide.
    if (n <= maxShownChips && w >= pitch * (float) n + addChipWidth)
    {
        for (int i = 0; i < n; ++i)
            layout.shownSections.push_back (i);
        return layout;
    }

    // Room for c chips, the "More sections" chip, the "+" chip and the gaps.
    layout.showsMoreChip = true;
    int chips = 1;

    // The fit test grows with k, so the loop ends on the largest fitting count. It stays at 1 when
    // nothing fits.
    if (n > 1)
        for (int k = 1; k <= juce::jmin (n, maxShownChips); ++k)
            if (pitch * (float) k + moreChipWidth + chipGap + addChipWidth <= w)
                chips = k;

    // The active section stays visible at the right end; with a single chip
    // the strip shows the first section.
    const int active = juce::jlimit (0, n - 1, activeSectionIndex);

    // For example, with 10 sections, room for 3 chips and active 7, the strip shows 0, 1, 7. With
    // active 1 it shows 0, 1, 2.
    if (chips > 1 && active >= chips)
    {
        for (int i = 0; i < chips - 1; ++i)
            layout.shownSections.push_back (i);
        layout.shownSections.push_back (active);
    }
    else
    {
        for (int i = 0; i < chips; ++i)
            layout.shownSections.push_back (i);
    }

    return layout;
}

SectionStripComponent::Layout SectionStripComponent::getLayout() const
{
    return computeLayout (sectionCount(), project.activeSectionIndex, (float) getWidth());
}

int SectionStripComponent::clampedActiveSection() const noexcept
{
    // Returns -1 with no sections; otherwise the project's index clamped into range.
    return sectionCount() > 0 ? juce::jlimit (0, sectionCount() - 1, project.activeSectionIndex) : -1;
}

int SectionStripComponent::getItemAt (juce::Point<int> position) const
{
    // Points above or below the strip hit nothing, whatever their x.
    if (position.y < 0 || position.y >= getHeight())
        return noItem;

    const auto layout = getLayout();
    const auto x = (float) position.x;
    const auto within = [x] (float left, float width) { return x >= left && x < left + width; };

    for (size_t place = 0; place < layout.shownSections.size(); ++place)
        if (within (layout.chipX ((int) place), layout.chipWidth))
            return layout.shownSections[place];

    if (layout.showsMoreChip && within (layout.moreChipX(), moreChipWidth))
        return moreChipItem;

    if (within (layout.addChipX(), addChipWidth))
        return addChipItem;

    return noItem;
}

int SectionStripComponent::getInsertionIndexAtPosition (juce::Point<int> position) const
{
    const int n = sectionCount();

    if (n == 0)
        return 0;

    const auto layout = getLayout();

    if (layout.shownSections.empty())
        return n;

    for (size_t place = 0; place < layout.shownSections.size(); ++place)
        if (layout.chipX ((int) place) + layout.chipWidth / 2.0f > (float) position.x)
            return layout.shownSections[place];

    // The clamp keeps the result at most the section count.
    return juce::jlimit (0, n, layout.shownSections.back() + 1);
}

//==============================================================================
juce::String SectionStripComponent::getSectionLabel (const SongMode::ProjectSection& section, int sectionIndex)
{
    const auto name = section.name.trim();
    // Blank or whitespace-only names fall back to a 1-based label, for example "Section 3" for
    // index 2.
    return name.isNotEmpty() ? name : "Section " + juce::String (sectionIndex + 1);
}

int SectionStripComponent::getSectionLengthBars (const SongMode::ProjectSection& section)
{
    // One pass of a pattern lasts four beats, one bar.
    return juce::roundToInt (SongMode::getSectionLengthBeats (section) / SongMode::beatsPerPatternPass);
}

juce::String SectionStripComponent::getSectionTooltip (const SongMode::ProjectSection& section)
{
    const int bars = getSectionLengthBars (section);
    const int patterns = (int) section.sequence.size();

    // Uses the untrimmed name, unlike getSectionLabel. For example: "Section: Intro | 1 bar | 3
    // patterns".
    return "Section: " + section.name + " | " + juce::String (bars) + (bars == 1 ? " bar" : " bars") + " | "
         + juce::String (patterns) + (patterns == 1 ? " pattern" : " patterns");
}

juce::String SectionStripComponent::getTooltip()
{
    if (isSection (hoveredItem))
        return getSectionTooltip (project.sections[(size_t) hoveredItem]);
    if (hoveredItem == addChipItem)
        return "Add section";
    if (hoveredItem == moreChipItem)
        return "More sections";
    return {};
}

//==============================================================================
void SectionStripComponent::mouseMove (const juce::MouseEvent& e)
{
    // During a drag the hover stays on the pressed chip, so its highlight and cursor do not follow
    // the pointer.
    if (isDraggingSection)
        return;

    const int item = getItemAt (e.getPosition());
    setMouseCursor (isSection (item) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    if (item != hoveredItem)
    {
        hoveredItem = item;
        repaint();
    }
}

void SectionStripComponent::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void SectionStripComponent::mouseExit (const juce::MouseEvent&)
{
    if (isDraggingSection)
        return;

    if (hoveredItem != noItem)
    {
        hoveredItem = noItem;
        repaint();
    }
}

void SectionStripComponent::mouseDown (const juce::MouseEvent& e)
{
    const int item = getItemAt (e.getPosition());

    if (item == noItem)
        return;

    if (item == addChipItem)
    {
        // The "+" chip responds only to the left button; a right click on it does nothing.
        if (e.mods.isLeftButtonDown())
            if (const auto callback = onAddSection)
                callback();
        return;
    }

    if (item == moreChipItem)
    {
        if (e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
            showOverflowMenu();
        return;
    }

    // Any earlier press or drag state is cleared before this press is classified.
    pressedSection = dragInsertionIndex = -1;
    isDraggingSection = false;

    if (! isSection (item))
        return;

    if (e.mods.isRightButtonDown())
    {
        // A right click opens the menu without recording a press, so no drag or selection can
        // follow.
        showSectionMenu (item);
    }
    else if (e.mods.isLeftButtonDown())
    {
        // The left press only records the section. Selection happens in mouseUp, and only if no
        // drag started.
        pressedSection = dragInsertionIndex = item;
        hoveredItem = item;
        dragPosition = e.getPosition().toFloat();
        repaint();
    }
}

void SectionStripComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! isSection (pressedSection))
        return;

    if (! isDraggingSection)
    {
        // Small jitters under the threshold leave the press as a click.
        if (e.getDistanceFromDragStart() <= ChipRowLook::dragThreshold)
            return;

        isDraggingSection = true;
    }

    dragPosition = e.getPosition().toFloat();
    dragInsertionIndex = getInsertionIndexAtPosition (e.getPosition());
    repaint();
}

void SectionStripComponent::mouseUp (const juce::MouseEvent&)
{
    // The state is copied and reset before any callback, because the callback may delete the
    // strip.
    const int pressed = pressedSection;
    const int insertion = dragInsertionIndex;
    const bool wasDragging = isDraggingSection;

    isDraggingSection = false;
    pressedSection = dragInsertionIndex = -1;

    if (! wasDragging)
    {
        if (isSection (pressed) && onSectionSelected)
        {
            // The owner may rebuild or delete the strip: nothing of it is
            // touched after the call.
            const auto callback = onSectionSelected;
            callback (pressed);
            return;
        }

        repaint();
        return;
    }

    if (isSection (pressed) && onSectionMoved)
    {
        // The owner reloads the strip; the repaint only asks for one later,
        // so the dragged chip never stays faded should it not.
        repaint();
        const auto callback = onSectionMoved;
        // The insertion index counts positions in the order before the move, as
        // getInsertionIndexAtPosition returns them.
        callback (pressed, insertion);
        return;
    }

    repaint();
}

//==============================================================================
juce::PopupMenu SectionStripComponent::buildSectionMenu (int sectionIndex)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);

    if (! isSection (sectionIndex))
        return menu;

    const int currentRepeat = project.sections[(size_t) sectionIndex].repeatCount;

    juce::PopupMenu repeat;
    for (int count = Kadro::Limits::minRepeatCount; count <= Kadro::Limits::maxRepeatCount; ++count)
        repeat.addItem (repeatBaseId + count, ChipRowLook::timesSign() + juce::String (count), true, count == currentRepeat);

    menu.addItem (renameId, "Rename");
    menu.addItem (duplicateId, "Duplicate");
    menu.addSubMenu ("Repeat", repeat);
    menu.addSeparator();
    menu.addItem (clearId, "Clear / Choose One Pattern");
    // Delete is disabled when only one section exists, so the strip is never emptied from here.
    menu.addItem (deleteId, "Delete Section", sectionCount() > 1);
    return menu;
}

std::function<void (int)> SectionStripComponent::makeSectionMenuHandler (int sectionIndex)
{
    // Captured when the menu opens, so a change made while it is open is not seen. Invalid
    // sections capture 0.
    const int currentRepeat = isSection (sectionIndex) ? project.sections[(size_t) sectionIndex].repeatCount : 0;

    return [safe = juce::Component::SafePointer<SectionStripComponent> (this), sectionIndex, currentRepeat] (int result)
    {
        auto* strip = safe.getComponent();

        if (strip == nullptr || result == 0)
            return;

        // Each call may delete the strip: the callback is copied first and
        // nothing of the strip is touched after it.
        const auto raise = [sectionIndex] (const std::function<void (int)>& member)
        {
            if (const auto callback = member)
                callback (sectionIndex);
        };

        switch (result)
        {
            case renameId:    raise (strip->onRenameSection); return;
            case duplicateId: raise (strip->onDuplicateSection); return;
            case clearId:     raise (strip->onClearSection); return;
            case deleteId:    raise (strip->onDeleteSection); return;
            default: break;
        }

        // The fixed ids are handled above, before the subtraction. The range check drops any other
        // result.
        const int count = result - repeatBaseId;

        if (count >= Kadro::Limits::minRepeatCount && count <= Kadro::Limits::maxRepeatCount && count != currentRepeat)
            if (const auto callback = strip->onRepeatCountChanged)
                callback (sectionIndex, count);
    };
}

std::vector<int> SectionStripComponent::getHiddenSections() const
{
    const auto layout = getLayout();
    std::vector<int> hidden;

    for (int i = 0; i < sectionCount(); ++i)
        if (std::find (layout.shownSections.begin(), layout.shownSections.end(), i) == layout.shownSections.end())
            hidden.push_back (i);

    return hidden;
}

juce::PopupMenu SectionStripComponent::buildOverflowMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);

    const auto hidden = getHiddenSections();
    const int active = clampedActiveSection();

    for (size_t j = 0; j < hidden.size(); ++j)
    {
        const int section = hidden[j];
        // Ids start at 1 because 0 means the menu was dismissed. The active section is ticked.
        menu.addItem ((int) j + 1, getSectionLabel (project.sections[(size_t) section], section), true, section == active);
    }

    return menu;
}

std::function<void (int)> SectionStripComponent::makeOverflowMenuHandler()
{
    // The hidden list is captured when the menu opens, so item ids map to the same sections the
    // menu showed.
    return [safe = juce::Component::SafePointer<SectionStripComponent> (this), hidden = getHiddenSections()] (int result)
    {
        auto* strip = safe.getComponent();

        if (strip == nullptr || result < 1 || result > (int) hidden.size())
            return;

        if (const auto callback = strip->onSectionSelected)
            callback (hidden[(size_t) result - 1]);
    };
}

juce::Rectangle<int> SectionStripComponent::chipScreenArea (int sectionIndex) const
{
    const auto layout = getLayout();
    const auto found = std::find (layout.shownSections.begin(), layout.shownSections.end(), sectionIndex);

    // A section without a chip anchors its menu to a 1 px wide area at the strip's left edge.
    if (found == layout.shownSections.end())
        return localAreaToGlobal (juce::Rectangle<int> (0, 0, 1, getHeight()));

    const auto x = layout.chipX ((int) (found - layout.shownSections.begin()));
    return localAreaToGlobal (juce::Rectangle<float> (x, 0.0f, layout.chipWidth, (float) getHeight())).getSmallestIntegerContainer();
}

void SectionStripComponent::showSectionMenu (int sectionIndex)
{
    if (! isSection (sectionIndex))
        return;

    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (chipScreenArea (sectionIndex));
    buildSectionMenu (sectionIndex).showMenuAsync (mirale::PopupMenuPlacement::placeWithinEditor (options),
                                                   makeSectionMenuHandler (sectionIndex));
}

void SectionStripComponent::showOverflowMenu()
{
    // A single section in a strip too narrow for it shows the More chip with nothing hidden. In
    // that case no menu opens.
    if (getHiddenSections().empty())
        return;

    const auto layout = getLayout();
    const auto area = localAreaToGlobal (juce::Rectangle<float> (layout.moreChipX(), 0.0f, moreChipWidth, (float) getHeight()))
                          .getSmallestIntegerContainer();
    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area);
    buildOverflowMenu().showMenuAsync (mirale::PopupMenuPlacement::placeWithinEditor (options), makeOverflowMenuHandler());
}
