/*
 * Implements a full-window overlay: a dialog with the saved-project list on the left and name and
 * description fields on the right. The owner feeds it data through setProjectsKeepingSelection and
 * setCurrentProject. User actions go through the handle methods into the owner's callbacks. A
 * pending question is held in confirmationOpen and pendingConfirmAction; while it is set, Save,
 * Load and Delete give way to Confirm and Cancel, so every change to it is followed by
 * updateControls and resized. Layout is computed by the pure getLayout, which both resized and
 * paint call, so the drawn dialog and the child bounds always agree. List buttons and unsaved
 * markers are rebuilt together in two arrays that share indices.
 */
#include "ProjectLibraryOverlay.h"

#include "ui/KadroUi.h"

namespace
{
// True only when Shift, Ctrl and Alt are all up; keyPressed returns false for any other key,
// leaving it unhandled.
bool isPlainKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}

// The three bytes are read as UTF-8, so they form one character rather than three.
const juce::String unsavedMarkerText { juce::CharPointer_UTF8 ("\xe2\x97\x8f") }; // ●

// The unsaved marker sits 2 px inside the right end of its 16 px square; the
// name keeps 4 px clear of it.
constexpr int markerSize = 16;
constexpr int markerInset = 2;
constexpr int nameGapToMarker = 4;

// The name's area inside a list button's bounds: kept clear of the marker on
// the right and as far from the left end, and 4 px from top and bottom as
// the inherited button look does.
juce::Rectangle<int> nameAreaOf (juce::Rectangle<int> button)
{
    // Inset on each side is 2 + 16 + 4 = 22, capped at half the width so both sides together never
    // exceed it. For example, a 202 px button keeps a 158 px name area, while a 40 px button gets
    // a side of 20 and an empty area.
    const int side = juce::jmin (markerInset + markerSize + nameGapToMarker, button.getWidth() / 2);
    // The vertical inset is likewise capped at half the height, so a very short button yields an
    // empty area rather than an inverted one.
    return button.reduced (side, juce::jmin (4, button.getHeight() / 2));
}

// A list button: the inherited look draws its background, and its text as
// that look lays out button texts (centred, up to two lines, squeezed, then
// cut with an ellipsis), only within the name's area, so a long name ends
// before the unsaved marker laid over the button's right end.
class ProjectListButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    // Replaces the look's own text drawing so the name can be confined to nameAreaOf instead of
    // the full button.
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        auto& lookAndFeel = getLookAndFeel();
        // The background colour follows the toggle state, as the inherited look picks it.
        lookAndFeel.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId),
                                          shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

        const auto area = nameAreaOf (getLocalBounds());
        // A button 44 px wide or narrower has no room for a name, so only its background is drawn.
        if (area.isEmpty())
            return;

        g.setFont (lookAndFeel.getTextButtonFont (*this, getHeight()));
        g.setColour (findColour (getToggleState() ? textColourOnId : textColourOffId)
                         .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        // Draws at most two lines; drawFittedText squeezes the text and then ends it with an
        // ellipsis when it still does not fit.
        g.drawFittedText (getButtonText(), area, juce::Justification::centred, 2);
    }
};
} // namespace

ProjectLibraryOverlay::ProjectLibraryOverlay()
{
    // Focus lets keyPressed see Escape and Return when neither editor holds it; showOverlay and
    // openConfirmation take focus with toFront (true).
    setWantsKeyboardFocus (true);
    // Since the overlay covers its parent, clicks on the backdrop stop here instead of reaching
    // components beneath.
    setInterceptsMouseClicks (true, true);

    for (auto* label : { &nameLabel, &descriptionLabel })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (kTextSecondary));
        label->setFont (juce::Font (12.0f, juce::Font::bold));
        addAndMakeVisible (*label);
    }
    nameLabel.setText ("Name", juce::dontSendNotification);
    descriptionLabel.setText ("Description", juce::dontSendNotification);

    KadroUiColours::applyTextEditorColours (nameEditor);
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setIndents (10, 5);
    // Return in the name field acts like Save; the description field keeps Return for new lines.
    nameEditor.onReturnKey = [this] { handleSave(); };
    nameEditor.onEscapeKey = [this] { closeOverlay(); };
    addAndMakeVisible (nameEditor);

    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    KadroUiColours::applyTextEditorColours (descriptionEditor);
    descriptionEditor.setIndents (10, 6);
    KadroUiColours::applyTextEditorScrollBarColours (descriptionEditor, juce::Colour (kBorder));
    // Escape in the description field closes the whole overlay rather than only leaving the field.
    descriptionEditor.onEscapeKey = [this] { closeOverlay(); };
    addAndMakeVisible (descriptionEditor);

    setupButton (saveButton, "Save", kPrimaryButton);
    setupButton (loadButton, "Load", kPrimaryButton);
    setupButton (deleteButton, "Delete", kDangerButton);
    // Delete keeps its danger text colour, overriding the primary text colour that setupButton
    // gave it.
    deleteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (kDangerText));
    deleteButton.setColour (juce::TextButton::textColourOnId, juce::Colour (kDangerText));
    setupButton (confirmButton, "Confirm", kPrimaryButton);
    setupButton (cancelButton, "Cancel", kPanelBackground);
    setupButton (closeButton, "Close", kPanelBackground);

    saveButton.onClick = [this] { handleSave(); };
    loadButton.onClick = [this] { handleLoad(); };
    deleteButton.onClick = [this] { handleDelete(); };
    confirmButton.onClick = [this] { handleConfirm(); };
    cancelButton.onClick = [this] { handleCancel(); };
    closeButton.onClick = [this] { closeOverlay(); };

    // Only a vertical scroll bar; rows are sized to the content width, so nothing scrolls
    // sideways.
    projectViewport.setScrollBarsShown (true, false, false, false);
    projectViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (kBorder));
    // The viewport does not own the content, since projectListContent is a member of this overlay.
    projectViewport.setViewedComponent (&projectListContent, false);
    addAndMakeVisible (projectViewport);

    // No web address: a click only raises onOpenFolder.
    openFolderLink.setButtonText ("Open Projects Folder");
    openFolderLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (kAccent));
    openFolderLink.setFont (juce::Font (11.5f, juce::Font::underlined), false,
                            juce::Justification::centredRight);
    openFolderLink.setTooltip ("Open the project folder in your file manager");
    openFolderLink.onClick = [this]
    {
        // The callback is copied before it is called, so it stays alive even if it reassigns
        // onOpenFolder.
        if (const auto callback = onOpenFolder)
            callback();
    };
    addAndMakeVisible (openFolderLink);

    emptyLabel.setText ("No saved projects", juce::dontSendNotification);
    // 0xb8 is 184 of 255, about 72% opacity.
    emptyLabel.setColour (juce::Label::textColourId, juce::Colour (kTextSecondary).withAlpha ((juce::uint8) 0xb8));
    emptyLabel.setJustificationType (juce::Justification::centred);
    // Added hidden; updateControls decides whether this and the confirmation controls below are
    // shown.
    addChildComponent (emptyLabel);

    confirmationLabel.setColour (juce::Label::textColourId, juce::Colour (kTextPrimary));
    confirmationLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    confirmationLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (confirmationLabel);
    addChildComponent (confirmButton);
    addChildComponent (cancelButton);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (kAccent));
    statusLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (statusLabel);

    // Syncs visibility and enabled states with the still-empty list and the closed question.
    updateControls();
}

ProjectLibraryOverlay::~ProjectLibraryOverlay()
{
    // A pending question is dropped unrun.
    pendingConfirmAction = nullptr;
    unsavedMarkers.clear();
    projectButtons.clear();
}

void ProjectLibraryOverlay::setupButton (juce::TextButton& button, const juce::String& text, juce::uint32 colour)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    // The on colour is 6% brighter; both text colours are the same, so toggling changes only the
    // fill.
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colour).brighter (0.06f));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (kTextPrimary));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (kTextPrimary));
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Every button starts visible; updateControls hides the ones that do not belong to the current
    // state.
    addAndMakeVisible (button);
}

//==============================================================================
void ProjectLibraryOverlay::showOverlay()
{
    // Without a parent the current bounds are kept.
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());

    setVisible (true);
    toFront (true);
    // Called explicitly because setBounds only triggers resized when the size changes, and the
    // layout also depends on confirmationOpen.
    resized();
    repaint();
}

void ProjectLibraryOverlay::setProjectsKeepingSelection (std::vector<ProjectEntry> newProjects,
                                                         const juce::String& selectedPath)
{
    projects = std::move (newProjects);
    // Reset first, so an empty or unmatched path leaves nothing selected.
    selectedIndex = -1;

    // Matching by full path keeps the selection across reordering: if the selected file moves from
    // index 0 to index 3 in the new list, selectedIndex becomes 3.
    if (selectedPath.isNotEmpty())
        for (size_t i = 0; i < projects.size(); ++i)
            if (projects[i].file.getFullPathName() == selectedPath)
            {
                selectedIndex = (int) i;
                break;
            }

    // Order matters: the buttons must exist before colours are set, and colours read selectedIndex
    // and currentProjectPath, which are already final here.
    rebuildProjectButtons();
    updateProjectButtonColours();
    resized();
    // Overwrites whatever the user had typed in both fields with the selected entry's values, or
    // clears them.
    prefillFieldsFromSelection();
    updateControls();
}

void ProjectLibraryOverlay::setCurrentProject (const juce::File& file, bool hasUnsavedChanges)
{
    // A file that no longer exists counts as no open project, and a project with no path is never
    // marked dirty.
    const auto path = file.existsAsFile() ? file.getFullPathName() : juce::String();
    const bool dirty = path.isNotEmpty() && hasUnsavedChanges;

    // Skips the relayout and repaint when neither the path nor the dirty flag changed.
    if (path == currentProjectPath && dirty == currentProjectDirty)
        return;

    currentProjectPath = path;
    currentProjectDirty = dirty;
    updateProjectButtonColours();
    updateControls();
    resized();
    repaint();
}

//==============================================================================
void ProjectLibraryOverlay::rebuildProjectButtons()
{
    // Both arrays are cleared and refilled together so that markers[j] always belongs to
    // buttons[j].
    unsavedMarkers.clear();
    projectButtons.clear();
    projectListContent.removeAllChildren();

    for (size_t i = 0; i < projects.size(); ++i)
    {
        auto* button = projectButtons.add (new ProjectListButton (projects[i].name));
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // Captures the index, not the entry; buttons are rebuilt on every list change, so the
        // index always refers to the current projects vector.
        button->onClick = [this, index = (int) i] { selectProject (index); };
        projectListContent.addAndMakeVisible (button);

        auto* marker = unsavedMarkers.add (new juce::Label ({}, unsavedMarkerText));
        marker->setColour (juce::Label::textColourId, juce::Colour (kWarningText));
        marker->setFont (juce::Font (14.0f));
        marker->setJustificationType (juce::Justification::centred);
        // The marker ignores clicks, so a click on its square still reaches the button beneath it.
        marker->setInterceptsMouseClicks (false, false);
        marker->setBorderSize ({});
        // Hidden until updateProjectButtonColours shows it for the open project.
        projectListContent.addChildComponent (marker);
    }

    layoutProjectButtons();
}

void ProjectLibraryOverlay::layoutProjectButtons()
{
    // Before the first resized this is 0, and the jmax (1, ...) calls keep every width at least 1
    // px.
    const int viewportWidth = projectViewport.getWidth();

    for (int j = 0; j < projectButtons.size(); ++j)
    {
        projectButtons[j]->setBounds (getProjectButtonBounds (j, viewportWidth));
        unsavedMarkers[j]->setBounds (getMarkerBounds (j, viewportWidth));
    }

    // Content is as wide as a row, 18 px narrower than the viewport. It is 34 px tall per row and
    // never shorter than the viewport: 5 projects give 170 px, which grows to 405 px in a 405 px
    // viewport.
    projectListContent.setSize (juce::jmax (1, viewportWidth - 18),
                                juce::jmax (34 * projectButtons.size(), projectViewport.getHeight()));
}

void ProjectLibraryOverlay::updateProjectButtonColours()
{
    const juce::Colour accent (kAccent);

    for (int j = 0; j < projectButtons.size(); ++j)
    {
        auto& button = *projectButtons[j];
        // The bounds check guards against projects and projectButtons ever differing in length.
        const bool current = currentProjectPath.isNotEmpty()
                             && j < (int) projects.size()
                             && projects[(size_t) j].file.getFullPathName() == currentProjectPath;
        const bool selected = j == selectedIndex;

        juce::Colour fill, onFill, text;

        if (current)
        {
            // The open project's row is tinted with the accent colour: alpha 0x4c (76) when also
            // selected, 0x33 (51) otherwise, and 0x5c (92) for the on state.
            fill = accent.withAlpha ((juce::uint8) (selected ? 0x4c : 0x33));
            onFill = accent.withAlpha ((juce::uint8) 0x5c);
            text = juce::Colour (kTextStrong);
        }
        else if (selected)
        {
            // Fill and on-fill are equal, so the toggle state does not change these rows' look.
            fill = onFill = juce::Colour (kSelectedBackground);
            text = juce::Colour (kTextStrong);
        }
        else
        {
            fill = onFill = juce::Colour (kPanelBackground);
            text = juce::Colour (kTextPrimary);
        }

        button.setColour (juce::TextButton::buttonColourId, fill);
        button.setColour (juce::TextButton::buttonOnColourId, onFill);
        button.setColour (juce::TextButton::textColourOnId, text);
        button.setColour (juce::TextButton::textColourOffId, text);

        auto& marker = *unsavedMarkers[j];
        // The marker appears only on the open project's row, and only while that project has
        // unsaved changes.
        marker.setVisible (currentProjectDirty && current);
        if (marker.isVisible())
            marker.toFront (false);
    }
}

void ProjectLibraryOverlay::updateControls()
{
    const bool listEmpty = projects.empty();
    const bool asking = confirmationOpen;

    // The empty label takes the viewport's place, in the same bounds, when there are no projects.
    projectViewport.setVisible (! listEmpty);
    emptyLabel.setVisible (listEmpty);

    // While a question is open, Save is hidden and both editors are disabled, so the fields cannot
    // change under it.
    saveButton.setVisible (! asking);
    saveButton.setEnabled (! asking);
    nameEditor.setEnabled (! asking);
    descriptionEditor.setEnabled (! asking);

    for (auto* button : { &loadButton, &deleteButton })
    {
        button->setVisible (! asking);
        // Load and Delete are enabled only with a valid selection, independent of their
        // visibility.
        button->setEnabled (hasSelection());
    }

    confirmationLabel.setVisible (asking);
    confirmButton.setVisible (asking);
    cancelButton.setVisible (asking);
}

bool ProjectLibraryOverlay::hasSelection() const
{
    // Holds for 0 <= selectedIndex < size, so -1 or a stale index gives false.
    return juce::isPositiveAndBelow (selectedIndex, (int) projects.size());
}

void ProjectLibraryOverlay::prefillFieldsFromSelection()
{
    if (hasSelection())
    {
        // Passing false sets the text without sending change notifications.
        nameEditor.setText (projects[(size_t) selectedIndex].name, false);
        descriptionEditor.setText (projects[(size_t) selectedIndex].description, false);
    }
    else
    {
        nameEditor.setText ({}, false);
        descriptionEditor.setText ({}, false);
    }
}

void ProjectLibraryOverlay::setStatus (const juce::String& text, juce::uint32 colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (colour));
}

void ProjectLibraryOverlay::dropPendingQuestion()
{
    // Only clears the state; callers must run updateControls, and resized where the layout
    // changes.
    confirmationOpen = false;
    pendingConfirmAction = nullptr;
}

//==============================================================================
void ProjectLibraryOverlay::selectProject (int index)
{
    // The index is not range-checked here; hasSelection guards every later use.
    selectedIndex = index;
    // Clicking a row abandons a pending question without running it.
    dropPendingQuestion();
    updateControls();
    resized();
    repaint();
    // Discards any typing in the fields in favour of the clicked entry's values.
    prefillFieldsFromSelection();
    updateProjectButtonColours();
    updateControls();
}

void ProjectLibraryOverlay::handleSave()
{
    // While asking, Save and Load do nothing; only Confirm or Cancel proceed.
    if (confirmationOpen)
        return;

    // Surrounding whitespace is trimmed, so a name of "   " counts as empty.
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
    {
        setStatus ("Name cannot be empty.", kDangerText);
        return;
    }

    const auto description = descriptionEditor.getText().trim();
    // No status is set on success; the owner writes the outcome.
    if (const auto callback = onSave)
        callback (name, description);
}

void ProjectLibraryOverlay::handleLoad()
{
    if (confirmationOpen)
        return;

    if (! hasSelection())
    {
        setStatus ("Choose a project first.", kDangerText);
        return;
    }

    // The file is copied out before the callback, which may replace projects.
    const auto file = projects[(size_t) selectedIndex].file;
    if (const auto callback = onLoad)
        callback (file);
}

void ProjectLibraryOverlay::handleDelete()
{
    if (confirmationOpen)
        return;

    if (! hasSelection())
    {
        setStatus ("Choose a project first.", kDangerText);
        return;
    }

    // This reference is only used before openConfirmation returns; the action keeps its own copy
    // of the file.
    const auto& entry = projects[(size_t) selectedIndex];

    // The file is captured now: the list may be refreshed before the answer.
    auto action = [safe = juce::Component::SafePointer<ProjectLibraryOverlay> (this), file = entry.file]
    {
        if (auto* overlay = safe.getComponent())
            if (const auto callback = overlay->onDelete)
                callback (file);
    };

    openConfirmation ("Delete \"" + entry.name + "\" from the local project library?", "Delete", std::move (action),
                      true);
}

void ProjectLibraryOverlay::openConfirmation (const juce::String& message, const juce::String& confirmText,
                                              std::function<void()> action, bool danger)
{
    confirmationOpen = true;
    confirmationLabel.setText (message, juce::dontSendNotification);
    confirmButton.setButtonText (confirmText);

    // kDangerButton and kPrimaryButton have the same value, so only the text colour tells a
    // dangerous question apart.
    const juce::Colour fill (danger ? kDangerButton : kPrimaryButton);
    const juce::Colour text (danger ? kDangerText : kTextPrimary);
    confirmButton.setColour (juce::TextButton::buttonColourId, fill);
    confirmButton.setColour (juce::TextButton::buttonOnColourId, fill.brighter (0.06f));
    confirmButton.setColour (juce::TextButton::textColourOffId, text);
    confirmButton.setColour (juce::TextButton::textColourOnId, text);

    // Replaces any earlier pending action without running it.
    pendingConfirmAction = std::move (action);
    // Clears the previous outcome so it does not sit beside the question.
    setStatus ({}, kAccent);

    updateControls();
    // Covers the parent as showOverlay does, since a question may be asked while the overlay is
    // hidden.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    setVisible (true);
    toFront (true);
    // The layout differs while asking: Save, Load and Delete get empty bounds and the description
    // field shrinks.
    resized();
    repaint();
}

void ProjectLibraryOverlay::handleConfirm()
{
    confirmationOpen = false;
    auto action = std::move (pendingConfirmAction);
    // A moved-from std::function is left in an unspecified state, so it is cleared explicitly.
    pendingConfirmAction = nullptr;
    updateControls();
    resized();
    repaint();

    // The question is gone before the action runs, so it may ask another.
    if (action)
        action();
}

void ProjectLibraryOverlay::handleCancel()
{
    dropPendingQuestion();
    updateControls();
    resized();
    repaint();
}

void ProjectLibraryOverlay::closeOverlay()
{
    // Closing drops a pending question unrun but keeps the list, selection and field text.
    dropPendingQuestion();
    updateControls();
    setVisible (false);
}

bool ProjectLibraryOverlay::keyPressed (const juce::KeyPress& key)
{
    if (! isPlainKey (key))
        return false;

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        // Escape first dismisses a question; a second Escape closes the overlay.
        if (confirmationOpen)
            handleCancel();
        else
            closeOverlay();
        return true;
    }

    // Return confirms only while a question is open; otherwise it is left to whichever component
    // wants it.
    if (key.isKeyCode (juce::KeyPress::returnKey) && confirmationOpen)
    {
        handleConfirm();
        return true;
    }

    return false;
}

//==============================================================================
ProjectLibraryOverlay::Layout ProjectLibraryOverlay::getLayout (int width, int height, bool questionOpen)
{
    Layout layout;

    // The dialog keeps a 40 px margin on each side, clamped to 320..700 by 300..520. A 1000 x 600
    // overlay gives 700 x 520 at (150, 40); below 400 px wide the dialog overhangs and x goes
    // negative.
    const int dw = juce::jlimit (320, 700, width - 80);
    const int dh = juce::jlimit (300, 520, height - 80);
    const int x = (width - dw) / 2;
    const int y = (height - dh) / 2;

    layout.dialog = { x, y, dw, dh };
    layout.header = { x, y, dw, 55 };
    layout.title = { x + 25, y, dw - 50, 55 };
    layout.projectsLabel = { x + 22, y + 73, 220, 16 };
    // Height is never negative; paint skips the divider when it is 0.
    layout.divider = { x + 252, y + 78, 1, juce::jmax (0, dh - 100) };

    const int headerY = y + 16;
    layout.closeButton = { x + dw - 89, headerY, 64, 23 };
    // Save narrows on small dialogs: at dw 320 it is 54 px.
    const int saveWidth = juce::jmin (60, dw - 266);

    // With a question open these three rectangles stay empty, so resized gives the buttons zero
    // size.
    if (! questionOpen)
    {
        layout.deleteButton = { x + dw - 165, headerY, 68, 23 };
        layout.loadButton = { x + dw - 233, headerY, 60, 23 };
        // Right to left, Close, Delete, Load and Save sit 8 px apart; Save's right edge is at dw -
        // 241.
        layout.saveButton = { x + dw - 241 - saveWidth, headerY, saveWidth, 23 };
    }

    // The link shares the row of the PROJECTS label and ends at x + 242, the viewport's right
    // edge.
    layout.openFolderLink = { x + 116, y + 73, 126, 24 };
    layout.projectViewport = { x + 22, y + 97, 220, dh - 115 };

    // Fields begin 10 px right of the divider at x + 252 and leave a 22 px margin at the right
    // edge of the dialog.
    const int fieldX = x + 262;
    const int fieldWidth = dw - 284;
    layout.nameLabel = { fieldX, y + 77, fieldWidth, 18 };
    layout.nameEditor = { fieldX, y + 99, fieldWidth, 32 };
    layout.descriptionLabel = { fieldX, y + 141, fieldWidth, 18 };
    // At dh 520 the field is 309 px tall, ending 8 px above the status line; with a question open
    // it is 221 px, ending 12 px above the confirmation label.
    layout.descriptionEditor = { fieldX, y + 163, fieldWidth, questionOpen ? dh - 299 : dh - 211 };
    layout.statusLabel = { fieldX, y + dh - 40, fieldWidth, 22 };

    if (questionOpen)
    {
        // At dw 700 the field width is 416 and Cancel is 203 px. Confirm starts 10 px after it, at
        // x + 475, and is also 203 px, ending flush with the fields at x + 678.
        const int cancelWidth = juce::jmin ((dw - 294) / 2, fieldWidth);
        layout.confirmationLabel = { fieldX, y + dh - 124, fieldWidth, 30 };
        layout.cancelButton = { fieldX, y + dh - 83, cancelWidth, 30 };
        layout.confirmButton = { x + 272 + cancelWidth, y + dh - 83, dw - 294 - cancelWidth, 30 };
    }

    return layout;
}

juce::Rectangle<int> ProjectLibraryOverlay::getProjectButtonBounds (int index, int viewportWidth)
{
    // Rows are 28 px tall on a 34 px pitch, so index 2 starts at y 68.
    return { 0, 34 * index, juce::jmax (1, viewportWidth - 18), 28 };
}

juce::Rectangle<int> ProjectLibraryOverlay::getMarkerBounds (int index, int viewportWidth)
{
    const int listWidth = juce::jmax (1, viewportWidth - 18);
    // The marker sits 2 px below the row's top and 2 px from its right end: a 220 px viewport
    // gives a 202 px row and a marker at x 184.
    return { listWidth - markerInset - markerSize, 34 * index + 2, markerSize, markerSize };
}

juce::Rectangle<int> ProjectLibraryOverlay::getProjectNameBounds (int index, int viewportWidth)
{
    return nameAreaOf (getProjectButtonBounds (index, viewportWidth));
}

void ProjectLibraryOverlay::resized()
{
    // Uses the same layout as paint, with the variant chosen by confirmationOpen.
    const auto layout = getLayout (getWidth(), getHeight(), confirmationOpen);

    closeButton.setBounds (layout.closeButton);
    deleteButton.setBounds (layout.deleteButton);
    loadButton.setBounds (layout.loadButton);
    saveButton.setBounds (layout.saveButton);
    openFolderLink.setBounds (layout.openFolderLink);
    projectViewport.setBounds (layout.projectViewport);
    // Shares the viewport's bounds; updateControls shows only one of the two.
    emptyLabel.setBounds (layout.projectViewport);
    nameLabel.setBounds (layout.nameLabel);
    nameEditor.setBounds (layout.nameEditor);
    descriptionLabel.setBounds (layout.descriptionLabel);
    descriptionEditor.setBounds (layout.descriptionEditor);
    statusLabel.setBounds (layout.statusLabel);
    confirmationLabel.setBounds (layout.confirmationLabel);
    cancelButton.setBounds (layout.cancelButton);
    confirmButton.setBounds (layout.confirmButton);

    // Runs after the viewport has its new bounds, because row widths come from its width.
    layoutProjectButtons();
}

void ProjectLibraryOverlay::paint (juce::Graphics& g)
{
    const auto layout = getLayout (getWidth(), getHeight(), confirmationOpen);
    const auto dialog = layout.dialog.toFloat();

    // The translucent backdrop covers the whole overlay, dimming the parent behind it.
    g.fillAll (juce::Colour (kOverlayBackground));

    g.setColour (juce::Colour (kDialogBackground));
    g.fillRoundedRectangle (dialog, 6.0f);

    g.setColour (juce::Colour (kDialogHeader));
    g.fillRoundedRectangle (layout.header.toFloat(), 6.0f);
    // Squares off the header's lower rounded corners: it runs from y + 6 down to y + 55, the
    // header's bottom.
    g.fillRect (layout.dialog.getX(), layout.dialog.getY() + 6, layout.dialog.getWidth(), 49);

    const juce::Font titleFont (24.0f, juce::Font::bold);
    g.setColour (juce::Colour (kTextPrimary));
    g.setFont (titleFont);
    g.drawText (title, layout.title, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (kTextSecondary));
    // The PROJECTS label reuses the bold title font at 10.5 px.
    g.setFont (titleFont.withHeight (10.5f));
    g.drawText ("PROJECTS", layout.projectsLabel, juce::Justification::centredLeft, true);

    if (layout.divider.getHeight() > 0)
    {
        g.setColour (juce::Colour (kBorder).withAlpha ((juce::uint8) 0x47));
        g.fillRect (layout.divider);
    }

    g.setColour (juce::Colour (kBorder));
    // The 2 px border is drawn on a rectangle 1 px smaller, so the stroke stays inside the filled
    // dialog.
    g.drawRoundedRectangle (dialog.reduced (1.0f), 6.0f, 2.0f);
}
