// The project library's flows on the editor's side: opening it with the
// saved projects listed, saving under a name (which file a name goes to, the
// overwrite question), deleting, and opening the projects folder. Loading
// goes through the unsaved-project decision (EditorUnsavedPrompt.cpp).

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"
#include "model/ProjectFile.h"
#include "pluginkit/services/DesktopOpener.h"
#include "ui/KadroUi.h"

namespace PF = Kadro::ProjectFile;

namespace
{
const juce::Colour libraryFailureColour (0xffed8796);
const juce::Colour librarySuccessColour (0xff8bd5ca);

void setLibraryStatus (ProjectLibraryOverlay& library, const juce::String& text, juce::Colour colour)
{
    library.statusLabel.setText (text, juce::dontSendNotification);
    library.statusLabel.setColour (juce::Label::textColourId, colour);
}
} // namespace

void KadroAudioProcessorEditor::wireProjectLibrary()
{
    if (projectsButton != nullptr)
        projectsButton->onClick = [this] { openProjectLibrary(); };

    if (projectLibraryOverlay == nullptr)
        return;

    projectLibraryOverlay->onSave = [this] (const juce::String& name, const juce::String& description)
    {
        saveProject (name, description);
    };
    projectLibraryOverlay->onLoad = [this] (const juce::File& file) { runAfterProjectDirtyDecision (file); };
    projectLibraryOverlay->onDelete = [this] (const juce::File& file) { deleteProject (file); };
    projectLibraryOverlay->onOpenFolder = [this] { openProjectsFolder(); };
}

void KadroAudioProcessorEditor::dropProjectLibraryQuestion()
{
    if (projectLibraryOverlay == nullptr)
        return;

    projectLibraryOverlay->confirmationOpen = false;
    projectLibraryOverlay->pendingConfirmAction = nullptr;
}

void KadroAudioProcessorEditor::openProjectLibrary()
{
    if (projectLibraryOverlay == nullptr)
        return;

    auto& library = *projectLibraryOverlay;

    // The list marks the open project and whether it has unsaved changes.
    refreshProjectStatusDisplay (true);
    library.setCurrentProject (currentProjectFile, projectDiffersFromClean);

    // Fresh fields and status, no question left over.
    library.nameEditor.clear();
    library.descriptionEditor.clear();
    library.statusLabel.setText ({}, juce::dontSendNotification);
    dropProjectLibraryQuestion();

    // The list is read from the projects folder at every opening, so that
    // files added, changed or deleted outside the plug-in show as they are;
    // the open project is selected in it, which puts its name and
    // description into the fields for saving it again.
    refreshProjectLibraryList (currentProjectFile.existsAsFile() ? currentProjectFile.getFullPathName() : juce::String());

    // The library opens with the focus in the name field.
    library.showOverlay();
    library.nameEditor.grabKeyboardFocus();
}

void KadroAudioProcessorEditor::saveProject (const juce::String& name, const juce::String& description)
{
    const auto trimmed = name.trim();
    const auto folder = getProjectDirectory();

    const auto refuse = [this] (const juce::String& text)
    {
        showStatus ("Status: " + text, KadroUi::accentWarning);
        if (projectLibraryOverlay != nullptr)
            setLibraryStatus (*projectLibraryOverlay, text, libraryFailureColour);
    };

    // The file a new name would get; a name that leaves nothing legal
    // (or names no plain file in the folder, such as "..") is refused.
    const auto namedFile = PF::fileForProjectName (folder, trimmed);
    if (namedFile == juce::File())
        return refuse ("Project name required");

    // The projects folder is made when it is missing.
    if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
        return refuse ("Could not create project folder");

    // The open project's file or a file holding a project of that name
    // (ignoring case) is saved over; otherwise the named file.
    // Each file is read at most once here (the open project's file is not
    // read again in the folder's turn).
    juce::File target;
    const bool currentChecked = currentProjectFile.existsAsFile();
    if (currentChecked && PF::getProjectDisplayName (currentProjectFile).equalsIgnoreCase (trimmed))
        target = currentProjectFile;

    if (target == juce::File())
        for (const auto& file : PF::getSortedProjectFiles (folder))
            if (! (currentChecked && file.getFullPathName() == currentProjectFile.getFullPathName())
                && PF::getProjectDisplayName (file).equalsIgnoreCase (trimmed))
            {
                target = file;
                break;
            }

    if (target == juce::File())
        target = namedFile;

    saveProjectFile (trimmed, description.trim(), target, target.existsAsFile());
}

void KadroAudioProcessorEditor::saveProjectFile (const juce::String& name, const juce::String& description,
                                                 const juce::File& file, bool fileExists)
{
    if (fileExists && projectLibraryOverlay != nullptr)
    {
        juce::Component::SafePointer<KadroAudioProcessorEditor> safeThis (this);
        projectLibraryOverlay->openConfirmation ("Overwrite existing project \"" + name + "\"?", "Overwrite",
                                                 [safeThis, name, description, file]
                                                 {
                                                     if (auto* editor = safeThis.getComponent())
                                                         editor->writeProjectFileNow (name, description, file, true);
                                                 },
                                                 false);
        return;
    }

    // Its own reports are what the user sees; the sentence is not used here.
    writeProjectFileNow (name, description, file, fileExists);
}

void KadroAudioProcessorEditor::deleteProject (const juce::File& file)
{
    // The name as listed, read before the file goes.
    const auto displayName = PF::getProjectDisplayName (file);

    // A file that is already gone counts as deleted.
    if (! file.deleteFile())
    {
        showStatus ("Status: Could not delete project", KadroUi::accentWarning);
        if (projectLibraryOverlay != nullptr)
            setLibraryStatus (*projectLibraryOverlay, "Could not delete project", libraryFailureColour);
        return;
    }

    // Deleting the open project closes it; the live project stays and
    // counts as unchanged.
    if (currentProjectFile != juce::File() && currentProjectFile.getFullPathName() == file.getFullPathName())
    {
        currentProjectFile = juce::File();
        currentProjectFileHash.clear();
        currentProjectName.clear();
        currentProjectDescription.clear();
        markCurrentProjectClean();
    }

    // Tell the user what went.
    showStatus ("Status: Project deleted - " + displayName, KadroUi::accentMain);

    if (projectLibraryOverlay != nullptr)
    {
        auto& library = *projectLibraryOverlay;
        setLibraryStatus (library, "Deleted: " + displayName, librarySuccessColour);

        // The selection stays on what the library had selected (normally
        // the deleted file, so nothing afterwards).
        const auto selectedPath = juce::isPositiveAndBelow (library.selectedIndex, (int) library.projects.size())
                                      ? library.projects[(size_t) library.selectedIndex].file.getFullPathName()
                                      : juce::String();
        refreshProjectLibraryList (selectedPath);
    }
}

void KadroAudioProcessorEditor::openProjectsFolder()
{
    const auto folder = getProjectDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    if (! folder.isDirectory())
    {
        if (projectLibraryOverlay != nullptr)
            setLibraryStatus (*projectLibraryOverlay, "Could not open project folder.", libraryFailureColour);
        return;
    }

    // The desktop's opener shows it; its outcome is not reported.
    mirale::DesktopOpener::open (folder.getFullPathName());
}
