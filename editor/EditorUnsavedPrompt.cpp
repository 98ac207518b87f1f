// Before a project load replaces unsaved work, the editor asks: the decision
// whether anything would be lost, and the load, save-current and save-as
// actions it hands to the unsaved-project prompt.

#include "editor/ProjectDirtyOverlay.h"

#include "engine/PluginProcessor.h"
#include "model/PortableProject.h"
#include "model/ProjectFile.h"
#include "ui/KadroUi.h"

namespace PF = Kadro::ProjectFile;

bool KadroAudioProcessorEditor::liveProjectDiffersFromClean() const
{
    if (isBufferDirty())
        return true;

    // Made afresh: the throttled display state may be up to 500 ms old.
    const auto now = Kadro::ProjectCleanPoint::comparisonTextOf (audioProcessor.liveEngine.getSectionedProjectSnapshot());
    return ! cleanProject.isEmpty() && ! cleanProject.matches (now);
}

void KadroAudioProcessorEditor::loadProjectAndCloseLibrary (const juce::File& file)
{
    if (! loadProjectFile (file))
        return;

    dropProjectLibraryQuestion();
    if (projectLibraryOverlay != nullptr)
        projectLibraryOverlay->setVisible (false);
}

void KadroAudioProcessorEditor::runAfterProjectDirtyDecision (const juce::File& file)
{
    // A project without unsaved changes is replaced at once.
    if (! liveProjectDiffersFromClean())
    {
        loadProjectAndCloseLibrary (file);
        return;
    }

    // Otherwise the unsaved-project prompt asks first.
    if (projectDirtyOverlay == nullptr)
    {
        showStatus ("Status: Save or discard the project first", KadroUi::accentWarning);
        statusExpiryMs = nowMs() + 2500;
        return;
    }

    // The open project, by its stored name or else its file name.
    const bool hasCurrent = currentProjectFile.existsAsFile();
    juce::String currentName;
    if (hasCurrent)
    {
        currentName = currentProjectName.trim();
        if (currentName.isEmpty())
            currentName = currentProjectFile.getFileNameWithoutExtension();
    }

    // The actions hold the editor weakly: the prompt may outlive a call.
    juce::Component::SafePointer<KadroAudioProcessorEditor> safeThis (this);

    auto load = [safeThis, file]
    {
        if (auto* editor = safeThis.getComponent())
            editor->loadProjectAndCloseLibrary (file);
    };

    auto saveCurrent = [safeThis, file]() -> juce::String
    {
        auto* editor = safeThis.getComponent();
        if (editor == nullptr)
            return {};
        if (editor->currentProjectFile == juce::File())
            return "No current project to save.";

        auto name = editor->currentProjectName.trim();
        if (name.isEmpty())
            name = editor->currentProjectFile.getFileNameWithoutExtension();

        const auto result = editor->writeProjectFileNow (name, editor->currentProjectDescription, editor->currentProjectFile, true);
        if (result.isEmpty())
            editor->loadProjectAndCloseLibrary (file);
        return result;
    };

    auto saveAs = [safeThis, file] (const juce::String& name, const juce::String& description) -> juce::String
    {
        auto* editor = safeThis.getComponent();
        if (editor == nullptr)
            return {};

        // The same naming rule as the library's Save, without looking for a
        // project of the same name: an existing file is never overwritten.
        const auto trimmed = name.trim();
        const auto target = PF::fileForProjectName (editor->getProjectDirectory(), trimmed);
        if (target == juce::File())
            return "Project name required.";

        const auto result = editor->writeProjectFileNow (trimmed, description, target, false);
        if (result.isEmpty())
            editor->loadProjectAndCloseLibrary (file);
        return result;
    };

    // The prompt's texts and actions, in its first mode.
    auto& prompt = *projectDirtyOverlay;
    prompt.title = "Unsaved Project";
    prompt.hasCurrentProject = hasCurrent;
    prompt.suggestedName = hasCurrent ? currentName + " Copy" : juce::String ("Untitled Project");
    prompt.suggestedDescription = currentProjectDescription;
    prompt.onSaveCurrent = std::move (saveCurrent);
    prompt.onSaveAs = std::move (saveAs);
    prompt.onContinue = std::move (load);
    prompt.mode = 0;
    prompt.errorLabel.setText ({}, juce::dontSendNotification);
    prompt.messageLabel.setText (currentName.isNotEmpty()
                                     ? "Save changes to \"" + currentName + "\" before loading another project?"
                                     : juce::String ("Save this unsaved project before loading another project?"),
                                 juce::dontSendNotification);

    // Shown over the whole editor.
    if (auto* parent = prompt.getParentComponent())
        prompt.setBounds (parent->getLocalBounds());
    prompt.setVisible (true);
    prompt.toFront (true);
    prompt.resized();
    prompt.grabKeyboardFocus();
    prompt.repaint();
}
