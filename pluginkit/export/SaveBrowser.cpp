/*
 * Builds every child and wires its callbacks in the constructor, then starts the folder-reading
 * thread and opens the suggested file's folder. navigate is the one way the shown folder changes:
 * it checks the folder, points the directory list at it and resets selection, path field, status
 * and Up. submit and chooseNothing end the browser's part by calling a copy of onChosen with a
 * file or an empty File. Keys from every child are routed through the KeyListener to keyPressed,
 * and while a prompt is open only Escape is acted on. A right-click in the list frame opens a menu
 * that toggles hidden files.
 */
#include "SaveBrowser.h"

#include "ExportTheme.h"
#include "MidiExportHistory.h"
#include "MidiSaveFileWrite.h"

namespace mirale
{
namespace
{
constexpr int textIndentX = 10;
constexpr int textIndentY = 6;
constexpr int fileRowHeight = 28;

// Gives each text field the same inner padding, so typed text lines up across the path, name and
// folder-name fields.
void setUpTextField (juce::TextEditor& field)
{
    field.setIndents (textIndentX, textIndentY);

    // Text scrolled sideways (a long path) is cut off a few pixels inside the
    // rounded outline rather than at it.
    field.setBorder (juce::BorderSize<int> (1, 5, 1, 5));
}
} // namespace

//==============================================================================
SaveBrowser::SaveBrowser (const juce::File& suggestedFile,
                          MidiFileSaveController::Presentation presentationToUse,
                          std::function<void (juce::File)> onChosenToUse,
                          const juce::Array<juce::File>& recentFolders)
    : presentation (std::move (presentationToUse)),
      onChosen (std::move (onChosenToUse))
{
    // Tab and the arrow keys then move focus only among the browser's own children.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // addChild sets the ID and the accessible title and makes the browser a key listener of the
    // child, so shortcuts work whichever child has focus.
    addChild (titleLabel, "title");
    titleLabel.setText ("Export MIDI", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));

    addChild (descriptionLabel, "description");
    descriptionLabel.setText (presentation.title, juce::dontSendNotification);
    descriptionLabel.setColour (juce::Label::textColourId, presentation.mutedText);
    descriptionLabel.setTooltip (presentation.title);
    // A scale of 1 means the text is never squeezed. A long description is cut short, and the
    // tooltip holds all of it.
    descriptionLabel.setMinimumHorizontalScale (1.0f);

    addChild (pathField, "path");
    // navigate at the end of the constructor sets this again; this only fills the field before the
    // first scan.
    pathField.setText (suggestedFile.getParentDirectory().getFullPathName(), false);
    setUpTextField (pathField);
    pathField.setTooltip ("Folder path (Ctrl+L)");
    pathField.onReturnKey = [this] { openTypedFolder(); };

    addChild (upButton, "up");
    upButton.setButtonText ("Up");
    // At the root the parent is the folder itself; updateUpButton disables the button in that
    // case.
    upButton.onClick = [this] { navigate (currentFolder.getParentDirectory()); };

    addChild (newFolderButton, "new-folder");
    newFolderButton.setButtonText ("New Folder");
    newFolderButton.onClick = [this] { openNewFolderPrompt(); };

    addChild (fileList, "files");
    fileList.setRowHeight (fileRowHeight);
    fileList.setOutlineThickness (0);
    fileList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    fileList.addListener (this);
    // The listener is added for nested children too, so a right-click on any row reaches mouseDown
    // here.
    fileList.addMouseListener (this, true);

    addChild (sidebar, "sidebar");
    // The viewport does not own sidebarContent, which is a member and is destroyed with the
    // browser.
    sidebar.setViewedComponent (&sidebarContent, false);
    sidebar.setScrollBarsShown (true, false, false, false);
    // The button was added to the browser by addChild; adding it to sidebarContent takes it out of
    // the browser again, and its ID and key listener stay.
    moveIntoSidebar (newFolderButton);

    addChild (locationsLabel, "locations-label");
    moveIntoSidebar (locationsLabel);
    locationsLabel.setText ("LOCATIONS", juce::dontSendNotification);
    locationsLabel.setFont (juce::Font (11.0f, juce::Font::bold));

    addChild (recentLabel, "recent-label");
    moveIntoSidebar (recentLabel);
    recentLabel.setText ("RECENT EXPORTS", juce::dontSendNotification);
    recentLabel.setFont (juce::Font (11.0f, juce::Font::bold));

    // Home and Documents must be the first two location buttons: resized counts every button after
    // them as a recent folder.
    addLocation ("Home", juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    addLocation ("Documents", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));

    for (const auto& folder : recentFolders)
        addLocation (folder.getFileName(), folder);

    addChild (nameField, "filename");
    nameField.setText (suggestedFile.getFileName(), false);
    nameField.onReturnKey = [this] { submit(); };
    nameField.setTitle ("File name");
    setUpTextField (nameField);
    nameField.setTooltip ("MIDI file (.mid)");
    // Save is enabled only while the name field holds text. Later setText calls that send a change
    // message, as in selectionChanged, pass through here as well.
    nameField.onTextChange = [this] { saveButton.setEnabled (nameField.getText().isNotEmpty()); };

    addChild (statusLabel, "status");
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setMinimumHorizontalScale (1.0f);

    addChild (saveButton, "save");
    saveButton.setButtonText ("Save");
    // ExportTheme draws buttons carrying this property as primary buttons.
    saveButton.getProperties().set (ExportTheme::primaryProperty, true);
    saveButton.onClick = [this] { submit(); };

    addChild (cancelButton, "cancel");
    cancelButton.setButtonText ("Cancel");
    cancelButton.onClick = [this] { chooseNothing(); };

    // The prompt: a panel over the browser, hidden until a prompt opens.
    promptPanel.setComponentID (ExportTheme::promptPanelId);
    // The panel and its children are not added through addChild, so each of them that needs keys
    // registers the key listener on its own.
    addChildComponent (promptPanel);

    promptHeading.setFont (juce::Font (18.0f, juce::Font::bold));
    promptPanel.addAndMakeVisible (promptHeading);
    promptMessage.setMinimumHorizontalScale (1.0f);
    promptMessage.setJustificationType (juce::Justification::topLeft);
    promptPanel.addAndMakeVisible (promptMessage);

    folderNameField.setComponentID ("folder-name");
    folderNameField.addKeyListener (this);
    setUpTextField (folderNameField);
    folderNameField.onReturnKey = [this] { acceptPrompt(); };
    // Added hidden, unlike the other prompt children.
    promptPanel.addChildComponent (folderNameField);

    promptAcceptButton.setComponentID ("prompt-accept");
    promptAcceptButton.addKeyListener (this);
    promptAcceptButton.getProperties().set (ExportTheme::primaryProperty, true);
    promptAcceptButton.onClick = [this] { acceptPrompt(); };
    promptPanel.addAndMakeVisible (promptAcceptButton);

    promptBackButton.setComponentID ("prompt-back");
    promptBackButton.setButtonText ("Back");
    promptBackButton.addKeyListener (this);
    promptBackButton.onClick = [this] { backFromPrompt(); };
    promptPanel.addAndMakeVisible (promptBackButton);

    // The directory list scans on this thread, so the thread has to run before navigate asks for
    // the first scan.
    folderThread.startThread();
    navigate (suggestedFile.getParentDirectory());
    // Setting the size triggers resized, which places every child for the default size.
    setSize (defaultWidth, defaultHeight);
}

SaveBrowser::~SaveBrowser()
{
    // Both listeners are removed before the list and the thread go away.
    fileList.removeMouseListener (this);
    fileList.removeListener (this);
    // Clearing the list drops its pending scan before the thread is stopped, with up to 2000 ms to
    // finish.
    directoryList.clear();
    folderThread.stopThread (2000);
}

// A text field keeps the colour its text had when it was typed or set; the
// fields are filled before the browser is inside its window and has the
// window's look, so their text takes that look's colour once it arrives.
void SaveBrowser::lookAndFeelChanged()
{
    // Passing true also sets the colour for text typed next, not only for the text already there.
    for (auto* field : { &pathField, &nameField, &folderNameField })
        field->applyColourToAllText (field->findColour (juce::TextEditor::textColourId), true);
}

//==============================================================================
void SaveBrowser::addChild (juce::Component& child, const juce::String& id)
{
    // The ID is not unique: every location button gets "location".
    child.setComponentID (id);
    child.setTitle (id);
    addAndMakeVisible (child);
    child.addKeyListener (this);
}

void SaveBrowser::moveIntoSidebar (juce::Component& child)
{
    sidebarContent.addAndMakeVisible (child);
}

void SaveBrowser::addLocation (const juce::String& text, const juce::File& folder)
{
    // The OwnedArray owns the buttons, and they are deleted with the browser.
    auto* button = locationButtons.add (new juce::TextButton (text));
    addChild (*button, "location");
    moveIntoSidebar (*button);
    button->setTooltip (folder.getFullPathName());
    button->onClick = [this, folder] { navigate (folder); };
}

//==============================================================================
bool SaveBrowser::navigate (const juce::File& folder)
{
    // On failure the current folder and list stay as they were and the path field keeps what was
    // typed; submit relies on this mismatch to stop.
    if (! MidiExportHistory::isAccessibleFolder (folder))
    {
        setStatus ("Cannot open folder: " + folder.getFullPathName(), presentation.danger);
        return false;
    }

    currentFolder = folder;
    fileList.deselectAllFiles();
    // Sub-folders and files are both listed, with files limited to .mid and .midi by fileFilter.
    // The new contents arrive from the folder thread.
    directoryList.setDirectory (folder, true, true);
    fileList.scrollToTop();
    pathField.setText (folder.getFullPathName(), false);
    // Clearing the status hides the status row again, through setStatus.
    setStatus ({});
    updateUpButton();
    return true;
}

void SaveBrowser::updateUpButton()
{
    upButton.setEnabled (currentFolder != currentFolder.getParentDirectory());
}

void SaveBrowser::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    setStatus (text);
}

void SaveBrowser::setStatus (const juce::String& text)
{
    // Read before the text changes, so the check below can tell whether the row appears or
    // disappears.
    const bool wasEmpty = statusLabel.getText().isEmpty();
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setTooltip (text);

    // The status row takes space only while it has text.
    if (wasEmpty != text.isEmpty())
    {
        // resized reads the label's text to decide whether the status row takes space. For
        // example, a first error makes getLayout take 60 pixels (8 of gap and 52 of text) from
        // above the name field.
        resized();
        repaint();
    }
}

void SaveBrowser::openTypedFolder()
{
    auto path = pathField.getText().trim();

    // "~" becomes the home folder, and "~/Music" becomes the home folder followed by "/Music".
    // "~bob" matches neither and is handled below as a relative name.
    if (path == "~" || path.startsWith ("~/"))
        path = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + path.substring (1);

    // Checked after trimming, so a path of only spaces counts as empty.
    if (path.isEmpty())
    {
        setStatus ("Enter a folder path.", presentation.danger);
        return;
    }

    // Only a path from the root is absolute here. The toolkit would also take
    // "~name" for a user's home folder; typed here it is a folder in the
    // shown one, as any other relative path.
    if (path.startsWithChar ('/'))
        navigate (juce::File (path));
    else if (path.startsWithChar ('~'))
        navigate (fileNamedIn (currentFolder, path));
    else
        navigate (currentFolder.getChildFile (path));
}

void SaveBrowser::submit()
{
    // While a prompt is open, Save and Return in the name field do nothing.
    if (promptMode != PromptMode::none)
        return;

    // A path typed but not opened with Return is opened first. If it fails (for example "/nope"),
    // the field still differs from the current folder and the save stops with the error shown.
    if (pathField.getText() != currentFolder.getFullPathName())
    {
        openTypedFolder();

        if (pathField.getText() != currentFolder.getFullPathName())
            return;
    }

    const auto name = nameField.getText();

    // Only names that would be empty, name the folder itself or its parent, or reach into another
    // folder are refused; any other text is passed on untrimmed.
    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
    {
        setStatus ("Enter a file name without /; use the path field to change folders.", presentation.danger);
        return;
    }

    // The callee may replace onChosen or close the window: call a copy.
    auto chosen = onChosen;

    if (chosen != nullptr)
        chosen (fileNamedIn (currentFolder, name));
}

void SaveBrowser::chooseNothing()
{
    // Copied for the same reason as in submit.
    auto chosen = onChosen;

    if (chosen != nullptr)
        chosen (juce::File());
}

void SaveBrowser::focusFileName()
{
    nameField.grabKeyboardFocus();

    const auto text = nameField.getText();
    auto end = text.lastIndexOfChar ('.');

    // "song.mid" gives 4, so "song" is selected. ".mid" gives 0 and "song" gives -1; both select
    // the whole name.
    if (end < 1)
        end = text.length();

    nameField.setHighlightedRegion ({ 0, juce::jmax (0, end) });
}

//==============================================================================
void SaveBrowser::selectionChanged()
{
    // Only the first selected row is read. Choosing a folder leaves the name field alone, and a
    // file's name is set with a change message, so Save becomes enabled.
    const auto file = fileList.getSelectedFile (0);

    if (file.existsAsFile())
        nameField.setText (file.getFileName(), true);
}

void SaveBrowser::fileDoubleClicked (const juce::File& file)
{
    // Double-clicking a MIDI file does not save it; it only takes part through the single-click
    // selection.
    if (file.isDirectory())
        navigate (file);
}

//==============================================================================
juce::PopupMenu SaveBrowser::createListMenu() const
{
    juce::PopupMenu menu;
    // The item is ticked while hidden files are shown.
    menu.addItem (showHiddenFilesItemId, "Show Hidden Files", true, isShowingHiddenFiles());
    return menu;
}

void SaveBrowser::handleListMenuResult (int itemId)
{
    // Any other result, such as 0 for a dismissed menu, is ignored. So is a result that arrives
    // after a prompt has opened.
    if (itemId != showHiddenFilesItemId || promptMode != PromptMode::none)
        return;

    // Flips the setting and rescans the shown folder on the folder thread.
    directoryList.setIgnoresHiddenFiles (! directoryList.ignoresHiddenFiles());
    directoryList.refresh();
}

void SaveBrowser::mouseDown (const juce::MouseEvent& e)
{
    if (promptMode != PromptMode::none || ! e.mods.isPopupMenu())
        return;

    // The event may come from a row, so it is moved into the browser's coordinates, where
    // listFrame is stored. The frame includes the margin around the list.
    if (! listFrame.contains (e.getEventRelativeTo (this).getPosition()))
        return;

    showListMenu (e.getScreenPosition());
}

void SaveBrowser::showListMenu (juce::Point<int> screenPosition)
{
    auto menu = createListMenu();
    // The menu is drawn with the browser's look, which is the window's ExportTheme.
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu opens inside the browser at a 1 by 1 area at the click. The deletion check stops it
    // from being shown if the browser is gone first.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&fileList)
                             .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 })
                             .withParentComponent (this)
                             .withDeletionCheck (*this)
                             .withMinimumWidth (210)
                             .withStandardItemHeight (30);

    // The browser may be deleted before the menu returns, so the result is passed on only through
    // a SafePointer.
    menu.showMenuAsync (options, [browser = juce::Component::SafePointer<SaveBrowser> (this)] (int result)
    {
        if (browser != nullptr)
            browser->handleListMenuResult (result);
    });
}

//==============================================================================
bool SaveBrowser::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys pressed in any child arrive here and are handled the same as keys on the browser.
    return keyPressed (key);
}

bool SaveBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Only a plain Escape is handled; with Shift, Ctrl or Alt it falls through.
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        if (promptMode == PromptMode::replace)
        {
            // The answer is moved out and cleared before it is called, so it runs at most once,
            // even if it opens another prompt.
            auto answer = std::move (pendingReplaceAnswer);
            pendingReplaceAnswer = nullptr;

            if (answer != nullptr)
                answer (false);
        }
        else if (promptMode == PromptMode::newFolder)
        {
            closePrompt();
            focusFileName();
        }
        else
        {
            // With no prompt open, Escape cancels the whole save.
            chooseNothing();
        }

        return true;
    }

    // Returning false lets the focused prompt field or button handle the key.
    if (promptMode != PromptMode::none)
        return false;

    // Both letter cases are checked, so Ctrl+L works whichever code the key arrives with.
    if (mods.isCtrlDown() && (key.getKeyCode() == 'L' || key.getKeyCode() == 'l'))
    {
        pathField.grabKeyboardFocus();
        pathField.selectAll();
        return true;
    }

    if (mods.isAltDown() && key.getKeyCode() == juce::KeyPress::upKey)
    {
        navigate (currentFolder.getParentDirectory());
        return true;
    }

    return false;
}
} // namespace mirale
