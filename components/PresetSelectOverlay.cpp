/*
 * Shows a pattern browser with a category column, a Recent button, a search box and a list of
 * pattern buttons. open stores the sections, the recent entries and the current pattern, then
 * picks the view; rebuildPatternButtons fills visibleEntries from exactly one source: the recent
 * list, the selected section, or a search across all sections. The highlight is kept both as a row
 * and as a global index, so it survives rebuilds. Choosing a pattern hides the browser before
 * onPatternChosen runs. User patterns get a right-click menu that leads to the rename or delete
 * callback.
 */
#include "PresetSelectOverlay.h"

#include "pluginkit/ui/PopupMenuPlacement.h"
#include "ui/KadroUi.h"

namespace
{
// The browser's keys count only without Shift, Ctrl or Alt.
bool isPlainKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}
} // namespace

PresetSelectOverlay::PresetSelectOverlay()
{
    // Focus on the overlay itself lets keyPressed handle Escape, Return and the arrow keys.
    setWantsKeyboardFocus (true);

    closeButton.setButtonText ("Close");
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff24273a));
    closeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff343a50));
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffa5adcb));
    closeButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffa5adcb));
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Close only hides the browser; the search text and view stay for the next open.
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    recentButton.setButtonText ("Recent");
    recentButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    recentButton.onClick = [this] { showRecent(); };
    // The button stays disabled until open supplies a non-empty recent list.
    recentButton.setEnabled (false);
    addAndMakeVisible (recentButton);

    KadroUiColours::applyTextEditorColours (searchBox);
    searchBox.setMultiLine (false);
    searchBox.setReturnKeyStartsNewLine (false);
    searchBox.setIndents (10, 5);
    searchBox.setTextToShowWhenEmpty ("Search patterns...", juce::Colour (searchHintColour));
    searchBox.onTextChange = [this] { searchTextChanged(); };
    // Return, Escape, Up and Down in the search box go to the browser's key
    // listener first (see keyPressed below).
    searchBox.addKeyListener (this);
    addAndMakeVisible (searchBox);

    menuLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff11111b));
    menuLookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffcad3f5));
    menuLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff30364a));
    menuLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff4f7ff));

    for (auto* viewport : { &categoryViewport, &patternViewport })
    {
        // Each viewport shows a vertical scroll bar only; a horizontal one is neither shown nor
        // allowed.
        viewport->setScrollBarsShown (true, false, false, false);
        viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (panelOutlineColour));
        addAndMakeVisible (*viewport);
    }
    // Passing false means the viewports do not delete these member contents.
    categoryViewport.setViewedComponent (&categoryContent, false);
    patternViewport.setViewedComponent (&patternContent, false);

    emptyLabel.setText ("No matching patterns", juce::dontSendNotification);
    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.setColour (juce::Label::textColourId, juce::Colour (0xffa5adcb));
    emptyLabel.setInterceptsMouseClicks (false, false);
    // The label is added hidden and is shown only when the list has no buttons.
    addChildComponent (emptyLabel);

    updateRecentButtonColours();
}

PresetSelectOverlay::~PresetSelectOverlay()
{
    searchBox.removeKeyListener (this);
    // The buttons use buttonLookAndFeel. Clearing them in the body removes them before any member
    // is destroyed.
    patternButtons.clear();
    sectionButtons.clear();
}

//==============================================================================
void PresetSelectOverlay::open (std::vector<Section> newSections, std::vector<PatternEntry> newRecentEntries,
                                int newCurrentGlobalIndex, const juce::String& newTitle)
{
    recentEntries = std::move (newRecentEntries);
    sections = std::move (newSections);
    currentGlobalIndex = newCurrentGlobalIndex;
    title = newTitle;
    notice.clear();

    currentSectionIndex = -1;
    // The outer condition ends the scan once a section holding the current pattern is found. The
    // result is -1 when no section holds it.
    for (size_t i = 0; i < sections.size() && currentSectionIndex < 0; ++i)
        for (const auto& entry : sections[i].entries)
            if (entry.globalIndex == currentGlobalIndex)
            {
                currentSectionIndex = (int) i;
                break;
            }

    if (searchBox.getText().trim().isNotEmpty())
    {
        // The search from the last opening stays in force.
        showingRecent = false;
    }
    else if (! (showingRecent && ! recentEntries.empty()))
    {
        showingRecent = false;
        highlightedGlobalIndex = currentGlobalIndex;
        selectedSectionIndex = (currentSectionIndex < 0 && ! sections.empty()) ? 0 : currentSectionIndex;
    }

    rebuildSectionButtons();
    rebuildPatternButtons();

    recentButton.setEnabled (! recentEntries.empty());
    updateRecentButtonColours();

    setVisible (true);
    toFront (true);
    // Layout runs now so the buttons have positions before the centring calls below.
    resized();

    centreSelectedCategory();
    centreHighlightedRow();

    // With focus in the search box, typing filters at once and the browser keys arrive through the
    // key listener.
    searchBox.grabKeyboardFocus();
    repaint();
}

//==============================================================================
void PresetSelectOverlay::rebuildSectionButtons()
{
    sectionButtons.clear();
    categoryContent.removeAllChildren();

    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto* button = sectionButtons.add (new juce::TextButton (sections[i].name));
        button->setLookAndFeel (&buttonLookAndFeel);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The index is captured by value, so each button selects its own section.
        button->onClick = [this, index = (int) i] { selectCategory (index); };
        categoryContent.addAndMakeVisible (button);
    }

    updateSectionButtonColours();
    layoutSectionButtons();
}

juce::String PresetSelectOverlay::getButtonText (const PatternEntry& entry) const
{
    // Recent and search lists mix sections, so entries get a prefix, as in "Rock - Beat 1".
    const bool labelled = showingRecent || searchBox.getText().trim().isNotEmpty();

    if (! labelled || entry.sectionName.isEmpty())
        return entry.name;

    return entry.sectionName + " - " + entry.name;
}

void PresetSelectOverlay::rebuildPatternButtons()
{
    patternButtons.clear();
    patternContent.removeAllChildren();
    visibleEntries.clear();

    // Because the search is trimmed, text made only of spaces counts as no search.
    const auto search = searchBox.getText().trim();

    if (showingRecent)
    {
        visibleEntries = recentEntries;
    }
    else if (search.isEmpty())
    {
        // A section index of -1 or one out of range leaves the list empty.
        if (juce::isPositiveAndBelow (selectedSectionIndex, (int) sections.size()))
            visibleEntries = sections[(size_t) selectedSectionIndex].entries;
    }
    else
    {
        for (const auto& section : sections)
            for (const auto& entry : section.entries)
                if ((entry.sectionName + " " + entry.name).containsIgnoreCase (search))
                    visibleEntries.push_back (entry);
    }

    // The highlight falls back from the previous highlight to the current pattern, then to the
    // first row, and is -1 when the list is empty. The global index is then read back from that
    // row.
    highlightedRow = findFirstRow (highlightedGlobalIndex);
    if (highlightedRow < 0)
        highlightedRow = findFirstRow (currentGlobalIndex);
    if (highlightedRow < 0)
        highlightedRow = visibleEntries.empty() ? -1 : 0;
    highlightedGlobalIndex = highlightedRow >= 0 ? visibleEntries[(size_t) highlightedRow].globalIndex : -1;

    for (const auto& entry : visibleEntries)
    {
        auto* button = new PatternButton();
        patternButtons.add (button);
        button->setButtonText (getButtonText (entry));
        button->setLookAndFeel (&buttonLookAndFeel);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->isUser = entry.isUser;
        button->getProperties().set ("hasUserBadge", entry.isUser);

        const int globalIndex = entry.globalIndex;
        // Only user patterns get a right-click handler.
        if (entry.isUser)
            button->onRightClick = [this, globalIndex] { showUserPatternMenu (globalIndex); };

        button->onClick = [this, globalIndex] { choosePattern (globalIndex); };
        patternContent.addAndMakeVisible (button);
    }

    updatePatternButtonColours();
    emptyLabel.setVisible (patternButtons.isEmpty());
    layoutPatternButtons();
}

int PresetSelectOverlay::findFirstRow (int globalIndex) const
{
    // The search returns the first row showing that pattern, or -1 when none does.
    for (size_t row = 0; row < visibleEntries.size(); ++row)
        if (visibleEntries[row].globalIndex == globalIndex)
            return (int) row;
    return -1;
}

//==============================================================================
void PresetSelectOverlay::searchTextChanged()
{
    // Typing leaves the Recent view and drops the highlight, so the rebuild falls back to the
    // current pattern or the first row.
    showingRecent = false;
    highlightedGlobalIndex = -1;
    updateSectionButtonColours();
    updateRecentButtonColours();
    rebuildPatternButtons();
    centreHighlightedRow();
    repaint();
}

void PresetSelectOverlay::selectCategory (int index)
{
    // The search is cleared without a change message, so searchTextChanged does not rebuild as
    // well.
    searchBox.setText ({}, false);
    selectedSectionIndex = index;
    showingRecent = false;
    highlightedGlobalIndex = -1;
    updateSectionButtonColours();
    updateRecentButtonColours();
    rebuildPatternButtons();
    centreHighlightedRow();
    repaint();
}

void PresetSelectOverlay::showCategory (int index)
{
    // Unlike a click, this also scrolls the category column to the selected section.
    selectCategory (index);
    centreSelectedCategory();
}

void PresetSelectOverlay::showRecent()
{
    // With nothing recent, the click only returns focus to the search box.
    if (recentEntries.empty())
    {
        searchBox.grabKeyboardFocus();
        return;
    }

    searchBox.setText ({}, false);
    showingRecent = true;
    // A section index of -1 leaves no category shown as selected.
    selectedSectionIndex = -1;
    highlightedGlobalIndex = -1;
    updateSectionButtonColours();
    updateRecentButtonColours();
    rebuildPatternButtons();
    centreHighlightedRow();
    repaint();
}

//==============================================================================
void PresetSelectOverlay::choosePattern (int globalIndex)
{
    // Everything the call needs is copied first: the callback may open the
    // browser again, which replaces the callback and deletes the button
    // whose click is running.
    const int chosen = globalIndex;
    const auto callback = onPatternChosen;

    // Keeping the chosen pattern as the highlight lets a later rebuild start from it.
    highlightedGlobalIndex = chosen;
    // The browser is hidden before the callback, so a callback that reopens it is not undone
    // afterwards.
    setVisible (false);

    if (callback)
        callback (chosen);
}

void PresetSelectOverlay::chooseHighlighted()
{
    if (visibleEntries.empty())
        return;

    // A stale row is resolved with the same fallback chain that rebuildPatternButtons uses.
    if (! juce::isPositiveAndBelow (highlightedRow, (int) visibleEntries.size()))
    {
        highlightedRow = findFirstRow (highlightedGlobalIndex);
        if (highlightedRow < 0)
            highlightedRow = findFirstRow (currentGlobalIndex);
        if (highlightedRow < 0)
            highlightedRow = 0;
        highlightedGlobalIndex = visibleEntries[(size_t) highlightedRow].globalIndex;
    }

    choosePattern (visibleEntries[(size_t) highlightedRow].globalIndex);
}

void PresetSelectOverlay::moveHighlight (int direction)
{
    if (visibleEntries.empty())
        return;

    const int last = (int) visibleEntries.size() - 1;
    const bool valid = juce::isPositiveAndBelow (highlightedRow, (int) visibleEntries.size());
    int row = 0;

    // Moves are clamped, not wrapped. With 5 rows, Down on row 4 stays on 4 and Up on row 0 stays
    // on 0. An invalid highlight goes to row 0 in either direction.
    if (direction > 0)
        row = valid ? juce::jmin (highlightedRow + 1, last) : 0;
    else
        row = (valid && highlightedRow > 0) ? highlightedRow - 1 : 0;

    highlightedRow = row;
    highlightedGlobalIndex = visibleEntries[(size_t) row].globalIndex;
    updatePatternButtonColours();
    centreHighlightedRow();
    repaint();
}

//==============================================================================
bool PresetSelectOverlay::keyPressed (const juce::KeyPress& key)
{
    // Keys with modifiers return false, so they travel on to other handlers.
    if (! isPlainKey (key))
        return false;

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        setVisible (false);
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        chooseHighlighted();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::upKey))
    {
        moveHighlight (key.isKeyCode (juce::KeyPress::downKey) ? 1 : -1);
        return true;
    }

    return false;
}

bool PresetSelectOverlay::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The search box's own keys. Return and Escape are taken here rather
    // than through the text field's return and escape actions: JUCE runs
    // those later from the message queue, and runs the escape action
    // whatever modifier keys are held. Keys with Shift, Ctrl or Alt go to
    // the text field as usual (where Escape then does nothing).
    if (! isPlainKey (key))
        return false;

    if (key.isKeyCode (juce::KeyPress::escapeKey) || key.isKeyCode (juce::KeyPress::returnKey)
        || key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::upKey))
        return keyPressed (key);

    return false;
}

//==============================================================================
void PresetSelectOverlay::showNotice (const juce::String& text)
{
    notice = text;
    // Only the notice area of the layout is redrawn.
    repaint (getLayout (getWidth(), getHeight()).notice);
}

//==============================================================================
juce::PopupMenu PresetSelectOverlay::buildUserPatternMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);
    menu.addItem (renameItemId, "Rename");
    menu.addItem (deleteItemId, "Delete");
    return menu;
}

std::function<void (int)> PresetSelectOverlay::makeUserPatternMenuHandler (int globalIndex)
{
    // The menu is asynchronous, and the browser may be deleted before a choice is made. The
    // SafePointer turns that case into a no-op.
    return [safe = juce::Component::SafePointer<PresetSelectOverlay> (this), globalIndex] (int result)
    {
        auto* browser = safe.getComponent();
        if (browser == nullptr)
            return;

        // A dismissed menu (result 0) or any other id does nothing.
        if (result != renameItemId && result != deleteItemId)
            return;

        // A new try: the notice of the last one goes.
        if (browser->notice.isNotEmpty())
            browser->showNotice ({});

        // Copied before the call, which may reopen or rebuild the browser.
        const int index = globalIndex;
        const auto callback = result == renameItemId ? browser->onRenameUserPattern : browser->onDeleteUserPattern;

        if (callback)
            callback (index);
    };
}

void PresetSelectOverlay::showUserPatternMenu (int globalIndex)
{
    const int row = findFirstRow (globalIndex);
    // The row must also have a button to anchor the menu.
    if (row < 0 || row >= patternButtons.size())
        return;

    highlightedGlobalIndex = globalIndex;
    highlightedRow = row;
    updatePatternButtonColours();

    // The menu opens asynchronously at the row's button, with the result going to the handler
    // built above.
    buildUserPatternMenu().showMenuAsync (
        mirale::PopupMenuPlacement::placeWithinEditor (
            juce::PopupMenu::Options().withTargetComponent (patternButtons[row])),
        makeUserPatternMenuHandler (globalIndex));
}

//==============================================================================
void PresetSelectOverlay::PatternButton::mouseDown (const juce::MouseEvent& e)
{
    // A right press on a user pattern opens its menu instead of starting a click.
    if (e.mods.isRightButtonDown() && isUser && onRightClick)
    {
        // The flag makes the matching release end without choosing the pattern.
        swallowMouseUp = true;
        const auto callback = onRightClick;
        callback();
        return;
    }

    juce::TextButton::mouseDown (e);
}

void PresetSelectOverlay::PatternButton::mouseUp (const juce::MouseEvent& e)
{
    if (swallowMouseUp || e.mods.isRightButtonDown())
    {
        swallowMouseUp = false;
        // Nothing is chosen; the face only leaves its pressed look.
        setState (isMouseOver() ? juce::Button::buttonOver : juce::Button::buttonNormal);
        return;
    }

    juce::TextButton::mouseUp (e);
}
