// The save browser's prompts (a new folder, replacing an existing file) and
// the failures the controller hands back.
#include "SaveBrowser.h"

#include "MidiSaveFileWrite.h"

namespace mirale
{
// Disables every direct child except promptPanel, so only the prompt answers input while it is
// open; components nested deeper follow their parent's enabled state in JUCE.
void SaveBrowser::setDirectChildrenEnabled (bool enabled)
{
    for (auto* child : getChildren())
        if (child != &promptPanel)
            child->setEnabled (enabled);
}

// Callers set promptMode before calling this, because the folder name field's visibility is read
// from it here.
void SaveBrowser::showPrompt (const juce::String& heading, const juce::String& message, const juce::String& acceptText)
{
    setDirectChildrenEnabled (false);

    promptHeading.setText (heading, juce::dontSendNotification);
    // The colour goes back to normal text, since acceptPrompt may have left an earlier error in
    // the danger colour.
    promptMessage.setColour (juce::Label::textColourId, presentation.text);
    promptMessage.setText (message, juce::dontSendNotification);
    promptMessage.setTooltip (message);
    promptAcceptButton.setButtonText (acceptText);

    folderNameField.setVisible (promptMode == PromptMode::newFolder);

    promptPanel.setVisible (true);
    promptPanel.toFront (false);
    resized();
}

// Drops any pending replace answer without calling it. Enabling every child also enables the up
// and save buttons, so their own rules are applied again afterwards: save only while a file name
// is entered.
void SaveBrowser::closePrompt()
{
    promptMode = PromptMode::none;
    pendingReplaceAnswer = nullptr;

    promptPanel.setVisible (false);
    setDirectChildrenEnabled (true);

    updateUpButton();
    saveButton.setEnabled (nameField.getText().isNotEmpty());
}

void SaveBrowser::openNewFolderPrompt()
{
    promptMode = PromptMode::newFolder;
    folderNameField.clear();
    showPrompt ("New folder", "Create a folder in " + currentFolder.getFullPathName(), "Create");
    folderNameField.grabKeyboardFocus();
}

void SaveBrowser::askToReplace (const juce::File& existingFile, std::function<void (bool)> answer)
{
    // A pending answer from an earlier prompt is replaced here and never called.
    pendingReplaceAnswer = std::move (answer);
    promptMode = PromptMode::replace;
    showPrompt ("Replace MIDI file?", existingFile.getFullPathName(), "Replace");
    promptBackButton.grabKeyboardFocus();
}

// Returns an empty string on success and a message otherwise. Empty, ".", ".." and any name with
// '/' (such as "a/b") are refused before created is set; createDirectory's result message is empty
// when it succeeds.
juce::String SaveBrowser::createFolder (const juce::String& name, juce::File& created) const
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return "Enter a folder name without /.";

    created = fileNamedIn (currentFolder, name);

    if (created.exists())
        return "A file or folder with this name already exists.";

    return created.createDirectory().getErrorMessage();
}

void SaveBrowser::acceptPrompt()
{
    // The answer is moved into a local first, so the callback may reach closePrompt or
    // askToReplace, which reset pendingReplaceAnswer, without destroying the function while it
    // runs.
    if (promptMode == PromptMode::replace)
    {
        // The prompt stays open: the controller closes the window after the
        // write or comes back through showFailure.
        auto answer = std::move (pendingReplaceAnswer);
        pendingReplaceAnswer = nullptr;

        if (answer != nullptr)
            answer (true);

        return;
    }

    if (promptMode != PromptMode::newFolder)
        return;

    juce::File created;
    const auto error = createFolder (folderNameField.getText(), created);

    // On failure the prompt stays open, with the error in the danger colour.
    if (error.isNotEmpty())
    {
        promptMessage.setColour (juce::Label::textColourId, presentation.danger);
        promptMessage.setText (error, juce::dontSendNotification);
        return;
    }

    // The prompt is closed first, so the file name field is enabled again before it takes the
    // focus.
    closePrompt();
    navigate (created);
    focusFileName();
}

void SaveBrowser::backFromPrompt()
{
    // The answer is taken the same way as in acceptPrompt, with false. The prompt stays open here.
    if (promptMode == PromptMode::replace)
    {
        // The controller answers with showFailure (a cancelled result), which
        // closes the prompt.
        auto answer = std::move (pendingReplaceAnswer);
        pendingReplaceAnswer = nullptr;

        if (answer != nullptr)
            answer (false);

        return;
    }

    closePrompt();
    focusFileName();
}

// The retry becomes the next choice's handler. A failed result shows the error above the file's
// path; any other status, such as a cancelled replace, clears the status line.
void SaveBrowser::showFailure (const MidiFileSaveController::Result& result, std::function<void (juce::File)> retry)
{
    onChosen = std::move (retry);
    closePrompt();

    if (result.status == MidiFileSaveController::Result::Status::failed)
        setStatus (result.error + "\n" + result.file.getFullPathName(), presentation.danger);
    else
        setStatus ({});

    focusFileName();
}
} // namespace mirale
